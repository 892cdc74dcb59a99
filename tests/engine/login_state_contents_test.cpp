// Which state.json contents can open a browser context: the reason given for each that cannot,
// and the real driver refusing exactly those.

#include "morvu_uploader_gui/core/login_state_contents.h"
#include "playwright/playwright.h"
#include "support/browser_runtime.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

using morvu_uploader_gui::core::use_cases::storage_state_problem;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// One stored login state to try: `name` labels the case in failure traces, `json` is written to a
// file byte for byte, and `reason` is the UTF-8 text the checker must return.
struct Contents {
    const char* name;
    const char* json;
    const char* reason;  // null: a storage state the driver takes
};

// The unusable states come first, then the usable ones. Both tests walk this one table, so a row
// added here must hold for the checker and for the real driver alike.
const Contents kContents[] = {
    {"empty", "", "ファイルが空です"},
    {"blanks only", " \r\n\t", "ファイルが空です"},
    {"cut short", "{", "JSONとして読めません（2バイト目）"},
    {"an array", "[]", "JSONのオブジェクトではなく配列です"},
    {"null", "null", "JSONのオブジェクトではなくnullです"},
    {"a number", " 5 ", "JSONのオブジェクトではなく数値です"},
    {"two values", "{} {}", "JSONとして読めません（4バイト目）"},
    {"cookies a number", R"({"cookies": 5})", "cookies が配列ではありません"},
    {"cookies null", R"({"cookies": null})", "cookies が配列ではありません"},
    {"origins an object", R"({"cookies": [], "origins": {}})", "origins が配列ではありません"},
    {"a cookie that is a text", R"({"cookies": ["sid=1"]})", "cookies[0] がオブジェクトではありません"},
    {"a cookie that is an array", R"({"cookies": [[]]})", "cookies[0].name が文字列ではありません"},
    {"the second cookie without a value",
     R"({"cookies": [{"name": "a", "value": "1", "url": "https://a.test/"}, {"name": "b", "domain": "a.test", "path": "/"}]})",
     "cookies[1].value が文字列ではありません"},
    {"sameSite in lower case", R"({"cookies": [{"name": "a", "value": "1", "url": "https://a.test/", "sameSite": "lax"}]})",
     "cookies[0].sameSite が Strict、Lax、None のいずれでもありません"},
    {"expires as a text", R"({"cookies": [{"name": "a", "value": "1", "url": "https://a.test/", "expires": "-1"}]})",
     "cookies[0].expires が数値ではありません"},
    {"httpOnly null", R"({"cookies": [{"name": "a", "value": "1", "url": "https://a.test/", "httpOnly": null}]})",
     "cookies[0].httpOnly が真偽値ではありません"},
    {"a cookie for no site", R"({"cookies": [{"name": "a", "value": "1", "domain": "a.test"}]})",
     "cookies[0] に url も、domain と path の組もありません"},
    {"a cookie with url and domain",
     R"({"cookies": [{"name": "a", "value": "1", "url": "https://a.test/", "domain": "a.test"}]})",
     "cookies[0] に url と domain の両方があります"},
    {"expires below -1", R"({"cookies": [{"name": "a", "value": "1", "domain": "a.test", "path": "/", "expires": -2}]})",
     "cookies[0].expires が -1 でも9999年までの正の時刻（秒）でもありません"},
    {"a cookie for a blank page", R"({"cookies": [{"name": "a", "value": "1", "url": "about:blank"}]})",
     "cookies[0].url には about:blank や data: の URL を使えません"},
    {"local storage missing", R"({"origins": [{"origin": "https://a.test"}]})",
     "origins[0].localStorage が配列ではありません"},
    {"a stored value that is a number",
     R"({"origins": [{"origin": "https://a.test", "localStorage": [{"name": "k", "value": "v"}, {"name": "n", "value": 1}]}]})",
     "origins[0].localStorage[1].value が文字列ではありません"},
    {"a database version that is no integer",
     R"({"origins": [{"origin": "https://a.test", "localStorage": [], "indexedDB": [{"name": "db", "version": 1.5, "stores": []}]}]})",
     "origins[0].indexedDB[0].version が整数ではありません"},

    {"an empty object", "{}", nullptr},
    {"no cookies, no origins", R"({"cookies": [], "origins": []})", nullptr},
    {"as the browser exports it, with a field of someone else's",
     R"({"cookies": [{"name": "sid", "value": "x", "domain": "a.test", "path": "/", "expires": -1, "httpOnly": true,
                      "secure": false, "sameSite": "Lax"},
                     {"name": "later", "value": "y", "domain": ".a.test", "path": "/", "expires": 1893456000.5,
                      "httpOnly": false, "secure": true, "sameSite": "None"}],
         "origins": [{"origin": "https://a.test", "localStorage": [{"name": "k", "value": "v"}]}],
         "note": 5})",
     nullptr},
    {"a cookie by url", R"({"cookies": [{"name": "a", "value": "1", "url": "https://a.test/"}]})", nullptr},
    {"an empty database",
     R"({"origins": [{"origin": "https://a.test", "localStorage": [], "indexedDB": [{"name": "db", "version": 2, "stores": []}]}]})",
     nullptr},
};

}  // namespace

