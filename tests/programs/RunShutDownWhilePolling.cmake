# Runs the program ShutDownWhilePolling as a process of its own in a scratch folder, with private
# names for the SDK's named objects and its per-user folders. Passes when it ends with 0 within
# the time-out, no sanitizer spoke, and no named object of the run is left.
#   cmake -DPROGRAM=<program> -DFOLDER=<scratch folder> -DACTIVITY=<idle|series|cooling>
#         -DROUNDS=<rounds> -DTIMEOUT=<seconds> -P RunShutDownWhilePolling.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../examples/ScratchProcess.cmake")
orvel_require_definitions(PROGRAM FOLDER ACTIVITY ROUNDS TIMEOUT)
orvel_fresh_scratch_folder("${FOLDER}")
orvel_use_scratch_folder("${FOLDER}" orvelpoll ipc_prefix)

orvel_run_watched("${FOLDER}" ${TIMEOUT} result "${PROGRAM}" ${ACTIVITY} ${ROUNDS})
orvel_named_objects_left("${ipc_prefix}" left)
orvel_remove_named_objects("${ipc_prefix}")
if(NOT result STREQUAL "0")
    message(FATAL_ERROR "${ACTIVITY}: ended with ${result}")
endif()
if(left)
    message(FATAL_ERROR "named objects left after the program: ${left}")
endif()
