# Cross build for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix) against
# Qt 5 built for win32-g++ by tools/windows/build-qt5-mingw.sh.
#
#   cmake -S . -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DDEM_QT_MINGW_PREFIX=<Qt prefix>
#
# The Windows install puts this file in PREFIX/lib/cmake/DeviceEnumMng/: an application
# cross-built against the installed package uses it the same way, with the package found
# through CMAKE_PREFIX_PATH:
#
#   cmake -S app -B build -DCMAKE_TOOLCHAIN_FILE=PREFIX/lib/cmake/DeviceEnumMng/mingw-w64-x86_64.cmake \
#     -DDEM_QT_MINGW_PREFIX=<Qt prefix> -DCMAKE_PREFIX_PATH=PREFIX
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DEM_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model: std::thread and std::mutex, which the SDK and the fakes use.
set(CMAKE_C_COMPILER ${DEM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DEM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DEM_MINGW_TRIPLET}-windres)

# try_compile projects read this file again: hand the Qt prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEM_QT_MINGW_PREFIX)
if(NOT DEM_QT_MINGW_PREFIX AND DEFINED ENV{DEM_QT_MINGW_PREFIX})
  set(DEM_QT_MINGW_PREFIX $ENV{DEM_QT_MINGW_PREFIX})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${DEM_MINGW_TRIPLET} ${DEM_QT_MINGW_PREFIX})
# The folders an application names in CMAKE_PREFIX_PATH hold Windows files too: they are
# search roots of their own (otherwise each would be looked for below the roots above).
# The same for the prefix this file is installed in.
foreach(dem_prefix ${CMAKE_PREFIX_PATH} $ENV{CMAKE_PREFIX_PATH})
  file(TO_CMAKE_PATH "${dem_prefix}" dem_prefix)
  list(APPEND CMAKE_FIND_ROOT_PATH ${dem_prefix})
endforeach()
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/DeviceEnumMngConfig.cmake)
  get_filename_component(dem_prefix ${CMAKE_CURRENT_LIST_DIR}/../../.. ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH ${dem_prefix})
endif()
unset(dem_prefix)
# Programs (moc, rcc) run on the build machine; libraries, headers and packages are Windows'.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
