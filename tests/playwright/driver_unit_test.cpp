// The driver layer's plain rules, without Qt and without a process: frames, the driver's
// environment, the Windows command line and environment block, and where the driver's
// temporary folder goes. Built and run natively and, for Windows, under Wine.

#include "playwright/driver_command_line.h"
#include "playwright/driver_environment.h"
#include "playwright/driver_temp_folder.h"
#include "playwright/frame_codec.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace playwright::detail;

TEST(DriverEnvironment, TheClientsVariablesReplaceInheritedOnes) {
    const std::vector<std::string> inherited = {
        "PATH=/usr/bin", "PW_LANG_NAME=javascript", "TMPDIR=/tmp", "tmp=/lower", "=C:=C:\\work", "TMPDIRX=keep", "EMPTY="};
    EXPECT_EQ(environment_with<char>(inherited, {"PW_LANG_NAME=python", "TMPDIR=/t/tmp"}, false),
              (std::vector<std::string>{"PATH=/usr/bin", "tmp=/lower", "=C:=C:\\work", "TMPDIRX=keep",
                                        "EMPTY=", "PW_LANG_NAME=python", "TMPDIR=/t/tmp"}));
    // Windows: names in any case are the same variable; "=C:" entries are no variable named "".
    const std::vector<std::wstring> windows = {L"Path=C:\\bin", L"pw_lang_name=javascript", L"Temp=C:\\old", L"tmp=C:\\old",
                                               L"=C:=C:\\work"};
    EXPECT_EQ(
        environment_with<wchar_t>(windows, {L"PW_LANG_NAME=python", L"TEMP=D:\\t", L"TMP=D:\\t"}, true),
        (std::vector<std::wstring>{L"Path=C:\\bin", L"=C:=C:\\work", L"PW_LANG_NAME=python", L"TEMP=D:\\t", L"TMP=D:\\t"}));
}

TEST(FrameDecoder, ReassemblesFramesSplitAnywhere) {
    const std::string stream = encode_frame("{\"a\":1}") + encode_frame("") + encode_frame("{\"日本\":\"語\"}");
    for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        FrameDecoder decoder;
        std::vector<std::string> bodies;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            decoder.feed(stream.data() + at, std::min(chunk, stream.size() - at));
            while (auto body = decoder.next()) bodies.push_back(*body);
        }
        ASSERT_EQ(bodies.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ(bodies[0], "{\"a\":1}");
        EXPECT_EQ(bodies[1], "");
        EXPECT_EQ(bodies[2], "{\"日本\":\"語\"}");
    }
}

TEST(FrameDecoder, RefusesAbsurdLengths) {
    FrameDecoder decoder(1024);
    const char header[4] = {0x01, 0x04, 0x00, 0x00};  // 1025
    EXPECT_THROW(decoder.feed(header, 4), FrameError);
    EXPECT_THROW(decoder.feed("x", 1), FrameError);
    FrameDecoder standard;
    const char huge[4] = {char(0xff), char(0xff), char(0xff), char(0xff)};
    EXPECT_THROW(standard.feed(huge, 4), FrameError);
    const std::string header_only = encode_frame(std::string(10, 'x')).substr(0, 4);
    FrameDecoder waiting;
    waiting.feed(header_only.data(), 4);
    EXPECT_FALSE(waiting.next().has_value());
}

// The cases CommandLineToArgvW and the C runtime treat specially: spaces and tabs, quotes,
// backslashes before a quote or at the end, backslashes elsewhere, an empty argument, and
// text beyond ASCII.
struct QuotingCase {
    const wchar_t* argument;
    const wchar_t* quoted;
};
const QuotingCase kQuotingCases[] = {
    {L"plain", L"plain"},
    {L"", L"\"\""},
    {L"C:\\Program Files\\node.exe", L"\"C:\\Program Files\\node.exe\""},
    {L"tab\there", L"\"tab\there\""},
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"\"", L"\"\\\"\""},
    {L"C:\\dir with space\\", L"\"C:\\dir with space\\\\\""},
    {L"a\\\\\"b c", L"\"a\\\\\\\\\\\"b c\""},
    {L"no\\quote\\needed", L"no\\quote\\needed"},
    {L"D:\\作品 フォルダ\\cli.js", L"\"D:\\作品 フォルダ\\cli.js\""},
};

