# SPDX-License-Identifier: MIT
# cmake -DPROGRAM=... -DSHARD=I -DSHARDS=N [-DLAUNCHER=...] -P RunTestShard.cmake
# Runs one of N parts of a Qt Test program, so that CTest can run a long program's parts side by
# side: the test functions at I, I + N, I + 2N, ... of those the program itself lists
# (-functions), so that a function added to the program is never left out of every part.
# LAUNCHER runs the program when given: a cross build's emulator. A program that cannot be started
# to list its functions is the system's failure, said as such and tried once more; its tests'
# outcome is never tried again.
foreach(_attempt 1 2)
    execute_process(COMMAND ${LAUNCHER} "${PROGRAM}" -functions
        OUTPUT_VARIABLE _listing ERROR_VARIABLE _error RESULT_VARIABLE _status)
    if(_status EQUAL 0)
        break()
    endif()
    message("could not start ${PROGRAM} to list its test functions (${_status}: ${_error})")
    if(_attempt EQUAL 1)
        message("trying once more")
    else()
        message(FATAL_ERROR "could not start ${PROGRAM} twice")
    endif()
endforeach()

string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" _functions "${_listing}")
list(LENGTH _functions _count)
if(_count LESS SHARDS)
    message(FATAL_ERROR "${PROGRAM} lists ${_count} test functions, fewer than its ${SHARDS} parts:\n"
                        "${_listing}")
endif()
set(_selected "")
math(EXPR _last "${_count} - 1")
foreach(_index RANGE ${SHARD} ${_last} ${SHARDS})
    list(GET _functions ${_index} _function)
    string(REPLACE "()" "" _function "${_function}")
    list(APPEND _selected "${_function}")
endforeach()

execute_process(COMMAND ${LAUNCHER} "${PROGRAM}" ${_selected} RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${_selected}: exit code ${_status}")
endif()
