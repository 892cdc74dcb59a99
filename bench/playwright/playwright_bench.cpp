// One run of the client's three workloads, printed as one JSON line (milliseconds):
//   startup_ms      driver start to the first page (launch, context and page included)
//   rounds_ms       200 rounds of fill + is_checked + count + get_attribute
//   navigations_ms  20 navigations
//   round_trip_us   the median of 1,000 calls the driver answers at once, without the browser
//                   (an object it does not know): the pipe's round trip and the protocol's
//                   least work; the Node client has no pipe, so it has no such figure
// Usage: playwright_bench <page url>   (PLAYWRIGHT_BROWSERS_PATH names the browser folder)
// peer.js does the same work with the official Node client.

#include "playwright/connection.h"
#include "playwright/playwright.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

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

        const auto connection = playwright::detail::connection_of(page);
        std::vector<double> trips;
        for (int i = 0; i < 1000; ++i) {
            phase = Clock::now();
            try {
                connection->call(QStringLiteral("no-such-object"), QStringLiteral("noSuchMethod"));
            } catch (const playwright::Error&) {
            }
            trips.push_back(ms(Clock::now() - phase) * 1000.0);
        }
        std::nth_element(trips.begin(), trips.begin() + 500, trips.end());
        const double round_trip = trips[500];

        context.close();
        browser.close();
        std::printf(
            "{\"startup_ms\": %.3f, \"rounds_ms\": %.3f, \"navigations_ms\": %.3f, \"round_trip_us\": %.1f, "
            "\"checksum\": %d}\n",
            startup, rounds, navigations, round_trip, checksum);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "playwright_bench: %s\n", e.what());
        return 1;
    }
}
