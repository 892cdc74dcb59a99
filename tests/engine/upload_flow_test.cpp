// The one-row upload flow and its helpers against the fake marketplace, in a real headless
// Chromium driven by the real driver: what arrives at the marketplace, the records the flow
// writes, each misbehaviour of the site and the failure dumps.

#include "support/upload_world.h"

#include "morvu_uploader_gui/core/upload_session.h"
#include "morvu_uploader_gui/core/uploader.h"
#include "morvu_uploader_gui/errors.h"
#include "playwright/playwright.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

using namespace morvu_uploader_gui::core::uploader;
using morvu_uploader_gui::core::use_cases::run_csv_job;
using morvu_uploader_gui::core::use_cases::UploadSession;
using morvu_uploader_gui::errors::KeruSystemError;
using morvu_uploader_gui::errors::ValidationError;
using test_support::read_bytes;
using test_support::RecordedSleeps;
using test_support::records_at;
using test_support::StopAt;
using test_support::text_of;
using test_support::UploadWorld;
namespace fs = std::filesystem;

namespace {

const QString kUploadPath = QStringLiteral("/mypage/upload/illustration");

QJsonArray json_strings(const QStringList& texts) {
    QJsonArray array;
    for (const QString& text : texts) array.append(text);
    return array;
}

QJsonObject registration_of(const UploadRow& row, const QString& item_id, bool review_applied) {
    return QJsonObject{{QStringLiteral("item_id"), item_id},
                       {QStringLiteral("file_name"), row.filename},
                       {QStringLiteral("title"), row.title},
                       {QStringLiteral("tags"), json_strings(row.tags)},
                       {QStringLiteral("comment"), row.comment},
                       {QStringLiteral("min_size"), row.min_size},
                       {QStringLiteral("exclusive"), bool(row.exclusive)},
                       {QStringLiteral("subscription"), bool(row.subscription)},
                       {QStringLiteral("ai_generated"), bool(row.ai_generated)},
                       {QStringLiteral("review_applied"), review_applied}};
}

QString json_text(const QJsonValue& value) {
    return QString::fromUtf8(
        QJsonDocument(value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
            .toJson(QJsonDocument::Compact));
}

// A world and the job's kind of browser session (one page) on it.
class UploadFlow : public ::testing::Test {
protected:
    UploadFlow() : session_({.state_path = world.state_dir() / "state.json", .headless = true}) {}

    const playwright::Page& page() const { return session_.page(); }
    QString url(const QString& path = kUploadPath) const { return world.market.base_url() + path; }

    // upload_one on the world's page with the dump folder of the world.
    void upload(const UploadRow& row, std::optional<int> sleep_value = std::nullopt,
                morvu_uploader_gui::core::use_cases::StopPredicate should_abort = {}, bool dry_run = false) {
        upload_one({.row = row,
                    .images_dir = world.images_dir(),
                    .page = page(),
                    .log_dir = world.dump_dir(),
                    .dry_run = dry_run,
                    .sleep_value = sleep_value,
                    .should_abort = std::move(should_abort)});
    }

    UploadWorld world;
    UploadSession session_;
};

UploadRow plain_row(const QString& filename, const QString& comment = QString()) {
    return UploadRow{.filename = filename,
                     .title = QStringLiteral("タイトル"),
                     .tags = {QStringLiteral("tag1"), QStringLiteral("tag2")},
                     .comment = comment,
                     .min_size = QStringLiteral("1"),
                     .exclusive = true,
                     .subscription = true,
                     .ai_generated = false};
}

}  // namespace

TEST_F(UploadFlow, MainRoadRegistersExactlyTheRowAndRecordsEveryStep) {
    const QString name = QStringLiteral("夕焼け 海辺 01.png");
    const QByteArray bytes = world.add_image(name);
    const UploadRow row{.filename = name,
                        .title = QStringLiteral("夕暮れの海辺"),
                        .tags = {QStringLiteral("夕焼け"), QStringLiteral("海"), QStringLiteral("golden hour")},
                        .comment = QStringLiteral("波打ち際の光,\n\"引用符\" も"),
                        .min_size = QStringLiteral("0"),
                        .exclusive = true,
                        .subscription = false,
                        .ai_generated = true};
    RecordedSleeps sleeps;
    upload(row, 3);

    // Three items of the account stood before it (two of them selected): the new one is 90004,
    // and only it is registered.
    EXPECT_EQ(json_text(world.uploads()),
              json_text(QJsonArray{QJsonObject{{QStringLiteral("file_name"), name},
                                               {QStringLiteral("bytes"), bytes.size()},
                                               {QStringLiteral("sha256"), test_support::sha256_hex(bytes)},
                                               {QStringLiteral("item_id"), QStringLiteral("90004")}}}));
    EXPECT_EQ(json_text(world.registrations()), json_text(QJsonArray{registration_of(row, QStringLiteral("90004"), true)}));

    const QString after_upload = url(kUploadPath + QStringLiteral("?uploaded=1"));
    EXPECT_EQ(world.log_records(),
              (QStringList{
                  QStringLiteral("INFO|現在URL[upload page goto後]: ") + url(),
                  QStringLiteral("INFO|ボタン操作: role=link name=作品を選択 click"),
                  QStringLiteral("INFO|ボタン操作: role=button name=アップロード click"),
                  QStringLiteral("INFO|現在URL[アップロードクリック後]: ") + after_upload,
                  QStringLiteral("DEBUG|チェックボックス操作前: selector=input.submit_items id=90001 action=uncheck"),
                  QStringLiteral("DEBUG|チェックボックス操作前: selector=input.submit_items id=90003 action=uncheck"),
                  QStringLiteral("DEBUG|チェックボックス操作前: selector=[id=\"90004\"] action=check"),
                  QStringLiteral("DEBUG|テキスト操作前: selector=[id=\"90004-title\"] action=fill"),
                  QStringLiteral("DEBUG|テキスト操作前: selector=[id=\"90004-input-tags\"] action=fill"),
                  QStringLiteral("DEBUG|テキスト操作前: selector=[id=\"90004-input-tags\"] action=fill"),
                  QStringLiteral("DEBUG|テキスト操作前: selector=[id=\"90004-input-tags\"] action=fill"),
                  QStringLiteral("INFO|ボタン操作: selector=a.supplement text=コメントを追加 click"),
                  QStringLiteral("DEBUG|テキスト操作前: selector=[id=\"90004-comment\"] action=fill"),
                  QStringLiteral("DEBUG|選択操作前: selector=[id=\"90004-min_size\"] action=select_option"),
                  QStringLiteral(
                      "DEBUG|チェックボックス操作前: role=checkbox name=独占提供規約に同意して独占設定を行う action=check"),
                  QStringLiteral("DEBUG|チェックボックス操作前: selector=[id=\"90004-is_ai_generated\"] action=check"),
                  QStringLiteral("INFO|ボタン操作: role=button name=選択した作品を登録 click"),
                  QStringLiteral("INFO|現在URL[登録ボタンクリック後]: ") + after_upload,
                  QStringLiteral("INFO|ボタン操作: selector=#confirm_upload_btn click"),
                  QStringLiteral("INFO|現在URL[審査申請クリック後]: ") + after_upload,
              }));
    // Eight waits, one for the comment, one after the review, one after the completion; each
    // between the base and two seconds more.
    const std::vector<double> waits = sleeps.sleeps();
    EXPECT_EQ(waits.size(), 11u);
    for (const double wait : waits) {
        EXPECT_GE(wait, 3.0);
        EXPECT_LE(wait, 5.0);
    }
    EXPECT_FALSE(fs::exists(world.dump_dir()));
}

TEST_F(UploadFlow, WithoutWaitsOnlyTheFixedAbortChecksAreAsked) {
    world.add_image(QStringLiteral("a.png"));
    RecordedSleeps sleeps;
    StopAt never(1000);
    // Without a comment and as a dry run: checks before the navigation, after the file choice,
    // after the upload, before each of the two tags, before the size and before registering.
    upload(
        plain_row(QStringLiteral("a.png")), std::nullopt, [&] { return never(); }, true);
    EXPECT_EQ(never.asked, 7);
    EXPECT_TRUE(sleeps.sleeps().empty());
    // A dry run registers the item, applies for nothing and never waits for the completion.
    QJsonArray found;
    for (int attempt = 0; attempt < 600 && found.isEmpty(); ++attempt) {
        found = world.registrations();
        if (found.isEmpty()) QThread::msleep(100);
    }
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].toObject().value(QLatin1String("review_applied")), QJsonValue(false));
    EXPECT_EQ(page().locator(QStringLiteral("#confirm_upload_btn")).count(), 1);
    EXPECT_TRUE(records_at(world.log_records(), QStringLiteral("ERROR")).isEmpty());
}

