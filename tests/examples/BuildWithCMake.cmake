# Builds examples/ against the installed tree as a CMake user does (find_package(orvelsdk CONFIG)
# with the prefix as the only hint, nothing of the build tree), then runs two_cameras on the
# installed two-cameras.ini: both cameras up, a series on the first while the second cools and a
# thread polls both.
#   cmake -DPREFIX=<installed prefix> -DEXAMPLES=<examples folder> -DFOLDER=<scratch folder>
#         -DSYSTEMS=<installed descriptions> -DINI_FOLDER=<folder of detector.ini>
#         [-DGENERATOR=<generator>] [-DFLAGS=<compiler flags>] -P BuildWithCMake.cmake
include("${CMAKE_CURRENT_LIST_DIR}/ScratchProcess.cmake")
orvel_require_definitions(PREFIX EXAMPLES FOLDER SYSTEMS INI_FOLDER)
orvel_fresh_scratch_folder("${FOLDER}")

set(generator "")
if(GENERATOR)
    set(generator -G "${GENERATOR}")
endif()
set(build "${FOLDER}/build")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${EXAMPLES}" -B "${build}" ${generator}
                        "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_C_FLAGS=${FLAGS}"
                        "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror ${FLAGS}"
                RESULT_VARIABLE configured)
if(NOT configured STREQUAL "0")
    message(FATAL_ERROR "configuring the examples against ${PREFIX} failed: ${configured}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" RESULT_VARIABLE built)
if(NOT built STREQUAL "0")
    message(FATAL_ERROR "building the examples against ${PREFIX} failed: ${built}")
endif()
# The package led to the installed library, not to one of the build tree.
file(STRINGS "${build}/CMakeCache.txt" package_dir REGEX "^orvelsdk_DIR:")
string(FIND "${package_dir}" "${PREFIX}/" at)
if(NOT at GREATER -1)
    message(FATAL_ERROR "find_package(orvelsdk) did not find the installed package: ${package_dir}")
endif()

unset(ENV{ORVEL_SIM_LIBS})
set(ENV{ORVEL_SIMULATION} "${SYSTEMS}/two-cameras.ini")
set(run "${FOLDER}/run")
file(MAKE_DIRECTORY "${run}")
orvel_run_scratch_process("${run}" output "${build}/two_cameras" "${INI_FOLDER}")
foreach(expected "Series: 20 images of [0-9]+ x [0-9]+\n" "Series mean: [1-9]"
                 "Camera 0: [1-9][0-9]* temperature readings"
                 "Camera 1: [1-9][0-9]* temperature readings" "Two cameras: done\n")
    if(NOT output MATCHES "${expected}")
        message(FATAL_ERROR "two_cameras did not say \"${expected}\"")
    endif()
endforeach()
