# SPDX-License-Identifier: MIT
# lrelease comes with the Qt tools package beside qmake; calling it directly spares the build the
# Linguist CMake package, which lives in a development package of its own.
# The tools of the Qt the project builds against, not whichever comes first on the path.
# A Qt built for another platform has no Linguist tools of its own: the host's Qt of the same
# major version makes the same .qm files (CORE_HOST_QT_BIN_DIR, Debian's directory by default).
get_target_property(_qmake ${CORE_QT}::qmake IMPORTED_LOCATION)
get_filename_component(_qt_bin_dir "${_qmake}" DIRECTORY)
if(CMAKE_CROSSCOMPILING)
    set(CORE_HOST_QT_BIN_DIR /usr/lib/qt${CORE_QT_MAJOR_VERSION}/bin CACHE PATH
        "The host Qt's tools directory, for lrelease and lupdate in a cross build")
    set(_qt_bin_dir "${CORE_HOST_QT_BIN_DIR}")
endif()
find_program(LRELEASE_EXECUTABLE NAMES lrelease lrelease-${CORE_QT} HINTS "${_qt_bin_dir}"
             NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_program(LUPDATE_EXECUTABLE NAMES lupdate lupdate-${CORE_QT} HINTS "${_qt_bin_dir}"
             NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT LRELEASE_EXECUTABLE OR NOT LUPDATE_EXECUTABLE)
    message(FATAL_ERROR "lrelease or lupdate of ${CORE_QT} not found in ${_qt_bin_dir} "
                        "(Debian packages qttools5-dev-tools; qt6-tools-dev-tools, qt6-l10n-tools)")
endif()

# add_qm_translation(TARGET TS_FILE): compiles TS_FILE into a .qm of the same base name in the
# current binary directory whenever TARGET is built.
function(add_qm_translation target ts_file)
    get_filename_component(_name "${ts_file}" NAME_WE)
    get_filename_component(_ts "${ts_file}" ABSOLUTE)
    set(_qm "${CMAKE_CURRENT_BINARY_DIR}/${_name}.qm")
    add_custom_command(OUTPUT "${_qm}"
        COMMAND "${LRELEASE_EXECUTABLE}" -silent "${_ts}" -qm "${_qm}"
        DEPENDS "${_ts}"
        VERBATIM)
    add_custom_target(${_name}_qm DEPENDS "${_qm}")
    add_dependencies(${target} ${_name}_qm)
endfunction()
