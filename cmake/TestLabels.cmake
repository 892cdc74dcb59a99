# morvu_label_tests(<suite> LABELS <label>... [CASES <regex>])
# Labels the tests of a suite by what they need, so that `ctest -L unit` gives fast feedback:
#   unit     nothing beyond the build: no display, no node, no Chromium; done in seconds
#   browser  starts the driver (node) or Chromium
#   display  has cases that need an X display (they skip without one)
# <suite> is a target registered with gtest_discover_tests (call this after it), or the name
# of a test registered with add_test. With CASES only the suite's tests whose names match
# <regex> are labelled; each test keeps the labels of the first call that matches it, so the
# calls for some cases come before the one for the rest.
function(morvu_label_tests suite)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CASES" "LABELS")
  if(NOT arg_LABELS OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "morvu_label_tests(${suite} LABELS <label>... [CASES <regex>])")
  endif()
  if(NOT TARGET ${suite})
    set_tests_properties(${suite} PROPERTIES LABELS "${arg_LABELS}")
    return()
  endif()
  # The suite's tests are known only once CTest reads the discovered list: label them then.
  if(NOT DEFINED arg_CASES)
    set(arg_CASES ".")
  endif()
  get_property(count DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(LENGTH count count)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${suite}_labels_${count}.cmake)
  file(WRITE ${script}
    "set(matched)\n"
    "foreach(test IN LISTS ${suite}_TESTS)\n"
    "  list(FIND ${suite}_LABELLED \"\${test}\" at)\n"
    "  if(at EQUAL -1 AND test MATCHES [==[${arg_CASES}]==])\n"
    "    list(APPEND matched \"\${test}\")\n"
    "  endif()\n"
    "endforeach()\n"
    "if(matched)\n"
    "  set_tests_properties(\${matched} PROPERTIES LABELS \"${arg_LABELS}\")\n"
    "  list(APPEND ${suite}_LABELLED \${matched})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
