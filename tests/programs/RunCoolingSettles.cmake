# Runs the cooling program as a user runs a program of their own: a process of its own, in a
# scratch folder of its own holding the utility's detector.ini, private names for the SDK's named
# IPC objects and its per-user folders. HEAD names the camera's head in that detector.ini instead
# of the utility's "EMCCD" (a head whose model text the host reads, such as a "MONO" one). Passes
# when the program exits 0; prints its table.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DDETECTOR_INI=<detector.ini>
#         [-DHEAD=<head model>] -P RunCoolingSettles.cmake
foreach(variable PROGRAM FOLDER DETECTOR_INI)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "RunCoolingSettles.cmake needs -D${variable}=...")
    endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
file(READ "${DETECTOR_INI}" detector)
if(HEAD)
    string(REPLACE "Head=EMCCD" "Head=${HEAD}" detector "${detector}")
    string(REPLACE "[EMCCD]" "[${HEAD}]" detector "${detector}")
endif()
file(WRITE "${FOLDER}/detector.ini" "${detector}")
orvel_run_scratch_process("${FOLDER}" output "${PROGRAM}" "${FOLDER}")
