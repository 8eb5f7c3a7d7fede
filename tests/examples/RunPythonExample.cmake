# Runs examples/acquire_images.py with the installed library, as a Python user does: the script's
# own ctypes declarations, the camera of ORVEL_SIMULATION (from the caller), one image and a
# series read back with values that carry the sensor's bias.
#   cmake -DPYTHON=<python3> -DSCRIPT=<acquire_images.py> -DLIBRARY=<installed liborvelsdk.so>
#         -DINI_FOLDER=<folder of detector.ini> -DFOLDER=<scratch folder> -P RunPythonExample.cmake
include("${CMAKE_CURRENT_LIST_DIR}/ScratchProcess.cmake")
orvel_require_definitions(PYTHON SCRIPT LIBRARY INI_FOLDER FOLDER)
orvel_fresh_scratch_folder("${FOLDER}")
unset(ENV{ORVEL_SIM_LIBS})
orvel_run_scratch_process("${FOLDER}" output "${PYTHON}" "${SCRIPT}" "${LIBRARY}" "${INI_FOLDER}")
foreach(expected "Cameras found: 1\n" "single image: [0-9]+ x [0-9]+, mean [1-9]"
                 "kinetic series: 5 images, mean [1-9]")
    if(NOT output MATCHES "${expected}")
        message(FATAL_ERROR "acquire_images.py did not say \"${expected}\"")
    endif()
endforeach()
