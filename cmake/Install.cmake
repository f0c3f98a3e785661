# Install rules: the library, its public headers, a CMake package so that an application
# can find_package(DeviceEnumMng) and link DeviceEnumMng::DeviceEnumMng, and our
# substitutes of the outside components (devenum and devview are installed by tools/).
#
# Components (a plain `cmake --install` installs all of them):
#   Runtime      the library (and on Windows the Qt and mingw runtime DLLs it needs): what
#                an application ships where a camera maker's SDK is installed
#   Widgets      the optional widgets library (on Windows with the Qt GUI DLLs and the
#                platform plugin that only it needs), for an application that uses it
#   Substitutes  our implementations of the outside components, to run without a maker's SDK
#   Tools        devenum and devview (on Windows with the further Qt DLLs they need;
#                devview needs Widgets beside it)
#   Development  headers, import library / link name, the CMake package
#   Debug        Windows only: the debug information of our binaries (bin/NAME.debug);
#                the binaries of the other components are stripped and name these files
#
# Layout under the prefix (Linux):
#   lib/libDeviceEnumMng.so.1 (and its links), run path $ORIGIN/DeviceEnumMng
#   lib/DeviceEnumMng/        our substitutes, under the file names a maker's components
#                             have, so they never shadow a maker's SDK in lib/ or the
#                             system path
#   include/DeviceEnumMng/    the public headers
#   lib/cmake/DeviceEnumMng/  the package
# The loader takes each outside component from LD_LIBRARY_PATH first, then from the
# library's run path (our substitutes), then from the system path; README.md says how to
# choose a maker's SDK.
#
# Layout under the prefix (Windows): every DLL and program in bin/ (the loader looks in the
# program's folder first and nowhere near a subfolder), the Qt platform plugin in
# bin/platforms/, the import library and the package in lib/, the headers in include/.
# Our substitutes come only with the Substitutes component, so that a folder holding the
# other components does not hide a maker's SDK on PATH.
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
  DeviceEnumMng/DeviceEnumJson.h
  DeviceEnumMng/QDeviceTreeModel.h
  outside/CameraSdk.h
  outside/LogSink.h)

# Our implementations of the outside components. They keep the maker's file names (the
# library's DT_NEEDED entries, e.g. libMVCameraControl.so) and therefore have no version
# of their own: a maker's library of that name must be able to stand in for them.
set(DEM_SUBSTITUTES MVCameraControl LogSink iphlpapi TAVOCommon)
if(WIN32)
  # Windows has its own IP Helper.
  set(DEM_SUBSTITUTES MVCameraControl LogSink TAVOCommon)
endif()

set_target_properties(DeviceEnumMng PROPERTIES INSTALL_RPATH "$ORIGIN/DeviceEnumMng")
set_target_properties(${DEM_SUBSTITUTES} PROPERTIES INSTALL_RPATH "")
# Our camera SDK writes its USB diagnostics through the log library beside it.
set_target_properties(MVCameraControl PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS DeviceEnumMng EXPORT DeviceEnumMngTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

install(TARGETS ${DEM_SUBSTITUTES}
  LIBRARY DESTINATION ${DEM_INSTALL_SUBSTITUTEDIR} COMPONENT Substitutes
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Substitutes)

foreach(header ${DEM_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  string(REGEX REPLACE "^DeviceEnumMng/?" "" dir "${dir}")
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/DeviceEnumMng/${dir} COMPONENT Development)
endforeach()

install(EXPORT DeviceEnumMngTargets
  NAMESPACE DeviceEnumMng::
  FILE DeviceEnumMngTargets.cmake
  DESTINATION ${DEM_INSTALL_CMAKEDIR}
  COMPONENT Development)

# The binaries the package's targets point at, relative to the prefix: the package names the
# component to unpack when one is missing.
if(WIN32)
  set(DEM_RUNTIME_FILE "${CMAKE_INSTALL_BINDIR}/DeviceEnumMng.dll")
  set(DEM_WIDGETS_FILE "${CMAKE_INSTALL_BINDIR}/DeviceEnumMngWidgets.dll")
else()
  set(DEM_RUNTIME_FILE "${CMAKE_INSTALL_LIBDIR}/libDeviceEnumMng.so.${PROJECT_VERSION_MAJOR}")
  set(DEM_WIDGETS_FILE "${CMAKE_INSTALL_LIBDIR}/libDeviceEnumMngWidgets.so.${PROJECT_VERSION_MAJOR}")
endif()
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
  DESTINATION ${DEM_INSTALL_CMAKEDIR}
  COMPONENT Development)
if(MINGW)
  # The toolchain file this tree was built with, for applications cross-built against the
  # installed package (it adds the prefix it is installed in to the search roots).
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    DESTINATION ${DEM_INSTALL_CMAKEDIR}
    COMPONENT Development)
