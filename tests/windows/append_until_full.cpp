// Appends lines of 100 bytes to a file of its own until an append fails, then prints
// "appended=<lines> size=<bytes> whole=<0|1>": whole when the file holds exactly the lines
// whose appends returned. Run under a file size limit that ends inside a line, it shows the
// line that fails part-way being cut back again.
#include "platform/files.h"
#include "windows/scratch_folder.h"

#include <cstdio>
#include <string>

int main() {
    const windows_test::ScratchFolder scratch;
    const std::filesystem::path file = scratch.path() / L"result.csv";
    std::string expected;
    const std::string line = std::string(98, 'x') + "\r\n";
    int appended = 0;
    try {
        platform::AppendedFile out(file);
        for (; appended < 1000; ++appended) {
            out.append(line);
            expected += line;
        }
    } catch (const std::filesystem::filesystem_error& error) {
        std::printf("failed: %s\n", error.what());
    }
    const std::string content = platform::read_regular_file(file);
    std::printf("appended=%d size=%zu whole=%d\n", appended, content.size(), content == expected ? 1 : 0);
    return content == expected ? 0 : 1;
}
