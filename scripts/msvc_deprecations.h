// Included first by scripts/windows-warnings-check: the C runtime functions that MSVC's headers
// mark deprecated (C4996, an error under /W4 /WX) declared deprecated here too, so that a call
// in a Windows branch fails the check. MinGW-w64's headers leave them unmarked.
#pragma once
#include <io.h>
#include <string.h>

#define MORVU_MSVC_DEPRECATED(instead) __attribute__((deprecated("MSVC: use " instead)))
extern "C" {
// (MinGW-w64 declares these imported from the DLL: so must a redeclaration.)
__declspec(dllimport) MORVU_MSVC_DEPRECATED("_wsopen_s") int __cdecl _wopen(const wchar_t*, int, ...);
__declspec(dllimport) MORVU_MSVC_DEPRECATED("_sopen_s") int __cdecl _open(const char*, int, ...);
__declspec(dllimport) MORVU_MSVC_DEPRECATED("_wsopen_s") int __cdecl _wsopen(const wchar_t*, int, int, ...);
__declspec(dllimport) MORVU_MSVC_DEPRECATED("_sopen_s") int __cdecl _sopen(const char*, int, int, ...);
MORVU_MSVC_DEPRECATED("strerror_s") char* __cdecl strerror(int);
MORVU_MSVC_DEPRECATED("strcpy_s") char* __cdecl strcpy(char* __restrict__, const char* __restrict__);
MORVU_MSVC_DEPRECATED("strcat_s") char* __cdecl strcat(char* __restrict__, const char* __restrict__);
MORVU_MSVC_DEPRECATED("strncpy_s") char* __cdecl strncpy(char* __restrict__, const char* __restrict__, size_t);
MORVU_MSVC_DEPRECATED("strtok_s") char* __cdecl strtok(char* __restrict__, const char* __restrict__);
}
#undef MORVU_MSVC_DEPRECATED
