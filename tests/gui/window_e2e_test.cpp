// The window end to end under a display, as a user drives it: the four paths typed, the wait
// set, the buttons pressed and every box answered; the real engine, driver and Chromium
// against the fake marketplace. The engine's waits go through a stand-in that keeps what was
// asked for and lets only a moment pass; it can hold one wait until the test lets it go, so
// that a stop request or a screenshot falls into a wait for certain.

#include "gui/modal_boxes.h"
#include "gui/window_test.h"
#include "morvu_uploader_gui/core/sleeper.h"
#include "support/upload_world.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QThread>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace fs = std::filesystem;
using namespace gui_test;
using morvu_uploader_gui::gui::MainWindow;
using test_support::read_bytes;
using test_support::text_of;
using test_support::UploadWorld;

// Every change of the environment made by a thread other than the process's first (the GUI
// thread), by variable name. setenv, unsetenv and putenv of the C library are taken over here
// for the whole process, Qt's qputenv included.
namespace {

std::mutex& writes_mutex() {
    static std::mutex mutex;
    return mutex;
}

QStringList& writes_off_gui_thread() {
    static QStringList writes;
    return writes;
}

void note_environment_write(const char* what) noexcept {
    if (static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid()) return;
    try {
        const std::lock_guard lock(writes_mutex());
        writes_off_gui_thread() << QString::fromLocal8Bit(what ? what : "(null)");
    } catch (...) {
    }
}

template <typename Function>
Function real_function(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int replace) noexcept {
    static const auto real = real_function<int (*)(const char*, const char*, int)>("setenv");
    note_environment_write(name);
    return real(name, value, replace);
}

extern "C" int unsetenv(const char* name) noexcept {
    static const auto real = real_function<int (*)(const char*)>("unsetenv");
    note_environment_write(name);
    return real(name);
}

extern "C" int putenv(char* assignment) noexcept {
    static const auto real = real_function<int (*)(char*)>("putenv");
    note_environment_write(assignment);
    return real(assignment);
}

namespace {

// Far beyond what any step here takes, even on a busy machine.
constexpr int kWaitMs = 120000;

// Stands in for the engine's sleeping: keeps every duration asked for and lets 10 ms pass.
// `hold` picks one wait to hold until release(): the first one for which it answers true.
class EngineWaits {
public:
    using Pick = std::function<bool(double seconds)>;

    EngineWaits()
        : scope_([this](double seconds) {
              std::unique_lock lock(mutex_);
              asked_.push_back(seconds);
              if (pick_ && pick_(seconds)) {
                  pick_ = {};
                  held_ = true;
                  changed_.notify_all();
                  changed_.wait(lock, [this] { return !held_; });
              }
              lock.unlock();
              QThread::msleep(10);
          }) {}
    ~EngineWaits() { release(); }

