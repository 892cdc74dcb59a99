// The CSV job when the browser side dies in the middle of a row: the driver, or Chromium,
// killed with SIGKILL right after row 2's upload. The row must end at once (not after a
// time-out), the rows before stay in result.csv, and nothing is left running.

#include "support/upload_world.h"

#include "morvu_uploader_gui/core/csv_job.h"
#include "morvu_uploader_gui/errors.h"
#include "playwright/errors.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>

using namespace morvu_uploader_gui::core::use_cases;
using test_support::read_bytes;
using test_support::RecordedSleeps;
using test_support::records_at;
using test_support::text_of;
using test_support::UploadWorld;
namespace fs = std::filesystem;

namespace {

const QString kFailed = QStringLiteral("E2033: 投稿処理に失敗しました。");

enum class Victim { driver, chromium };

// The process to kill: our driver, or the main process of this test's Chromium (the one that
// talks to the driver over its pipe). Its renderers carry the pipe switch too, but also a
// "--type=" one.
int victim_pid(const UploadWorld& world, Victim victim) {
    if (victim == Victim::driver) {
        const std::vector<int> drivers = test_support::child_processes_with_command_line("run-driver");
        return drivers.size() == 1 ? drivers[0] : -1;
    }
    const auto among = [](int pid, const std::vector<int>& pids) {
        return std::find(pids.begin(), pids.end(), pid) != pids.end();
    };
    const std::vector<int> on_the_pipe = test_support::processes_with_command_line("--remote-debugging-pipe");
    const std::vector<int> children = test_support::processes_with_command_line("--type=");
    for (const int pid : test_support::processes_with_command_line(world.browser_tmp()))
        if (among(pid, on_the_pipe) && !among(pid, children)) return pid;
    return -1;
}

struct Outcome {
    std::exception_ptr failure;
    qint64 kill_to_outcome_ms = -1;
};

// Three rows; the victim is killed at row 2's abort check after its upload.
Outcome run_and_kill(UploadWorld& world, Victim victim) {
    const QStringList names{QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")};
    for (const QString& name : names) world.add_image(name);
    world.write_csv(test_support::plain_rows(names));

    Outcome outcome;
    QElapsedTimer since_kill;
    int questions_in_row_2 = -1;
    RunCsvJobArgs args = world.job_args();
    args.progress_callback = [&](const ProgressPayload& p) {
        world.payloads << p;
        if (p.value(QStringLiteral("current")).toInt() != 2) return;
        if (p.value(QStringLiteral("status")) == QStringLiteral("running")) {
            questions_in_row_2 = 0;
        } else if (since_kill.isValid()) {
            outcome.kill_to_outcome_ms = since_kill.elapsed();
        }
    };
    // Without a comment the seventh question of a row is the check after the upload.
    args.is_force_stop = [&] {
        if (questions_in_row_2 >= 0 && ++questions_in_row_2 == 7) {
            const int pid = victim_pid(world, victim);
            EXPECT_GT(pid, 0) << "no process to kill";
            if (pid > 0) ::kill(pid, SIGKILL);
            since_kill.start();
        }
        return false;
    };
    RecordedSleeps sleeps;
    try {
        run_csv_job(args);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    return outcome;
}

QByteArray result_statuses(const UploadWorld& world) {
    // index, file name, status and message of every line, without the timestamps.
    QByteArray out;
    for (const QByteArray& line : read_bytes(world.result_path()).split('\n')) {
        if (line.isEmpty()) continue;
        out += line.left(line.lastIndexOf(",\"")) + '\n';
    }
    return out;
}

// The rows before the kill and the two it ended, in result.csv.
void expect_rows_after_a_kill(const UploadWorld& world, const Outcome& outcome) {
    ASSERT_GE(outcome.kill_to_outcome_ms, 0);
    // Far below the 60 s assertion the row was in: the row ended because the process was gone.
    EXPECT_LT(outcome.kill_to_outcome_ms, 20000);
    std::printf("the row ended %lld ms after the kill\n", static_cast<long long>(outcome.kill_to_outcome_ms));
    EXPECT_EQ(result_statuses(world),
              "\"index\",\"filename\",\"status\",\"message\"\n"
              "\"1\",\"a.png\",\"ok\",\"\"\n"
              "\"2\",\"b.png\",\"error\",\"" +
                  kFailed.toUtf8() +
                  "\"\n"
                  "\"3\",\"c.png\",\"error\",\"" +
                  kFailed.toUtf8() + "\"\n");
}

}  // namespace

// The driver gone: row 2 and row 3 fail at once; closing the browser then fails too, as the
// connection is gone, and that failure ends the job.
TEST(CsvJobFaults, DriverKilledMidRow) {
    UploadWorld world;
    const Outcome outcome = run_and_kill(world, Victim::driver);
    expect_rows_after_a_kill(world, outcome);
    ASSERT_TRUE(outcome.failure);
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const playwright::TargetClosedError&) {
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected failure: " << other.what();
    }
    EXPECT_FALSE(world.lines.last().startsWith(QStringLiteral("CSV実行完了")));
    world.expect_no_browser_processes();
}

// Chromium gone: the driver tells the client at once; rows 2 and 3 fail, and the job ends
// normally, as the context and the browser are already closed.
TEST(CsvJobFaults, ChromiumKilledMidRow) {
    UploadWorld world;
    const Outcome outcome = run_and_kill(world, Victim::chromium);
    expect_rows_after_a_kill(world, outcome);
    if (outcome.failure) {
        try {
            std::rethrow_exception(outcome.failure);
        } catch (const std::exception& failure) {
            ADD_FAILURE() << "the job failed: " << failure.what();
        }
    }
    EXPECT_EQ(world.lines.last(), QStringLiteral("CSV実行完了: ") + text_of(world.result_path()));
    world.expect_no_browser_processes();
}