// Before the first page step nothing reaches the page: a missing image and a stop requested
// before the call end the flow with no record and no dump.
TEST_F(UploadFlow, NothingTouchesThePageBeforeTheFirstStep) {
    const fs::path real_images = world.images_dir();
    const fs::path linked_images = world.root() / "images-link";
    fs::create_directory_symlink(real_images, linked_images);
    const fs::path elsewhere = world.root() / "elsewhere" / "abs.png";
    struct Case {
        const char* what;
        QString filename;
        fs::path images_dir;
        QString expected_path;
    } cases[] = {
        {"a name in the image folder, reached through a link", QStringLiteral("missing.png"), linked_images,
         text_of(real_images / "missing.png")},
        {"an absolute name stands alone", text_of(elsewhere), real_images, text_of(elsewhere)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            upload_one({.row = plain_row(c.filename),
                        .images_dir = c.images_dir,
                        .page = page(),
                        .log_dir = world.dump_dir(),
                        .dry_run = false});
            ADD_FAILURE() << "expected E2030";
        } catch (const ValidationError& error) {
            EXPECT_EQ(error.code, QStringLiteral("E2030"));
            EXPECT_EQ(error.message, QStringLiteral("画像ファイルが見つかりません: ") + c.expected_path);
        }
    }

    world.add_image(QStringLiteral("a.png"));
    try {
        upload(plain_row(QStringLiteral("a.png")), 3, [] { return true; });
        ADD_FAILURE() << "expected E2090";
    } catch (const ValidationError& error) {
        EXPECT_EQ(error.code, QStringLiteral("E2090"));
        EXPECT_EQ(error.message, QStringLiteral("E2090: 強制停止要求により処理を中断しました。"));
    }
    EXPECT_EQ(page().url(), QStringLiteral("about:blank"));
    EXPECT_TRUE(world.log_records().isEmpty());
    EXPECT_FALSE(fs::exists(world.dump_dir()));
}

