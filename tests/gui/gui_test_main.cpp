// The gtest entry of the GUI suites. The settings file and the log follow the executable, so a
// test process first lays out an application folder of its own (a copy of itself in
// <tree>/app/bin with the shipped form, a log configuration and the driver beside it) and runs
// the tests from there; suites running in parallel then never share data/settings.json. The
// copy builds one QApplication, offscreen unless the caller chose a platform (or the suite
// shows its window on a display), and runs GoogleTest.

#include "platform/executable_path.h"
#include "support/app_tree.h"
#include "support/test_files.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace

int main(int argc, char** argv) {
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
