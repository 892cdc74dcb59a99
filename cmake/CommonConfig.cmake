# morvu_common: the compiler settings every target of the project shares. The libraries link
# it PUBLIC, so whatever builds on them (the program, tests, benchmarks) compiles the same way.
# morvu_qt_strict adds Qt's strictness defines for the program's own sources.
option(MORVU_WERROR "Treat compiler warnings as errors (on by default in CI)" "$ENV{CI}")

add_library(morvu_common INTERFACE)
target_compile_options(morvu_common INTERFACE
  -Wall -Wextra -Wpedantic
  # Named arguments are designated initialisers that leave the other fields at their defaults.
  -Wno-missing-field-initializers)
if(MORVU_WERROR)
  target_compile_options(morvu_common INTERFACE -Werror)
endif()

add_library(morvu_qt_strict INTERFACE)
target_compile_definitions(morvu_qt_strict INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH)
