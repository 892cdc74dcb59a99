# What a Windows build of the program needs beside its executable at run time, laid out as
# windeployqt lays it out (windeployqt itself runs only on Windows):
#   Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6UiTools.dll       the Qt libraries it links
#   platforms/qwindows.dll styles/qwindowsvistastyle.dll        the platform and its style
#   imageformats/qgif.dll qico.dll qjpeg.dll                    the image formats it may read
#   translations/qtbase_ja.qm qt_ja.qm                          Qt's own Japanese texts
#   libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll      the MinGW runtime of Qt's DLLs
# (node.exe beside the driver is installed with the driver, cmake/RuntimeLayout.cmake.)
# morvu_windows_runtime(<target> <dir> [<imported DLL target>...]) adds <target>, which copies
# them (and the DLLs of the targets named) into <dir> at build time (the build tree then runs
# as it is); morvu_install_windows_runtime() installs the same under bin/.

set(MORVU_QT_TRANSLATIONS_DIR /usr/share/qt6/translations CACHE PATH
  "Folder of Qt's qtbase_ja.qm and qt_ja.qm (the same files for every platform)")

function(morvu_windows_runtime_files out)
  set(files)
  foreach(target Qt6::Core Qt6::Gui Qt6::Widgets Qt6::UiTools)
    list(APPEND files "$<TARGET_FILE:${target}>|.")
  endforeach()
  list(APPEND files
    "$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>|platforms"
    "$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>|styles"
    "$<TARGET_FILE:Qt6::QGifPlugin>|imageformats"
    "$<TARGET_FILE:Qt6::QICOPlugin>|imageformats"
    "$<TARGET_FILE:Qt6::QJpegPlugin>|imageformats")
  foreach(name qtbase_ja.qm qt_ja.qm)
    if(NOT EXISTS ${MORVU_QT_TRANSLATIONS_DIR}/${name})
      message(FATAL_ERROR "${MORVU_QT_TRANSLATIONS_DIR}/${name} is missing (Debian: qt6-translations-l10n)")
    endif()
    list(APPEND files "${MORVU_QT_TRANSLATIONS_DIR}/${name}|translations")
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Qt's DLLs were built by the same MinGW-w64: its runtime DLLs, where the compiler finds them.
    foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not find ${name}")
      endif()
      file(REAL_PATH "${path}" path)
      list(APPEND files "${path}|.")
    endforeach()
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(morvu_windows_runtime target dir)
  morvu_windows_runtime_files(files)
  # More DLLs a test program there links (Qt6::Test).
  foreach(extra IN LISTS ARGN)
    list(APPEND files "$<TARGET_FILE:${extra}>|.")
  endforeach()
  set(commands)
  foreach(entry IN LISTS files)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 sub)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/${sub}
                         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${dir}/${sub})
  endforeach()
  add_custom_target(${target} ALL ${commands} COMMENT "Qt and compiler run-time files beside the program in ${dir}" VERBATIM)
  # The driver's node.exe, where the installed program has it (a link: it is large).
  if(MORVU_NODE_EXECUTABLE AND NOT EXISTS ${dir}/playwright/driver/node.exe)
    file(MAKE_DIRECTORY ${dir}/playwright/driver)
    file(CREATE_LINK ${MORVU_NODE_EXECUTABLE} ${dir}/playwright/driver/node.exe SYMBOLIC COPY_ON_ERROR)
  endif()
endfunction()

function(morvu_install_windows_runtime)
  morvu_windows_runtime_files(files)
  foreach(entry IN LISTS files)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 sub)
    install(FILES ${file} DESTINATION bin/${sub})
  endforeach()
endfunction()