// Checks each row's contents directly as bytes, with no file or browser involved.
TEST(StorageStateProblem, NamesWhatMakesTheStateUnusable) {
    for (const Contents& c : kContents) {
        SCOPED_TRACE(c.name);
        // A null result means usable; otherwise the text names the first problem found, such as
        // the index of the failing cookie or origin.
        const std::optional<QString> problem = storage_state_problem(QByteArray(c.json));
        if (c.reason) {
            // The literal is converted from UTF-8 so that it compares equal to the QString
            // returned for the Japanese reasons.
            EXPECT_EQ(problem, QString::fromUtf8(c.reason));
        } else {
            // Comparing with std::nullopt, rather than checking for an empty text, also fails when
            // a usable state comes back with any reason at all.
            EXPECT_EQ(problem, std::nullopt);
        }
    }
}

// The rule is the driver's: each state it calls unusable fails Browser.newContext in the real
// driver, and each it calls usable opens a context there.
TEST(StorageStateProblem, TheDriverRefusesExactlyThose) {
    // The temporary folder holds the browser runtime and every state file written below, and all
    // of them are removed when the test ends.
    TempDir dir;
    // The runtime is built inside the temporary folder, and the driver is pointed at it before
    // anything is launched.
    test_support::use_browsers_path(test_support::make_browser_runtime(dir.path() / "runtime"));
    playwright::SyncPlaywright scope;
    // One headless Chromium serves all rows; each row gets its own context and no new browser.
    const playwright::Browser browser = scope.start().chromium().launch();
    int file_no = 0;
    for (const Contents& c : kContents) {
        SCOPED_TRACE(c.name);
        // A counter starting at 1 gives each row its own file, state-1.json, state-2.json and so
        // on, so no row reads contents left by another.
        const fs::path file = dir.write("state-" + std::to_string(++file_no) + ".json", c.json);
        const QString path = QString::fromStdString(file.string());
        try {
            // The context is closed at once, so contexts do not pile up in the shared browser over
            // the rows.
            browser.new_context({.storage_state = path}).close();
            // Reaching here means the driver accepted the state, which only a row with no reason
            // may allow.
            EXPECT_EQ(c.reason, nullptr) << "the driver took it";
        } catch (const playwright::Error& error) {
            EXPECT_NE(c.reason, nullptr) << "the driver refused it: " << error.what();
            // The error must mention the storage state, in either spelling, so that a refusal with
            // some unrelated cause does not count as agreement.
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("storage state"), Qt::CaseInsensitive) ||
                        QString::fromUtf8(error.what()).contains(QStringLiteral("storageState")))
                << error.what();
        }
    }
    // Closed only after every row has been tried.
    browser.close();
}
