#pragma once
// Starting a test's helper program on Windows and collecting what it printed.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace windows_test {

// The folder that holds the running test program; its helpers lie there too.
std::filesystem::path own_folder();
std::filesystem::path helper_path(const wchar_t* name);

// One argument of a command line quoted the way CommandLineToArgvW splits it.
std::wstring quoted(const std::wstring& argument);

struct ChildResult {
    DWORD exit_code = 0;
    std::string output;  // standard output and standard error, as written
};

struct ChildOptions {
    std::wstring arguments;  // appended to the quoted program, as they are
    DWORD creation_flags = 0;
    // Applied to the start-up record (which carries the output pipe) before the start.
    void (*amend)(DWORD& creation_flags, STARTUPINFOW& startup) = nullptr;
};

// Starts `program` with its output on a pipe, waits for it to end and returns what it wrote.
// Throws std::system_error when it cannot be started.
ChildResult run_child(const std::filesystem::path& program, const ChildOptions& options = {});

// UTF-8 text of a path, for messages and comparisons with a child's output.
std::string utf8(const std::filesystem::path& path);

}  // namespace windows_test
