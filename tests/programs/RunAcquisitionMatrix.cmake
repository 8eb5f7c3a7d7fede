# Runs an acquisition program (the matrix, the random session) as a user runs a program of their
# own: a process of its own, in a scratch folder of its own with the utility's detector.ini,
# private names for the SDK's named IPC objects and its per-user folders. The program learns the
# levels its images must hold from the simulation description: its cameras' bias, light and
# electrons per count (the same for every camera of a description; absent keys take the
# simulator's defaults). Passes when the program exits 0; prints its table.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DDETECTOR_INI=<detector.ini>
#         -DDESCRIPTION=<simulation description> [-DBLANK=1] [-DARGUMENTS=<more arguments>]
#         -P RunAcquisitionMatrix.cmake
foreach(variable PROGRAM FOLDER DETECTOR_INI DESCRIPTION)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "RunAcquisitionMatrix.cmake needs -D${variable}=...")
    endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")

# The value of `key` in the description, `otherwise` where no camera gives it; a description
# whose cameras differ in it cannot be checked against one figure.
function(orvel_description_figure key otherwise variable)
    file(STRINGS "${DESCRIPTION}" lines REGEX "^${key}=")
    list(TRANSFORM lines REPLACE "^${key}=[ \t]*([^ \t;]*).*$" "\\1")
    list(REMOVE_DUPLICATES lines)
    list(LENGTH lines count)
    if(count GREATER 1)
        message(FATAL_ERROR "${DESCRIPTION}: its cameras differ in ${key} (${lines})")
    elseif(count EQUAL 0)
        set(lines "${otherwise}")
    endif()
    set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

orvel_description_figure(BiasCounts 500 bias)
# The light a program sees with its shutter open: the leak and the scene.
orvel_description_figure(StrayLightElectronsPerSecond 0 stray)
orvel_description_figure(SceneLightElectronsPerSecond 0 scene)
math(EXPR light "${stray} + ${scene}")
orvel_description_figure(ElectronsPerCount 10 electrons)
if(BLANK)
    set(bias blank)
endif()

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
file(COPY "${DETECTOR_INI}" DESTINATION "${FOLDER}")
separate_arguments(more UNIX_COMMAND "${ARGUMENTS}")
orvel_run_scratch_process("${FOLDER}" output "${PROGRAM}" "${FOLDER}" "bias=${bias}"
                          "light=${light}" "electrons=${electrons}" ${more})