// Each misbehaviour of the site, and what the flow makes of it.
struct Misbehaviour {
    const char* name;
    QJsonObject config;
    bool with_comment;
    // Empty: the row is registered.
    QString code;
    // The failure's message without the site's address, which E2035 appends.
    QString message;
    // The page's address at the failure (the ERROR record).
    QString failure_path;
};

void PrintTo(const Misbehaviour& m, std::ostream* out) { *out << m.name; }

class SiteMisbehaviour : public UploadFlow, public ::testing::WithParamInterface<Misbehaviour> {};

const QString kAfterUpload = kUploadPath + QStringLiteral("?uploaded=1");
// Contains the rows' file name, 作品.png.
const QString kOlderNamesake = QStringLiteral("下書き_作品.png");

INSTANTIATE_TEST_SUITE_P(
    UploadFlow, SiteMisbehaviour,
    ::testing::Values(
        Misbehaviour{"redirect_after_upload",
                     {{QStringLiteral("redirect_after_upload"), true}},
                     true,
                     QStringLiteral("E2035"),
                     QStringLiteral("E2035: アップロード画面以外へ遷移しました: "),
                     QStringLiteral("/mypage/")},
        Misbehaviour{"box_without_checkbox",
                     {{QStringLiteral("box_without_checkbox"), true}},
                     true,
                     QStringLiteral("E2031"),
                     QStringLiteral("E2031: 投稿対象の選択欄が見つかりません。"),
                     kAfterUpload},
        Misbehaviour{"checkbox_without_id",
                     {{QStringLiteral("checkbox_without_id"), true}},
                     true,
                     QStringLiteral("E2032"),
                     QStringLiteral("E2032: 投稿対象IDを取得できません。"),
                     kAfterUpload},
        Misbehaviour{"checkbox_with_empty_id",
                     {{QStringLiteral("checkbox_with_empty_id"), true}},
                     true,
                     QStringLiteral("E2032"),
                     QStringLiteral("E2032: 投稿対象IDを取得できません。"),
                     kAfterUpload},
        Misbehaviour{"no_comment_toggle",
                     {{QStringLiteral("no_comment_toggle"), true}},
                     true,
                     QStringLiteral("E2034"),
                     QStringLiteral("E2034: コメント入力欄の展開操作が見つかりません。"),
                     kAfterUpload},
        Misbehaviour{"no_comment_toggle_without_a_comment", {{QStringLiteral("no_comment_toggle"), true}}, false},
        Misbehaviour{"completion_never",
                     {{QStringLiteral("completion_never"), true}},
                     true,
                     QStringLiteral("E2033"),
                     QStringLiteral("E2033: 投稿処理に失敗しました。"),
                     kAfterUpload},
        Misbehaviour{"no_review_button", {{QStringLiteral("no_review_button"), true}}, true},
        // Two boxes of the list were not there before and show exactly the file name: neither
        // is known to be the row's, so none is registered.
        Misbehaviour{"duplicate_file_name",
                     {{QStringLiteral("duplicate_file_name"), true}},
                     true,
                     QStringLiteral("E2031"),
                     QStringLiteral("E2031: 投稿対象の選択欄が見つかりません。"),
                     kAfterUpload},
        Misbehaviour{"quote_in_id", {{QStringLiteral("quote_in_id"), true}}, true},
        Misbehaviour{"no_page_checkboxes", {{QStringLiteral("no_page_checkboxes"), true}}, true},
        // An older pending item whose name contains the row's stands where the last box of
        // that name is: the row's own item is still the one registered, or none.
        Misbehaviour{"older_namesake_on_a_newest_first_list",
                     {{QStringLiteral("newest_first"), true}, {QStringLiteral("older_item_name"), kOlderNamesake}},
                     true},
        Misbehaviour{"older_namesake_with_a_quote_in_its_id",
                     {{QStringLiteral("newest_first"), true},
                      {QStringLiteral("older_item_name"), kOlderNamesake},
                      {QStringLiteral("quote_in_id"), true}},
                     true},
        // The click leaves the page showing the list from before the upload until the script
        // navigates.
        Misbehaviour{"older_namesake_and_a_script_upload",
                     {{QStringLiteral("script_upload"), true},
                      {QStringLiteral("script_upload_delay_ms"), 1000},
                      {QStringLiteral("older_item_name"), kOlderNamesake}},
                     true},
        Misbehaviour{"older_namesake_and_a_script_upload_that_never_lands",
                     {{QStringLiteral("script_upload"), true},
                      {QStringLiteral("script_upload_delay_ms"), 600000},
                      {QStringLiteral("older_item_name"), kOlderNamesake}},
                     true,
                     QStringLiteral("E2031"),
                     QStringLiteral("E2031: 投稿対象の選択欄が見つかりません。"),
                     kUploadPath}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SiteMisbehaviour, GivesWhatTheRowDeserves) {
    const Misbehaviour& m = GetParam();
    world.market.configure(m.config);
    const QString name = QStringLiteral("作品.png");
    world.add_image(name);
    const UploadRow row = plain_row(name, m.with_comment ? QStringLiteral("コメント") : QString());

    if (m.code.isEmpty()) {
        upload(row);
        const QJsonArray uploaded = world.uploads();
        ASSERT_FALSE(uploaded.isEmpty());
        // The new item is always the last upload, and only it is registered.
        const QString item_id = uploaded.last().toObject().value(QLatin1String("item_id")).toString();
        QJsonObject expected = registration_of(row, item_id, !m.config.contains(QLatin1String("no_review_button")));
        if (m.config.contains(QLatin1String("no_page_checkboxes"))) {
            // The page had neither checkbox: both settings were left alone.
            expected.insert(QStringLiteral("exclusive"), QJsonValue::Null);
            expected.insert(QStringLiteral("subscription"), QJsonValue::Null);
        }
        EXPECT_EQ(json_text(world.registrations()), json_text(QJsonArray{expected}));
        if (m.config.contains(QLatin1String("quote_in_id"))) {
            // The older namesake, when there is one, took 90004 (with the quote too).
            EXPECT_EQ(item_id, m.config.contains(QLatin1String("older_item_name")) ? QStringLiteral("90005\"q")
                                                                                   : QStringLiteral("90004\"q"));
        }
        EXPECT_TRUE(records_at(world.log_records(), QStringLiteral("ERROR")).isEmpty());
        EXPECT_FALSE(fs::exists(world.dump_dir()));
        return;
    }

    try {
        upload(row);
        ADD_FAILURE() << "expected " << m.code.toStdString();
    } catch (const KeruSystemError& error) {
        EXPECT_EQ(error.code, m.code);
        const QString address = m.code == QStringLiteral("E2035") ? url(m.failure_path) : QString();
        EXPECT_EQ(error.message, m.message + address);
        if (m.code == QStringLiteral("E2033")) {
            ASSERT_TRUE(error.cause);
            try {
                std::rethrow_exception(error.cause);
            } catch (const playwright::AssertionError& cause) {
                EXPECT_TRUE(QString::fromUtf8(cause.what()).contains(QStringLiteral("Locator expected to be visible")));
            } catch (const std::exception& other) {
                ADD_FAILURE() << "cause: " << other.what();
            }
        } else {
            EXPECT_FALSE(error.cause);
        }
    }
    // Only a failure after the registration (a completion that never shows) leaves one.
    EXPECT_EQ(world.registrations().isEmpty(), m.code != QStringLiteral("E2033"))
        << json_text(world.registrations()).toStdString();
    EXPECT_EQ(records_at(world.log_records(), QStringLiteral("ERROR")),
              QStringList{QStringLiteral("ERROR|投稿失敗時URL: ") + url(m.failure_path)});
    // One dump: a screenshot and the page's HTML under the same stamp.
    const QStringList pngs = world.dump_files("screenshots");
    const QStringList htmls = world.dump_files("html");
    ASSERT_EQ(pngs.size(), 1);
    ASSERT_EQ(htmls.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^upload_one_\\d{8}_\\d{6}\\.png$")).match(pngs[0]).hasMatch())
        << pngs[0].toStdString();
    EXPECT_EQ(htmls[0], pngs[0].chopped(4) + QStringLiteral(".html"));
    EXPECT_TRUE(read_bytes(world.dump_dir() / "screenshots" / pngs[0].toStdString()).startsWith("\x89PNG"));
    EXPECT_TRUE(read_bytes(world.dump_dir() / "html" / htmls[0].toStdString()).contains("</html>"));
}

// A dump folder that cannot be created ends the flow with that failure instead of the row's.
TEST_F(UploadFlow, DumpFolderThatCannotBeCreatedReplacesTheRowsError) {
    world.market.configure({{QStringLiteral("box_without_checkbox"), true}});
    world.add_image(QStringLiteral("a.png"));
    test_support::write_file(world.root() / "in-the-way", "a file");
    try {
        upload_one({.row = plain_row(QStringLiteral("a.png")),
                    .images_dir = world.images_dir(),
                    .page = page(),
                    .log_dir = world.root() / "in-the-way" / "log",
                    .dry_run = false});
        FAIL() << "expected the folder's failure";
    } catch (const KeruSystemError& error) {
        FAIL() << "the row's own error passed: " << error.what();
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), world.root() / "in-the-way" / "log" / "screenshots");
    }
    EXPECT_EQ(records_at(world.log_records(), QStringLiteral("ERROR")).size(), 1);
}

