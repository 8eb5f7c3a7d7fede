# Runs the program TwoPrograms twice at the same time, as two users on one machine would: the
# first on the first camera of the description FIRST, the second, while the first holds its
# camera, on that of SECOND, with one set of names for the SDK's named objects (the machine's
# registry of cameras in use) and the working folder where they meet. Passes when the first ends
# with 0 and the second's Initialize answers EXPECTED (20002 for another camera, 20992 for the
# camera the first holds). With FIRST_MODE=released the first shuts its camera down before the
# second asks, and runs on holding none.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DFIRST=<description>
#         -DSECOND=<description> -DINI_FOLDER=<folder> -DEXPECTED=<result>
#         [-DFIRST_MODE=released] -P RunTwoPrograms.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")
orvel_require_definitions(PROGRAM FOLDER FIRST SECOND INI_FOLDER EXPECTED)
orvel_fresh_scratch_folder("${FOLDER}")
orvel_use_scratch_folder("${FOLDER}" orveltwo ipc_prefix)

# The two commands run at once (as a pipeline; neither reads the other's output).
execute_process(COMMAND ${CMAKE_COMMAND} -E env "ORVEL_SIMULATION=${FIRST}" "${PROGRAM}" first
                        "${INI_FOLDER}" ${FIRST_MODE}
                COMMAND ${CMAKE_COMMAND} -E env "ORVEL_SIMULATION=${SECOND}" "${PROGRAM}" second
                        "${INI_FOLDER}"
                WORKING_DIRECTORY "${FOLDER}" RESULTS_VARIABLE results OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
orvel_remove_named_objects("${ipc_prefix}")
message("${results}\n${output}${errors}")
list(GET results 0 first)
list(GET results 1 second)
if(NOT first STREQUAL "0" OR NOT second STREQUAL "0")
    message(FATAL_ERROR "the programs ended with ${first} and ${second}")
endif()
if(NOT output STREQUAL "Initialize: ${EXPECTED}\n")
    message(FATAL_ERROR "expected the second program's Initialize to answer ${EXPECTED}")
endif()
