# Runs the example program acquire_images as a user runs it: a process of its own, in a scratch
# folder of its own, with the environment the caller (ctest) gives plus private names for the
# SDK's named IPC objects and its per-user folders. Passes when the program exits 0 and reports
# every one of CAMERAS cameras with its single image and its kinetic series, whose values all carry
# the sensor's bias (none is 0, as in memory no frame reached) unless BLANK is set. With INI_FOLDER
# the program is given that folder of detector.ini, and every camera must have read it (a head
# model, not "ERROR"). With MISSING, the run must find no camera and say exactly that one line on
# stderr. With NOTICE, INI_FOLDER holds no detector.ini: every camera must come up without it
# (head model "ERROR"), the program must say exactly that one line on stderr, and the SDK log
# must record its text.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DCAMERAS=<count> [-DBLANK=1]
#         [-DINI_FOLDER=<folder>] [-DMISSING=<line>] [-DNOTICE=<line>] -P RunAcquireImages.cmake
include("${CMAKE_CURRENT_LIST_DIR}/ScratchProcess.cmake")
orvel_require_definitions(PROGRAM FOLDER CAMERAS)
orvel_fresh_scratch_folder("${FOLDER}")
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
# Each camera's images are squares of its sensor's shorter side, at most 512 (a classic PCI head
# takes its format from detector.ini, which may differ from the simulated sensor's).
string(REGEX MATCHALL "\nCamera [0-9]+: [^\n]*, sensor [0-9]+ x [0-9]+\n" cameras "${output}")
set(expected "")
foreach(camera IN LISTS cameras)
    string(REGEX MATCH "sensor ([0-9]+) x ([0-9]+)" sensor "${camera}")
    set(side 512)
    foreach(length ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
        if(length LESS side)
            set(side ${length})
        endif()
    endforeach()
    string(APPEND expected "${side} x ${side};")
endforeach()
# The sides the program reports after `label`, in the order of its cameras.
function(reported_sides label variable)
    string(REGEX MATCHALL "\n  ${label}[0-9]+ x [0-9]+\n" lines "${output}")
    set(sides "")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "[0-9]+ x [0-9]+" side "${line}")
        string(APPEND sides "${side};")
    endforeach()
    set(${variable} "${sides}" PARENT_SCOPE)
endfunction()
reported_sides("single image: " singles)
reported_sides("kinetic series: 10 images of " series)
list(LENGTH cameras described)
if(NOT described EQUAL CAMERAS OR NOT singles STREQUAL expected OR NOT series STREQUAL expected)
    message(FATAL_ERROR "expected for ${CAMERAS} cameras images of ${expected} found single "
                        "images of ${singles} and series of ${series}")
endif()
if(NOT BLANK)
    math(EXPR summaries "${CAMERAS} * 2")
    expect_count("min [1-9][0-9]*, mean" ${summaries})
endif()
if(DEFINED NOTICE)
    expect_count("\nCamera [0-9]+: ERROR," ${CAMERAS})
    if(NOT errors STREQUAL "${NOTICE}\n")
        message(FATAL_ERROR "expected on stderr the one line\n${NOTICE}\ngot\n${errors}")
    endif()
    file(READ "${FOLDER}/orvelsdk2.log" log)
    string(REGEX REPLACE "^orvelsdk: " "" told "${NOTICE}")
    string(FIND "${log}" "${told}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the SDK log does not record\n${told}\nit holds\n${log}")
    endif()
elseif(DEFINED INI_FOLDER)
    expect_count("\nCamera [0-9]+: ERROR," 0)
    expect_count("\nCamera [0-9]+: [^\n]+, serial" ${CAMERAS})
endif()