TEST_F(UploadFlow, CheckboxHelpersTouchOnlyWhatDiffers) {
    page().goto_(UPLOAD_ILLUST_URL());
    playwright::expect(page().locator(QStringLiteral("#exclusive_agreement"))).to_be_visible();
    const auto checked = [&](const char* css) { return page().locator(QString::fromLatin1(css)).is_checked(); };
    const QString exclusive = QString::fromUtf16(EXCLUSIVE_LABEL);

    struct Step {
        const char* what;
        std::function<void()> call;
        const char* box;
        bool after;
        QString record;  // empty: none
    } steps[] = {
        {"already off: untouched",
         [&] { _set_checkbox_by_label(page(), exclusive, false); },
         "#exclusive_agreement",
         false,
         {}},
        {"on, by a part of its name in other letter case",
         [&] { _set_checkbox_by_label(page(), QStringLiteral("独占提供規約"), true); }, "#exclusive_agreement", true,
         QStringLiteral("DEBUG|チェックボックス操作前: role=checkbox name=独占提供規約 action=check")},
        {"already on: untouched",
         [&] { _set_checkbox_by_label(page(), exclusive, true); },
         "#exclusive_agreement",
         true,
         {}},
        {"off again", [&] { _set_checkbox_by_label(page(), exclusive, false); }, "#exclusive_agreement", false,
         QStringLiteral("DEBUG|チェックボックス操作前: role=checkbox name=") + exclusive +
             QStringLiteral(" action=uncheck")},
        {"a missing checkbox is skipped",
         [&] { _set_checkbox_by_label(page(), QStringLiteral("存在しない"), true); },
         "#subscription_sale",
         false,
         {}},
        {"by selector, on", [&] { _set_checkbox_by_selector(page(), QStringLiteral("#subscription_sale"), true); },
         "#subscription_sale", true,
         QStringLiteral("DEBUG|チェックボックス操作前: selector=#subscription_sale action=check")},
        // Several matches: only the first (90001, selected) changes; 90003 stays selected.
        {"several matches: the first only",
         [&] { _set_checkbox_by_selector(page(), QStringLiteral("input.submit_items"), false); }, "[id=\"90003\"]", true,
         QStringLiteral("DEBUG|チェックボックス操作前: selector=input.submit_items action=uncheck")},
        {"a selector that matches nothing",
         [&] { _set_checkbox_by_selector(page(), QStringLiteral("#none"), false); },
         "[id=\"90001\"]",
         false,
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const qsizetype before = world.log_records().size();
        step.call();
        EXPECT_EQ(checked(step.box), step.after);
        const QStringList added = world.log_records().mid(before);
        EXPECT_EQ(added, step.record.isEmpty() ? QStringList() : QStringList{step.record});
    }
}

TEST_F(UploadFlow, DumpLeavesWhatItCanUnderOneStamp) {
    page().goto_(UPLOAD_ILLUST_URL());
    const fs::path dump = world.dump_dir();
    // Names the dump may take from now on (well past when it runs) are made folders in the
    // way of one of the two files.
    const auto block = [&](const char* kind, const char* extension) {
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = -1; second < 120; ++second) {
            fs::create_directories(
                dump / kind /
                ("upload_one_" + now.addSecs(second).toString(QStringLiteral("yyyyMMdd_HHmmss")).toStdString() + extension));
        }
    };
    const auto regular_files = [&](const char* kind) {
        QStringList names;
        for (const auto& entry : fs::directory_iterator(dump / kind))
            if (entry.is_regular_file()) names << text_of(entry.path().filename());
        return names;
    };

    {
        SCOPED_TRACE("a failing screenshot keeps the HTML");
        block("screenshots", ".png");
        const QString before = _timestamp();
        _dump_failure(page(), dump, QStringLiteral("upload_one"));
        const QString after = _timestamp();
        const QStringList html = regular_files("html");
        ASSERT_EQ(html.size(), 1);
        const QString stamp = html[0].mid(QStringLiteral("upload_one_").size(), 15);
        EXPECT_TRUE(before <= stamp && stamp <= after) << stamp.toStdString();
        EXPECT_TRUE(
            QString::fromUtf8(read_bytes(dump / "html" / html[0].toStdString())).contains(QStringLiteral("登録待ちの作品")));
        EXPECT_TRUE(regular_files("screenshots").isEmpty());
    }
    fs::remove_all(dump);
    {
        SCOPED_TRACE("a failing HTML write keeps the screenshot");
        block("html", ".html");
        _dump_failure(page(), dump, QStringLiteral("upload_one"));
        const QStringList png = regular_files("screenshots");
        ASSERT_EQ(png.size(), 1);
        EXPECT_TRUE(read_bytes(dump / "screenshots" / png[0].toStdString()).startsWith("\x89PNG\r\n"));
        EXPECT_TRUE(regular_files("html").isEmpty());
    }
    fs::remove_all(dump);
    {
        SCOPED_TRACE("a page that is gone: both folders, no file");
        session_.close();
        _dump_failure(page(), dump, QStringLiteral("upload_one"));
        EXPECT_TRUE(fs::is_directory(dump / "screenshots"));
        EXPECT_TRUE(fs::is_directory(dump / "html"));
        EXPECT_TRUE(fs::is_empty(dump / "screenshots"));
        EXPECT_TRUE(fs::is_empty(dump / "html"));
    }
    EXPECT_TRUE(world.log_records().isEmpty());
}