endif()

# Windows with mingw-w64: each component also brings the Qt and mingw DLLs its binaries
# import, strips its binaries, and the Debug component holds their debug information
# (cmake/WindowsDeploy.cmake). The binaries are read from the build tree at install time;
# run once every target exists. Other libraries of the Runtime component (built elsewhere
# in the tree) join by appending their target to the global property
# DEM_RUNTIME_TARGETS; programs of the Tools component to DEM_TOOLS_TARGETS. The Widgets
# component brings what its library needs beyond Runtime; Tools what its programs need
# beyond Runtime and Widgets.
if(MINGW)
  set_property(GLOBAL APPEND PROPERTY DEM_RUNTIME_TARGETS DeviceEnumMng)
  set_property(GLOBAL APPEND PROPERTY DEM_SUBSTITUTE_TARGETS ${DEM_SUBSTITUTES})
  set_property(GLOBAL APPEND PROPERTY DEM_TOOLS_TARGETS devenum devview)
  set_property(GLOBAL APPEND PROPERTY DEM_PUBLISH_TARGETS DeviceEnumMngPublish)
  find_program(DEM_MINGW_STRIP ${DEM_MINGW_TOOL_PREFIX}strip REQUIRED)
  find_program(DEM_MINGW_OBJCOPY ${DEM_MINGW_TOOL_PREFIX}objcopy REQUIRED)

  get_filename_component(DEM_QT_PLATFORM_PLUGIN ${DEM_QT_BIN_DIR}/../plugins/platforms/qwindows.dll ABSOLUTE)

  function(dem_windows_deploy_rules)
    foreach(component RUNTIME WIDGETS SUBSTITUTE TOOLS PUBLISH)
      get_property(targets GLOBAL PROPERTY DEM_${component}_TARGETS)
      if(component STREQUAL "WIDGETS" AND TARGET DeviceEnumMngWidgets)
        list(APPEND targets DeviceEnumMngWidgets)
      endif()
      list(REMOVE_DUPLICATES targets)
      set(${component}_files "")
      foreach(target ${targets})
        if(TARGET ${target})
          list(APPEND ${component}_files "$<TARGET_FILE:${target}>")
        endif()
      endforeach()
    endforeach()
    # The cross-built libmosquitto is not a target: it joins the publishing library.
    if(TARGET DeviceEnumMngPublish AND DEM_MOSQUITTO_MINGW_PREFIX)
      list(APPEND PUBLISH_files "${DEM_MOSQUITTO_MINGW_PREFIX}/bin/libmosquitto.dll")
    endif()
    set(setup "
      set(DEM_OBJDUMP \"${DEM_MINGW_OBJDUMP}\")
      set(DEM_STRIP \"${DEM_MINGW_STRIP}\")
      set(DEM_OBJCOPY \"${DEM_MINGW_OBJCOPY}\")
      set(DEM_DEPLOY_DIRS \"${DEM_QT_BIN_DIR};${DEM_MINGW_GCC_RUNTIME_DIR};${DEM_MINGW_SYSTEM_DLL_DIR}\")
      set(DEM_QT_PLATFORM_PLUGIN \"${DEM_QT_PLATFORM_PLUGIN}\")
      set(DEM_DEPLOY_SCRATCH \"${CMAKE_BINARY_DIR}/deploy-scratch\")
      include(\"${PROJECT_SOURCE_DIR}/cmake/WindowsDeploy.cmake\")")
    install(CODE "${setup}
      dem_deploy_component(BINARIES \"${RUNTIME_files}\")" COMPONENT Runtime)
    install(CODE "${setup}
      dem_deploy_component(BINARIES \"${WIDGETS_files}\" EXCLUDE \"${RUNTIME_files}\")" COMPONENT Widgets)
    install(CODE "${setup}
      dem_deploy_component(BINARIES \"${SUBSTITUTE_files}\" EXCLUDE \"${RUNTIME_files}\")" COMPONENT Substitutes)
    install(CODE "${setup}
      dem_deploy_component(BINARIES \"${TOOLS_files}\" EXCLUDE \"${RUNTIME_files};${WIDGETS_files}\")" COMPONENT Tools)
    if(PUBLISH_files)
      install(CODE "${setup}
        dem_deploy_component(BINARIES \"${PUBLISH_files}\" EXCLUDE \"${RUNTIME_files}\")" COMPONENT Publish)
    endif()
    install(CODE "${setup}
      dem_deploy_debug(${RUNTIME_files} ${WIDGETS_files} ${SUBSTITUTE_files} ${TOOLS_files} ${PUBLISH_files})" COMPONENT Debug)
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL dem_windows_deploy_rules)
endif()
