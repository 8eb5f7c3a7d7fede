# Run by ctest before it runs a test program's tests: one ctest entry per test suite of the
# program, each running the suite's tests in one process (--gtest_filter=Suite.*).
#
# Starting a test program costs more than most of its tests: under the sanitizers the loader, the
# registration of the program's globals and the leak check at exit take about half a second of
# CPU, and a run started each of about 3500 tests in a process of its own. A suite's tests share
# a fixture and a subject, and each still gets its own fixture, kept-state folder and result;
# gtest's output names the test that failed.
#
# Expects TEST_PROGRAM, TEST_LIST (the variable that receives the entries' names), SUITE_FILE
# (where the entries are kept until the program changes), WORKING_DIR, PER_TEST_TIMEOUT and
# PROPERTIES (set on every entry).

if(NOT EXISTS "${TEST_PROGRAM}")
    get_filename_component(name "${TEST_PROGRAM}" NAME)
    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
    return()
endif()

if(NOT EXISTS "${SUITE_FILE}" OR NOT "${SUITE_FILE}" IS_NEWER_THAN "${TEST_PROGRAM}"
   OR NOT "${SUITE_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    execute_process(COMMAND "${TEST_PROGRAM}" --gtest_list_tests
                    WORKING_DIRECTORY "${WORKING_DIR}"
                    TIMEOUT 60
                    OUTPUT_VARIABLE listing
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${TEST_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
    endif()

    # "Suite." (maybe "  # TypeParam = ...") on a line of its own, then its tests indented.
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    set(suite "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
            set(count_${suite} 0)
        elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
            math(EXPR count_${suite} "${count_${suite}} + 1")
        endif()
    endforeach()

    set(content "")
    set(names "")
    foreach(suite IN LISTS suites)
        set(count ${count_${suite}})
        # A hang is still caught: the first test's limit, and a fifth of it for each further test
        # (a suite's tests take seconds each).
        math(EXPR timeout "${PER_TEST_TIMEOUT} + ${PER_TEST_TIMEOUT} / 5 * (${count} - 1)")
        # gtest exits 0 when tests were skipped: one test alone is reported skipped, as before.
        set(skip "")
        if(count EQUAL 1)
            set(skip "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
        endif()
        # Longer suites first: a run without ctest's timings of an earlier one would otherwise
        # start them in any order and could leave the longest for last, alone.
        string(APPEND content
               "add_test([==[${suite}]==] [==[${TEST_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
               "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
               " TIMEOUT ${timeout} COST ${count} ${skip} ${PROPERTIES})\n")
        list(APPEND names "${suite}")
    endforeach()
    string(APPEND content "set(${TEST_LIST} [==[${names}]==])\n")
    # Written aside and renamed: ctest runs started at once may find the file at any moment.
    string(RANDOM LENGTH 8 token)
    file(WRITE "${SUITE_FILE}.${token}" "${content}")
    file(RENAME "${SUITE_FILE}.${token}" "${SUITE_FILE}")
endif()
include("${SUITE_FILE}")