    void hold(Pick pick) {
        const std::lock_guard lock(mutex_);
        pick_ = std::move(pick);
    }
    // Processes the GUI's events until the picked wait has begun, then what the task sent
    // before it.
    bool wait_until_held() {
        const bool held = QTest::qWaitFor(
            [this] {
                const std::lock_guard lock(mutex_);
                return held_;
            },
            kWaitMs);
        QCoreApplication::processEvents();
        return held;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    std::vector<double> asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<double> asked_;
    Pick pick_;
    bool held_ = false;
    morvu_uploader_gui::core::sleeper::ScopedSleepFunction scope_;
};

// The flow's waits between page steps are whole seconds; the wait between rows is cut into
// steps of 0.1 s at most.
bool is_step_between_rows(double seconds) { return seconds <= 0.1; }

const QString kMissingBrowser =
    QStringLiteral("ブラウザ実行ファイルが見つかりません。先に「ブラウザのインストール」を実行してください。");

const QStringList kTwoRows[] = {
    {QStringLiteral("夏の海.png"), QStringLiteral("夏の海"), QStringLiteral("海, 夏"), QStringLiteral("波の音"),
     QStringLiteral("L"), QStringLiteral("ON"), QStringLiteral("OFF"), QStringLiteral("OFF")},
    {QStringLiteral("b.png"), QStringLiteral("Bee"), QStringLiteral("insect"), QString(), QStringLiteral("s"),
     QStringLiteral("OFF"), QStringLiteral("ON"), QStringLiteral("ON")},
};

QJsonObject registration(const QString& file, const QString& title, const QStringList& tags, const QString& comment,
                         const QString& min_size, bool exclusive, bool subscription, bool ai) {
    return {{QStringLiteral("file_name"), file},
            {QStringLiteral("title"), title},
            {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
            {QStringLiteral("comment"), comment},
            {QStringLiteral("min_size"), min_size},
            {QStringLiteral("exclusive"), exclusive},
            {QStringLiteral("subscription"), subscription},
            {QStringLiteral("ai_generated"), ai},
            {QStringLiteral("review_applied"), true}};
}

// What the marketplace registered, without the item ids it chose.
QJsonArray registered(const UploadWorld& world) {
    QJsonArray out;
    for (const QJsonValue& value : world.registrations()) {
        QJsonObject item = value.toObject();
        item.remove(QStringLiteral("item_id"));
        out.append(item);
    }
    return out;
}

// result.csv's lines, each timestamp checked for its form and replaced by "T".
QStringList result_lines(const fs::path& path) {
    static const QRegularExpression stamp(QStringLiteral(",\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\"$"));
    QStringList lines = QString::fromUtf8(read_bytes(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(stamp.match(lines[i]).hasMatch()) << lines[i].toStdString();
        lines[i].replace(stamp, QStringLiteral(",\"T\""));
    }
    return lines;
}

class WindowEndToEnd : public WindowTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        WindowTest::SetUp();
        {
            const std::lock_guard lock(writes_mutex());
            writes_off_gui_thread().clear();
        }
    }

    void TearDown() override {
        if (!window) return;
        window.reset();
        const std::lock_guard lock(writes_mutex());
        EXPECT_EQ(writes_off_gui_thread(), QStringList()) << "the environment was changed off the GUI thread";
    }

    void open_window() {
        window = make_window();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitMs));
    }

    template <typename Widget>
    Widget* find(const char* name) const {
        return widget<Widget>(*window, name);
    }

    // Replaces what an input holds by typing, as a user does.
    void type_into(const char* name, const QString& text) const {
        QWidget* input = find<QWidget>(name);
        QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(input, Qt::Key_Delete);
        QTest::keyClicks(input, text);
    }

    void type_paths(const UploadWorld& world, const fs::path& runtime) const {
        type_into("imagesDirLineEdit", text_of(world.images_dir()));
        type_into("csvPathLineEdit", text_of(world.csv_path()));
        type_into("statePathLineEdit", text_of(world.state_dir()));
        type_into("runtimeDirLineEdit", text_of(runtime));
    }

    QStringList labels() const {
        QStringList texts;
        for (const char* name :
             {"progressLabel", "currentFileLabel", "successCountLabel", "errorCountLabel", "abortedCountLabel"}) {
            texts << find<QLabel>(name)->text();
        }
        return texts;
    }

    bool idle() const { return !window->findChild<QThread*>() && find<QPushButton>("runButton")->isEnabled(); }

    // Presses a button and answers the boxes until the window is idle again.
    std::vector<SeenBox> press_and_answer(const char* button, std::vector<Answer> answers,
                                          const std::function<void()>& meanwhile = {}) {
        return answer_boxes(
            [&] {
                find<QPushButton>(button)->click();
                if (meanwhile) meanwhile();
                EXPECT_TRUE(QTest::qWaitFor([this] { return idle(); }, kWaitMs));
            },
            std::move(answers));
    }

