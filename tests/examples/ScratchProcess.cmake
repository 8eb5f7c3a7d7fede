# Runs a program as a user runs it: a process of its own in a scratch folder, with the environment
# the caller (ctest) gives plus private names for the SDK's named IPC objects and its per-user
# folders under that folder, the simulated cameras' kept memories among them (the caller empties
# the folder first, so a run never starts from an earlier run's cameras). POSIX keeps named semaphores and shared memory after the last
# process, so a run removes the objects of its own prefix when it is done.

# Fails the script unless every variable named is defined (-D<name>=... on its command line).
function(orvel_require_definitions)
    get_filename_component(script "${CMAKE_SCRIPT_MODE_FILE}" NAME)
    foreach(variable ${ARGN})
        if(NOT DEFINED ${variable})
            message(FATAL_ERROR "${script} needs -D${variable}=...")
        endif()
    endforeach()
endfunction()

# Makes `folder` anew, empty but for copies of the files named after it.
function(orvel_fresh_scratch_folder folder)
    file(REMOVE_RECURSE "${folder}")
    file(MAKE_DIRECTORY "${folder}")
    foreach(file ${ARGN})
        file(COPY "${file}" DESTINATION "${folder}")
    endforeach()
endfunction()

# Points the SDK's named objects and per-user folders of every process started from now on into
# `folder` (processes of one test share its simulated cameras' memories, as programs run one after
# another on one camera do); the private name prefix (`stem` and a random tag) goes to
# `prefix_variable`.
function(orvel_use_scratch_folder folder stem prefix_variable)
    string(RANDOM LENGTH 10 ALPHABET "abcdefghijklmnopqrstuvwxyz0123456789" tag)
    set(prefix "${stem}${tag}_")
    set(ENV{ORVEL_IPC_PREFIX} "${prefix}")
    set(ENV{XDG_CONFIG_HOME} "${folder}/config")
    set(ENV{XDG_DATA_HOME} "${folder}/data")
    set(ENV{XDG_STATE_HOME} "${folder}/state")
    set(ENV{ORVEL_SIM_STATE} "${folder}/sim-state")
    set(ENV{TMPDIR} "${folder}")
    set(${prefix_variable} "${prefix}" PARENT_SCOPE)
endfunction()

# The named objects of `prefix` still in /dev/shm go to `left_variable`.
function(orvel_named_objects_left prefix left_variable)
    file(GLOB left "/dev/shm/${prefix}*" "/dev/shm/sem.${prefix}*")
    set(${left_variable} "${left}" PARENT_SCOPE)
endfunction()

function(orvel_remove_named_objects prefix)
    orvel_named_objects_left("${prefix}" left)
    if(left)
        file(REMOVE ${left})
    endif()
endfunction()

# Runs the program in `folder` (which the caller prepares); prints what it wrote, removes the
# IPC objects it left, and fails the script when it did not end with 0. Its output goes to
# `output_variable`.
#   orvel_run_scratch_process(<folder> <output variable> <program> [arguments...])
function(orvel_run_scratch_process folder output_variable)
    orvel_use_scratch_folder("${folder}" orvelexample prefix)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${folder}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    message("${output}${errors}")
    orvel_remove_named_objects("${prefix}")
    if(NOT result STREQUAL "0")
        list(GET ARGN 0 program)
        message(FATAL_ERROR "${program} ended with ${result}")
    endif()
    set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

# Runs the program in `folder` (which the caller prepares and points with
# orvel_use_scratch_folder) within `timeout` seconds and prints what it wrote. Its exit status goes
# to `status_variable`, or "a sanitizer report" when a sanitizer spoke: a process that hangs fails
# here, not at ctest's global time-out. What it wrote (output, then errors) goes to
# `status_variable`_output.
#   orvel_run_watched(<folder> <timeout> <status variable> <program> [arguments...])
function(orvel_run_watched folder timeout status_variable)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${folder}" TIMEOUT ${timeout}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    message("${ARGN}: ${result}\n${output}${errors}")
    if(errors MATCHES "Sanitizer|runtime error")
        set(result "a sanitizer report")
    endif()
    set(${status_variable} "${result}" PARENT_SCOPE)
    set(${status_variable}_output "${output}${errors}" PARENT_SCOPE)
endfunction()
