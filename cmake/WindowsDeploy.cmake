# Install-time helpers of the Windows (mingw-w64) install, included by the install script
# (cmake/Install.cmake writes the calls). A Windows program finds its DLLs in its own
# folder first, so every component puts its binaries in bin/ together with the Qt DLLs and
# the mingw runtime DLLs they import; the Qt platform plugin goes to bin/platforms/, where
# Qt looks beside the program.
#
# The import tables are read with objdump and the DLLs are looked up in the given folders
# without regard to case (Windows' names are not case-sensitive; the Linux file system is).
# DLLs found in none of them (the system's, ours) are not copied.

# The DLL names that FILE imports, as written in its import table.
function(dem_pe_imports file outVar)
  execute_process(COMMAND ${DEM_OBJDUMP} -p ${file}
    OUTPUT_VARIABLE table RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -p ${file} failed: ${err}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${table}")
  set(names "")
  foreach(line ${lines})
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
  endforeach()
  set(${outVar} ${names} PARENT_SCOPE)
endfunction()

# The closure of the DLLs that FILES import (and what those import in turn) that exist in
# DEM_DEPLOY_DIRS, as full paths; when Qt5Gui.dll is among them, the platform plugin and
# what it imports come too (the plugin's path in PLUGINVAR, else empty).
function(dem_pe_closure outVar pluginVar)
  set(index "")
  foreach(dir ${DEM_DEPLOY_DIRS})
    file(GLOB dlls "${dir}/*.dll")
    foreach(dll ${dlls})
      get_filename_component(name ${dll} NAME)
      string(TOLOWER "${name}" key)
      if(NOT DEFINED found_${key})
        set(found_${key} ${dll})
      endif()
    endforeach()
  endforeach()

  set(pending ${ARGN})
  set(seen "")
  set(result "")
  set(plugin "")
  while(pending)
    list(POP_FRONT pending file)
    dem_pe_imports(${file} names)
    foreach(name ${names})
      string(TOLOWER "${name}" key)
      list(FIND seen ${key} at)
      if(at GREATER -1)
        continue()
      endif()
      list(APPEND seen ${key})
      if(DEFINED found_${key})
        list(APPEND result ${found_${key}})
        list(APPEND pending ${found_${key}})
        if(key STREQUAL "qt5gui.dll" AND NOT plugin)
          set(plugin ${DEM_QT_PLATFORM_PLUGIN})
          list(APPEND pending ${plugin})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${outVar} ${result} PARENT_SCOPE)
  set(${pluginVar} ${plugin} PARENT_SCOPE)
endfunction()

# Removes debug information and symbols from an installed binary; with DEBUGFILE, links it
# to that file (name and checksum) so that a debugger beside it finds the debug information.
function(dem_strip_installed file)
  cmake_parse_arguments(S "" "DEBUGFILE" "" ${ARGN})
  execute_process(COMMAND ${DEM_OBJDUMP} -h ${file} OUTPUT_VARIABLE sections)
  if(NOT sections MATCHES "\\.debug_")
    return()
  endif()
  execute_process(COMMAND ${DEM_STRIP} --strip-unneeded ${file} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip ${file} failed")
  endif()
  if(S_DEBUGFILE)
    execute_process(COMMAND ${DEM_OBJCOPY} --add-gnu-debuglink=${S_DEBUGFILE} ${file} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "objcopy --add-gnu-debuglink on ${file} failed")
    endif()
  endif()
endfunction()

# The debug information of BUILT (a build-tree binary) as a file of its own at OUT. The same
# bytes every time (the debug link's checksum is taken from one copy, the Debug component
# installs another): objcopy would stamp the PE header with the current time, so the
# binary's own modification time is given instead.
function(dem_extract_debug built out)
  file(TIMESTAMP ${built} stamp "%s" UTC)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${stamp}
      ${DEM_OBJCOPY} --only-keep-debug ${built} ${out} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy --only-keep-debug ${built} failed")
  endif()
endfunction()

# One component's binaries: BINARIES (build-tree files, already installed in bin/ by the
# component's install rules) are stripped and linked to their .debug files (installed by
# the Debug component); the Qt and mingw DLLs they need go beside them, except those that
# the binaries in EXCLUDE (the Runtime component's) need, which come with that component.
function(dem_deploy_component)
  cmake_parse_arguments(D "" "" "BINARIES;EXCLUDE" ${ARGN})
  set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")

  dem_pe_closure(needed plugin ${D_BINARIES})
  set(excluded "")
  set(excludedPlugin "")
  if(D_EXCLUDE)
    dem_pe_closure(excluded excludedPlugin ${D_EXCLUDE})
  endif()
  list(REMOVE_ITEM needed ${excluded} "")
  if(plugin STREQUAL excludedPlugin)
    set(plugin "")
  endif()

  if(needed)
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" TYPE SHARED_LIBRARY FILES ${needed})
  endif()
  if(plugin)
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/bin/platforms" TYPE SHARED_LIBRARY FILES ${plugin})
    list(APPEND needed "${plugin}")
  endif()
  # Copies of the toolchain's and Qt's DLLs: stripped where they carry debug information
  # (Debian's libstdc++-6.dll does), without .debug files of their own.
  foreach(dll ${needed})
    get_filename_component(name ${dll} NAME)
    if(dll STREQUAL plugin)
      dem_strip_installed("${bin}/platforms/${name}")
    else()
      dem_strip_installed("${bin}/${name}")
    endif()
  endforeach()

  # Our binaries. The debug link carries the checksum of the .debug file, which is made
  # here from the build-tree binary exactly as the Debug component makes it.
  set(scratch "${DEM_DEPLOY_SCRATCH}")
  file(MAKE_DIRECTORY "${scratch}")
  foreach(built ${D_BINARIES})
    get_filename_component(name ${built} NAME)
    dem_extract_debug(${built} "${scratch}/${name}.debug")
    dem_strip_installed("${bin}/${name}" DEBUGFILE "${scratch}/${name}.debug")
    file(REMOVE "${scratch}/${name}.debug")
  endforeach()
endfunction()

# The Debug component: the debug information of BINARIES (build-tree files), as bin/NAME.debug.
function(dem_deploy_debug)
  set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  set(scratch "${DEM_DEPLOY_SCRATCH}")
  file(MAKE_DIRECTORY "${scratch}")
  foreach(built ${ARGN})
    get_filename_component(name ${built} NAME)
    dem_extract_debug(${built} "${scratch}/${name}.debug")
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" TYPE FILE FILES "${scratch}/${name}.debug")
    file(REMOVE "${scratch}/${name}.debug")
  endforeach()
endfunction()
