#pragma once
// Texts of system errors in UTF-8, whatever the system's code page. The C++ libraries for
// Windows format a Win32 error through the ANSI code page (on Japanese Windows CP932), and
// MSVC's puts paths into filesystem_error::what() in it too: read as UTF-8, such a text is
// garbage in the log and the window. These build the text from the system's UTF-16 form.

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// The system's description of `error`. On Windows a Win32 error (the system category) comes
// from FormatMessageW, in the user's language; any other category's text is taken from the
// ANSI code page when it is not UTF-8 already. Without a line end.
std::string error_message(const std::error_code& error);

// The text of an exception. A system error (a filesystem error included) is told from its
// parts: what failed, error_message() of its code and its paths in UTF-8, in the form
// libstdc++ gives what() ("filesystem error: cannot replace: <message> [<path>]"); any other
// exception is its what().
std::string exception_text(const std::exception& error);

#ifdef _WIN32
// The description of a Win32 error code as GetLastError() returns it; "error <code>" when the
// system has none.
std::string windows_error_message(unsigned long error);

// UTF-16 text as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string utf8_from_wide(std::wstring_view text);
#endif

}  // namespace platform
