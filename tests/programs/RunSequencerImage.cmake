# Runs the sequencer image program as a user runs a program of their own: a process of its own,
# in a scratch folder of its own with the utility's detector.ini. Passes when the program exits 0.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DDETECTOR_INI=<detector.ini>
#         -DIMAGE=<finding file> -P RunSequencerImage.cmake
foreach(variable PROGRAM FOLDER DETECTOR_INI IMAGE)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "RunSequencerImage.cmake needs -D${variable}=...")
    endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
file(COPY "${DETECTOR_INI}" DESTINATION "${FOLDER}")
# The finding's first 12 bytes are the fuzz target's header; the sequencer image follows.
orvel_run_scratch_process("${FOLDER}" output "${PROGRAM}" "${FOLDER}" "${IMAGE}" 12)
