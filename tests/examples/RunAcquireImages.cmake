# Runs the example program acquire_images as a user runs it: a process of its own, in a scratch
# folder of its own, with the environment the caller (ctest) gives plus private names for the
# SDK's named IPC objects and its per-user folders. Passes when the program exits 0 and reports
# every one of CAMERAS cameras with its single image and its kinetic series, whose values all carry
# the sensor's bias (none is 0, as in memory no frame reached) unless BLANK is set. With INI_FOLDER
# the program is given that folder of detector.ini, and every camera must have read it (a head
# model, not "ERROR"). With MISSING, the run must find no camera and say exactly that one line on
# stderr.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DCAMERAS=<count> [-DBLANK=1]
#         [-DINI_FOLDER=<folder>] [-DMISSING=<line>] -P RunAcquireImages.cmake
foreach(variable PROGRAM FOLDER CAMERAS)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "RunAcquireImages.cmake needs -D${variable}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
include("${CMAKE_CURRENT_LIST_DIR}/ScratchProcess.cmake")
orvel_use_scratch_folder("${FOLDER}" orvelexample ipc_prefix)

execute_process(COMMAND "${PROGRAM}" ${INI_FOLDER} WORKING_DIRECTORY "${FOLDER}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
orvel_remove_named_objects("${ipc_prefix}")
if(DEFINED MISSING)
    if(result STREQUAL "0" OR NOT output MATCHES "Cameras found: 0\n")
        message(FATAL_ERROR "expected no camera and an end with 1, got ${result}")
    endif()
    if(NOT errors STREQUAL "${MISSING}\n")
        message(FATAL_ERROR "expected on stderr the one line\n${MISSING}\ngot\n${errors}")
    endif()
    return()
endif()
if(NOT result STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()

function(expect_count pattern count)
    string(REGEX MATCHALL "${pattern}" found "${output}")
    list(LENGTH found seen)
    if(NOT seen EQUAL count)
        message(FATAL_ERROR "expected ${count} times \"${pattern}\", found ${seen}")
    endif()
endfunction()

expect_count("Cameras found: ${CAMERAS}\n" 1)
expect_count("Cameras done: ${CAMERAS} of ${CAMERAS}\n" 1)
expect_count("\n  single image: 512 x 512\n" ${CAMERAS})
expect_count("\n  kinetic series: 10 images of 512 x 512\n" ${CAMERAS})
if(NOT BLANK)
    math(EXPR summaries "${CAMERAS} * 2")
    expect_count("min [1-9][0-9]*, mean" ${summaries})
endif()
if(DEFINED INI_FOLDER)
    expect_count("\nCamera [0-9]+: ERROR," 0)
    expect_count("\nCamera [0-9]+: [^\n]+, serial" ${CAMERAS})
endif()
