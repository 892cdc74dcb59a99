// One run of the client's three workloads, printed as one JSON line (milliseconds):
//   startup_ms      driver start to the first page (launch, context and page included)
//   rounds_ms       200 rounds of fill + is_checked + count + get_attribute
//   navigations_ms  20 navigations
// Usage: playwright_bench <page url>   (PLAYWRIGHT_BROWSERS_PATH names the browser folder)
// peer.js does the same work with the official Node client.

#include "playwright/playwright.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <page url>\n", argv[0]);
        return 2;
    }
    const QString url = QString::fromUtf8(argv[1]);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    try {
        const auto started = Clock::now();
        playwright::SyncPlaywright scope;
        playwright::Browser browser = scope.start().chromium().launch({.headless = true});
        playwright::BrowserContext context = browser.new_context();
        playwright::Page page = context.new_page();
        const double startup = ms(Clock::now() - started);

        page.goto_(url);
        const playwright::Locator input = page.locator("#title");
        const playwright::Locator box = page.locator("#pick");
        const playwright::Locator items = page.locator("li.item");
        auto phase = Clock::now();
        int checksum = 0;
        for (int round = 0; round < 200; ++round) {
            input.fill(QStringLiteral("タイトル %1").arg(round));
            checksum += box.is_checked() ? 1 : 0;
            checksum += items.count();
            checksum += box.get_attribute(QStringLiteral("id")).value_or(QString()).size();
        }
        const double rounds = ms(Clock::now() - phase);

        phase = Clock::now();
        for (int i = 0; i < 20; ++i) page.goto_(url);
        const double navigations = ms(Clock::now() - phase);

        context.close();
        browser.close();
        std::printf("{\"startup_ms\": %.3f, \"rounds_ms\": %.3f, \"navigations_ms\": %.3f, \"checksum\": %d}\n", startup,
                    rounds, navigations, checksum);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "playwright_bench: %s\n", e.what());
        return 1;
    }
}
