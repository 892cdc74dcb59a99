#pragma once
// A windowed program started as a user starts it (no standard handles, a working folder of
// the test's choosing), watched and closed through its top-level windows. A program still
// running when the object goes is ended, so no test leaves one behind.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace windows_test {

class WindowedProgram {
public:
    // Throws std::system_error when it cannot be started.
    WindowedProgram(const std::filesystem::path& program, const std::filesystem::path& working_folder);
    WindowedProgram(const WindowedProgram&) = delete;
    WindowedProgram& operator=(const WindowedProgram&) = delete;
    ~WindowedProgram();

    // A visible top-level window of this program titled `title`, once there is one; nullptr
    // when the deadline passes or the program ends first.
    HWND wait_for_window(const std::wstring& title, std::chrono::milliseconds deadline) const;
    // The exit status once the program has ended; none when the deadline passes first.
    std::optional<DWORD> wait_for_exit(std::chrono::milliseconds deadline) const;

private:
    PROCESS_INFORMATION info_{};
};

// The window's class name ("#32770" for a message box) and its title.
std::wstring window_class(HWND window);
std::wstring window_title(HWND window);
// The texts of a dialog's static controls (a message box's text), in their order.
std::vector<std::wstring> static_texts(HWND dialog);

std::string utf8(const std::wstring& text);

}  // namespace windows_test
