# The Windows build tree (cmake/mingw-w64-x86_64.cmake): Windows file names, each DLL in the
# folder of its component, and the tests run through Wine.

# DLLs carry the component's own name (MVCameraControl.dll, not libMVCameraControl.dll);
# import libraries keep mingw's form (libDeviceEnumMng.dll.a).
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "lib")
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${DEM_LIB_DIR})

# Where the Qt DLLs are (for the install and for Wine).
get_target_property(DEM_QT_CORE_DLL Qt5::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(DEM_QT_BIN_DIR ${DEM_QT_CORE_DLL} DIRECTORY)

# mingw-w64 (GCC) only: its runtime DLLs and binutils. Another compiler (MSVC) builds the
# library and the programs without them; its install then carries no Qt or runtime DLLs
# (windeployqt does that there).
if(MINGW)
  # The mingw runtime DLLs that every program and Qt itself need at run time.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE DEM_MINGW_STDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(DEM_MINGW_GCC_RUNTIME_DIR ${DEM_MINGW_STDCXX} DIRECTORY)
  # Cross builds name binutils by the target (x86_64-w64-mingw32-objdump); a native mingw
  # has plain objdump.
  if(DEM_MINGW_TRIPLET)
    set(DEM_MINGW_TOOL_PREFIX ${DEM_MINGW_TRIPLET}-)
    set(DEM_MINGW_SYSTEM_DLL_DIR /usr/${DEM_MINGW_TRIPLET}/lib)
  else()
    set(DEM_MINGW_TOOL_PREFIX "")
    set(DEM_MINGW_SYSTEM_DLL_DIR ${DEM_MINGW_GCC_RUNTIME_DIR})
  endif()
  find_program(DEM_MINGW_OBJDUMP ${DEM_MINGW_TOOL_PREFIX}objdump REQUIRED)
endif()

if(MINGW AND CMAKE_CROSSCOMPILING)
  # Every Windows program of this tree that CTest runs goes through Wine (tools/windows/wine-run.sh);
  # the folders it searches for DLLs are written once here.
  file(WRITE ${CMAKE_BINARY_DIR}/wine-env.sh
    "# Written by CMake (cmake/Windows.cmake): where Wine finds the DLLs of this tree.\n"
    "DEM_WINE_TREE_DIRS='${DEM_LIB_DIR}:${DEM_LIB_DIR}/camera:${DEM_LIB_DIR}/log:${DEM_LIB_DIR}/common:${CMAKE_BINARY_DIR}/bin'\n"
    "DEM_WINE_SYSTEM_DIRS='${DEM_QT_BIN_DIR}:${DEM_MINGW_GCC_RUNTIME_DIR}:${DEM_MINGW_SYSTEM_DLL_DIR}:${DEM_MOSQUITTO_MINGW_PREFIX}/bin'\n"
    "DEM_WINE_QT_PLUGINS='${DEM_QT_BIN_DIR}/../plugins'\n"
    "DEM_WINE_PREFIX_ROOT='${CMAKE_BINARY_DIR}/wine'\n")
  set(DEM_WINE_RUN bash ${PROJECT_SOURCE_DIR}/tools/windows/wine-run.sh ${CMAKE_BINARY_DIR}/wine-env.sh)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DEM_WINE_RUN})
endif()

# A DLL goes where its component's shared library goes on Linux (LIBRARY_OUTPUT_DIRECTORY),
# with its import library beside it: a fake and the real component share a file name, and
# each test searches the folders of what it links first. Run once all targets exist.
function(dem_windows_place_dlls dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      get_target_property(out ${target} LIBRARY_OUTPUT_DIRECTORY)
      if(out)
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${out} ARCHIVE_OUTPUT_DIRECTORY ${out})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    dem_windows_place_dlls(${subdir})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL dem_windows_place_dlls ${PROJECT_SOURCE_DIR})

# The DLLs' export and import tables: ordinal 18 of the log DLL, the library's imports.
if(MINGW)
  add_test(NAME tst_dll_tables
    COMMAND bash ${PROJECT_SOURCE_DIR}/tools/windows/check-dll-tables.sh ${DEM_MINGW_OBJDUMP}
            $<TARGET_FILE:LogSink> $<TARGET_FILE:DeviceEnumMng>)
endif()
