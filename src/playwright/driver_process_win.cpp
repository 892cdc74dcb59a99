// The Windows part of the driver process: pipes for the three standard handles and only those
// inherited, no console window (the program has none, and node would otherwise open one), and
// a job object that takes the driver's whole process tree down when the scope closes.

#ifdef _WIN32

#include "playwright/driver_environment.h"
#include "playwright/driver_process.h"
#include "playwright/errors.h"

#include <QRandomGenerator>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace playwright::detail {
namespace {

QString last_error_text(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(error);
    if (text) LocalFree(text);
    return message;
}

void close_handle(void*& handle) {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(static_cast<HANDLE>(handle));
    handle = nullptr;
}

// One argument quoted by the rules CommandLineToArgvW and the C runtime parse with.
std::wstring quote_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(*it);
    }
    quoted.push_back(L'"');
    return quoted;
}

std::wstring environment_name_upper(const std::wstring& entry) {
    std::wstring name(environment_name(std::wstring_view(entry)));
    for (wchar_t& c : name)
        if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
    return name;
}

// Our environment with the client's variables, as a double-NUL-terminated block sorted by
// name, ignoring case, as CreateProcess asks of a block it is given.
std::vector<wchar_t> driver_environment(const std::filesystem::path& temp_folder) {
    std::vector<std::wstring> inherited;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry && *entry; entry += wcslen(entry) + 1) inherited.emplace_back(entry);
    if (strings) FreeEnvironmentStringsW(strings);
    const std::wstring temp = temp_folder.native();
    std::vector<std::wstring> entries =
        environment_with<wchar_t>(inherited, {L"PW_LANG_NAME=python", L"TEMP=" + temp, L"TMP=" + temp}, true);
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return environment_name_upper(a) < environment_name_upper(b);
    });
    std::vector<wchar_t> block;
    for (const std::wstring& entry : entries) block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back(L'\0');
    return block;
}

// A pipe name no other pipe has and nobody can guess: our process id, a counter and a random
// number.
std::wstring unique_pipe_name() {
    static std::atomic<unsigned long> counter{0};
    return L"\\\\.\\pipe\\playwright-driver-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter) + L"-" + std::to_wstring(QRandomGenerator::system()->generate64());
}

}  // namespace

void DriverProcess::spawn(const DriverCommand& command) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_in = nullptr, to_driver = nullptr, write_done = nullptr, from_driver = nullptr, child_out = nullptr,
           child_err = nullptr;
    const auto fail = [&](const QString& what) {
        const DWORD error = GetLastError();
        for (HANDLE h : {child_in, to_driver, write_done, from_driver, child_out, child_err})
            if (h) CloseHandle(h);
        throw Error(QStringLiteral("Cannot start the Playwright driver (%1): %2").arg(what, last_error_text(error)));
    };
    // The driver's stdin: a named pipe of one instance whose end of ours is overlapped, so that
    // send() can give up at a deadline; the driver's end is opened at once, which connects it.
    const std::wstring pipe_name = unique_pipe_name();
    to_driver = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 16, 1 << 16, 0, nullptr);
    if (to_driver == INVALID_HANDLE_VALUE) {
        to_driver = nullptr;
        fail(QStringLiteral("stdin pipe"));
    }
    child_in = CreateFileW(pipe_name.c_str(), GENERIC_READ, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (child_in == INVALID_HANDLE_VALUE) {
        child_in = nullptr;
        fail(QStringLiteral("stdin pipe"));
    }
    write_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!write_done) fail(QStringLiteral("stdin pipe event"));
    {
        OVERLAPPED connect{};
        connect.hEvent = write_done;
        if (!ConnectNamedPipe(to_driver, &connect)) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                DWORD ignored = 0;
                CancelIoEx(to_driver, &connect);
                GetOverlappedResult(to_driver, &connect, &ignored, TRUE);
                SetLastError(ERROR_PIPE_NOT_CONNECTED);
                fail(QStringLiteral("stdin pipe"));
            }
            if (error != ERROR_PIPE_CONNECTED) fail(QStringLiteral("stdin pipe"));
        }
    }
    if (!CreatePipe(&from_driver, &child_out, &inheritable, 0) || !SetHandleInformation(from_driver, HANDLE_FLAG_INHERIT, 0))
        fail(QStringLiteral("stdout pipe"));
    // A program without a console may have no stderr: the driver's then goes nowhere.
    HANDLE our_err = GetStdHandle(STD_ERROR_HANDLE);
    if (our_err && our_err != INVALID_HANDLE_VALUE) {
        if (!DuplicateHandle(GetCurrentProcess(), our_err, GetCurrentProcess(), &child_err, 0, TRUE, DUPLICATE_SAME_ACCESS))
            child_err = nullptr;
    }
    if (!child_err) {
        child_err = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
        if (child_err == INVALID_HANDLE_VALUE) {
            child_err = nullptr;
            fail(QStringLiteral("stderr"));
        }
    }

    HANDLE inherited[] = {child_in, child_out, child_err};
    SIZE_T attribute_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<unsigned char> attribute_storage(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size)) fail(QStringLiteral("handle list"));
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited), nullptr,
                                   nullptr)) {
        const DWORD error = GetLastError();
        DeleteProcThreadAttributeList(attributes);
        SetLastError(error);
        fail(QStringLiteral("handle list"));
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in;
    startup.StartupInfo.hStdOutput = child_out;
    startup.StartupInfo.hStdError = child_err;
    startup.lpAttributeList = attributes;

    std::wstring command_line = quote_argument(command.node.wstring()) + L" " + quote_argument(command.cli.wstring()) +
                                L" run-driver";
    std::vector<wchar_t> environment = driver_environment(temp_.path());
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        DeleteProcThreadAttributeList(attributes);
        fail(QStringLiteral("job object"));
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));

    PROCESS_INFORMATION process{};
    // A bare "node" is looked up on PATH when no application name is given.
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                                            EXTENDED_STARTUPINFO_PRESENT,
                                        environment.data(), nullptr, &startup.StartupInfo, &process);
    DeleteProcThreadAttributeList(attributes);
    if (!started) {
        const DWORD error = GetLastError();
        CloseHandle(job);
        SetLastError(error);
        fail(QString::fromStdWString(command_line));
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    CloseHandle(child_in);
    CloseHandle(child_out);
    CloseHandle(child_err);

    process_ = process.hProcess;
    job_ = job;
    to_driver_ = to_driver;
    write_done_ = write_done;
    from_driver_ = from_driver;
    start_reader();
}

