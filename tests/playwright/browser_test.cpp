// The client against the real driver and Debian's Chromium, on pages served from 127.0.0.1.

#include "playwright/connection.h"
#include "playwright/playwright.h"
#include "support/bounded_call.h"
#include "support/browser_runtime.h"
#include "support/local_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using playwright::expect;

const char* kFormPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>form</title></head><body>
<ul id="items">
  <li class="item">Apple pie</li>
  <li class="item">Banana bread</li>
  <li class="item">apple TART</li>
</ul>
<div class="box" id="box-1"><input type="checkbox" class="pick" id="pick-1"><span>first.png</span></div>
<div class="box" id="box-2"><input type="checkbox" class="pick" id="pick-2" checked><span>second.png</span></div>
<div class="box" id="box-3"><input type="checkbox" class="pick" data-empty=""><span>second.png again</span></div>
<input id="title" type="text">
<input id="tags" type="text">
<ol id="tag-list"></ol>
<select id="size"><option value="0">S</option><option value="1">M</option><option value="2">L</option></select>
<a href="#" role="link" id="open">作品を選択</a>
<button id="upload" onclick="document.getElementById('out').textContent='uploaded'">アップロード</button>
<button id="other">Register selected</button>
<a id="away" href="/tall?from=form">away</a>
<label><input type="checkbox" id="exclusive">独占提供規約に同意して独占設定を行う</label>
<p id="hidden" style="display:none">hidden text</p>
<p id="out"></p>
<script>
document.getElementById('tags').addEventListener('keydown', e => {
  if (e.key === 'Enter') {
    const li = document.createElement('li');
    li.textContent = e.target.value;
    document.getElementById('tag-list').appendChild(li);
    e.target.value = '';
  }
});
</script>
</body></html>)";

// Names that differ only in the characters that need escaping.
const char* kEscapingPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<button id="quoted">say "hi" \ 日本語</button>
<button id="plain">say hi  日本語</button>
<button id="escaped">say \"hi\" \\ 日本語</button>
<div class="row">it's "quoted" \ 本</div>
<div class="row">its quoted  本</div>
</body></html>)";

const char* kLatePage = R"(<!doctype html><html><body>
<div id="account"></div>
<script>
setTimeout(() => {
  const p = document.createElement('p'); p.id = 'late'; p.textContent = 'arrived'; document.body.appendChild(p);
  document.getElementById('account').textContent = 'メニュー マイページトップ';
}, 600);
</script>
</body></html>)";

const char* kChooserPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<input type="file" id="file" style="display:none">
<a href="#" id="pick" onclick="document.getElementById('file').click(); return false;">作品を選択</a>
<a href="#" id="nothing" onclick="return false;">何もしない</a>
<p id="chosen"></p>
<script>
document.getElementById('file').addEventListener('change', e => {
  const f = e.target.files[0];
  document.getElementById('chosen').textContent = f.name + ' ' + f.size;
});
</script>
</body></html>)";

class BrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        runtime_ = new QTemporaryDir();
        test_support::use_browsers_path(test_support::make_browser_runtime(runtime_->path().toStdString()));
        server_ = new test_support::LocalServer();
        server_->add_page("/form", kFormPage);
        server_->add_page("/escaping", kEscapingPage);
        server_->add_page("/late", kLatePage);
        server_->add_page("/chooser", kChooserPage);
        std::string tall =
            "<!doctype html><html><body style='margin:0'><div style='height:3000px;background:#39c'>"
            "tall page marker</div></body></html>";
        server_->add_page("/tall", tall);
        server_->server().Get("/login", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "session=abc123; Path=/; HttpOnly");
            response.set_content(
                "<!doctype html><html><body><script>localStorage.setItem('token', 'トークン');"
                "</script><p id='done'>logged in</p></body></html>",
                "text/html; charset=utf-8");
        });
        server_->server().Get("/whoami", [](const httplib::Request& request, httplib::Response& response) {
            const std::string cookie = request.get_header_value("Cookie");
            response.set_content("<!doctype html><html><head><meta charset='utf-8'></head><body><p id='cookie'>" + cookie +
                                     "</p><p id='storage'></p><script>document.getElementById('storage')"
                                     ".textContent = localStorage.getItem('token');</script></body></html>",
                                 "text/html; charset=utf-8");
        });
        // A page whose end comes late, as from a slow server: there before it has loaded.
        server_->server().Get("/slow", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/html; charset=utf-8", [](std::size_t, httplib::DataSink& sink) {
                const std::string head = "<!doctype html><html><body><p id='head'>head</p>\n";
                sink.write(head.data(), head.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(4000));
                const std::string tail = "<p id='tail'>tail</p></body></html>\n";
                sink.write(tail.data(), tail.size());
                sink.done();
                return true;
            });
        });
        server_->add_page("/to-slow", "<!doctype html><html><body><a id='go' href='/slow'>slow</a></body></html>");
        // A page that asks for more once it has loaded, answered late.
        server_->add_page("/fetches", R"(<!doctype html><html><body><script>
addEventListener('load', () => fetch('/late-data').then((r) => r.text()).then((t) => {
  const p = document.createElement('p'); p.id = 'fetched'; p.textContent = t; document.body.append(p);
}));
</script></body></html>)");
        server_->server().Get("/late-data", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            response.set_content("data", "text/plain");
        });
        scope_ = new playwright::SyncPlaywright();
        browser_ = new playwright::Browser(scope_->start().chromium().launch({.headless = true}));
    }

    static void TearDownTestSuite() {
        browser_->close();
        delete browser_;
        delete scope_;
        delete server_;
        delete runtime_;
    }

    void SetUp() override {
        context_ = std::make_unique<playwright::BrowserContext>(browser_->new_context());
        page_ = std::make_unique<playwright::Page>(context_->new_page());
    }

    void TearDown() override { context_->close(); }

    playwright::Page& page() { return *page_; }
    static QString url(const std::string& path) { return QString::fromStdString(server_->url(path)); }

    static QTemporaryDir* runtime_;
    static test_support::LocalServer* server_;
    static playwright::SyncPlaywright* scope_;
    static playwright::Browser* browser_;
    std::unique_ptr<playwright::BrowserContext> context_;
    std::unique_ptr<playwright::Page> page_;
};

QTemporaryDir* BrowserTest::runtime_ = nullptr;
test_support::LocalServer* BrowserTest::server_ = nullptr;
playwright::SyncPlaywright* BrowserTest::scope_ = nullptr;
playwright::Browser* BrowserTest::browser_ = nullptr;

TEST_F(BrowserTest, GotoKeepsTheUrlCurrentAndContentHoldsThePage) {
    EXPECT_EQ(page().url(), "about:blank");
    page().goto_(url("/form"));
    EXPECT_EQ(page().url(), url("/form"));
    // A navigation the page makes by itself reaches url() through the navigation events.
    page().locator("#open").click();
    EXPECT_EQ(page().url(), url("/form#"));
    const QString html = page().content();
    EXPECT_TRUE(html.contains("<title>form</title>"));
    EXPECT_TRUE(html.contains("独占提供規約に同意して独占設定を行う"));
    // A click that navigates answers once the new page is committed: url() already tells.
    page().locator("#away").click();
    EXPECT_EQ(page().url(), url("/tall?from=form"));
}

TEST_F(BrowserTest, LocatorKindsAndChaining) {
    page().goto_(url("/form"));
    EXPECT_EQ(page().locator("li.item").count(), 3);
    EXPECT_EQ(page().locator("#nothing-here").count(), 0);
    // has_text: contained, case-insensitive.
    EXPECT_EQ(page().locator("li.item", {.has_text = "APPLE"}).count(), 2);
    EXPECT_EQ(page().locator("li.item", {.has_text = "bread"}).count(), 1);
    // get_by_role: accessible name contained, case-insensitive.
    EXPECT_EQ(page().get_by_role("button", {.name = "register"}).count(), 1);
    EXPECT_EQ(page().get_by_role("button").count(), 2);
    EXPECT_EQ(page().get_by_role("link", {.name = "作品を選択"}).count(), 1);
    EXPECT_EQ(page().get_by_role("checkbox", {.name = "独占提供規約"}).count(), 1);

    const playwright::Locator items = page().locator("li.item");
    expect(items.first()).to_contain_text("Apple pie");
    expect(items.last()).to_contain_text("apple TART");
    expect(items.nth(1)).to_contain_text("Banana");

    // The last box whose text holds the name, then the checkbox inside it.
    const playwright::Locator box = page().locator(".box", {.has_text = "second.png"}).last();
    const playwright::Locator pick = box.locator("input.pick").first();
    EXPECT_EQ(pick.count(), 1);
    EXPECT_EQ(pick.get_attribute("data-empty"), std::optional<QString>(""));
    EXPECT_EQ(pick.get_attribute("id"), std::nullopt);
    EXPECT_EQ(page().locator(".box").first().locator("input").get_attribute("id"), std::optional<QString>("pick-1"));
}

