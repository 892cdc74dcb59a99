// The CSV job end to end against the fake marketplace (real driver, Debian's Chromium): the
// read-back of what was posted, result.csv, the progress payloads and log lines in order,
// stop requests at every abort point, dry runs, failures of a row and of the job. The
// engine's waits go through a recording stand-in except in the one test that waits for real.

#include "support/unusable_login_states.h"
#include "support/upload_world.h"

#include "support/file_size_limit.h"

#include "morvu_uploader_gui/core/csv_job.h"
#include "morvu_uploader_gui/errors.h"
#include "platform/files.h"
#include "playwright/errors.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvu_uploader_gui::core::use_cases;
using morvu_uploader_gui::errors::ValidationError;
using test_support::read_bytes;
using test_support::RecordedSleeps;
using test_support::records_at;
using test_support::StopAt;
using test_support::text_of;
using test_support::UploadWorld;
namespace fs = std::filesystem;

namespace {

const QByteArray kResultHeader = "\"index\",\"filename\",\"status\",\"message\",\"timestamp\"\r\n";
const QString kStopped = QStringLiteral("E2090: 強制停止要求により処理を中断しました。");
const QRegularExpression kTimestamp(QStringLiteral("\"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\"\r\n"));

ProgressPayload payload(qint64 total, qint64 current, const QString& filename, qint64 success, qint64 error, qint64 aborted,
                        const QString& status) {
    return {{QStringLiteral("total"), total},       {QStringLiteral("current"), current},
            {QStringLiteral("filename"), filename}, {QStringLiteral("success"), success},
            {QStringLiteral("error"), error},       {QStringLiteral("aborted"), aborted},
            {QStringLiteral("status"), status}};
}

std::string describe(const QList<ProgressPayload>& payloads) {
    QString text;
    for (const ProgressPayload& p : payloads)
        text += QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(p)).toJson(QJsonDocument::Compact)) + u'\n';
    return text.toStdString();
}

// result.csv with every timestamp checked for its form and for lying within [from, to], then
// replaced by "T", so the rest can be compared byte for byte.
QByteArray result_without_times(const fs::path& path, const QDateTime& from, const QDateTime& to) {
    QString text = QString::fromUtf8(read_bytes(path));
    QString out;
    qsizetype last = 0;
    for (const QRegularExpressionMatch& match : kTimestamp.globalMatch(text)) {
        const QDateTime time = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        EXPECT_TRUE(time.isValid() && time >= from.addSecs(-1) && time <= to.addSecs(1)) << match.captured(1).toStdString();
        out += text.mid(last, match.capturedStart(0) - last) + QStringLiteral("\"T\"\r\n");
        last = match.capturedEnd(0);
    }
    return (out + text.mid(last)).toUtf8();
}

QByteArray result_line(int index, const QString& filename, const QString& status, const QString& message = QString()) {
    return QStringLiteral("\"%1\",\"%2\",\"%3\",\"%4\",\"T\"\r\n").arg(index).arg(filename, status, message).toUtf8();
}

// Whether this process still holds the file open.
bool holds_open(const fs::path& file) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_error;
        if (fs::read_symlink(entry.path(), link_error) == file) return true;
    }
    return false;
}

// The engine's sleeps split into the flow's waits (whole seconds and more) and the steps of
// the waits between rows (0.1 s at most), one group per wait between rows.
struct SplitSleeps {
    std::vector<double> flow;
    std::vector<std::vector<double>> between_rows;
};

SplitSleeps split(const std::vector<double>& sleeps) {
    SplitSleeps out;
    bool in_steps = false;
    for (const double s : sleeps) {
        if (s > 0.1) {
            out.flow.push_back(s);
            in_steps = false;
        } else {
            if (!in_steps) out.between_rows.emplace_back();
            out.between_rows.back().push_back(s);
            in_steps = true;
        }
    }
    return out;
}

double sum(const std::vector<double>& values) {
    double total = 0;
    for (const double v : values) total += v;
    return total;
}

const QStringList kFourRows[] = {
    {QStringLiteral("海の夜明け.png"), QStringLiteral("海の夜明け"), QStringLiteral("海, 朝日 ,夜明け"),
     QStringLiteral(" 波の音 "), QStringLiteral("S"), QStringLiteral("ON"), QStringLiteral("OFF"), QStringLiteral("ON")},
    {QStringLiteral("b.png"), QStringLiteral(" Bee "), QStringLiteral("insect"), QString(), QStringLiteral(" m "),
     QStringLiteral("on"), QStringLiteral("ON"), QStringLiteral("off")},
    {QStringLiteral("c.jpg"), QStringLiteral("Sea"), QStringLiteral("a,,b"), QStringLiteral("c"), QStringLiteral("L"),
     QStringLiteral("OFF"), QStringLiteral("on"), QStringLiteral("OFF")},
    {QStringLiteral("d.png"), QStringLiteral("Dawn"), QStringLiteral("x"), QString(), QStringLiteral("xl"),
     QStringLiteral("OFF"), QStringLiteral("OFF"), QStringLiteral("ON")},
};

QJsonObject registration(const QString& item_id, const QString& file, const QString& title, const QStringList& tags,
                         const QString& comment, const char* min_size, bool exclusive, bool subscription, bool ai,
                         bool review) {
    QJsonArray tag_array;
    for (const QString& tag : tags) tag_array.append(tag);
    return {{QStringLiteral("item_id"), item_id},     {QStringLiteral("file_name"), file},
            {QStringLiteral("title"), title},         {QStringLiteral("tags"), tag_array},
            {QStringLiteral("comment"), comment},     {QStringLiteral("min_size"), QString::fromLatin1(min_size)},
            {QStringLiteral("exclusive"), exclusive}, {QStringLiteral("subscription"), subscription},
            {QStringLiteral("ai_generated"), ai},     {QStringLiteral("review_applied"), review}};
}

