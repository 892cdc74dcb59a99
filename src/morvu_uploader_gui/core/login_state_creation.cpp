// Creating the login state: a visible browser on the marketplace's login page, the user logs
// in by hand, and the browser's cookies and storage are saved as state.json.

#include "morvu_uploader_gui/core/marketplace.h"
#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/core/browser_session.h"
#include "morvu_uploader_gui/core/browser_runtime.h"
#include "morvu_uploader_gui/core/login_state.h"
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/text_rules.h"

#include <QElapsedTimer>

#include <algorithm>

namespace morvu_uploader_gui::core::use_cases {

using errors::ErrorOptions;
using errors::KeruSystemError;
using errors::ValidationError;
namespace fs = std::filesystem;

QString LOGIN_URL() { return marketplace::base_url() + QStringLiteral("/user_login/login"); }

namespace {

// Waits up to five minutes for the account menu that a login shows. With a stop predicate the
// wait is a series of short ones, the predicate asked between them, so that a stop ends it
// within one of them; the last one ends at the five minutes.
void wait_for_account_menu(const playwright::Page& page, const StopPredicate& is_force_stop) {
    const playwright::Locator menu = page.locator(QStringLiteral("#dropDown-account"));
    const QString logged_in = QStringLiteral("マイページトップ");
    if (!is_force_stop) {
        use_cases::expect(menu).to_contain_text(logged_in, {.timeout = LOGIN_WAIT_TIMEOUT_MS});
        return;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (is_force_stop()) {
            throw ValidationError(QStringLiteral("E2090: 強制停止要求により処理を中断しました。"),
                                  {.code = QStringLiteral("E2090")});
        }
        const double left = LOGIN_WAIT_TIMEOUT_MS - static_cast<double>(waited.elapsed());
        try {
            use_cases::expect(menu).to_contain_text(logged_in, {.timeout = std::clamp(left, 1.0, LOGIN_STOP_CHECK_MS)});
            return;
        } catch (const playwright::AssertionError&) {
            if (left <= LOGIN_STOP_CHECK_MS) throw;
        }
    }
}

// Steps on the login page, from opening it to the saved state file.
void wait_for_manual_login(const playwright::BrowserContext& context, const playwright::Page& page,
                           const fs::path& state_file, const CreateStateArgs& args) {
    page.goto_(LOGIN_URL());
    use_cases::expect(page.locator(QStringLiteral("#user_email"))).to_be_visible();
    wait_for_account_menu(page, args.is_force_stop);
    const QString state_text = path_text(state_file);
    context.storage_state({.path = state_text});
    args.log(QStringLiteral("ログイン情報ファイル保存完了: ") + state_text);
}

}  // namespace

void create_state(const CreateStateArgs& args) {
    // Before the state folder is created or a browser opened for a login it could not report.
    require_log_sink(args.log);
    const fs::path state_file = _resolve_state_file_path(args.state_path, CREATE_STATE_MESSAGES);
    if (text_rules::is_blank(args.runtime_dir)) {
        throw ValidationError(QStringLiteral("runtimeディレクトリが未設定です。"), {.code = QStringLiteral("E2003")});
    }
    _set_playwright_runtime(args.runtime_dir);
    fs::create_directories(state_file.parent_path());
    args.log(QStringLiteral("手動ログイン待機を開始します。"));

    auto client = sync_playwright();
    const playwright::Playwright pw = client.start();
    const playwright::Browser browser = pw.chromium().launch({.headless = false});
    const playwright::BrowserContext context = browser.new_context();
    const playwright::Page page = context.new_page();

    std::exception_ptr login_failure;
    try {
        wait_for_manual_login(context, page, state_file, args);
    } catch (...) {
        login_failure = std::current_exception();
    }
    // A failing close passes on in place of the login's own outcome; the client is closed
    // when `client` goes out of scope either way.
    context.close();
    browser.close();
    if (login_failure) {
        throw KeruSystemError(QStringLiteral("E2004: ログイン情報の作成に失敗しました。"),
                              ErrorOptions{.code = QStringLiteral("E2004"), .cause = login_failure});
    }
}

}  // namespace morvu_uploader_gui::core::use_cases
