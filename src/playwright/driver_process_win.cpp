// The Windows twin of the driver process: anonymous pipes, only the three standard handles
// inherited, no console window (the program has none, and node would otherwise open one), and
// a job object that takes the driver's whole process tree down when the scope closes.

#ifdef _WIN32

#include "playwright/driver_process.h"

#include "playwright/errors.h"

#include <windows.h>

#include <string>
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

// Our environment with PW_LANG_NAME=python, as a double-NUL-terminated block.
std::vector<wchar_t> driver_environment() {
    std::vector<wchar_t> block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry && *entry; entry += wcslen(entry) + 1) {
        if (_wcsnicmp(entry, L"PW_LANG_NAME=", 13) == 0) continue;
        block.insert(block.end(), entry, entry + wcslen(entry) + 1);
    }
    if (strings) FreeEnvironmentStringsW(strings);
    const wchar_t lang[] = L"PW_LANG_NAME=python";
    block.insert(block.end(), lang, lang + wcslen(lang) + 1);
    block.push_back(L'\0');
    return block;
}

}  // namespace

DriverProcess::DriverProcess(const DriverCommand& command) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_in = nullptr, to_driver = nullptr, from_driver = nullptr, child_out = nullptr, child_err = nullptr;
    const auto fail = [&](const QString& what) {
        const DWORD error = GetLastError();
        for (HANDLE h : {child_in, to_driver, from_driver, child_out, child_err})
            if (h) CloseHandle(h);
        throw Error(QStringLiteral("Cannot start the Playwright driver (%1): %2").arg(what, last_error_text(error)));
    };
    if (!CreatePipe(&child_in, &to_driver, &inheritable, 0) || !SetHandleInformation(to_driver, HANDLE_FLAG_INHERIT, 0))
        fail(QStringLiteral("stdin pipe"));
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
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited), nullptr,
                                   nullptr))
        fail(QStringLiteral("handle list"));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in;
    startup.StartupInfo.hStdOutput = child_out;
    startup.StartupInfo.hStdError = child_err;
    startup.lpAttributeList = attributes;

    std::wstring command_line = quote_argument(command.node.wstring()) + L" " + quote_argument(command.cli.wstring()) +
                                L" run-driver";
    std::vector<wchar_t> environment = driver_environment();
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
        CloseHandle(job);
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
    from_driver_ = from_driver;
    reader_ = std::thread([this] { read_loop(); });
}

void DriverProcess::send(const QByteArray& body) {
    const QByteArray frame = encode_frame(body);
    std::lock_guard write_lock(write_mutex_);
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !to_driver_) throw TargetClosedError(closed_reason_);
    }
    const char* data = frame.constData();
    qsizetype left = frame.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(static_cast<HANDLE>(to_driver_), data, static_cast<DWORD>(left), &written, nullptr)) {
            mark_closed(QStringLiteral("Playwright connection closed: writing to the driver failed: ") +
                        last_error_text(GetLastError()));
            throw TargetClosedError(closed_reason());
        }
        data += written;
        left -= static_cast<qsizetype>(written);
    }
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
    FrameDecoder decoder;
    std::vector<char> buffer(1 << 16);
    QString reason;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(static_cast<HANDLE>(from_driver_), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
            const DWORD error = GetLastError();
            reason = error == ERROR_BROKEN_PIPE || error == ERROR_OPERATION_ABORTED
                         ? describe_exit()
                         : QStringLiteral("reading from the driver failed: ") + last_error_text(error);
            break;
        }
        if (n == 0) continue;
        if (!deliver(decoder, buffer.data(), n, reason)) break;
    }
    mark_closed(QStringLiteral("Playwright connection closed: ") + reason);
}

void DriverProcess::close() {
    std::call_once(close_once_, [this] {
        if (!process_) return;
        // EOF on its stdin makes the driver close its browsers and exit.
        {
            std::lock_guard write_lock(write_mutex_);
            close_handle(to_driver_);
        }
        WaitForSingleObject(static_cast<HANDLE>(process_), static_cast<DWORD>(kExitGrace.count()));
        TerminateJobObject(static_cast<HANDLE>(job_), 1);
        WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
        mark_closed(QStringLiteral("Playwright connection closed"));
        // The pipe breaks once every writer is gone; a reader still blocked is cancelled.
        if (reader_.joinable()) {
            CancelSynchronousIo(reinterpret_cast<HANDLE>(reader_.native_handle()));
            reader_.join();
        }
        close_handle(from_driver_);
        close_handle(job_);
        close_handle(process_);
    });
}

}  // namespace playwright::detail

#endif  // _WIN32
