# Runs the unplugged-camera handles program on DESCRIPTION with its USB camera (the description's
# first camera) unplugged after five frames: a copy of the description with that fault goes into
# the scratch folder, beside a copy of DETECTOR_INI. Passes when the program exits 0.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DDETECTOR_INI=<detector.ini>
#         -DDESCRIPTION=<simulation description> -DARGUMENTS=<arguments>
#         -P RunUnpluggedCameraHandles.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")
orvel_require_definitions(PROGRAM FOLDER DETECTOR_INI DESCRIPTION ARGUMENTS)

orvel_fresh_scratch_folder("${FOLDER}" "${DETECTOR_INI}")
file(READ "${DESCRIPTION}" text)
string(FIND "${text}" "[Camera1]\n" at)
if(at LESS 0)
    message(FATAL_ERROR "${DESCRIPTION} has no [Camera1] section")
endif()
string(REPLACE "[Camera1]\n" "[Camera1]\nFaultUsbUnplugAfterFrames=5\n" text "${text}")
get_filename_component(name "${DESCRIPTION}" NAME_WE)
set(unplugged "${FOLDER}/${name}-unplugged.ini")
file(WRITE "${unplugged}" "${text}")
set(ENV{ORVEL_SIMULATION} "${unplugged}")

separate_arguments(more UNIX_COMMAND "${ARGUMENTS}")
orvel_run_scratch_process("${FOLDER}" output "${PROGRAM}" "${FOLDER}" ${more})
