# Runs the program ExitEndings with one ending, then the next program on the same cameras, each a
# process of its own with private names for the SDK's named objects and its per-user folders.
# Passes when the ending's process exits with the program's own status (42) and without a
# sanitizer report, the next program initialises and shuts down every camera (status 0), and no
# named object of the run is left once both have ended.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DENDING=<ending> -P RunExitEnding.cmake
foreach(variable PROGRAM FOLDER ENDING)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "RunExitEnding.cmake needs -D${variable}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")
orvel_use_scratch_folder("${FOLDER}" orvelexit ipc_prefix)

# Runs the program with `argument`; fails unless it ends with `status` and no sanitizer spoke.
function(run_expecting argument status)
    execute_process(COMMAND "${PROGRAM}" ${argument} WORKING_DIRECTORY "${FOLDER}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    message("${PROGRAM} ${argument}: ${result}\n${output}${errors}")
    if(NOT result STREQUAL "${status}" OR errors MATCHES "Sanitizer|runtime error")
        orvel_remove_named_objects("${ipc_prefix}")
        message(FATAL_ERROR "${argument}: ended with ${result}, expected ${status}")
    endif()
endfunction()

run_expecting(${ENDING} 42)
run_expecting(next 0)

# A clean ShutDown and the end of the last process leave none of the run's named objects behind.
orvel_named_objects_left("${ipc_prefix}" left)
orvel_remove_named_objects("${ipc_prefix}")
if(left)
    message(FATAL_ERROR "named objects left after the last process: ${left}")
endif()
