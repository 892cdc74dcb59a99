/*
 * Starts a program in a chosen working folder so a test can find its windows by title, read their
 * class and static texts, and wait for its status. wait_for_window enumerates the top-level
 * windows about every 100 ms through match_window. The destructor ends a process that is still
 * running with status 255, then closes both handles.
 */
#include "windows/windowed_program.h"

#include "windows/child_process.h"

#include <system_error>
#include <thread>

namespace windows_test {

namespace {

struct WindowSearch {
    DWORD process_id;
    const std::wstring* title;
    HWND found = nullptr;
};

// Stops EnumWindows by returning FALSE at the first visible window of the process whose title
// matches exactly; returning TRUE lets the enumeration continue.
BOOL CALLBACK match_window(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.process_id || !IsWindowVisible(window) || window_title(window) != *search.title) return TRUE;
    search.found = window;
    return FALSE;
}

// Keeps the non-empty texts of Static children; EnumChildWindows also walks the children of
// children.
BOOL CALLBACK collect_static(HWND child, LPARAM context) {
    if (window_class(child) == L"Static") {
        std::wstring text = window_title(child);
        if (!text.empty()) reinterpret_cast<std::vector<std::wstring>*>(context)->push_back(std::move(text));
    }
    return TRUE;
}

}  // namespace

WindowedProgram::WindowedProgram(const std::filesystem::path& program, const std::filesystem::path& working_folder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    std::wstring command_line = quoted(program.native());
    // The command line is only the quoted program path, so the program gets no arguments; it
    // inherits no handles and starts in working_folder.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, working_folder.c_str(),
                        &startup, &info_)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateProcessW");
    }
}

WindowedProgram::~WindowedProgram() {
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 255);
        WaitForSingleObject(info_.hProcess, INFINITE);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

HWND WindowedProgram::wait_for_window(const std::wstring& title, std::chrono::milliseconds deadline) const {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        WindowSearch search{info_.dwProcessId, &title};
        EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        // A zero deadline still makes one search before giving up.
        if (std::chrono::steady_clock::now() >= until) return nullptr;
        // The window appears when the program gets there; the process ending first ends the wait.
        if (WaitForSingleObject(info_.hProcess, 100) == WAIT_OBJECT_0) return nullptr;
    }
}

std::optional<DWORD> WindowedProgram::wait_for_exit(std::chrono::milliseconds deadline) const {
    // The deadline is passed in milliseconds; a timeout or a failed wait gives nullopt.
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(deadline.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD status = 0;
    GetExitCodeProcess(info_.hProcess, &status);
    return status;
}

std::wstring window_class(HWND window) {
    wchar_t name[256];
    const int length = GetClassNameW(window, name, 256);
    return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::wstring window_title(HWND window) {
    // One extra place holds the terminating null; the text is then cut to the length
    // GetWindowTextW actually copied, which can be shorter if the title changed.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::vector<std::wstring> static_texts(HWND dialog) {
    std::vector<std::wstring> texts;
    EnumChildWindows(dialog, collect_static, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call only measures the UTF-8 length; the second fills a string of that size.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace windows_test
