# Lists the GoogleTest suites of a test program into a file that ctest reads (tests/CMakeLists.txt
# runs this after each link of the unit tests):
#   cmake -D PROGRAM=... -D OUT=... -P unit-suites.cmake
# A suite's name is a line of --gtest_list_tests that does not start with a space, its dot and
# any comment taken off (Kinds/FaultChild. for a parameterized one).
execute_process(COMMAND ${PROGRAM} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ #]*)\\.")
    list(APPEND suites ${CMAKE_MATCH_1})
  endif()
endforeach()
file(WRITE ${OUT}.new "set(ZUV_UNIT_SUITES ${suites})\n")
file(RENAME ${OUT}.new ${OUT})
