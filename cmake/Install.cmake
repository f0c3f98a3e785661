# Install rules: the library, its public header with the outside declarations it
# includes, and a CMake package so that an application can find_package(DeviceEnumMng)
# and link DeviceEnumMng::DeviceEnumMng. The outside component libraries it needs at run
# time join the DeviceEnumMngTargets export set through their own install rules, and
# devenum is installed by tools/devenum.
include(CMakePackageConfigHelpers)

set(DEM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/DeviceEnumMng)

install(TARGETS DeviceEnumMng EXPORT DeviceEnumMngTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The header includes "outside/CameraSdk.h" relative to itself.
install(FILES ${PROJECT_SOURCE_DIR}/DeviceEnumMng/DeviceEnumMng.h
  ${PROJECT_SOURCE_DIR}/DeviceEnumMng/DeviceEnumText.h
  ${PROJECT_SOURCE_DIR}/DeviceEnumMng/QDeviceTreeModel.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/DeviceEnumMng)
install(FILES
  ${PROJECT_SOURCE_DIR}/DeviceEnumMng/outside/CameraSdk.h
  ${PROJECT_SOURCE_DIR}/DeviceEnumMng/outside/LogSink.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/DeviceEnumMng/outside)

install(EXPORT DeviceEnumMngTargets
  NAMESPACE DeviceEnumMng::
  FILE DeviceEnumMngTargets.cmake
  DESTINATION ${DEM_INSTALL_CMAKEDIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/DeviceEnumMngConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/DeviceEnumMngConfig.cmake
  INSTALL_DESTINATION ${DEM_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/DeviceEnumMngConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/DeviceEnumMngConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/DeviceEnumMngConfigVersion.cmake
  DESTINATION ${DEM_INSTALL_CMAKEDIR})
