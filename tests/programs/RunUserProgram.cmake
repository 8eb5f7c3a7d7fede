# Runs a user program (the acquisition matrix, the random session, the readout survey, the cooling,
# EM gain and sequencer programs) as a user runs a program of their own: a process of its own, in a
# scratch folder of its own holding the camera's detector.ini, private names for the SDK's named
# IPC objects and its per-user folders. The program is given that folder, then ARGUMENTS. With a
# DESCRIPTION, it learns the levels its images must hold from the simulation description: its
# cameras' bias, light and electrons per count (the same for every camera of a description; absent
# keys take the simulator's defaults), as "bias=", "light=" and "electrons=" before ARGUMENTS. A
# description with an amplifier-restore DAC (AmpRestoreDacChannel) gives "bias=blank": the level
# the host writes there moves its output away from BiasCounts (the head of usb-type21-1l.ini reads
# 0 until its calibration sets it).
# Passes when the program exits 0; prints its table.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DDETECTOR_INI=<detector.ini>
#         [-DDESCRIPTION=<simulation description>] [-DARGUMENTS=<more arguments>]
#         -P RunUserProgram.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")
orvel_require_definitions(PROGRAM FOLDER DETECTOR_INI)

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

set(figures "")
if(DEFINED DESCRIPTION)
    orvel_description_figure(BiasCounts 500 bias)
    # The light a program sees with its shutter open: the leak and the scene.
    orvel_description_figure(StrayLightElectronsPerSecond 0 stray)
    orvel_description_figure(SceneLightElectronsPerSecond 0 scene)
    math(EXPR light "${stray} + ${scene}")
    orvel_description_figure(ElectronsPerCount 10 electrons)
    file(STRINGS "${DESCRIPTION}" restore_dac REGEX "^AmpRestoreDacChannel=")
    if(restore_dac)
        set(bias blank)
    endif()
    set(figures "bias=${bias}" "light=${light}" "electrons=${electrons}")
endif()

orvel_fresh_scratch_folder("${FOLDER}" "${DETECTOR_INI}")
separate_arguments(more UNIX_COMMAND "${ARGUMENTS}")
orvel_run_scratch_process("${FOLDER}" output "${PROGRAM}" "${FOLDER}" ${figures} ${more})