// An image and a plain row for each name.
void add_plain_rows(UploadWorld& world, const QStringList& names) {
    for (const QString& name : names) world.add_image(name);
    world.write_csv(test_support::plain_rows(names));
}

QString compact(const QJsonArray& array) { return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)); }

}  // namespace

TEST(CsvJob, MainRoadPostsEveryRowAsWrittenAndReportsIt) {
    UploadWorld world;
    QList<QByteArray> images;
    for (const QStringList& row : kFourRows) images << world.add_image(row[0]);
    world.write_csv({std::begin(kFourRows), std::end(kFourRows)});
    RecordedSleeps sleeps;

    const QDateTime started = QDateTime::currentDateTime();
    run_csv_job(world.job_args());
    const QDateTime ended = QDateTime::currentDateTime();

    // What the marketplace received: the files' bytes, then each row's settings, in order.
    const QJsonObject records = world.market.records();
    const QJsonArray uploads = records.value(QLatin1String("uploads")).toArray();
    ASSERT_EQ(uploads.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject upload = uploads[i].toObject();
        EXPECT_EQ(upload.value(QLatin1String("file_name")).toString(), kFourRows[i][0]);
        EXPECT_EQ(upload.value(QLatin1String("bytes")).toInteger(), images[i].size());
        EXPECT_EQ(upload.value(QLatin1String("sha256")).toString(), test_support::sha256_hex(images[i]));
    }
    const auto id = [&](int i) { return uploads[i].toObject().value(QLatin1String("item_id")).toString(); };
    EXPECT_EQ(
        compact(records.value(QLatin1String("registrations")).toArray()),
        compact(QJsonArray{
            registration(id(0), QStringLiteral("海の夜明け.png"), QStringLiteral("海の夜明け"),
                         {QStringLiteral("海"), QStringLiteral("朝日"), QStringLiteral("夜明け")}, QStringLiteral("波の音"),
                         "0", true, false, true, true),
            registration(id(1), QStringLiteral("b.png"), QStringLiteral("Bee"), {QStringLiteral("insect")}, QString(), "1",
                         true, true, false, true),
            registration(id(2), QStringLiteral("c.jpg"), QStringLiteral("Sea"), {QStringLiteral("a"), QStringLiteral("b")},
                         QStringLiteral("c"), "2", false, true, false, true),
            registration(id(3), QStringLiteral("d.png"), QStringLiteral("Dawn"), {QStringLiteral("x")}, QString(), "3",
                         false, false, true, true),
        }));

    EXPECT_EQ(result_without_times(world.result_path(), started, ended),
              kResultHeader + result_line(1, QStringLiteral("海の夜明け.png"), QStringLiteral("ok")) +
                  result_line(2, QStringLiteral("b.png"), QStringLiteral("ok")) +
                  result_line(3, QStringLiteral("c.jpg"), QStringLiteral("ok")) +
                  result_line(4, QStringLiteral("d.png"), QStringLiteral("ok")));

    QList<ProgressPayload> expected{payload(4, 0, QStringLiteral("-"), 0, 0, 0, QStringLiteral("ready"))};
    for (int i = 0; i < 4; ++i) {
        expected << payload(4, i + 1, kFourRows[i][0], i, 0, 0, QStringLiteral("running"))
                 << payload(4, i + 1, kFourRows[i][0], i + 1, 0, 0, QStringLiteral("ok"));
    }
    EXPECT_EQ(world.payloads, expected) << describe(world.payloads);

    const QString result_text = text_of(world.result_path());
    ASSERT_EQ(world.lines.size(), 5) << world.lines.join(u'\n').toStdString();
    EXPECT_EQ(world.lines[0],
              QStringLiteral("row=2 投稿前設定: filename=海の夜明け.png, title='海の夜明け', tags=[海, 朝日, 夜明け], "
                             "comment=あり(len=3): 波の音, min_size=S->0, exclusive=ON->True, "
                             "subscription=OFF->False, ai_generated=ON->True, dry_run=False"));
    EXPECT_EQ(world.lines[1], QStringLiteral("row=3 投稿前設定: filename=b.png, title='Bee', tags=[insect], comment=なし, "
                                             "min_size=m->1, exclusive=on->True, subscription=ON->True, "
                                             "ai_generated=off->False, dry_run=False"));
    EXPECT_TRUE(world.lines[2].startsWith(QStringLiteral("row=4 投稿前設定: filename=c.jpg, ")));
    EXPECT_TRUE(world.lines[3].startsWith(QStringLiteral("row=5 投稿前設定: filename=d.png, ")));
    EXPECT_EQ(world.lines[4], QStringLiteral("CSV実行完了: ") + result_text);

    // The application log: each row's settings line, then the flow's own records for it.
    const QStringList log = world.log_records();
    for (int i = 0; i < 4; ++i) {
        const qsizetype at = log.indexOf(QStringLiteral("INFO|") + world.lines[i]);
        ASSERT_GE(at, 0) << i;
        ASSERT_LT(at + 1, log.size());
        EXPECT_EQ(log[at + 1], QStringLiteral("INFO|現在URL[upload page goto後]: ") + world.market.base_url() +
                                   QStringLiteral("/mypage/upload/illustration"));
        if (i > 0) {
            EXPECT_EQ(log[at - 1], QStringLiteral("INFO|現在URL[審査申請クリック後]: ") + world.market.base_url() +
                                       QStringLiteral("/mypage/upload/illustration?uploaded=1"));
        }
    }
    EXPECT_TRUE(records_at(log, QStringLiteral("ERROR")).isEmpty());

    // Waits: 8 per row, one more for a comment, two after the review and the completion; a
    // wait of 3 to 5 s between rows, in steps of 0.1 s, after every row but the last.
    const SplitSleeps waits = split(sleeps.sleeps());
    EXPECT_EQ(waits.flow.size(), 11u + 10u + 11u + 10u);
    for (const double wait : waits.flow) EXPECT_TRUE(wait >= 3.0 && wait <= 5.0) << wait;
    ASSERT_EQ(waits.between_rows.size(), 3u);
    for (const auto& steps : waits.between_rows) {
        EXPECT_GE(sum(steps), 3.0 - 1e-9);
        EXPECT_LE(sum(steps), 5.0 + 1e-9);
        for (std::size_t i = 0; i + 1 < steps.size(); ++i) EXPECT_DOUBLE_EQ(steps[i], 0.1);
    }
    EXPECT_FALSE(fs::exists(world.dump_dir()));
    EXPECT_FALSE(holds_open(world.result_path()));
    world.expect_no_browser_processes();
}

