// The gtest entry of the GUI suites. The settings file and the log follow the executable, so a
// test process first lays out an application folder of its own (a copy of itself in
// <tree>/app/bin with the shipped form, a log configuration and the driver beside it) and runs
// the tests from there; suites running in parallel then never share data/settings.json. The
// copy builds one QApplication, offscreen unless the caller chose a platform (or the suite
// shows its window on a display), and runs GoogleTest. A suite built for one screen
// (MORVU_GUI_TEST_SCREEN, at the scale MORVU_GUI_TEST_SCALE) runs on an X server of its own.

#include "platform/executable_path.h"
#include "support/app_tree.h"
#include "support/test_files.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kTreeVariable = "MORVU_GUI_TEST_TREE";

bool only_lists_tests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    }
    return false;
}

// Runs this program again from a fresh application tree; its exit status is the child's.
int run_in_own_tree(char** argv) {
    const test_support::TempDir root;
    test_support::AppTree tree(root.path(), platform::real_executable_path());
    tree.with_form().with_log_config().with_driver();
    setenv(kTreeVariable, tree.app_dir.c_str(), 1);

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execv(tree.program.c_str(), argv);
        std::perror("execv");
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "the test process ended by signal %d\n", WTERMSIG(status));
    return 1;
}

#ifdef MORVU_GUI_TEST_SCREEN
// An X server of this run's own with the one screen the suite is about (MORVU_GUI_TEST_SCREEN,
// "<width>x<height>x<depth>"), whatever display the caller has; DISPLAY names it while it lives.
class OwnXServer {
public:
    OwnXServer() {
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The server writes its display number to the write end, kept open across exec.
            fcntl(pipe_fds[1], F_SETFD, 0);
            const std::string fd = std::to_string(pipe_fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", MORVU_GUI_TEST_SCREEN, "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipe_fds[1]);
        std::string number;
        char c = 0;
        while (pid_ > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipe_fds[0]);
        if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
        ok_ = !number.empty();
    }
    ~OwnXServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    bool ok() const { return ok_; }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef MORVU_GUI_TEST_SCREEN
    if (!qEnvironmentVariableIsSet(kTreeVariable) && !only_lists_tests(argc, argv)) {
        const OwnXServer server;
        if (!server.ok()) {
            std::fprintf(stderr, "could not start Xvfb with a screen of %s\n", MORVU_GUI_TEST_SCREEN);
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QT_SCALE_FACTOR", MORVU_GUI_TEST_SCALE, 1);
        return run_in_own_tree(argv);
    }
#endif
    if (!qEnvironmentVariableIsSet(kTreeVariable) && !only_lists_tests(argc, argv)) return run_in_own_tree(argv);
#ifdef MORVU_GUI_TEST_ON_DISPLAY
    // Suites that show the window on a display use it when there is one.
    const bool offscreen = qEnvironmentVariableIsEmpty("DISPLAY");
#else
    const bool offscreen = true;
#endif
    if (offscreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
