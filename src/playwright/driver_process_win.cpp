// The Windows part of the driver process: overlapped named pipes for its stdin and stdout (so a
// write and a wait can give up at a deadline, and a waiting caller and the reader thread can
// take turns on one pending read), only those handles and stderr inherited, no console window
// (the program has none, and node would otherwise open one), and a job object that takes the
// driver's whole process tree, its browsers included, down when it closes.

#ifdef _WIN32

#include "playwright/driver_command_line.h"
#include "playwright/driver_environment.h"
#include "playwright/driver_error.h"
#include "playwright/driver_process.h"
#include "platform/error_text.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace playwright::detail {

struct DriverProcess::PendingRead {
    HANDLE pipe = nullptr;  // our end of the driver's stdout
    HANDLE done = nullptr;  // manual-reset event of the read
    OVERLAPPED overlapped{};
    bool pending = false;
    DWORD failed = ERROR_SUCCESS;  // a read that could not even start
};

namespace {

void close_handle(void*& handle) {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(static_cast<HANDLE>(handle));
    handle = nullptr;
}

// Our environment with the client's variables.
std::vector<wchar_t> driver_environment(const std::filesystem::path& temp_folder) {
    std::vector<std::wstring> inherited;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry && *entry; entry += wcslen(entry) + 1) inherited.emplace_back(entry);
    if (strings) FreeEnvironmentStringsW(strings);
    const std::wstring temp = temp_folder.native();
    return windows_environment_block(
        environment_with<wchar_t>(inherited, {L"PW_LANG_NAME=python", L"TEMP=" + temp, L"TMP=" + temp}, true));
}

// A pipe name no other pipe has and nobody can guess: our process id, a counter and a random
// number.
std::wstring unique_pipe_name() {
    static std::atomic<unsigned long> counter{0};
    std::random_device random;
    const unsigned long long secret = (static_cast<unsigned long long>(random()) << 32) ^ random();
    return L"\\\\.\\pipe\\playwright-driver-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
           L"-" + std::to_wstring(secret);
}

// A named pipe of one instance: our end overlapped, the child's end inheritable and connected.
// `outbound`: we write, the child reads. False (with the error in GetLastError) on failure.
bool make_pipe(bool outbound, HANDLE& ours, HANDLE& child) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::wstring name = unique_pipe_name();
    ours = CreateNamedPipeW(
        name.c_str(),
        (outbound ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 16, 1 << 16, 0, nullptr);
    if (ours == INVALID_HANDLE_VALUE) {
        ours = nullptr;
        return false;
    }
    child = CreateFileW(name.c_str(), outbound ? GENERIC_READ : GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (child == INVALID_HANDLE_VALUE) {
        child = nullptr;
        return false;
    }
    // The child's end is open: the pipe is connected already (ERROR_PIPE_CONNECTED).
    OVERLAPPED connect{};
    connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!connect.hEvent) return false;
    bool connected = ConnectNamedPipe(ours, &connect) != 0;
    DWORD error = GetLastError();
    if (!connected && error == ERROR_IO_PENDING) {
        DWORD ignored = 0;
        CancelIoEx(ours, &connect);
        GetOverlappedResult(ours, &connect, &ignored, TRUE);
        error = ERROR_PIPE_NOT_CONNECTED;
    } else if (!connected) {
        connected = error == ERROR_PIPE_CONNECTED;
    }
    CloseHandle(connect.hEvent);
    SetLastError(error);
    return connected;
}

DWORD milliseconds_until(std::optional<Clock::time_point> deadline) {
    if (!deadline) return INFINITE;
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(rest, 0, INFINITE - 1));
}

}  // namespace

bool set_kill_on_close(void* job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    return SetInformationJobObject(static_cast<HANDLE>(job), JobObjectExtendedLimitInformation, &limits, sizeof(limits)) !=
           0;
}