TEST(CsvJob, DryRunRegistersWithoutReviewAndCountsAsSuccess) {
    UploadWorld world;
    // A completion that never comes does not matter: a dry run does not wait for it.
    world.market.configure({{QStringLiteral("completion_never"), true}});
    world.add_image(QStringLiteral("a.png"));
    world.add_image(QStringLiteral("b.png"));
    world.write_csv({{QStringLiteral("a.png"), QStringLiteral("A"), QStringLiteral("t"), QString(), QStringLiteral("S"),
                      QStringLiteral("OFF"), QStringLiteral("OFF"), QStringLiteral("OFF")},
                     {QStringLiteral("b.png"), QStringLiteral("B"), QStringLiteral("t"), QString(), QStringLiteral("M"),
                      QStringLiteral("OFF"), QStringLiteral("OFF"), QStringLiteral("OFF")}});
    // The registration is posted by the page after the click; the wait that follows the click
    // (the eighth of a row without a comment) lasts until it has arrived, as a real wait would.
    int flow_waits = 0;
    morvu_uploader_gui::core::sleeper::ScopedSleepFunction sleeper([&](double seconds) {
        if (seconds <= 0.1 || ++flow_waits % 8 != 0) return;
        for (int attempt = 0; attempt < 1200 && world.registrations().size() < flow_waits / 8; ++attempt)
            QThread::msleep(50);
    });
    RunCsvJobArgs args = world.job_args();
    args.dry_run = true;
    run_csv_job(args);

    EXPECT_EQ(world.payloads.last(), payload(2, 2, QStringLiteral("b.png"), 2, 0, 0, QStringLiteral("dry_run")));
    EXPECT_EQ(world.payloads[2], payload(2, 1, QStringLiteral("a.png"), 1, 0, 0, QStringLiteral("dry_run")));
    EXPECT_TRUE(world.lines[0].endsWith(QStringLiteral(", dry_run=True")));
    const QJsonArray posted = world.registrations();
    ASSERT_EQ(posted.size(), 2);
    for (const QJsonValue& r : posted) EXPECT_EQ(r.toObject().value(QLatin1String("review_applied")), QJsonValue(false));
    EXPECT_EQ(
        result_without_times(world.result_path(), QDateTime::currentDateTime().addSecs(-600), QDateTime::currentDateTime()),
        kResultHeader + result_line(1, QStringLiteral("a.png"), QStringLiteral("dry_run")) +
            result_line(2, QStringLiteral("b.png"), QStringLiteral("dry_run")));
    EXPECT_FALSE(fs::exists(world.dump_dir()));
}

