# Lays out runtime folders with cmake/RuntimeLayout.cmake in script mode and checks what lies
# there: links where the system allows them, copies where it does not (MORVU_RUNTIME_LAYOUT_COPY
# stands for a system that refuses links), and a copy kept up to date by the next configure.
#   cmake -DPROJECT_SOURCE_DIR=<source> -DWORK_DIR=<empty folder> -P runtime_layout_test.cmake
include(${PROJECT_SOURCE_DIR}/cmake/RuntimeLayout.cmake)

# What a laid-out folder must hold for the program to run from it.
function(expect_layout dir how)
  foreach(entry playwright/driver/package/cli.js playwright/driver/package/package.json
                morvu_uploader_gui/gui/main_window.ui morvu_uploader_gui/logging.ini)
    if(NOT EXISTS ${dir}/${entry})
      message(SEND_ERROR "${how}: ${entry} is missing")
    endif()
  endforeach()
  file(SHA256 ${MORVU_FORM_FILE} want)
  file(SHA256 ${dir}/morvu_uploader_gui/gui/main_window.ui have)
  if(NOT want STREQUAL have)
    message(SEND_ERROR "${how}: the form differs from the source's")
  endif()
endfunction()

function(expect_links dir how should_link)
  foreach(entry playwright/driver/package morvu_uploader_gui/gui/main_window.ui morvu_uploader_gui/logging.ini)
    if(IS_SYMLINK ${dir}/${entry})
      set(linked TRUE)
    else()
      set(linked FALSE)
    endif()
    if(NOT linked STREQUAL should_link)
      message(SEND_ERROR "${how}: ${entry} is a link: ${linked}, expected ${should_link}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})

# Links allowed.
set(MORVU_RUNTIME_LAYOUT_COPY OFF)
morvu_runtime_layout(${WORK_DIR}/linked FORM LOG_CONFIG)
expect_layout(${WORK_DIR}/linked "linked")
expect_links(${WORK_DIR}/linked "linked" TRUE)

# Links refused: everything copied, the driver package whole.
set(MORVU_RUNTIME_LAYOUT_COPY ON)
morvu_runtime_layout(${WORK_DIR}/copied FORM LOG_CONFIG)
expect_layout(${WORK_DIR}/copied "copied")
expect_links(${WORK_DIR}/copied "copied" FALSE)
file(GLOB_RECURSE source_files RELATIVE ${MORVU_DRIVER_PACKAGE} ${MORVU_DRIVER_PACKAGE}/*)
file(GLOB_RECURSE copied_files RELATIVE ${WORK_DIR}/copied/playwright/driver/package
     ${WORK_DIR}/copied/playwright/driver/package/*)
list(LENGTH source_files source_count)
list(LENGTH copied_files copied_count)
if(NOT source_count EQUAL copied_count)
  message(SEND_ERROR "copied: the driver package has ${copied_count} files, its source ${source_count}")
endif()

# A stale copy is refreshed by the next configure, links allowed or not; a link made earlier
# is replaced by a copy (and its target left alone) when links are refused.
file(WRITE ${WORK_DIR}/copied/morvu_uploader_gui/gui/main_window.ui "stale")
file(REMOVE ${WORK_DIR}/copied/playwright/driver/package/cli.js)
set(MORVU_RUNTIME_LAYOUT_COPY OFF)
morvu_runtime_layout(${WORK_DIR}/copied FORM LOG_CONFIG)
expect_layout(${WORK_DIR}/copied "copy refreshed")
expect_links(${WORK_DIR}/copied "copy refreshed" FALSE)

set(MORVU_RUNTIME_LAYOUT_COPY ON)
morvu_runtime_layout(${WORK_DIR}/linked FORM LOG_CONFIG)
expect_layout(${WORK_DIR}/linked "links replaced by copies")
expect_links(${WORK_DIR}/linked "links replaced by copies" FALSE)
if(NOT EXISTS ${MORVU_FORM_FILE} OR NOT EXISTS ${MORVU_DRIVER_PACKAGE}/cli.js)
  message(SEND_ERROR "replacing links by copies harmed the sources")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
