# Runs a program as a user runs it: a process of its own in FOLDER (which the caller prepares),
# with the environment the caller (ctest) gives plus private names for the SDK's named IPC objects
# and its per-user folders under FOLDER. Prints what the program wrote, removes the IPC objects
# it left, and fails the script when it did not end with 0; its output goes to OUTPUT_VARIABLE.
#   orvel_run_scratch_process(<folder> <output variable> <program> [arguments...])
function(orvel_run_scratch_process folder output_variable)
    string(RANDOM LENGTH 10 ALPHABET "abcdefghijklmnopqrstuvwxyz0123456789" tag)
    set(ipc_prefix "orvelexample${tag}_")
    set(ENV{ORVEL_IPC_PREFIX} "${ipc_prefix}")
    set(ENV{XDG_CONFIG_HOME} "${folder}/config")
    set(ENV{XDG_DATA_HOME} "${folder}/data")
    set(ENV{TMPDIR} "${folder}")
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${folder}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    message("${output}${errors}")
    # POSIX keeps named semaphores and shared memory after the last process: remove this run's.
    file(GLOB ipc_objects "/dev/shm/${ipc_prefix}*" "/dev/shm/sem.${ipc_prefix}*")
    if(ipc_objects)
        file(REMOVE ${ipc_objects})
    endif()
    if(NOT result STREQUAL "0")
        list(GET ARGN 0 program)
        message(FATAL_ERROR "${program} ended with ${result}")
    endif()
    set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()