    // A picture of the whole screen (the window and any box over it), kept for a person to
    // look at.
    static void screenshot(const char* name, QWidget* shown_last = nullptr) {
        if (shown_last) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(shown_last, kWaitMs));
            QCoreApplication::processEvents();
        }
        fs::create_directories(MORVU_SCREENSHOT_DIR);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(shot.save(QString::fromUtf8(MORVU_SCREENSHOT_DIR "/") + QString::fromLatin1(name)));
    }

    QStringList new_log_lines() const { return log_view_messages(*window).sliced(1); }

    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(WindowEndToEnd, AWholeUploadThenARunStoppedInItsFirstRow) {
    UploadWorld world;
    world.add_image(kTwoRows[0][0]);
    world.add_image(kTwoRows[1][0]);
    world.write_csv({std::begin(kTwoRows), std::end(kTwoRows)});
    EngineWaits waits;
    open_window();

    type_paths(world, world.runtime_dir());
    find<QSpinBox>("sleepValueSpinBox")->setValue(5);
    type_into("sleepValueSpinBox", QStringLiteral("3"));
    ASSERT_EQ(find<QSpinBox>("sleepValueSpinBox")->value(), 3);
    find<QCheckBox>("headlessCheckBox")->click();

    // The first run; the screen is taken while it waits between its rows and at its end.
    waits.hold(is_step_between_rows);
    const SeenBox question = confirmation(QStringLiteral("投稿の開始"));
    const SeenBox done =
        message_box(QStringLiteral("投稿の開始"), QStringLiteral("投稿処理が完了しました。"), QMessageBox::Information);
    QStringList labels_between_rows;
    std::vector<SeenBox> boxes = press_and_answer("runButton",
                                                  {press(QMessageBox::Yes),
                                                   [&](QWidget* box) {
                                                       screenshot("window_upload_done.png", box);
                                                       press(QMessageBox::Ok)(box);
                                                   }},
                                                  [&] {
                                                      ASSERT_TRUE(waits.wait_until_held());
                                                      labels_between_rows = labels();
                                                      screenshot("window_upload_running.png");
                                                      waits.release();
                                                  });
    EXPECT_EQ(boxes, (std::vector<SeenBox>{question, done}));
    EXPECT_EQ(labels_between_rows, (QStringList{"1 / 2", kTwoRows[0][0], "1", "0", "0"}));

    EXPECT_EQ(
        registered(world),
        (QJsonArray{registration(kTwoRows[0][0], QStringLiteral("夏の海"), {QStringLiteral("海"), QStringLiteral("夏")},
                                 QStringLiteral("波の音"), QStringLiteral("2"), true, false, false),
                    registration(QStringLiteral("b.png"), QStringLiteral("Bee"), {QStringLiteral("insect")}, QString(),
                                 QStringLiteral("0"), false, true, true)}));
    const QString header = QStringLiteral("\"index\",\"filename\",\"status\",\"message\",\"timestamp\"");
    const QString first_ok = QStringLiteral("\"1\",\"夏の海.png\",\"ok\",\"\",\"T\"");
    const QString second_ok = QStringLiteral("\"2\",\"b.png\",\"ok\",\"\",\"T\"");
    EXPECT_EQ(result_lines(world.result_path()), (QStringList{header, first_ok, second_ok}));
    EXPECT_EQ(labels(), (QStringList{"2 / 2", "b.png", "2", "0", "0"}));
    // The spin box's value reached every wait of the flow: 3 to 5 seconds.
    for (const double asked : waits.asked()) {
        if (!is_step_between_rows(asked)) {
            EXPECT_GE(asked, 3.0);
            EXPECT_LE(asked, 5.0);
        }
    }

    QStringList lines = new_log_lines();
    const QString result_text = text_of(world.result_path());
    EXPECT_EQ(lines.filter(QStringLiteral(" 投稿前設定: ")),
              (QStringList{QStringLiteral("row=2 投稿前設定: filename=夏の海.png, title='夏の海', tags=[海, 夏], "
                                          "comment=あり(len=3): 波の音, min_size=L->2, exclusive=ON->True, "
                                          "subscription=OFF->False, ai_generated=OFF->False, dry_run=False"),
                           QStringLiteral("row=3 投稿前設定: filename=b.png, title='Bee', tags=[insect], comment=なし, "
                                          "min_size=s->0, exclusive=OFF->False, subscription=ON->True, "
                                          "ai_generated=ON->True, dry_run=False")}));
    EXPECT_EQ(lines.filter(QStringLiteral("進捗更新: ")),
              (QStringList{QStringLiteral("進捗更新: 夏の海.png status=ok"), QStringLiteral("進捗更新: b.png status=ok")}));
    EXPECT_EQ(lines.mid(0, 2), (QStringList{QStringLiteral("CSVチェック成功（詳細チェック完了）。"),
                                            QStringLiteral("投稿の開始 を開始します。")}));
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{QStringLiteral("CSV実行完了: ") + result_text, QStringLiteral("投稿の開始 完了。")}));
    world.expect_no_browser_processes();

    // The second run: the stop is requested while the first row's first wait is held.
    const qsizetype lines_before = log_view_messages(*window).size();
    waits.hold([](double seconds) { return !is_step_between_rows(seconds); });
    boxes = press_and_answer("runButton", {press(QMessageBox::Yes), press(QMessageBox::Yes), press(QMessageBox::Ok)}, [&] {
        ASSERT_TRUE(waits.wait_until_held());
        EXPECT_TRUE(find<QPushButton>("stopButton")->isEnabled());
        find<QPushButton>("stopButton")->click();
        waits.release();
    });
    EXPECT_EQ(boxes, (std::vector<SeenBox>{
                         question,
                         message_box(QStringLiteral("強制停止の確認"), QStringLiteral("投稿処理を強制停止しますか？"),
                                     QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
                         done}));
    const QString stopped = QStringLiteral("E2090: 強制停止要求により処理を中断しました。");
    EXPECT_EQ(result_lines(world.result_path()),
              (QStringList{header, first_ok, second_ok,
                           QStringLiteral("\"1\",\"夏の海.png\",\"aborted\",\"") + stopped + QStringLiteral("\",\"T\"")}));
    EXPECT_EQ(world.registrations().size(), 2);
    EXPECT_EQ(labels(), (QStringList{"1 / 2", kTwoRows[0][0], "0", "0", "1"}));
    lines = log_view_messages(*window).sliced(lines_before);
    EXPECT_EQ(lines.filter(QStringLiteral("強制停止")),
              (QStringList{QStringLiteral("強制停止を要求しました（処理を中断します）。"),
                           QStringLiteral("row=2 強制停止: ") + stopped}));
    EXPECT_EQ(lines.filter(QStringLiteral("進捗更新: ")),
              QStringList{QStringLiteral("進捗更新: 夏の海.png status=aborted")});
    EXPECT_EQ(lines.filter(QStringLiteral("b.png")), QStringList());
    EXPECT_EQ(lines.last(), QStringLiteral("投稿の開始 完了。"));
    world.expect_no_browser_processes();
}