// A row that fails on the site is that row's outcome, not the job's: here the session has
// expired for row 2 only, so its upload page never offers the file choice (a 30 s time-out).
TEST(CsvJob, RowFailingOnTheSiteIsRecordedAndTheJobGoesOn) {
    UploadWorld world;
    add_plain_rows(world, {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")});
    RecordedSleeps sleeps;
    RunCsvJobArgs args = world.job_args();
    args.progress_callback = [&](const ProgressPayload& p) {
        world.payloads << p;
        if (p.value(QStringLiteral("status")) == QStringLiteral("running")) {
            world.market.configure({{QStringLiteral("session_expired"), p.value(QStringLiteral("current")).toInt() == 2}});
        }
    };
    run_csv_job(args);

    const QString failure = QStringLiteral("E2033: 投稿処理に失敗しました。");
    EXPECT_EQ(
        result_without_times(world.result_path(), QDateTime::currentDateTime().addSecs(-600), QDateTime::currentDateTime()),
        kResultHeader + result_line(1, QStringLiteral("a.png"), QStringLiteral("ok")) +
            result_line(2, QStringLiteral("b.png"), QStringLiteral("error"), failure) +
            result_line(3, QStringLiteral("c.png"), QStringLiteral("ok")));
    EXPECT_EQ(world.payloads[4], payload(3, 2, QStringLiteral("b.png"), 1, 1, 0, QStringLiteral("error")));
    EXPECT_EQ(world.payloads.last(), payload(3, 3, QStringLiteral("c.png"), 2, 1, 0, QStringLiteral("ok")));
    const QString line = QStringLiteral("row=3 投稿失敗: ") + failure;
    EXPECT_EQ(world.lines[2], line);
    EXPECT_TRUE(world.lines[3].startsWith(QStringLiteral("row=4 投稿前設定: filename=c.png")));
    EXPECT_EQ(
        records_at(world.log_records(), QStringLiteral("ERROR")),
        (QStringList{QStringLiteral("ERROR|投稿失敗時URL: ") + world.market.base_url() + QStringLiteral("/user_login/login"),
                     QStringLiteral("ERROR|") + line}));
    // Both waits between rows were made (3 to 5 s each; row 2 had no wait of its own between them).
    double between = 0;
    for (const auto& steps : split(sleeps.sleeps()).between_rows) between += sum(steps);
    EXPECT_GE(between, 6.0 - 1e-9);
    EXPECT_LE(between, 10.0 + 1e-9);
    EXPECT_EQ(world.dump_files("screenshots").size(), 1);
    EXPECT_EQ(world.dump_files("html").size(), 1);
}

// A stop requested at each abort point of a row, and during the wait between rows. Row 1 has
// a comment and two tags; the questions of its flow come in this order: 1 before the
// navigation, 2-3 around the first wait, 4 after the file choice, 5-6 a wait, 7 after the
// upload, 8-9 a wait, 10 and 11 before each tag, 12-15 two waits, 16 before the size, 17-22
// three waits, 23 before the registration, 24-25 a wait, 26-27 the wait after the review,
// 28-29 the wait after the completion; from 30 on, the steps of the wait between rows.
struct StopPoint {
    const char* name;
    int k;
    // What the marketplace holds by then (-1: not settled at that point, not compared).
    int uploads;
    int registrations;
    bool reviewed;
};

void PrintTo(const StopPoint& s, std::ostream* out) { *out << s.name; }

class StopRequest : public ::testing::TestWithParam<StopPoint> {};

INSTANTIATE_TEST_SUITE_P(
    CsvJob, StopRequest,
    ::testing::Values(StopPoint{"before_the_navigation", 1, 0, 0, false}, StopPoint{"inside_the_first_wait", 3, 0, 0, false},
                      StopPoint{"after_the_file_choice", 4, 0, 0, false}, StopPoint{"after_the_upload", 7, 1, 0, false},
                      StopPoint{"before_the_first_tag", 10, 1, 0, false},
                      StopPoint{"before_the_second_tag", 11, 1, 0, false}, StopPoint{"before_the_size", 16, 1, 0, false},
                      StopPoint{"before_the_registration", 23, 1, 0, false},
                      StopPoint{"after_the_review_application", 26, 1, 1, false},
                      StopPoint{"after_the_completion", 29, 1, 1, true}, StopPoint{"between_rows_at_once", 30, 1, 1, true},
                      StopPoint{"between_rows_after_five_steps", 35, 1, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(StopRequest, EndsTheJobNormallyWithoutADump) {
    const StopPoint& point = GetParam();
    UploadWorld world;
    world.add_image(QStringLiteral("a.png"));
    world.add_image(QStringLiteral("b.png"));
    world.write_csv({{QStringLiteral("a.png"), QStringLiteral("A"), QStringLiteral("t1,t2"), QStringLiteral("comment"),
                      QStringLiteral("S"), QStringLiteral("ON"), QStringLiteral("ON"), QStringLiteral("ON")},
                     {QStringLiteral("b.png"), QStringLiteral("B"), QStringLiteral("t"), QString(), QStringLiteral("S"),
                      QStringLiteral("OFF"), QStringLiteral("OFF"), QStringLiteral("OFF")}});
    RecordedSleeps sleeps;
    StopAt stop(point.k);
    RunCsvJobArgs args = world.job_args();
    args.is_force_stop = [&] { return stop(); };
    run_csv_job(args);

    EXPECT_EQ(stop.asked, point.k);  // nothing asks again once the stop was seen
    const QString completion = QStringLiteral("CSV実行完了: ") + text_of(world.result_path());
    const QDateTime now = QDateTime::currentDateTime();
    if (point.k < 30) {
        EXPECT_EQ(world.payloads,
                  (QList<ProgressPayload>{payload(2, 0, QStringLiteral("-"), 0, 0, 0, QStringLiteral("ready")),
                                          payload(2, 1, QStringLiteral("a.png"), 0, 0, 0, QStringLiteral("running")),
                                          payload(2, 1, QStringLiteral("a.png"), 0, 0, 1, QStringLiteral("aborted"))}))
            << describe(world.payloads);
        ASSERT_EQ(world.lines.size(), 3);
        EXPECT_EQ(world.lines[1], QStringLiteral("row=2 強制停止: ") + kStopped);
        EXPECT_EQ(result_without_times(world.result_path(), now.addSecs(-600), now),
                  kResultHeader + result_line(1, QStringLiteral("a.png"), QStringLiteral("aborted"), kStopped));
        // No wait between rows after an aborted row.
        EXPECT_TRUE(split(sleeps.sleeps()).between_rows.empty());
    } else {
        EXPECT_EQ(world.payloads.size(), 3) << describe(world.payloads);
        EXPECT_EQ(world.payloads.last(), payload(2, 1, QStringLiteral("a.png"), 1, 0, 0, QStringLiteral("ok")));
        ASSERT_EQ(world.lines.size(), 3);
        EXPECT_EQ(world.lines[1], QStringLiteral("停止要求を検出したため、待機を中断します。"));
        EXPECT_EQ(result_without_times(world.result_path(), now.addSecs(-600), now),
                  kResultHeader + result_line(1, QStringLiteral("a.png"), QStringLiteral("ok")));
        const auto between = split(sleeps.sleeps()).between_rows;
        EXPECT_EQ(between.empty() ? 0u : between[0].size(), static_cast<std::size_t>(point.k - 30));
    }
    EXPECT_EQ(world.lines.last(), completion);

    const QJsonObject records = world.market.records();
    if (point.uploads >= 0) {
        EXPECT_EQ(records.value(QLatin1String("uploads")).toArray().size(), point.uploads);
    }
    const QJsonArray posted = records.value(QLatin1String("registrations")).toArray();
    if (point.registrations >= 0) {
        EXPECT_EQ(posted.size(), point.registrations);
    }
    if (!posted.isEmpty() && point.reviewed) {
        EXPECT_EQ(posted[0].toObject().value(QLatin1String("review_applied")), QJsonValue(true));
    }
    EXPECT_FALSE(fs::exists(world.dump_dir()));
    EXPECT_TRUE(records_at(world.log_records(), QStringLiteral("ERROR")).isEmpty());
    world.expect_no_browser_processes();
}

TEST(CsvJob, RowBreakingARuleEndsTheJobAfterItsRunningPayload) {
    UploadWorld world;
    for (const char* name : {"a.png", "b.png", "c.png"}) world.add_image(QString::fromLatin1(name));
    const QString long_title = test_support::repeat(u"題", 51);
    world.write_csv({{QStringLiteral("a.png"), QStringLiteral("A"), QStringLiteral("t"), QString(), QStringLiteral("S"),
                      QStringLiteral("OFF"), QStringLiteral("OFF"), QStringLiteral("OFF")},
                     {QStringLiteral("b.png"), long_title, QStringLiteral("t"), QString(), QStringLiteral("S"),
                      QStringLiteral("OFF"), QStringLiteral("OFF"), QStringLiteral("OFF")},
                     {QStringLiteral("c.png"), QStringLiteral("C"), QStringLiteral("t"), QString(), QStringLiteral("S"),
                      QStringLiteral("OFF"), QStringLiteral("OFF"), QStringLiteral("OFF")}});
    RecordedSleeps sleeps;
    try {
        run_csv_job(world.job_args());
        FAIL() << "expected E2012";
    } catch (const ValidationError& error) {
        EXPECT_EQ(error.code, QStringLiteral("E2012"));
        EXPECT_EQ(error.message, QStringLiteral("タイトルが50文字を超えています: row=3"));
    }
    EXPECT_EQ(world.payloads.size(), 4) << describe(world.payloads);
    EXPECT_EQ(world.payloads.last(), payload(3, 2, QStringLiteral("b.png"), 1, 0, 0, QStringLiteral("running")));
    ASSERT_EQ(world.lines.size(), 1);
    EXPECT_TRUE(world.lines[0].startsWith(QStringLiteral("row=2 ")));
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(result_without_times(world.result_path(), now.addSecs(-600), now),
              kResultHeader + result_line(1, QStringLiteral("a.png"), QStringLiteral("ok")));
    EXPECT_EQ(world.market.records().value(QLatin1String("uploads")).toArray().size(), 1);
    EXPECT_FALSE(holds_open(world.result_path()));
    world.expect_no_browser_processes();
}

TEST(CsvJob, BrowserThatCannotStartFailsWithItsOwnErrorAfterTheReadyPayload) {
    UploadWorld world;
    world.add_image(QStringLiteral("a.png"));
    world.write_csv({{QStringLiteral("a.png"), QStringLiteral("A"), QStringLiteral("t"), QString(), QStringLiteral("S"),
                      QStringLiteral("OFF"), QStringLiteral("OFF"), QStringLiteral("OFF")}});
    RunCsvJobArgs args = world.job_args();
    // A runtime folder without any browser build: ms-playwright is made empty.
    args.runtime_dir = text_of(world.root() / "empty-runtime");
    try {
        run_csv_job(args);
        FAIL() << "the launch cannot succeed";
    } catch (const morvu_uploader_gui::errors::KeruSystemError& error) {
        FAIL() << "wrapped: " << error.what();
    } catch (const playwright::Error& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("Executable doesn't exist"))) << error.what();
    }
    EXPECT_TRUE(fs::is_directory(world.root() / "empty-runtime" / "ms-playwright"));
    EXPECT_EQ(world.payloads,
              (QList<ProgressPayload>{payload(1, 0, QStringLiteral("-"), 0, 0, 0, QStringLiteral("ready"))}));
    EXPECT_TRUE(world.lines.isEmpty());
    EXPECT_EQ(read_bytes(world.result_path()), kResultHeader);
    EXPECT_FALSE(holds_open(world.result_path()));
    world.expect_no_browser_processes();
}

// A CSV with only its header still opens and closes the browser; a second job on the same
// login-state folder appends below the first, counting from 1 again, and a single row has no
// wait between rows.
TEST(CsvJob, HeaderOnlyThenSingleRowJobs) {
    UploadWorld world;
    world.write_csv({});
    RecordedSleeps sleeps;
    run_csv_job(world.job_args());
    EXPECT_EQ(world.payloads,
              (QList<ProgressPayload>{payload(0, 0, QStringLiteral("-"), 0, 0, 0, QStringLiteral("ready"))}));
    EXPECT_EQ(world.lines, QStringList{QStringLiteral("CSV実行完了: ") + text_of(world.result_path())});
    EXPECT_EQ(read_bytes(world.result_path()), kResultHeader);

    world.add_image(QStringLiteral("a.png"));
    world.write_csv({{QStringLiteral("a.png"), QStringLiteral("A"), QStringLiteral("t"), QString(), QStringLiteral("S"),
                      QStringLiteral("OFF"), QStringLiteral("OFF"), QStringLiteral("OFF")}});
    world.payloads.clear();
    // The ".json" file name stands for its folder.
    RunCsvJobArgs args = world.job_args();
    args.state_path = text_of(world.state_dir() / "state.json");
    run_csv_job(args);
    EXPECT_EQ(world.payloads.last(), payload(1, 1, QStringLiteral("a.png"), 1, 0, 0, QStringLiteral("ok")));
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(result_without_times(world.result_path(), now.addSecs(-600), now),
              kResultHeader + result_line(1, QStringLiteral("a.png"), QStringLiteral("ok")));
    EXPECT_TRUE(split(sleeps.sleeps()).between_rows.empty());
    world.expect_no_browser_processes();
}

// A result.csv that is a pipe used to block the job for good in its open, right after the
// "ready" payload (nothing reads the pipe), with the stop never asked. It is refused at once,
// before any browser starts. The job runs on a thread of its own so that the test cannot
// hang: should it block after all, a reader lets it go on and the test fails.
TEST(CsvJob, ResultFileThatIsAPipeIsRefusedBeforeTheBrowserStarts) {
    UploadWorld world;
    add_plain_rows(world, {QStringLiteral("a.png")});
    ASSERT_EQ(mkfifo(world.result_path().c_str(), 0600), 0);

    std::promise<std::exception_ptr> ended;
    std::future<std::exception_ptr> outcome = ended.get_future();
    std::thread job([&] {
        try {
            run_csv_job(world.job_args());
            ended.set_value(nullptr);
        } catch (...) {
            ended.set_value(std::current_exception());
        }
    });
    int reader = -1;
    if (outcome.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the job blocked on the pipe";
        reader = ::open(world.result_path().c_str(), O_RDONLY | O_NONBLOCK);
    }
    job.join();
    if (reader >= 0) ::close(reader);

    const std::exception_ptr failure = outcome.get();
    ASSERT_TRUE(failure) << "the job took a pipe for its result file";
    try {
        std::rethrow_exception(failure);
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), platform::not_a_regular_file()) << error.what();
        EXPECT_EQ(error.path1(), world.result_path());
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("not a regular file"))) << error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another failure: " << error.what();
    }
    EXPECT_EQ(world.payloads,
              (QList<ProgressPayload>{payload(1, 0, QStringLiteral("-"), 0, 0, 0, QStringLiteral("ready"))}));
    EXPECT_TRUE(world.lines.isEmpty());
    EXPECT_TRUE(world.uploads().isEmpty());
    world.expect_no_browser_processes();
}

