# morvu_common: the compiler settings every target of the project shares. The libraries link
# it PUBLIC, so whatever builds on them (the program, tests, benchmarks) compiles the same way.
# morvu_qt_strict adds Qt's strictness defines for the program's own sources.
option(MORVU_WERROR "Treat compiler warnings as errors (on by default in CI)" "$ENV{CI}")

add_library(morvu_common INTERFACE)
if(MSVC)
  # Sources are UTF-8 (Japanese texts); /permissive- for the standard's rules.
  target_compile_options(morvu_common INTERFACE /W4 /permissive- /utf-8 /EHsc)
  if(MORVU_WERROR)
    target_compile_options(morvu_common INTERFACE /WX)
  endif()
else()
  # GCC (MinGW-w64 on Windows too) and Clang.
  target_compile_options(morvu_common INTERFACE
    -Wall -Wextra -Wpedantic
    # Named arguments are designated initialisers that leave the other fields at their defaults.
    -Wno-missing-field-initializers)
  if(MORVU_WERROR)
    target_compile_options(morvu_common INTERFACE -Werror)
  endif()
endif()
if(WIN32)
  # The wide (…W) Windows calls, as Qt's own Windows build defines; no min/max macros.
  target_compile_definitions(morvu_common INTERFACE UNICODE _UNICODE NOMINMAX)
endif()

add_library(morvu_qt_strict INTERFACE)
target_compile_definitions(morvu_qt_strict INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH)
