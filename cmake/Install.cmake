# Install rules: the library, its public headers, a CMake package so that an application
# can find_package(DeviceEnumMng) and link DeviceEnumMng::DeviceEnumMng, and our
# substitutes of the outside components (devenum is installed by tools/devenum).
#
# Layout under the prefix:
#   lib/libDeviceEnumMng.so.1 (and its links), run path $ORIGIN/DeviceEnumMng
#   lib/DeviceEnumMng/        our substitutes, under the file names a maker's components
#                             have, so they never shadow a maker's SDK in lib/ or the
#                             system path
#   include/DeviceEnumMng/    the public headers
#   lib/cmake/DeviceEnumMng/  the package
# The loader takes each outside component from LD_LIBRARY_PATH first, then from the
# library's run path (our substitutes), then from the system path; README.md says how to
# choose a maker's SDK.
include(CMakePackageConfigHelpers)

set(DEM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/DeviceEnumMng)
set(DEM_INSTALL_SUBSTITUTEDIR ${CMAKE_INSTALL_LIBDIR}/DeviceEnumMng)

# Public headers, relative to the source root, installed under include/DeviceEnumMng/ with
# the folder below their own (the main header includes "outside/CameraSdk.h", which the
# build finds from the source root and an installed application beside the main header).
# Add new ones here.
set(DEM_PUBLIC_HEADERS
  DeviceEnumMng/DeviceEnumMng.h
  DeviceEnumMng/DeviceEnumText.h
  DeviceEnumMng/QDeviceTreeModel.h
  outside/CameraSdk.h
  outside/LogSink.h)

# Our implementations of the outside components. They keep the maker's file names (the
# library's DT_NEEDED entries, e.g. libMVCameraControl.so) and therefore have no version
# of their own: a maker's library of that name must be able to stand in for them.
set(DEM_SUBSTITUTES MVCameraControl LogSink iphlpapi TAVOCommon)
if(WIN32)
  # Windows has its own IP Helper. Windows has no run path either: bin/DeviceEnumMng/ holds
  # our DLLs apart in the same way, and an application that wants them puts that folder on
  # its DLL search path.
  set(DEM_SUBSTITUTES MVCameraControl LogSink TAVOCommon)
endif()

set_target_properties(DeviceEnumMng PROPERTIES INSTALL_RPATH "$ORIGIN/DeviceEnumMng")
set_target_properties(${DEM_SUBSTITUTES} PROPERTIES INSTALL_RPATH "")
# Our camera SDK writes its USB diagnostics through the log library beside it.
set_target_properties(MVCameraControl PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS DeviceEnumMng EXPORT DeviceEnumMngTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(TARGETS ${DEM_SUBSTITUTES}
  LIBRARY DESTINATION ${DEM_INSTALL_SUBSTITUTEDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/DeviceEnumMng)

foreach(header ${DEM_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  string(REGEX REPLACE "^DeviceEnumMng/?" "" dir "${dir}")
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/DeviceEnumMng/${dir})
endforeach()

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