// A disk that fills while row 2 is uploaded (here: the file size limit, which fails write()
// the same way, part-way through the line): the job ends with the system's error, and
// result.csv keeps row 1's line and nothing of row 2's, so that the next job's lines follow
// a whole line. The browser and the driver were started before the limit and are unaffected.
TEST(CsvJob, FullDiskLeavesResultCsvEndingInAWholeLine) {
    UploadWorld world;
    add_plain_rows(world, {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")});
    RecordedSleeps sleeps;
    std::optional<test_support::FileSizeLimit> full;
    RunCsvJobArgs args = world.job_args();
    args.progress_callback = [&](const ProgressPayload& p) {
        world.payloads << p;
        if (p.value(QStringLiteral("current")).toInt() == 2 &&
            p.value(QStringLiteral("status")) == QStringLiteral("running")) {
            full.emplace(static_cast<rlim_t>(fs::file_size(world.result_path()) + 10));
        }
    };
    try {
        run_csv_job(args);
        ADD_FAILURE() << "row 2's line cannot fit";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large) << error.what();
        EXPECT_EQ(error.path1(), world.result_path());
    }
    full.reset();
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(result_without_times(world.result_path(), now.addSecs(-600), now),
              kResultHeader + result_line(1, QStringLiteral("a.png"), QStringLiteral("ok")));
    // Row 2 was uploaded but has no outcome: no line, no outcome payload, no row 3.
    EXPECT_EQ(world.payloads.last(), payload(3, 2, QStringLiteral("b.png"), 1, 0, 0, QStringLiteral("running")));
    EXPECT_EQ(world.uploads().size(), 2);
    EXPECT_FALSE(holds_open(world.result_path()));
    world.expect_no_browser_processes();
}

// An empty image folder text stands for the working folder.
TEST(CsvJob, EmptyImageFolderTextIsTheWorkingFolder) {
    UploadWorld world;
    add_plain_rows(world, {QStringLiteral("a.png")});
    RecordedSleeps sleeps;
    const test_support::ScopedCwd in_images(world.images_dir());
    RunCsvJobArgs args = world.job_args();
    args.images_dir.clear();
    run_csv_job(args);
    EXPECT_EQ(world.payloads.last(), payload(1, 1, QStringLiteral("a.png"), 1, 0, 0, QStringLiteral("ok")));
    ASSERT_EQ(world.uploads().size(), 1);
    EXPECT_EQ(world.uploads()[0].toObject().value(QLatin1String("sha256")).toString(),
              test_support::sha256_hex(test_support::png_bytes("a.png")));
    world.expect_no_browser_processes();
}

// The one job that waits for real: two rows, the shortest base wait, a visible browser.
TEST(CsvJob, RealWaitsTwoRowsInAVisibleBrowser) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "a visible browser needs a display";
    UploadWorld world;
    world.add_image(QStringLiteral("a.png"));
    world.add_image(QStringLiteral("b.png"));
    world.write_csv({{QStringLiteral("a.png"), QStringLiteral("A"), QStringLiteral("t"), QString(), QStringLiteral("S"),
                      QStringLiteral("ON"), QStringLiteral("OFF"), QStringLiteral("ON")},
                     {QStringLiteral("b.png"), QStringLiteral("B"), QStringLiteral("u"), QString(), QStringLiteral("XL"),
                      QStringLiteral("OFF"), QStringLiteral("ON"), QStringLiteral("OFF")}});
    RunCsvJobArgs args = world.job_args();
    args.headless = false;
    QElapsedTimer timer;
    timer.start();
    run_csv_job(args);
    // Ten waits per row (no comment) and one between the rows, each of at least 3 s.
    EXPECT_GE(timer.elapsed(), (10 + 10 + 1) * 3000);
    EXPECT_EQ(world.payloads.last(), payload(2, 2, QStringLiteral("b.png"), 2, 0, 0, QStringLiteral("ok")));
    const QJsonArray posted = world.registrations();
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[1].toObject().value(QLatin1String("min_size")).toString(), QStringLiteral("3"));
    EXPECT_EQ(posted[1].toObject().value(QLatin1String("subscription")), QJsonValue(true));
    world.expect_no_browser_processes();
}