// The item's selectors match the id exactly, whatever the id holds.
TEST(ItemSelectors, AttributeValueIsWrittenAsACssString) {
    const struct {
        QString value;
        QString selector;
    } cases[] = {
        {QStringLiteral("90004"), QStringLiteral("[id=\"90004\"]")},
        {QStringLiteral("90004\"q"), QStringLiteral("[id=\"90004\\\"q\"]")},
        {QStringLiteral("a\\b"), QStringLiteral("[id=\"a\\\\b\"]")},
        {QStringLiteral("x\"] , body [id=\"y"), QStringLiteral("[id=\"x\\\"] , body [id=\\\"y\"]")},
        {QStringLiteral("line\nbreak\x7f"), QStringLiteral("[id=\"line\\a break\\7f \"]")},
        {QStringLiteral("作品-title"), QStringLiteral("[id=\"作品-title\"]")},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::exact_attribute_selector(QStringLiteral("id"), c.value), c.selector);
}

// A site that fills its list of pending items by script, late, after the page has loaded: the
// list is read once the page has settled, so an older item of the row's name (or of one that
// contains it) is never taken for the row's own, whatever the order of the list. No waits.
struct LateList {
    const char* name;
    QString older_name;
    bool newest_first;
    int delay_ms;
};

void PrintTo(const LateList& c, std::ostream* out) { *out << c.name; }

