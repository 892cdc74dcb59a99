// Stands in for the browser installer: writes how it was started into the file its first
// argument names, as "flags=<hex> show=<n> arguments=<the rest>", and ends with status 0.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    std::wstring rest;
    for (int i = 2; i < argc; ++i) rest += (i > 2 ? L" " : L"") + std::wstring(argv[i]);
    FILE* out = _wfopen(argv[1], L"w");
    if (!out) return 3;
    std::fwprintf(out, L"flags=%lx show=%u arguments=%ls\n", static_cast<unsigned long>(startup.dwFlags),
                  static_cast<unsigned>(startup.wShowWindow), rest.c_str());
    std::fclose(out);
    return 0;
}