// The entry checks, in order, before anything is sent, opened or (up to the runtime folder)
// created. No browser is started.
TEST(CsvJobEntry, ChecksComeInOrderBeforeAnythingIsSent) {
    test_support::TempDir dir;
    dir.write("state/state.json", "{}");
    dir.write("nostate/.keep", "");
    dir.write("a-file.txt", "x");
    dir.write("images/a.png", "x");
    dir.write("in.csv", test_support::kCsvHeader);
    dir.write("no-header.csv", "");
    dir.write("bad-columns.csv", "filename,title\r\n");
    dir.write("undecodable.csv", test_support::kCsvHeader + "\x81\xff,x,x,,S,ON,ON,ON\r\n");
    const test_support::ScopedEnv home("HOME", QByteArray::fromStdString(dir.path().string()));

    struct Case {
        const char* what;
        std::function<void(RunCsvJobArgs&)> change;
        const char* code;
        QString message;
        bool runtime_created;
    };
    const QString runtime = text_of(dir / "runtime");
    const Case cases[] = {
        {"blank runtime folder",
         [](RunCsvJobArgs& a) {
             a.runtime_dir = QStringLiteral(" \u3000");
             a.state_path.clear();
         },
         "E2020", QStringLiteral("runtimeディレクトリが未設定です。"), false},
        {"blank login-state folder", [](RunCsvJobArgs& a) { a.state_path = QStringLiteral("\t"); }, "E2021",
         QStringLiteral("ログイン情報保存先フォルダが未設定です。"), false},
        {"a file as the login-state folder", [&](RunCsvJobArgs& a) { a.state_path = text_of(dir / "a-file.txt"); }, "E2029",
         QStringLiteral("ログイン情報保存先フォルダを指定してください（ファイルは指定できません）。"), false},
        {"missing login-state folder", [&](RunCsvJobArgs& a) { a.state_path = text_of(dir / "gone"); }, "E2030",
         QStringLiteral("ログイン情報保存先フォルダが見つかりません: ") + text_of(dir / "gone"), false},
        {"no state.json", [&](RunCsvJobArgs& a) { a.state_path = text_of(dir / "nostate"); }, "E2024",
         QStringLiteral("ログイン情報ファイルが見つかりません: ") + text_of(dir / "nostate" / "state.json"), false},
        {"missing CSV, below the home folder", [](RunCsvJobArgs& a) { a.csv_path = QStringLiteral("~/none.csv"); }, "E2022",
         QStringLiteral("CSVが見つかりません: ") + text_of(dir / "none.csv"), true},
        {"missing image folder", [&](RunCsvJobArgs& a) { a.images_dir = text_of(dir / "a-file.txt"); }, "E2023",
         QStringLiteral("画像フォルダが見つかりません: ") + text_of(dir / "a-file.txt"), true},
        {"wait of 2", [](RunCsvJobArgs& a) { a.sleep_value = 2; }, "E2025",
         QStringLiteral("操作間の待機時間は3〜10秒で指定してください。"), true},
        {"wait of 11", [](RunCsvJobArgs& a) { a.sleep_value = 11; }, "E2025",
         QStringLiteral("操作間の待機時間は3〜10秒で指定してください。"), true},
        // 3 and 10 pass: the CSV is read next.
        {"wait of 3, CSV without header",
         [&](RunCsvJobArgs& a) {
             a.sleep_value = 3;
             a.csv_path = text_of(dir / "no-header.csv");
         },
         "E2026", QString(), true},
        {"wait of 10, CSV without the columns",
         [&](RunCsvJobArgs& a) {
             a.sleep_value = 10;
             a.csv_path = text_of(dir / "bad-columns.csv");
         },
         "E2027", QString(), true},
        {"CSV in no known encoding", [&](RunCsvJobArgs& a) { a.csv_path = text_of(dir / "undecodable.csv"); }, "E2028",
         QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "runtime");
        qunsetenv("PLAYWRIGHT_BROWSERS_PATH");
        QStringList lines;
        QList<ProgressPayload> payloads;
        RunCsvJobArgs args{.csv_path = text_of(dir / "in.csv"),
                           .images_dir = text_of(dir / "images"),
                           .state_path = text_of(dir / "state"),
                           .runtime_dir = runtime,
                           .sleep_value = 5,
                           .log = [&](const QString& line) { lines << line; },
                           .progress_callback = [&](const ProgressPayload& p) { payloads << p; }};
        c.change(args);
        try {
            run_csv_job(args);
            ADD_FAILURE() << "expected " << c.code;
        } catch (const ValidationError& error) {
            EXPECT_EQ(error.code, QString::fromLatin1(c.code));
            if (!c.message.isEmpty()) {
                EXPECT_EQ(error.message, c.message);
            }
        }
        EXPECT_TRUE(lines.isEmpty());
        EXPECT_TRUE(payloads.isEmpty());
        EXPECT_EQ(fs::is_directory(dir / "runtime" / "ms-playwright"), c.runtime_created);
        EXPECT_EQ(
            qgetenv("PLAYWRIGHT_BROWSERS_PATH"),
            c.runtime_created ? QByteArray::fromStdString((dir / "runtime" / "ms-playwright").string()) : QByteArray());
        EXPECT_FALSE(fs::exists(dir / "state" / "result.csv"));
    }
}

