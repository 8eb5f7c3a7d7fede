# Runs the acquisition matrix program as a user runs a program of their own: a process of its own,
# in a scratch folder of its own with the utility's detector.ini, private names for the SDK's
# named IPC objects and its per-user folders. Passes when the program exits 0; prints its table.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DDETECTOR_INI=<detector.ini>
#         -DLIGHT=<dark|lit|blank> [-DKNOWN=<known faults>] -P RunAcquisitionMatrix.cmake
foreach(variable PROGRAM FOLDER DETECTOR_INI LIGHT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "RunAcquisitionMatrix.cmake needs -D${variable}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
file(COPY "${DETECTOR_INI}" DESTINATION "${FOLDER}")
string(RANDOM LENGTH 10 ALPHABET "abcdefghijklmnopqrstuvwxyz0123456789" tag)
set(ipc_prefix "orvelmatrix${tag}_")
set(ENV{ORVEL_IPC_PREFIX} "${ipc_prefix}")
set(ENV{XDG_CONFIG_HOME} "${FOLDER}/config")
set(ENV{XDG_DATA_HOME} "${FOLDER}/data")
set(ENV{TMPDIR} "${FOLDER}")

execute_process(COMMAND "${PROGRAM}" "${FOLDER}" "${LIGHT}" "${KNOWN}" WORKING_DIRECTORY "${FOLDER}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
# POSIX keeps named semaphores and shared memory after the last process: remove this run's.
file(GLOB ipc_objects "/dev/shm/${ipc_prefix}*" "/dev/shm/sem.${ipc_prefix}*")
if(ipc_objects)
    file(REMOVE ${ipc_objects})
endif()
if(NOT result STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
