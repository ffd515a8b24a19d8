# SPDX-License-Identifier: MIT
# The installed package: find_package(Core) gives the imported target Core::Core, and pkg-config
# gives "core"; the Qt 6 build's are CoreQt6, CoreQt6::Core and "core-qt6". All are relocatable:
# they find the prefix from where they lie.
include(CMakePackageConfigHelpers)

set(CORE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/${CORE_PACKAGE})

install(EXPORT CoreTargets NAMESPACE ${CORE_PACKAGE}:: FILE ${CORE_PACKAGE}Targets.cmake
    DESTINATION ${CORE_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/CoreConfig.cmake.in
    ${PROJECT_BINARY_DIR}/${CORE_PACKAGE}Config.cmake
    INSTALL_DESTINATION ${CORE_INSTALL_CMAKEDIR}
    PATH_VARS CORE_INSTALL_TRANSLATIONSDIR)
# A new major version may break the interface, so only the major version the application asked
# for is accepted.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/${CORE_PACKAGE}ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/${CORE_PACKAGE}Config.cmake
              ${PROJECT_BINARY_DIR}/${CORE_PACKAGE}ConfigVersion.cmake
    DESTINATION ${CORE_INSTALL_CMAKEDIR})

# pkg-config expands ${pcfiledir} to the directory of the .pc file, wherever it was installed.
file(RELATIVE_PATH CORE_PC_PREFIX_FROM_PCFILEDIR
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" CORE_PC_PREFIX_FROM_PCFILEDIR "${CORE_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(cmake/core.pc.in ${PROJECT_BINARY_DIR}/${CORE_PKGCONFIG_NAME}.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${CORE_PKGCONFIG_NAME}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence goes with every installation, under the package's own name so that the Qt 5 and
# Qt 6 packages each carry theirs in a shared prefix.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CORE_PACKAGE})
