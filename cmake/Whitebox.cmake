# DeviceEnumMngWhitebox: the library's sources as a static library, for the test programs
# that reach the worker and the other internals (the shared library exports the public API
# only). Made from the shared library's own sources, definitions, include folders and links
# once they are all set (called at the end of DeviceEnumMng/, whose imported targets it
# links too), so that both always build the same code.
#
# The Windows tree links it in place of the DLL into every suite that lists DeviceEnumMng
# (tests/CMakeLists.txt); elsewhere the white-box suites list DeviceEnumMngWhitebox
# themselves and the others link the shared library, as an application does.
function(dem_whitebox_library)
  get_target_property(dir DeviceEnumMng SOURCE_DIR)
  get_target_property(sources DeviceEnumMng SOURCES)
  set(absolute "")
  foreach(source ${sources})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${dir})
    list(APPEND absolute ${source})
  endforeach()
  add_library(DeviceEnumMngWhitebox STATIC ${absolute})
  get_target_property(includes DeviceEnumMng INCLUDE_DIRECTORIES)
  get_target_property(definitions DeviceEnumMng COMPILE_DEFINITIONS)
  get_target_property(links DeviceEnumMng LINK_LIBRARIES)
  get_target_property(depends DeviceEnumMng MANUALLY_ADDED_DEPENDENCIES)
  # The test program is compiled as part of the library too: the public header's symbols
  # are then its own, not imports from the DLL.
  target_compile_definitions(DeviceEnumMngWhitebox PUBLIC ${definitions})
  target_include_directories(DeviceEnumMngWhitebox PUBLIC ${includes})
  target_link_libraries(DeviceEnumMngWhitebox PUBLIC ${links})
  if(depends)
    add_dependencies(DeviceEnumMngWhitebox ${depends})
  endif()
  set_target_properties(DeviceEnumMngWhitebox PROPERTIES AUTOMOC ON EXCLUDE_FROM_ALL OFF)
endfunction()