TEST_F(WindowEndToEnd, ARunWithoutABrowserInTheRuntimeFolderSaysToInstallIt) {
    UploadWorld world;
    world.add_image(kTwoRows[0][0]);
    world.write_csv({kTwoRows[0]});
    open_window();
    const fs::path empty_runtime = world.root() / "empty runtime";
    fs::create_directories(empty_runtime);
    type_paths(world, empty_runtime);

    const std::vector<SeenBox> boxes = press_and_answer("runButton", {press(QMessageBox::Yes), press(QMessageBox::Ok)});
    EXPECT_EQ(boxes, (std::vector<SeenBox>{
                         confirmation(QStringLiteral("投稿の開始")),
                         message_box(QStringLiteral("投稿の開始エラー"), kMissingBrowser, QMessageBox::Critical)}));
    EXPECT_EQ(new_log_lines().last(), QStringLiteral("投稿の開始でエラー: ") + kMissingBrowser);
    EXPECT_TRUE(fs::is_directory(empty_runtime / "ms-playwright"));
    EXPECT_EQ(world.uploads().size(), 0);
    world.expect_no_browser_processes();
}

TEST_F(WindowEndToEnd, TheLoginStateTaskSavesTheStateOfTheLoginPage) {
    // The fixture's login page logs itself in after a moment, where it stands.
    UploadWorld world({QStringLiteral("--auto-login-ms=1500")});
    open_window();
    const fs::path state_dir = world.root() / "new state";
    type_into("statePathLineEdit", text_of(state_dir));
    type_into("runtimeDirLineEdit", text_of(world.runtime_dir()));

    const std::vector<SeenBox> boxes =
        press_and_answer("createStateButton", {press(QMessageBox::Yes), press(QMessageBox::Ok)});
    EXPECT_EQ(boxes, (std::vector<SeenBox>{
                         confirmation(QStringLiteral("ログイン情報の作成")),
                         message_box(QStringLiteral("ログイン情報の作成"),
                                     QStringLiteral("ログイン情報の作成が完了しました。"), QMessageBox::Information)}));
    const fs::path state_file = state_dir / "state.json";
    ASSERT_TRUE(fs::is_regular_file(state_file));
    struct stat info {};
    ASSERT_EQ(::stat(state_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A browser state: the session cookie the login set.
    EXPECT_TRUE(read_bytes(state_file).contains("morvu_session"));
    EXPECT_EQ(new_log_lines(), (QStringList{QStringLiteral("ログイン情報の作成 を開始します。"),
                                            QStringLiteral("手動ログイン待機を開始します。"),
                                            QStringLiteral("ログイン情報ファイル保存完了: ") + text_of(state_file),
                                            QStringLiteral("ログイン情報の作成 完了。")}));
    world.expect_no_browser_processes();
}
