# dem_export_api_only(TARGET): a shared library that exports only what its headers mark
# with its export macro (Q_DECL_EXPORT while it is built). Everything else is hidden by
# the compiler; the instances of the standard library's templates, which the standard
# headers make visible, by the linker (ApiExports.map). Checked on the installed libraries
# by tests/devenum/check-exports.sh.
function(dem_export_api_only target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(DEM_GNU_LIKE AND NOT WIN32)
    set(map ${PROJECT_SOURCE_DIR}/cmake/ApiExports.map)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
