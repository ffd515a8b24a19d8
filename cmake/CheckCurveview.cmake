# SPDX-License-Identifier: MIT
# cmake -DCURVEVIEW=... -DWORK_DIR=... -DVERSION=... [-DLAUNCHER=...] -P CheckCurveview.cmake
# Draws the synthetic curve and checks that a 1000x600 PNG comes out; a record file that is not
# there must give exit code 1 and no picture; --help and --version answer with 0, wrong arguments
# with 2, and neither draws. LAUNCHER runs the program when given: a cross build's emulator.
file(REMOVE "${WORK_DIR}/curveview_check.png" "${WORK_DIR}/curveview_bad.png")
execute_process(COMMAND ${LAUNCHER} "${CURVEVIEW}" -o "${WORK_DIR}/curveview_check.png"
    RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
    message(FATAL_ERROR "curveview exited with ${_status}")
endif()
# The signature, then the first chunk's width and height, big-endian.
file(READ "${WORK_DIR}/curveview_check.png" _header LIMIT 24 HEX)
if(NOT _header STREQUAL "89504e470d0a1a0a0000000d49484452000003e800000258")
    message(FATAL_ERROR "not a 1000x600 PNG: ${_header}")
endif()
execute_process(COMMAND ${LAUNCHER} "${CURVEVIEW}" --record "${WORK_DIR}/no such record"
    -o "${WORK_DIR}/curveview_bad.png" RESULT_VARIABLE _status ERROR_VARIABLE _error)
if(NOT _status EQUAL 1 OR EXISTS "${WORK_DIR}/curveview_bad.png")
    message(FATAL_ERROR "a missing record gave exit code ${_status}: ${_error}")
endif()

# Each case: the exit code, the text its standard output must hold ("-" for none), then the
# arguments, separated by "|". They run in an empty directory, where a picture would show.
set(_cases
    "0|Usage: |--help"
    "0|--record <file>|-h"
    "0|curveview ${VERSION}|--version"
    "2|-|--bogus"
    "2|-|-o"
    "2|-|--record"
    "2|-|a.db|1"
    "2|-|a.db|x|PT"
    "2|-|a.db|1|PT|extra"
    "2|-|--record|r.bin|a.db|1|PT"
    "2|-|-o|a.png|-o|b.png"
    "2|-|--record|a|--record|b")
set(_dir "${WORK_DIR}/curveview_arguments")
foreach(_case IN LISTS _cases)
    string(REPLACE "|" ";" _arguments "${_case}")
    list(POP_FRONT _arguments _expected _output)
    file(REMOVE_RECURSE "${_dir}")
    file(MAKE_DIRECTORY "${_dir}")
    execute_process(COMMAND ${LAUNCHER} "${CURVEVIEW}" ${_arguments} WORKING_DIRECTORY "${_dir}"
        RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _error)
    file(GLOB _left "${_dir}/*")
    if(NOT _status EQUAL _expected OR _left)
        message(FATAL_ERROR "curveview ${_arguments}: exit code ${_status}, not ${_expected}, "
            "and left '${_left}': ${_out}${_error}")
    endif()
    if(NOT _output STREQUAL "-")
        string(FIND "${_out}" "${_output}" _found)
        if(_found EQUAL -1)
            message(FATAL_ERROR "curveview ${_arguments} did not print '${_output}': ${_out}")
        endif()
    endif()
endforeach()
file(REMOVE_RECURSE "${_dir}")
