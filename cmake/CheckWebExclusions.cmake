# cmake -DPROGRAM=<test program> -DPATTERNS=<pattern:pattern...> -P CheckWebExclusions.cmake
#
# Fails when a pattern of a test program's WEB_EXCLUDE list names no case of
# that program. The browser build runs its programs with those patterns as a
# negative filter, and a pattern left behind by a renamed case would let the
# case run there, where it cannot pass.
string(REPLACE ":" ";" patterns "${PATTERNS}")
set(stale)
foreach(pattern IN LISTS patterns)
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests "--gtest_filter=${pattern}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status})")
  endif()
  # Cases are listed indented under their suite's line.
  if(NOT listing MATCHES "\n  [^ ]")
    list(APPEND stale "${pattern}")
  endif()
endforeach()
if(stale)
  list(JOIN stale "\n  " stale)
  message(FATAL_ERROR "WEB_EXCLUDE names no case of ${PROGRAM}:\n  ${stale}")
endif()