class LateListedItems : public UploadFlow, public ::testing::WithParamInterface<LateList> {};

std::vector<LateList> late_lists() {
    // The longest delay keeps the list away until well after the upload is chosen, on any
    // machine; the shorter ones are those of slow sites.
    const struct {
        const char* name;
        QString older_name;
        bool newest_first;
    } shapes[] = {
        {"exact_namesake_newest_first", QStringLiteral("夜桜.png"), true},
        {"exact_namesake", QStringLiteral("夜桜.png"), false},
        {"look_alike", QStringLiteral("春の夜桜.png"), false},
        {"look_alike_in_other_case_newest_first", QStringLiteral("IMG_0414_夜桜.PNG"), true},
    };
    static std::vector<std::string> names;
    std::vector<LateList> cases;
    for (const auto& shape : shapes) {
        for (const int delay_ms : {0, 700, 2000, 6000}) {
            if (delay_ms == 6000 && !shape.newest_first) continue;
            names.push_back(std::string(shape.name) + "_after_" + std::to_string(delay_ms) + "ms");
            cases.push_back({nullptr, shape.older_name, shape.newest_first, delay_ms});
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i].name = names[i].c_str();
    return cases;
}

INSTANTIATE_TEST_SUITE_P(UploadFlow, LateListedItems, ::testing::ValuesIn(late_lists()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LateListedItems, TheRowsOwnItemIsRegistered) {
    const LateList& c = GetParam();
    world.market.configure({{QStringLiteral("list_after_load"), true},
                            {QStringLiteral("list_delay_ms"), c.delay_ms},
                            {QStringLiteral("newest_first"), c.newest_first},
                            {QStringLiteral("older_item_name"), c.older_name}});
    const QString name = QStringLiteral("夜桜.png");
    world.add_image(name);
    const UploadRow row = plain_row(name, QStringLiteral("コメント"));
    upload(row);

    const QJsonArray uploaded = world.uploads();
    ASSERT_EQ(uploaded.size(), 1);
    const QString item_id = uploaded[0].toObject().value(QLatin1String("item_id")).toString();
    // The older item took 90004; the row's is the next one, and the only one registered.
    EXPECT_EQ(item_id, QStringLiteral("90005"));
    EXPECT_EQ(json_text(world.registrations()), json_text(QJsonArray{registration_of(row, item_id, true)}));
    EXPECT_TRUE(records_at(world.log_records(), QStringLiteral("ERROR")).isEmpty());
}

// Ids the driver cannot hand back unchanged (a lone surrogate comes back as U+FFFD) or that CSS
// cannot write (U+0000): older items of the row's name whose ids hold them, listed after the
// new one, are still older items, and a new item whose id holds U+0000 is still reachable.
TEST_F(UploadFlow, OddIdsNeitherHideTheRowsItemNorPassForIt) {
    const struct {
        const char* what;
        QJsonObject config;
        QString item_id;
    } cases[] = {
        {"older ids with U+0000, a lone surrogate and its U+FFFD twin",
         {{QStringLiteral("odd_id_items"), QStringLiteral("作品.png")}},
         QStringLiteral("90006")},
        {"and the new item's own id holds U+0000",
         {{QStringLiteral("odd_id_items"), QStringLiteral("作品.png")}, {QStringLiteral("nul_in_id"), true}},
         QStringLiteral("90006") + QChar(u'\0') + u'n'},
    };
    const QString name = QStringLiteral("作品.png");
    world.add_image(name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world.market.reset();
        world.market.configure(c.config);
        const UploadRow row = plain_row(name, QStringLiteral("コメント"));
        upload(row);
        const QJsonArray uploaded = world.uploads();
        ASSERT_EQ(uploaded.size(), 1);
        EXPECT_EQ(uploaded[0].toObject().value(QLatin1String("item_id")).toString(), c.item_id);
        EXPECT_EQ(json_text(world.registrations()), json_text(QJsonArray{registration_of(row, c.item_id, true)}));
    }
    EXPECT_TRUE(records_at(world.log_records(), QStringLiteral("ERROR")).isEmpty());
}

// The page the registration leads to may still be arriving when the click answers: its review
// button is looked for once it has loaded, and a loaded page without one goes straight on to
// the completion. No waits.
TEST_F(UploadFlow, ASlowConfirmPageIsReadOnceItHasLoaded) {
    const struct {
        const char* what;
        bool review_button;
    } cases[] = {
        {"with the review button", true},
        {"without one", false},
    };
    const QString name = QStringLiteral("作品.png");
    world.add_image(name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world.market.reset();
        world.market.configure({{QStringLiteral("confirm_page"), true},
                                {QStringLiteral("confirm_page_delay_ms"), 1500},
                                {QStringLiteral("no_review_button"), !c.review_button}});
        const qsizetype before = world.log_records().size();
        const UploadRow row = plain_row(name);
        upload(row);
        EXPECT_EQ(json_text(world.registrations()),
                  json_text(QJsonArray{registration_of(row, QStringLiteral("90004"), c.review_button)}));
        const QStringList records = world.log_records().mid(before);
        EXPECT_TRUE(records.contains(QStringLiteral("INFO|現在URL[登録ボタンクリック後]: ") +
                                     url(QStringLiteral("/mypage/upload/confirm"))));
        EXPECT_EQ(records.contains(QStringLiteral("INFO|ボタン操作: selector=#confirm_upload_btn click")), c.review_button);
    }
    EXPECT_TRUE(records_at(world.log_records(), QStringLiteral("ERROR")).isEmpty());
}

// A file name with folders in it: the browser uploads the file under its own name, and that
// is the name the list shows. Each is a real one-row job (its waits cut short).
TEST(UploadJob, AFileNameWithFoldersIsFoundUnderTheNameTheBrowserUploads) {
    UploadWorld world;
    const fs::path absolute = world.root() / "elsewhere" / "f.png";
    const struct {
        const char* what;
        QString cell;
        fs::path file;
        QString shown;
    } cases[] = {
        {"a subfolder", QStringLiteral("sub/b.png"), world.images_dir() / "sub" / "b.png", QStringLiteral("b.png")},
        {"the folder itself", QStringLiteral("./c.png"), world.images_dir() / "c.png", QStringLiteral("c.png")},
        {"up and back", QStringLiteral("../images/e.png"), world.images_dir() / "e.png", QStringLiteral("e.png")},
        {"an absolute name", text_of(absolute), absolute, QStringLiteral("f.png")},
    };
    RecordedSleeps sleeps;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world.market.reset();
        world.payloads.clear();
        fs::create_directories(c.file.parent_path());
        test_support::write_file(c.file, test_support::png_bytes(c.cell.toUtf8()));
        world.write_csv(test_support::plain_rows({c.cell}));
        run_csv_job(world.job_args());
        ASSERT_FALSE(world.payloads.isEmpty());
        EXPECT_EQ(world.payloads.last().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        const QJsonArray registered = world.registrations();
        ASSERT_EQ(registered.size(), 1);
        EXPECT_EQ(registered[0].toObject().value(QLatin1String("file_name")).toString(), c.shown);
        EXPECT_EQ(registered[0].toObject().value(QLatin1String("title")).toString(), QStringLiteral("T"));
    }
    EXPECT_FALSE(fs::exists(world.dump_dir()));
}