TEST_F(BrowserTest, ActionsChangeThePage) {
    page().goto_(url("/form"));
    const playwright::Locator first = page().locator("#pick-1");
    const playwright::Locator second = page().locator("#pick-2");
    EXPECT_FALSE(first.is_checked());
    EXPECT_TRUE(second.is_checked());
    first.check();
    second.uncheck();
    first.check();  // already checked: stays checked
    EXPECT_TRUE(first.is_checked());
    EXPECT_FALSE(second.is_checked());

    page().locator("#title").fill("タイトル \"one\"");
    EXPECT_EQ(page().locator("#title").count(), 1);
    for (const char* tag : {"猫", "dog"}) {
        page().locator("#tags").fill(tag);
        page().keyboard().press("Enter");
    }
    expect(page().locator("#tag-list li").first()).to_contain_text("猫");
    expect(page().locator("#tag-list li").last()).to_contain_text("dog");

    page().locator("#size").select_option({.value = "2"});
    page().get_by_role("button", {.name = "アップロード"}).click();
    expect(page().locator("#out")).to_contain_text("uploaded");
    EXPECT_TRUE(page().content().contains("<option value=\"2\">L</option>"));

    EXPECT_TRUE(page().locator("#title").is_visible());
    EXPECT_FALSE(page().locator("#hidden").is_visible());
    EXPECT_FALSE(page().locator("#no-such-element").is_visible());
}

TEST_F(BrowserTest, SelectOptionPicksByValueAttribute) {
    page().goto_(url("/form"));
    // "M" is the label of value "1"; by value it matches nothing and the call times out.
    EXPECT_THROW(page().locator("#size").select_option({.value = "M", .timeout = 300}), playwright::TimeoutError);
    page().locator("#size").select_option({.value = "1"});
    EXPECT_EQ(page().locator("#size option:checked").get_attribute("value"), std::optional<QString>("1"));
}

TEST_F(BrowserTest, StrictModeViolationFailsTheAction) {
    page().goto_(url("/form"));
    try {
        // The violation fails the click as soon as the locator resolves; the time-out is only
        // there so that a loaded machine cannot end the click before that.
        page().locator("li.item").click({.timeout = 120000});
        FAIL() << "a click on three matches must fail";
    } catch (const playwright::Error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("strict mode violation")) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("resolved to 3 elements")) << e.what();
    }
    // Counting is not an action: no strictness there.
    EXPECT_EQ(page().locator("li.item").count(), 3);
}

TEST_F(BrowserTest, TimeoutErrorCarriesTheMessageFirstAndTheCallLog) {
    page().goto_(url("/form"));
    try {
        page().locator("#never").click({.timeout = 250});
        FAIL() << "expected a time-out";
    } catch (const playwright::TimeoutError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.startsWith("Timeout 250ms exceeded.")) << e.what();
        EXPECT_TRUE(text.contains("\nCall log:\n")) << e.what();
        EXPECT_TRUE(text.contains("#never")) << e.what();
        EXPECT_EQ(e.name(), "TimeoutError");
        EXPECT_FALSE(e.call_log().isEmpty());
    }
}