TEST(WindowsCommandLine, EachArgumentIsQuotedToComeBackUnchanged) {
    for (const QuotingCase& c : kQuotingCases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.argument)));
        EXPECT_EQ(quote_windows_argument(c.argument), c.quoted);
    }
    EXPECT_EQ(windows_command_line({L"C:\\a b\\node.exe", L"cli.js", L"run-driver"}),
              L"\"C:\\a b\\node.exe\" cli.js run-driver");
#ifdef _WIN32
    // The parser the child's runtime uses gives every argument back.
    std::vector<std::wstring> arguments{L"program.exe"};
    for (const QuotingCase& c : kQuotingCases) arguments.emplace_back(c.argument);
    int count = 0;
    wchar_t** parsed = CommandLineToArgvW(windows_command_line(arguments).c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    ASSERT_EQ(count, static_cast<int>(arguments.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(std::wstring(parsed[i]), arguments[static_cast<std::size_t>(i)]) << i;
    LocalFree(parsed);
#endif
}

TEST(WindowsEnvironmentBlock, SortedByNameIgnoringCaseAndDoublyTerminated) {
    const std::vector<wchar_t> block =
        windows_environment_block({L"TMP=D:\\t", L"Path=C:\\bin", L"PLAYWRIGHT_BROWSERS_PATH=D:\\ms-playwright",
                                   L"=C:=C:\\work", L"pw_lang_name=python", L"PLAYWRIGHT=1", L"TEMP=D:\\t", L"a=lower"});
    std::vector<std::wstring> entries;
    for (auto it = block.begin(); it != block.end() && *it != L'\0';) {
        const auto end = std::find(it, block.end(), L'\0');
        entries.emplace_back(it, end);
        it = end + 1;
    }
    // '=' sorts before letters, '_' after them, as upper-cased names compare.
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"=C:=C:\\work", L"a=lower", L"Path=C:\\bin", L"PLAYWRIGHT=1",
                                                  L"PLAYWRIGHT_BROWSERS_PATH=D:\\ms-playwright", L"pw_lang_name=python",
                                                  L"TEMP=D:\\t", L"TMP=D:\\t"}));
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block[block.size() - 1], L'\0');
    EXPECT_EQ(block[block.size() - 2], L'\0');
    EXPECT_EQ(windows_environment_block({}), (std::vector<wchar_t>{L'\0', L'\0'}));
}

// Chromium's socket path (<folder>/.org.chromium.Chromium.XXXXXX/SingletonSocket) must fit in
// 107 bytes: the folder goes directly into the system's temporary folder while that keeps it
// short enough, else into the short fallback.
TEST(DriverTempFolder, StaysShortWhateverTheSystemTemporaryFolderIs) {
    const std::string longest_kept(kMostDriverTempFolderLength - 10, 'd');  // + "/pw-XXXXXX"
    const struct {
        std::string system_temp;
        bool kept;
    } cases[] = {
        {"/tmp", true},
        {"/home/user/.cache/tmp", true},
        {"/" + longest_kept.substr(1), true},
        {"/" + longest_kept, false},
        {"/" + std::string(59, 'x'), false},
        {"/" + std::string(200, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system_temp.size());
        const std::filesystem::path parent = driver_temp_parent(c.system_temp, "/tmp");
        EXPECT_EQ(parent, c.kept ? std::filesystem::path(c.system_temp) : std::filesystem::path("/tmp"));
        EXPECT_LE(parent.native().size() + 10 + 1 + 29 + 16, 107u);
    }
}

}  // namespace
