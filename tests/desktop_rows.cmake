# Run after the desktop matrix's binary is linked: writes the ctest script
# that registers one test per row the binary lists (--list: the row's name
# and its gtest filter). The rows mostly wait for their desktop's answers,
# so each takes one slot of ctest -j (see tests/CMakeLists.txt). A row the
# installed desktop cannot run skips its tests, and the binary's exit status
# then tells ctest so (kRowSkippedStatus in display/desktops.h).
#   cmake -DBINARY=e2e_desktops_test -DOUT=desktop_rows.cmake -P desktop_rows.cmake
execute_process(COMMAND ${BINARY} --list OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} --list failed: ${status}")
endif()
string(REPLACE "\n" ";" lines "${listed}")
set(script "")
foreach(line ${lines})
  if(NOT line MATCHES "^([^ ]+) ([^ ]+)$")
    message(FATAL_ERROR "${BINARY} --list: not a row: ${line}")
  endif()
  set(test e2e.desktops.${CMAKE_MATCH_1})
  string(APPEND script "add_test([=[${test}]=] [=[${BINARY}]=] [=[--gtest_filter=${CMAKE_MATCH_2}]=])\n"
         "set_tests_properties([=[${test}]=] PROPERTIES TIMEOUT 240 LABELS [=[e2e;desktops]=] PROCESSORS 1\n"
         "  SKIP_RETURN_CODE 77)\n")
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${BINARY} --list named no row")
endif()
file(WRITE ${OUT} "${script}")
