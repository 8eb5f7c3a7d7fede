# Runs the unplugged-camera handles program on DESCRIPTION with its USB camera (the description's
# first camera) unplugged after five frames: a copy of the description with that fault goes into
# the scratch folder, beside a copy of DETECTOR_INI. KEYS (optional) sets more keys in the copy,
# each "<section>:<key>=<value>" (space-separated), replacing a key the section has. Passes when
# the program exits 0.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DDETECTOR_INI=<detector.ini>
#         -DDESCRIPTION=<simulation description> -DARGUMENTS=<arguments> [-DKEYS=<keys>]
#         -P RunUnpluggedCameraHandles.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")
orvel_require_definitions(PROGRAM FOLDER DETECTOR_INI DESCRIPTION ARGUMENTS)

# Sets `key` to `value` in `section` of the description text in `text_variable`.
function(orvel_set_description_key text_variable section key value)
    set(text "${${text_variable}}")
    string(FIND "${text}" "[${section}]\n" at)
    if(at LESS 0)
        message(FATAL_ERROR "${DESCRIPTION} has no [${section}] section")
    endif()
    string(LENGTH "[${section}]\n" header)
    math(EXPR start "${at} + ${header}")
    string(SUBSTRING "${text}" 0 ${start} before)
    string(SUBSTRING "${text}" ${start} -1 rest)
    string(FIND "${rest}" "\n[" end)
    if(end LESS 0)
        set(body "${rest}")
        set(after "")
    else()
        string(SUBSTRING "${rest}" 0 ${end} body)
        string(SUBSTRING "${rest}" ${end} -1 after)
    endif()
    if("\n${body}" MATCHES "\n${key}=[^\n]*")
        string(REGEX REPLACE "(^|\n)${key}=[^\n]*" "\\1${key}=${value}" body "${body}")
    else()
        set(body "${key}=${value}\n${body}")
    endif()
    set(${text_variable} "${before}${body}${after}" PARENT_SCOPE)
endfunction()

orvel_fresh_scratch_folder("${FOLDER}" "${DETECTOR_INI}")
file(READ "${DESCRIPTION}" text)
orvel_set_description_key(text Camera1 FaultUsbUnplugAfterFrames 5)
separate_arguments(keys UNIX_COMMAND "${KEYS}")
foreach(entry ${keys})
    if(NOT entry MATCHES "^([^:]+):([A-Za-z0-9]+)=(.*)$")
        message(FATAL_ERROR "KEYS: \"${entry}\" is no <section>:<key>=<value>")
    endif()
    orvel_set_description_key(text "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}")
endforeach()
get_filename_component(name "${DESCRIPTION}" NAME_WE)
set(unplugged "${FOLDER}/${name}-unplugged.ini")
file(WRITE "${unplugged}" "${text}")
set(ENV{ORVEL_SIMULATION} "${unplugged}")

separate_arguments(more UNIX_COMMAND "${ARGUMENTS}")
orvel_run_scratch_process("${FOLDER}" output "${PROGRAM}" "${FOLDER}" ${more})