// Without a log sink the job used to upload every row and only then fail, at its completion
// line, with std::bad_function_call. It is refused before any other check and before anything
// is sent or created.
TEST(CsvJobEntry, MissingLogSinkIsRefusedFirst) {
    test_support::TempDir dir;
    qunsetenv("PLAYWRIGHT_BROWSERS_PATH");
    QList<ProgressPayload> payloads;
    for (const bool valid_inputs : {true, false}) {
        SCOPED_TRACE(valid_inputs ? "valid inputs" : "blank runtime folder");
        dir.write("state/state.json", "{}");
        dir.write("images/a.png", "x");
        dir.write("in.csv", test_support::kCsvHeader);
        const RunCsvJobArgs args{.csv_path = text_of(dir / "in.csv"),
                                 .images_dir = text_of(dir / "images"),
                                 .state_path = text_of(dir / "state"),
                                 .runtime_dir = valid_inputs ? text_of(dir / "runtime") : QStringLiteral(" "),
                                 .log = {},
                                 .progress_callback = [&](const ProgressPayload& p) { payloads << p; }};
        try {
            run_csv_job(args);
            ADD_FAILURE() << "expected E2036";
        } catch (const morvu_uploader_gui::errors::KeruSystemError& error) {
            EXPECT_EQ(error.code, QStringLiteral("E2036"));
            EXPECT_EQ(error.message, QStringLiteral("E2036: ログの出力先が渡されていません。"));
        }
        EXPECT_TRUE(payloads.isEmpty());
        EXPECT_FALSE(fs::exists(dir / "runtime"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("PLAYWRIGHT_BROWSERS_PATH"));
        EXPECT_FALSE(fs::exists(dir / "state" / "result.csv"));
    }
}

// A state.json that is no storage state used to pass the entry checks: the job created
// result.csv, started the browser and then failed with the browser client's uncoded error. It
// is refused where state.json is looked at, before the runtime folder is set, before anything
// is sent and before result.csv is opened or a browser started.
TEST(CsvJobEntry, LoginStateThatIsNoStorageStateIsRefusedFirst) {
    test_support::TempDir dir;
    dir.write("images/a.png", "x");
    dir.write("in.csv", test_support::kCsvHeader + "a.png,title,tag,,S,ON,OFF,OFF\r\n");
    for (const auto& c : test_support::kUnusableLoginStates) {
        SCOPED_TRACE(c.contents);
        qunsetenv("PLAYWRIGHT_BROWSERS_PATH");
        dir.write("state/state.json", c.contents);
        QStringList lines;
        QList<ProgressPayload> payloads;
        try {
            run_csv_job({.csv_path = text_of(dir / "in.csv"),
                         .images_dir = text_of(dir / "images"),
                         .state_path = text_of(dir / "state"),
                         .runtime_dir = text_of(dir / "runtime"),
                         .sleep_value = 3,
                         .log = [&](const QString& line) { lines << line; },
                         .progress_callback = [&](const ProgressPayload& p) { payloads << p; }});
            ADD_FAILURE() << "expected E2019";
        } catch (const ValidationError& error) {
            EXPECT_EQ(error.code, QStringLiteral("E2019"));
            EXPECT_EQ(error.message, "ログイン情報ファイルの内容が正しくありません（" + QString::fromUtf8(c.reason) +
                                         "）。ログイン情報を作成し直してください: " + text_of(dir / "state/state.json"));
        }
        EXPECT_TRUE(lines.isEmpty());
        EXPECT_TRUE(payloads.isEmpty());
        EXPECT_FALSE(fs::exists(dir / "runtime"));
        EXPECT_FALSE(fs::exists(dir / "state" / "result.csv"));
    }
}

// An empty CSV text stands for the working folder: a folder, which passes the existence test
// and then cannot be read as a CSV (the error names it). Blanks are a name like any other.
TEST(CsvJobEntry, EmptyCsvTextIsTheWorkingFolder) {
    test_support::TempDir dir;
    dir.write("state/state.json", "{}");
    dir.write("images/a.png", "x");
    const test_support::ScopedCwd in_dir(dir.path());
    QList<ProgressPayload> payloads;
    RunCsvJobArgs args{.csv_path = QString(),
                       .images_dir = text_of(dir / "images"),
                       .state_path = text_of(dir / "state"),
                       .runtime_dir = text_of(dir / "runtime"),
                       .log = [](const QString&) {},
                       .progress_callback = [&](const ProgressPayload& p) { payloads << p; }};
    try {
        run_csv_job(args);
        ADD_FAILURE() << "a folder is no CSV";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), platform::not_a_regular_file()) << error.what();
        EXPECT_EQ(error.path1(), dir.path());
    } catch (const ValidationError& error) {
        ADD_FAILURE() << error.code.value_or(QString()).toStdString() << " " << error.what();
    }
    args.csv_path = QStringLiteral(" ");
    try {
        run_csv_job(args);
        ADD_FAILURE() << "expected E2022";
    } catch (const ValidationError& error) {
        EXPECT_EQ(error.code, QStringLiteral("E2022"));
        EXPECT_EQ(error.message, QStringLiteral("CSVが見つかりません: ") + text_of(dir / " "));
    }
    EXPECT_TRUE(payloads.isEmpty());
}

TEST(CsvJobEntry, WaitBetweenRowsAsksBeforeEveryStep) {
    std::vector<double> steps;
    morvu_uploader_gui::core::sleeper::ScopedSleepFunction sleeper([&](double s) { steps.push_back(s); });
    int asked = 0;
    EXPECT_FALSE(_interruptible_sleep(3, [&] {
        ++asked;
        return false;
    }));
    EXPECT_EQ(static_cast<std::size_t>(asked), steps.size());
    EXPECT_GE(sum(steps), 3.0 - 1e-9);
    EXPECT_LE(sum(steps), 5.0 + 1e-9);
    EXPECT_GT(steps.back(), 0.0);
    EXPECT_LE(steps.back(), 0.1);

    // A stop requested earlier: no sleep at all. One requested later: seen at the next step.
    steps.clear();
    EXPECT_TRUE(_interruptible_sleep(10, [] { return true; }));
    EXPECT_TRUE(steps.empty());
    asked = 0;
    EXPECT_TRUE(_interruptible_sleep(10, [&] { return ++asked == 4; }));
    EXPECT_EQ(steps.size(), 3u);
}
