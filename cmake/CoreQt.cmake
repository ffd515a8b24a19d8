# SPDX-License-Identifier: MIT
# Which Qt the project builds against, and the names of what it installs with it.
#
#   -DCORE_QT_MAJOR_VERSION=5 (the default) or 6
#
# The Qt 5 build installs the library, CMake package and pkg-config file under the names "Core",
# "Core" and "core"; the Qt 6 build under "CoreQt6", "CoreQt6" and "core-qt6", with its headers,
# translations and dbupdate ("dbupdate-qt6") apart as well, so that both can sit in one prefix.
set(CORE_QT_MAJOR_VERSION 5 CACHE STRING "The major version of Qt to build against: 5 or 6")
set_property(CACHE CORE_QT_MAJOR_VERSION PROPERTY STRINGS 5 6)

if(CORE_QT_MAJOR_VERSION STREQUAL "5")
    set(CORE_QT_MIN_VERSION 5.15)
    set(CORE_PACKAGE Core)
    set(CORE_PKGCONFIG_NAME core)
    set(CORE_DBUPDATE_NAME dbupdate)
elseif(CORE_QT_MAJOR_VERSION STREQUAL "6")
    set(CORE_QT_MIN_VERSION 6.4)
    set(CORE_PACKAGE CoreQt6)
    set(CORE_PKGCONFIG_NAME core-qt6)
    set(CORE_DBUPDATE_NAME dbupdate-qt6)
else()
    message(FATAL_ERROR "CORE_QT_MAJOR_VERSION is ${CORE_QT_MAJOR_VERSION}; it must be 5 or 6")
endif()
# The Qt package and the namespace of its targets: Qt5::Core, Qt6::Core.
set(CORE_QT Qt${CORE_QT_MAJOR_VERSION})
