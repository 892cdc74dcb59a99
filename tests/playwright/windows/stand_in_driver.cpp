// A stand-in for the driver, as a Windows program: what the driver process's tests run under
// Wine, where a Linux node cannot be started with piped handles. Frames on stdin and stdout as
// the driver's; what it does is named by the word its second argument starts with:
//   echo     answers every frame with the same body
//   split    the same, each answer written in three pieces a moment apart
//   silent   reads every frame and answers none
//   deaf     never reads
//   exit     exits with status 3 after the first frame
//   report   first sends its arguments and environment (see below), then echoes
//   family   starts a child of its own (deaf), sends "<its pid> <the child's pid>", then
//            echoes; "family exit" exits with status 3 a moment later instead

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

bool read_exactly(char* data, std::size_t size) {
    while (size > 0) {
        DWORD n = 0;
        if (!ReadFile(in, data, static_cast<DWORD>(size), &n, nullptr) || n == 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

bool read_frame(std::string& body) {
    unsigned char head[4];
    if (!read_exactly(reinterpret_cast<char*>(head), 4)) return false;
    const std::uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t(head[3]) << 24);
    body.assign(length, '\0');
    return read_exactly(body.data(), length);
}

void write_all(const char* data, std::size_t size) {
    while (size > 0) {
        DWORD n = 0;
        if (!WriteFile(out, data, static_cast<DWORD>(size), &n, nullptr)) ExitProcess(4);
        data += n;
        size -= n;
    }
}

std::string frame(const std::string& body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string whole;
    for (int shift = 0; shift < 32; shift += 8) whole.push_back(static_cast<char>((length >> shift) & 0xFF));
    return whole + body;
}

void send(const std::string& body) {
    const std::string whole = frame(body);
    write_all(whole.data(), whole.size());
}

std::string variable(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    return length == 0 ? std::string("<unset>") : utf8(std::wstring(buffer, length));
}

void report(int argc, wchar_t** argv) {
    for (int i = 0; i < argc; ++i) send(utf8(argv[i]));
    send(variable(L"PLAYWRIGHT_BROWSERS_PATH"));
    send(variable(L"TEMP"));
    send(variable(L"TMP"));
    send(variable(L"PW_LANG_NAME"));
    // The names in the order the block was given, one a line.
    std::string names;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        const auto equals = text.find(L'=', 1);
        names += utf8(text.substr(0, equals)) + "\n";
    }
    FreeEnvironmentStringsW(block);
    send(names);
}

void start_child(const wchar_t* self) {
    std::wstring command = L"\"" + std::wstring(self) + L"\" deaf";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        ExitProcess(5);
    send(std::to_string(GetCurrentProcessId()) + " " + std::to_string(child.dwProcessId));
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring scenario = argc > 1 ? std::wstring(argv[1]).substr(0, std::wstring(argv[1]).find(L' ')) : L"echo";
    if (scenario == L"deaf") {
        for (;;) Sleep(1000);
    }
    if (scenario == L"report") report(argc, argv);
    if (scenario == L"family") {
        start_child(argv[0]);
        if (std::wstring(argv[1]).find(L"exit") != std::wstring::npos) {
            Sleep(300);
            return 3;
        }
    }
    std::string body;
    while (read_frame(body)) {
        if (scenario == L"exit") return 3;
        if (scenario == L"silent") continue;
        const std::string whole = frame(body);
        if (scenario == L"split") {
            const std::size_t third = whole.size() / 3;
            write_all(whole.data(), 1);
            Sleep(50);
            write_all(whole.data() + 1, third);
            Sleep(50);
            write_all(whole.data() + 1 + third, whole.size() - 1 - third);
        } else {
            write_all(whole.data(), whole.size());
        }
    }
    return 0;
}