TEST_F(BrowserTest, EscapedNamesMatchOnlyTheirOwnElement) {
    page().goto_(url("/escaping"));
    const auto id_of = [&](const playwright::Locator& locator) { return locator.get_attribute("id").value_or("?"); };

    const playwright::Locator quoted = page().get_by_role("button", {.name = R"(say "hi" \ 日本語)"});
    EXPECT_EQ(quoted.count(), 1);
    EXPECT_EQ(id_of(quoted), "quoted");
    const playwright::Locator escaped = page().get_by_role("button", {.name = R"(say \"hi\" \\ 日本語)"});
    EXPECT_EQ(escaped.count(), 1);
    EXPECT_EQ(id_of(escaped), "escaped");
    // A name that would close the attribute early if it were pasted in unescaped.
    EXPECT_EQ(page().get_by_role("button", {.name = R"(say "] >> css=#plain)"}).count(), 0);

    EXPECT_EQ(page().locator(".row", {.has_text = R"(it's "quoted" \ 本)"}).count(), 1);
    EXPECT_EQ(page().locator(".row", {.has_text = R"(IT'S "QUOTED")"}).count(), 1);
    EXPECT_EQ(page().locator(".row", {.has_text = R"(" >> css=.row)"}).count(), 0);
}

TEST_F(BrowserTest, FileChooserTakesAJapaneseFileNameWithAQuote) {
    QTemporaryDir files;
    const QString path = files.filePath("作品 \"見本\" 'A'.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();

    page().goto_(url("/chooser"));
    const playwright::FileChooser chooser =
        page().expect_file_chooser([&] { page().get_by_role("link", {.name = "作品を選択"}).click(); }, {.timeout = 30000});
    chooser.set_files(path);
    expect(page().locator("#chosen")).to_contain_text("作品 \"見本\" 'A'.png 1234");

    // A click that opens nothing: the chooser wait ends with a time-out error.
    // The error names the time-out it waited for: its own, not the 30 s default.
    try {
        page().expect_file_chooser([&] { page().locator("#nothing").click(); }, {.timeout = 500});
        ADD_FAILURE() << "the chooser wait must time out";
    } catch (const playwright::TimeoutError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("Timeout 500ms exceeded"))) << error.what();
    }

    // A failing action passes its own error on, and the next chooser still works.
    EXPECT_THROW(page().expect_file_chooser([&] { page().locator("#missing").click({.timeout = 200}); }),
                 playwright::TimeoutError);
    page().expect_file_chooser([&] { page().locator("#pick").click(); }).set_files(path);
}

TEST_F(BrowserTest, StorageStateRoundTripWithCookieAndLocalStorage) {
    QTemporaryDir folder;
    const QString state_path = folder.filePath("data/state.json");
    // An earlier, world-readable file is replaced by an owner-only one.
    QDir().mkpath(folder.filePath("data"));
    QFile old(state_path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("{}");
    old.close();
    ::chmod(state_path.toLocal8Bit().constData(), 0644);

    page().goto_(url("/login"));
    expect(page().locator("#done")).to_be_visible();
    const QJsonObject state = context_->storage_state({.path = state_path});
    EXPECT_EQ(state.value("cookies").toArray().size(), 1);

    struct stat info {};
    ASSERT_EQ(::stat(state_path.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(QDir(folder.filePath("data")).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";

    QFile saved(state_path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject from_file = QJsonDocument::fromJson(saved.readAll()).object();
    EXPECT_EQ(from_file.value("cookies").toArray().at(0).toObject().value("value").toString(), "abc123");
    EXPECT_EQ(from_file.value("origins")
                  .toArray()
                  .at(0)
                  .toObject()
                  .value("localStorage")
                  .toArray()
                  .at(0)
                  .toObject()
                  .value("value")
                  .toString(),
              "トークン");

    playwright::BrowserContext restored = browser_->new_context({.storage_state = state_path});
    playwright::Page again = restored.new_page();
    again.goto_(url("/whoami"));
    expect(again.locator("#cookie")).to_contain_text("session=abc123");
    expect(again.locator("#storage")).to_contain_text("トークン");
    restored.close();
}

TEST_F(BrowserTest, StorageStateFromAMissingOrBrokenFileFailsClearly) {
    QTemporaryDir folder;
    const QString missing = folder.filePath("none.json");
    try {
        browser_->new_context({.storage_state = missing});
        FAIL();
    } catch (const playwright::Error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Error reading storage state from " + missing)) << e.what();
    }
    QFile broken(folder.filePath("broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"cookies\": [");
    broken.close();
    EXPECT_THROW(browser_->new_context({.storage_state = broken.fileName()}), playwright::Error);

    // A pipe would block the read and /dev/zero never ends; a file above 64 MB is no state.
    const QString pipe = folder.filePath("pipe.json");
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    QFile large(folder.filePath("large.json"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize(qint64{64} * 1024 * 1024 + 1));
    large.close();
    for (const QString& path : {pipe, QStringLiteral("/dev/zero"), large.fileName()}) {
        const QString what = test_support::within_hang_bound("new_context", [&] {
            try {
                browser_->new_context({.storage_state = path});
            } catch (const playwright::Error& e) {
                return QString::fromUtf8(e.what());
            }
            return QString();
        });
        EXPECT_TRUE(what.startsWith("Error reading storage state from " + path)) << what.toStdString();
    }
}

TEST_F(BrowserTest, AssertionsWaitAndFailWithTheirLog) {
    page().goto_(url("/late"));
    const auto started = std::chrono::steady_clock::now();
    expect(page().locator("#late")).to_be_visible();  // appears after 600 ms, within the 5000 ms default
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
    expect(page().locator("#account")).to_contain_text("マイページトップ", {.timeout = 60000});
    expect(page().locator("#never")).to_be_hidden({.timeout = 60000});

    try {
        expect(page().locator("#never")).to_be_visible({.timeout = 300});
        FAIL() << "the assertion must fail";
    } catch (const playwright::AssertionError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.startsWith("Locator expected to be visible\n")) << e.what();
        EXPECT_TRUE(text.contains("Call log:")) << e.what();
        EXPECT_TRUE(text.contains("#never")) << e.what();
    }
    try {
        expect(page().locator("#account")).to_contain_text("ログアウト", {.timeout = 300});
        FAIL() << "the assertion must fail";
    } catch (const playwright::AssertionError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.startsWith("Locator expected to contain text 'ログアウト'")) << e.what();
        EXPECT_TRUE(text.contains("マイページトップ")) << e.what();  // the text it saw
    }
    try {
        expect(page().locator("#late")).to_be_hidden({.timeout = 300});
        FAIL() << "the assertion must fail";
    } catch (const playwright::AssertionError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Locator expected to be hidden")) << e.what();
    }
}

TEST_F(BrowserTest, ScreenshotWritesAFullPagePng) {
    QTemporaryDir folder;
    const QString path = folder.filePath("log/screenshots/shot.png");
    page().goto_(url("/tall"));
    const QByteArray png = page().screenshot({.path = path, .full_page = true});
    const auto png_height = [](const QByteArray& data) {
        if (data.size() < 24) return 0u;
        return (quint32(quint8(data[20])) << 24) | (quint32(quint8(data[21])) << 16) | (quint32(quint8(data[22])) << 8) |
               quint32(quint8(data[23]));
    };
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(png_height(png), 3000u) << "full page height";
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), png);
    // Without full_page only the viewport is taken.
    EXPECT_LT(png_height(page().screenshot()), 3000u);
    EXPECT_TRUE(page().content().contains("tall page marker"));
}

// Rows on one page leave the registry at its size: the requests, responses and chooser handles
// every row brings are not kept (the driver keeps them as long as the page lives); closing the
// context disposes the whole tree.
TEST_F(BrowserTest, RowsOnOnePageLeaveTheRegistryAtItsSize) {
    QTemporaryDir files;
    const QString path = files.filePath("row.png");
    QFile(path).open(QIODevice::WriteOnly);
    const auto connection = playwright::detail::connection_of(*browser_);
    const qsizetype before = connection->object_count();

    playwright::BrowserContext batch = browser_->new_context();
    playwright::Page page = batch.new_page();
    qsizetype after_the_first_row = 0;
    for (int row = 0; row < 20; ++row) {
        page.goto_(url("/chooser"));
        page.expect_file_chooser([&] { page.locator("#pick").click(); }).set_files(path);
        expect(page.locator("#chosen")).to_contain_text("row.png");
        if (row == 0) after_the_first_row = connection->object_count();
    }
    EXPECT_EQ(connection->object_count(), after_the_first_row);
    batch.close();
    EXPECT_EQ(connection->object_count(), before);
}

TEST_F(BrowserTest, ClosedTargetFailsAtOnce) {
    page().goto_(url("/form"));
    const playwright::Locator title = page().locator("#title");
    context_->close();
    // Time-outs of 10 minutes: a call that waited for its own would show far beyond the bound.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(title.count(), playwright::TargetClosedError);
    EXPECT_THROW(title.click({.timeout = 600000}), playwright::TargetClosedError);
    EXPECT_THROW(page().expect_file_chooser([] {}, {.timeout = 600000}), playwright::TargetClosedError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 300s) << "none of them waits for its time-out";
    EXPECT_NO_THROW(context_->close());  // closing twice is no error
}

}  // namespace

TEST_F(BrowserTest, EvaluationsCarryValuesBothWays) {
    page().goto_(url("/form"));
    const QJsonValue values[] = {
        QJsonValue(QJsonValue::Null),
        true,
        1.5,
        QStringLiteral("夜桜 \"引用\" \\ ") + QChar(u'\0'),
        QJsonArray{1, QStringLiteral("x"), QJsonArray{}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("a.png")}, {QStringLiteral("ids"), QJsonArray{57, 0}}},
    };
    for (const QJsonValue& value : values) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(page().evaluate("(value) => value", value), value);
    }
    EXPECT_EQ(page().evaluate("document.querySelectorAll('li.item').length"), QJsonValue(3));
    EXPECT_EQ(page().evaluate("() => undefined"), QJsonValue(QJsonValue::Null));
    EXPECT_TRUE(std::isnan(page().evaluate("() => NaN").toDouble()));
    // A lone surrogate reaches the page unchanged, but the driver hands it back as U+FFFD: its
    // code units come back exactly.
    const QString lone = QStringLiteral("a") + QChar(char16_t(0xd800));
    EXPECT_EQ(page().evaluate("(text) => text.charCodeAt(1)", lone), QJsonValue(0xd800));
    EXPECT_EQ(page().evaluate("(text) => text", lone), QJsonValue(QStringLiteral("a") + QChar(char16_t(0xfffd))));

    EXPECT_EQ(page().locator("li.item").evaluate_all("(items, mark) => items.map((item) => item.textContent + mark)",
                                                     QStringLiteral("!")),
              QJsonValue(
                  QJsonArray{QStringLiteral("Apple pie!"), QStringLiteral("Banana bread!"), QStringLiteral("apple TART!")}));
    // No match is no error: the function sees an empty array, at once.
    EXPECT_EQ(page().locator("#nothing-here").evaluate_all("(found) => found.length"), QJsonValue(0));
    EXPECT_THROW(page().evaluate("() => { throw new Error('boom'); }"), playwright::Error);
}

TEST_F(BrowserTest, WaitForFunctionAnswersTheFirstTruthyValue) {
    page().goto_(url("/late"));
    const playwright::JSHandle late = page().wait_for_function("(id) => document.getElementById(id)?.textContent",
                                                               QStringLiteral("late"), {.timeout = 30000});
    EXPECT_EQ(late.json_value(), QJsonValue(QStringLiteral("arrived")));
    late.dispose();
    const playwright::JSHandle object = page().wait_for_function("(n) => ({ next: n + 1 })", 1, {.polling_interval = 50});
    EXPECT_EQ(object.json_value(), QJsonValue(QJsonObject{{QStringLiteral("next"), 2}}));
    object.dispose();
    EXPECT_THROW(page().wait_for_function("() => false", playwright::kNoArgument, {.timeout = 300}),
                 playwright::TimeoutError);
}

TEST_F(BrowserTest, WaitForLoadStateFollowsTheCurrentDocument) {
    page().goto_(url("/form"));
    page().wait_for_load_state();
    EXPECT_THROW(page().wait_for_load_state("loaded"), playwright::Error);

    // The click answers once the slow page is committed, long before it has loaded.
    page().goto_(url("/to-slow"));
    page().locator("#go").click();
    EXPECT_EQ(page().url(), url("/slow"));
    EXPECT_EQ(page().locator("#tail").count(), 0);
    EXPECT_THROW(page().wait_for_load_state("load", {.timeout = 200}), playwright::TimeoutError);
    page().wait_for_load_state("load");
    EXPECT_EQ(page().locator("#tail").count(), 1);

    // Network idle: the request the page makes after its load has been answered.
    page().goto_(url("/fetches"));
    page().wait_for_load_state("networkidle");
    EXPECT_EQ(page().locator("#fetched").count(), 1);
}
