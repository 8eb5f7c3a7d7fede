# Runs the EM gain program as a user runs a program of their own: a process of its own, in a
# scratch folder of its own with the utility's detector.ini, private names for the SDK's named IPC
# objects and its per-user folders. Passes when the program exits 0; prints its table.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DDETECTOR_INI=<detector.ini>
#         -P RunEmGainRise.cmake
foreach(variable PROGRAM FOLDER DETECTOR_INI)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "RunEmGainRise.cmake needs -D${variable}=...")
    endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
file(COPY "${DETECTOR_INI}" DESTINATION "${FOLDER}")
orvel_run_scratch_process("${FOLDER}" output "${PROGRAM}" "${FOLDER}")
