/*
 * Locates a test's helper executables beside the running program and runs one, collecting its
 * standard output and standard error together through a single pipe, with standard input read from
 * NUL. run_child creates an inheritable pipe, keeps the read end to itself, fills the start-up
 * record, lets options.amend adjust it, then reads until the pipe closes and waits for the exit
 * code. Every handle lives in a Handle, so each is closed also when fail() throws.
 */
#include "windows/child_process.h"

#include <system_error>
#include <vector>

namespace windows_test {

namespace {

// Called right after the failing call, so GetLastError still holds that call's error.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    void reset() {
        // Both nullptr and INVALID_HANDLE_VALUE mean nothing to close; CreateFileW reports failure
        // with the latter.
        if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

}  // namespace

std::filesystem::path own_folder() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length equal to the buffer size means the path was truncated.
    if (length == 0 || length == buffer.size()) fail("GetModuleFileNameW");
    return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
}

std::filesystem::path helper_path(const wchar_t* name) { return own_folder() / (std::wstring(name) + L".exe"); }

std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes are doubled so they do not escape the closing quote.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

ChildResult run_child(const std::filesystem::path& program, const ChildOptions& options) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle read_end, write_end;
    if (!CreatePipe(read_end.out(), write_end.out(), &inheritable, 0)) fail("CreatePipe");
    // The child receives only the write end and the NUL input.
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    Handle input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
    if (input.get() == INVALID_HANDLE_VALUE) fail("CreateFileW NUL");

    // As QProcess starts a child: its standard handles in the start-up record.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = write_end.get();
    startup.hStdError = write_end.get();
    DWORD flags = options.creation_flags;
    // amend runs after the standard handles are set, so it can add its bits on top of
    // STARTF_USESTDHANDLES.
    if (options.amend) options.amend(flags, startup);

    std::wstring command_line = quoted(program.native());
    if (!options.arguments.empty()) command_line += L" " + options.arguments;
    PROCESS_INFORMATION info{};
    // Handle inheritance must be TRUE for the standard handles to reach the child.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                        &info)) {
        fail("CreateProcessW");
    }
    Handle process(info.hProcess), thread(info.hThread);
    // Without closing this copy a writer stays open in this process, ReadFile never sees end of
    // file and the loop below would hang.
    write_end.reset();

    ChildResult result;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(read_end.get(), chunk, sizeof(chunk), &got, nullptr) && got > 0) result.output.append(chunk, got);
    // Waiting only after the output is drained keeps a child that fills the pipe buffer from
    // blocking forever.
    WaitForSingleObject(process.get(), INFINITE);
    GetExitCodeProcess(process.get(), &result.exit_code);
    return result;
}

std::string utf8(const std::filesystem::path& path) {
    // The UTF-8 code units are copied byte for byte into a plain std::string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace windows_test
