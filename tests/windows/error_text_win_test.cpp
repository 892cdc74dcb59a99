// What the system says of a failure reaches the log and the window as UTF-8, in the user's
// language. Run once as the prefix is and once in a Japanese locale (code page 932), where the
// C++ library's own texts of Win32 errors come in CP932 and read as UTF-8 would be garbage.
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/real_path.h"
#include "windows/child_process.h"
#include "windows/scratch_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace windows_test;

namespace {

bool is_utf8(const std::string& text) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) > 0;
}

bool japanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

// The run meant to be Japanese really is.
void expect_the_asked_language() {
    const char* asked = std::getenv("MORVU_EXPECT_LANGUAGE");
    if (asked && std::string(asked) == "ja") {
        ASSERT_TRUE(japanese()) << std::hex << GetUserDefaultUILanguage();
    }
}

// Text in the ANSI code page, as narrow Win32 calls and the C runtime give it.
std::string ansi(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

class ErrorTexts : public ::testing::Test {
protected:
    void SetUp() override { expect_the_asked_language(); }
    ScratchFolder scratch_;
};

// Failing file operations: the system's message in the user's words, and the whole text with
// the Japanese path intact.
TEST_F(ErrorTexts, FailedFileOperationsTellTheSystemsWordsInUtf8) {
    const fs::path folder = scratch_.path() / L"設定 フォルダ";
    fs::create_directories(folder);
    const fs::path held = folder / L"settings.json";
    std::ofstream(held) << "{}";
    const HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const fs::path missing = folder / L"ない.json";
    const struct {
        const char* name;
        std::function<void()> fail;
        fs::path path;
        const char* operation;
        // Some of the system's words (Wine's and Windows' differ); the C runtime's are English.
        std::vector<std::string> english;
        std::vector<std::string> japanese;
    } cases[] = {
        {"held open elsewhere",
         [&] { platform::replace_file(held, "{}"); },
         held,
         "cannot replace",
         {"Access", "access", "violation"},
         {"アクセス", "使用中"}},
        {"no such file",
         [&] { platform::real_path(missing); },
         missing,
         "cannot find the real path",
         {"not found", "cannot find"},
         {"見つかりません"}},
        {"no such file, C runtime",
         [&] { platform::read_regular_file(missing); },
         missing,
         "cannot read",
         {"No such file"},
         {"No such file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.fail();
            ADD_FAILURE() << "did not fail";
        } catch (const fs::filesystem_error& error) {
            const std::string message = platform::error_message(error.code());
            EXPECT_TRUE(is_utf8(message)) << message;
            bool in_the_users_words = false;
            for (const std::string& word : japanese() ? c.japanese : c.english)
                in_the_users_words = in_the_users_words || message.find(word) != std::string::npos;
            EXPECT_TRUE(in_the_users_words) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            EXPECT_EQ(platform::exception_text(error),
                      std::string("filesystem error: ") + c.operation + ": " + message + " [" + utf8(c.path) + "]");
        }
    }
    CloseHandle(handle);
}

TEST_F(ErrorTexts, OtherErrorsKeepTheirTextInUtf8) {
    const std::wstring local = GetACP() == 932 ? L"日本語のパス" : L"Größe";
    const struct {
        const char* name;
        std::function<void()> fail;
        std::string text;
    } cases[] = {
        {"a system error without a path",
         [] { throw std::system_error(std::error_code(ERROR_ACCESS_DENIED, std::system_category()), "CreateJobObjectW"); },
         "CreateJobObjectW: " + platform::windows_error_message(ERROR_ACCESS_DENIED)},
        {"a system error that says nothing of its own",
         [] { throw std::system_error(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category())); },
         platform::windows_error_message(ERROR_FILE_NOT_FOUND)},
        {"UTF-8 text", [] { throw std::runtime_error("ログ: 失敗"); }, "ログ: 失敗"},
        {"text in the ANSI code page", [&] { throw std::runtime_error(ansi(L"error: " + local)); },
         "error: " + utf8(fs::path(local))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.fail();
        } catch (const std::exception& error) {
            EXPECT_EQ(platform::exception_text(error), c.text);
        }
    }
    EXPECT_EQ(platform::windows_error_message(0x2FFFFFFF), "error 805306367");
}

}  // namespace