void DriverProcess::spawn(const DriverCommand& command) {
    read_ = std::make_shared<PendingRead>();
    HANDLE child_in = nullptr, to_driver = nullptr, write_done = nullptr, from_driver = nullptr, read_done = nullptr,
           kick = nullptr, child_out = nullptr, child_err = nullptr;
    const auto fail = [&](const std::string& what) {
        const DWORD error = GetLastError();
        for (HANDLE h : {child_in, to_driver, write_done, from_driver, read_done, kick, child_out, child_err})
            if (h) CloseHandle(h);
        throw DriverError("Cannot start the Playwright driver (" + what + "): " + platform::windows_error_message(error));
    };
    if (!make_pipe(true, to_driver, child_in)) fail("stdin pipe");
    if (!make_pipe(false, from_driver, child_out)) fail("stdout pipe");
    write_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    read_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    kick = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!write_done || !read_done || !kick) fail("pipe events");
    // A program without a console may have no stderr: the driver's then goes nowhere.
    HANDLE our_err = GetStdHandle(STD_ERROR_HANDLE);
    if (our_err && our_err != INVALID_HANDLE_VALUE) {
        if (!DuplicateHandle(GetCurrentProcess(), our_err, GetCurrentProcess(), &child_err, 0, TRUE, DUPLICATE_SAME_ACCESS))
            child_err = nullptr;
    }
    if (!child_err) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        child_err = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
        if (child_err == INVALID_HANDLE_VALUE) {
            child_err = nullptr;
            fail("stderr");
        }
    }

    HANDLE inherited[] = {child_in, child_out, child_err};
    SIZE_T attribute_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<unsigned char> attribute_storage(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size)) fail("handle list");
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited), nullptr,
                                   nullptr)) {
        const DWORD error = GetLastError();
        DeleteProcThreadAttributeList(attributes);
        SetLastError(error);
        fail("handle list");
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in;
    startup.StartupInfo.hStdOutput = child_out;
    startup.StartupInfo.hStdError = child_err;
    startup.lpAttributeList = attributes;

    std::wstring command_line = windows_command_line({command.node.wstring(), command.cli.wstring(), L"run-driver"});
    std::vector<wchar_t> environment = driver_environment(temp_.path());
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        DeleteProcThreadAttributeList(attributes);
        fail("job object");
    }
    // Without the limit a crash of the program would leave node and Chromium running.
    if (!set_kill_on_close(job)) {
        const DWORD error = GetLastError();
        CloseHandle(job);
        DeleteProcThreadAttributeList(attributes);
        SetLastError(error);
        fail("job object");
    }

    PROCESS_INFORMATION process{};
    // Started by its path: without an application name CreateProcessW would look a bare name up
    // in the program's and the working folder first. Suspended until it is in the job, so that
    // nothing it starts escapes the job.
    const std::wstring application = command.node.native();
    const BOOL started =
        CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                       environment.data(), nullptr, &startup.StartupInfo, &process);
    DeleteProcThreadAttributeList(attributes);
    if (!started) {
        const DWORD error = GetLastError();
        CloseHandle(job);
        SetLastError(error);
        fail(platform::utf8_from_wide(command_line));
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        const DWORD error = GetLastError();
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(job);
        SetLastError(error);
        fail("job object");
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    CloseHandle(child_in);
    CloseHandle(child_out);
    CloseHandle(child_err);

    process_ = process.hProcess;
    job_ = job;
    to_driver_ = to_driver;
    write_done_ = write_done;
    kick_ = kick;
    read_->pipe = from_driver;
    read_->done = read_done;
    start_reader();
}

bool DriverProcess::write_frame(const std::string& frame, std::optional<Clock::time_point> deadline) {
    if (!to_driver_) write_failed("the pipe is closed");
    const auto pipe = static_cast<HANDLE>(to_driver_);
    const auto done = static_cast<HANDLE>(write_done_);
    const auto fail = [this](DWORD error) { write_failed(platform::windows_error_message(error)); };
    const char* data = frame.data();
    std::size_t left = frame.size();
    while (left > 0) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = done;
        ResetEvent(done);
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        if (!WriteFile(pipe, data, chunk, nullptr, &overlapped)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) fail(error);
            // The driver is not reading: wait for room, but not beyond the deadline.
            const DWORD waited = WaitForSingleObject(done, milliseconds_until(deadline));
            if (waited != WAIT_OBJECT_0) {
                const DWORD wait_error = GetLastError();
                CancelIoEx(pipe, &overlapped);
                GetOverlappedResult(pipe, &overlapped, &written, TRUE);
                if (waited == WAIT_TIMEOUT) return false;
                fail(wait_error);
            }
        }
        if (!GetOverlappedResult(pipe, &overlapped, &written, FALSE)) fail(GetLastError());
        data += written;
        left -= written;
    }
    return true;
}

