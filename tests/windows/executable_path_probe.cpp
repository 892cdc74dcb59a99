// Prints the running executable's real path as platform::real_executable_path() gives it
// (UTF-8, one line), so a test can start a copy of this program from any folder or name.
#include "platform/executable_path.h"

#include <cstdio>
#include <exception>
#include <string>

int main() {
    try {
        const std::u8string text = platform::real_executable_path().u8string();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
