# GoogleTest for the suites: an installed package where there is one for the target (Debian's
# libgtest-dev, vcpkg's gtest, or -DGTest_DIR=...), otherwise built from its sources with the
# project's compiler (MORVU_GTEST_SOURCE_DIR; Debian's libgtest-dev ships them), as the cross
# build for Windows does: no GoogleTest for Windows is packaged here.
if(NOT TARGET GTest::gtest)
  find_package(GTest QUIET)
endif()
if(NOT TARGET GTest::gtest)
  set(MORVU_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, built when no package is found")
  if(NOT EXISTS ${MORVU_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest: give its package (-DGTest_DIR=...) or its sources (-DMORVU_GTEST_SOURCE_DIR=...)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # The same C runtime as the project (MSVC's /MD), as CMake's default.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${MORVU_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
include(GoogleTest)
