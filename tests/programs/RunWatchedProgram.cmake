# Runs a user program as a process of its own in a scratch folder, with private names for the SDK's
# named objects and its per-user folders (with a copy of DETECTOR_INI when given), given
# ARGUMENTS. Passes when it ends with 0 within TIMEOUT seconds (a program that hangs fails here, at
# its own limit) and no sanitizer spoke; with EXPECTED_FAILURE, when it ends with 1 within that
# time, no sanitizer spoke and what it wrote holds that text (a check shown to catch what it is
# for). The run's named objects are removed afterwards: a program that lets go of the SDK without
# tearing it down leaves the registry's block, as any such program does.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DARGUMENTS=<arguments>
#         -DTIMEOUT=<seconds> [-DDETECTOR_INI=<detector.ini>] [-DEXPECTED_FAILURE=<text>]
#         -P RunWatchedProgram.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")
orvel_require_definitions(PROGRAM FOLDER ARGUMENTS TIMEOUT)
orvel_fresh_scratch_folder("${FOLDER}" ${DETECTOR_INI})
orvel_use_scratch_folder("${FOLDER}" orvelend ipc_prefix)

separate_arguments(arguments UNIX_COMMAND "${ARGUMENTS}")
orvel_run_watched("${FOLDER}" ${TIMEOUT} result "${PROGRAM}" ${arguments})
orvel_remove_named_objects("${ipc_prefix}")
if(DEFINED EXPECTED_FAILURE)
    string(FIND "${result_output}" "${EXPECTED_FAILURE}" found)
    if(NOT result STREQUAL "1" OR found EQUAL -1)
        message(FATAL_ERROR
                "${ARGUMENTS}: ended with ${result}, expected 1 with \"${EXPECTED_FAILURE}\"")
    endif()
elseif(NOT result STREQUAL "0")
    message(FATAL_ERROR "${ARGUMENTS}: ended with ${result}")
endif()