DriverProcess::Wait DriverProcess::wait_readable(std::optional<Clock::time_point> deadline, bool kickable) {
    PendingRead& read = *read_;
    if (!read.pending && read.failed == ERROR_SUCCESS) {
        ResetEvent(read.done);
        read.overlapped = OVERLAPPED{};
        read.overlapped.hEvent = read.done;
        if (ReadFile(read.pipe, buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, &read.overlapped) ||
            GetLastError() == ERROR_IO_PENDING) {
            read.pending = true;
        } else {
            read.failed = GetLastError();
            return Wait::readable;
        }
    }
    // The driver's end: a process it started may hold its stdout open (a handle inherited), so
    // the pipe would not break when the driver goes. What it wrote before comes first.
    const HANDLE handles[3] = {read.done, static_cast<HANDLE>(process_), static_cast<HANDLE>(kick_)};
    for (;;) {
        const DWORD waited = WaitForMultipleObjects(kickable ? 3 : 2, handles, FALSE, milliseconds_until(deadline));
        if (waited == WAIT_OBJECT_0 || waited == WAIT_OBJECT_0 + 1) return Wait::readable;
        if (waited == WAIT_OBJECT_0 + 2) return Wait::kicked;
        if (waited == WAIT_TIMEOUT) {
            if (deadline && Clock::now() < *deadline) continue;
            return Wait::timeout;
        }
        // The wait itself failed: the read reports why.
        return Wait::readable;
    }
}

bool DriverProcess::read_available(std::string& reason) {
    PendingRead& read = *read_;
    if (read.failed == ERROR_SUCCESS) {
        DWORD n = 0;
        if (GetOverlappedResult(read.pipe, &read.overlapped, &n, FALSE)) {
            read.pending = false;
            try {
                decoder_.feed(buffer_.data(), n);
            } catch (const FrameError& e) {
                reason = std::string("Playwright connection broken: the driver sent a broken frame (") + e.what() + ")";
                return false;
            }
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_IO_INCOMPLETE) {
            read.pending = false;
            read.failed = error;
        } else if (WaitForSingleObject(static_cast<HANDLE>(process_), 0) == WAIT_OBJECT_0) {
            // The driver has ended with its pipe still open; the read stays pending until
            // shut_down() cancels it.
            read.failed = ERROR_BROKEN_PIPE;
        } else {
            return true;
        }
    }
    const DWORD error = read.failed;
    reason = "Playwright connection closed: " +
             (error == ERROR_BROKEN_PIPE || error == ERROR_OPERATION_ABORTED || error == ERROR_PIPE_NOT_CONNECTED
                  ? describe_exit()
                  : "reading from the driver failed: " + platform::windows_error_message(error));
    return false;
}

void DriverProcess::kick_reader() { SetEvent(static_cast<HANDLE>(kick_)); }

std::string DriverProcess::describe_exit() {
    if (WaitForSingleObject(static_cast<HANDLE>(process_), 250) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
        return "the driver exited with status " + std::to_string(code);
    }
    return "the driver closed its output";
}

void DriverProcess::shut_down(std::chrono::milliseconds grace) {
    if (!process_) return;
    {
        // EOF on its stdin makes the driver close its browsers and exit.
        std::lock_guard write_lock(write_mutex_);
        close_handle(to_driver_);
    }
    const auto process = static_cast<HANDLE>(process_);
    const auto job = static_cast<HANDLE>(job_);
    if (grace > std::chrono::milliseconds::zero()) WaitForSingleObject(process, static_cast<DWORD>(grace.count()));
    // Whatever is still in the job (the driver itself after the grace time, the browsers it
    // started) goes now.
    TerminateJobObject(job, 1);
    WaitForSingleObject(process, INFINITE);
    // The browsers end a moment later; their files in the temporary folder stay locked until
    // they have.
    for (int attempt = 0; attempt < 500; ++attempt) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting), nullptr) ||
            accounting.ActiveProcesses == 0)
            break;
        Sleep(20);
    }
    stop_reader();
    PendingRead& read = *read_;
    if (read.pending) {
        DWORD ignored = 0;
        CancelIoEx(read.pipe, &read.overlapped);
        GetOverlappedResult(read.pipe, &read.overlapped, &ignored, TRUE);
        read.pending = false;
    }
    void* pipe = read.pipe;
    void* done = read.done;
    close_handle(pipe);
    close_handle(done);
    read.pipe = read.done = nullptr;
    close_handle(write_done_);
    close_handle(kick_);
    close_handle(job_);
    close_handle(process_);
}

}  // namespace playwright::detail

#endif  // _WIN32
