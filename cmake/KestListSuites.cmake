# Run after a test program is linked (cmake -P): lists its GoogleTest suites and writes one
# ctest entry per suite. A suite runs in one process, so a test program's start-up (the
# sanitizers' shadow memory, the GL driver loaded for the whole run) is paid once per suite
# instead of once per test; its output still names every test that ran and failed.
#
# Inputs: PROGRAM (the test program), OUTPUT (the file ctest includes), LABEL, WORKING_DIRECTORY,
# SKIP_CODE (the exit code of a suite whose every test skipped itself).

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors
                RESULT_VARIABLE result
                TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Could not list the tests of ${PROGRAM} (${result}):\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "# Written by KestListSuites.cmake after ${PROGRAM} was linked.\n")
set(count 0)
foreach(line IN LISTS lines)
  # Suites start in the first column and end with a dot; tests are indented below them.
  # Value- and type-parameterised suites carry a comment after the dot.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([=[${suite}]=] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " LABELS [==[${LABEL}]==] SKIP_RETURN_CODE ${SKIP_CODE})\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no test suite")
endif()
file(WRITE "${OUTPUT}" "${script}")
