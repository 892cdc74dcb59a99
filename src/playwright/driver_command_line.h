#pragma once
// How a Windows child is given its command line and environment: one string that the child's C
// runtime (or CommandLineToArgvW) splits again, and a block of entries that CreateProcess
// wants sorted by name. Plain text rules, built and tested on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace playwright::detail {

// One argument quoted so that CommandLineToArgvW and the C runtime give it back unchanged:
// spaces, tabs and quotes inside it, and backslashes before a quote or the end.
std::wstring quote_windows_argument(std::wstring_view argument);

// The arguments, each quoted, separated by spaces.
std::wstring windows_command_line(const std::vector<std::wstring>& arguments);

// The entries ("NAME=value") as a block for CreateProcessW with CREATE_UNICODE_ENVIRONMENT:
// sorted by name without regard to case (upper-cased, ordinal), each NUL-terminated, and one
// NUL more at the end.
std::vector<wchar_t> windows_environment_block(std::vector<std::wstring> entries);

}  // namespace playwright::detail
