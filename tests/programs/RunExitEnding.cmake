# Runs the program ExitEndings with one ending, then the next program on the same cameras, each a
# process of its own with private names for the SDK's named objects and its per-user folders.
# Passes when the ending's process exits with the program's own status (42) and without a
# sanitizer report, the next program initialises and shuts down every camera (status 0), and no
# named object of the run is left once both have ended.
# REPEAT (default 1) runs the ending that many times before the next program.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DENDING=<ending> [-DREPEAT=<runs>]
#         -P RunExitEnding.cmake
if(NOT DEFINED REPEAT)
    set(REPEAT 1)
endif()
include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")
orvel_require_definitions(PROGRAM FOLDER ENDING)
orvel_fresh_scratch_folder("${FOLDER}")
orvel_use_scratch_folder("${FOLDER}" orvelexit ipc_prefix)

# Runs the program with `arguments`; fails unless it ends with `status` within 300 s (a process
# that hangs at exit) and no sanitizer spoke.
function(run_expecting status)
    orvel_run_watched("${FOLDER}" 300 result "${PROGRAM}" ${ARGN})
    if(NOT result STREQUAL "${status}")
        orvel_remove_named_objects("${ipc_prefix}")
        message(FATAL_ERROR "${ARGN}: ended with ${result}, expected ${status}")
    endif()
endfunction()

foreach(run RANGE 1 ${REPEAT})
    run_expecting(42 ${ENDING})
endforeach()
run_expecting(0 next ${ENDING})

# A clean ShutDown and the end of the last process leave none of the run's named objects behind.
orvel_named_objects_left("${ipc_prefix}" left)
orvel_remove_named_objects("${ipc_prefix}")
if(left)
    message(FATAL_ERROR "named objects left after the last process: ${left}")
endif()