bool DriverProcess::write_frame(const QByteArray& frame, std::optional<Clock::time_point> deadline) {
    if (!to_driver_) write_failed(QStringLiteral("the pipe is closed"));
    const auto pipe = static_cast<HANDLE>(to_driver_);
    const auto done = static_cast<HANDLE>(write_done_);
    const auto fail = [this](DWORD error) { write_failed(last_error_text(error)); };
    const char* data = frame.constData();
    qsizetype left = frame.size();
    while (left > 0) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = done;
        ResetEvent(done);
        DWORD written = 0;
        if (!WriteFile(pipe, data, static_cast<DWORD>(left), nullptr, &overlapped)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) fail(error);
            // The driver is not reading: wait for room, but not beyond the deadline.
            DWORD wait = INFINITE;
            if (deadline) {
                const auto rest = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                wait = static_cast<DWORD>(std::clamp<long long>(rest, 0, INFINITE - 1));
            }
            const DWORD waited = WaitForSingleObject(done, wait);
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
        left -= static_cast<qsizetype>(written);
    }
    return true;
}

QString DriverProcess::describe_exit() {
    if (WaitForSingleObject(static_cast<HANDLE>(process_), 250) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
        return QStringLiteral("the driver exited with status %1").arg(code);
    }
    return QStringLiteral("the driver closed its output");
}

void DriverProcess::read_loop() {
    std::vector<char> buffer(1 << 16);
    QString reason;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(static_cast<HANDLE>(from_driver_), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
            const DWORD error = GetLastError();
            reason = QStringLiteral("Playwright connection closed: ") +
                     (error == ERROR_BROKEN_PIPE || error == ERROR_OPERATION_ABORTED
                          ? describe_exit()
                          : QStringLiteral("reading from the driver failed: ") + last_error_text(error));
            break;
        }
        if (n == 0) continue;
        if (!deliver(buffer.data(), n, reason)) break;
    }
    mark_closed(reason);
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
    for (int attempt = 0; attempt < 250; ++attempt) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting), nullptr) ||
            accounting.ActiveProcesses == 0)
            break;
        Sleep(20);
    }
    // The pipe breaks once every writer is gone; a reader still blocked is cancelled.
    if (reader_.joinable()) {
        CancelSynchronousIo(reinterpret_cast<HANDLE>(reader_.native_handle()));
        reader_.join();
    }
    close_handle(from_driver_);
    close_handle(write_done_);
    close_handle(job_);
    close_handle(process_);
}

}  // namespace playwright::detail

#endif  // _WIN32
