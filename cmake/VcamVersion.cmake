# Version resources for the Windows binaries. The one version number of the project is the
# top-level project(VERSION); every binary that ships carries it in a VERSIONINFO resource.
#
#   vcam_add_version_resource(TARGET DESCRIPTION "text")
#
# Included from the top-level CMakeLists.txt (enable_language must run at file scope).
if(NOT WIN32)
  function(vcam_add_version_resource)
  endfunction()
  return()
endif()

enable_language(RC)

function(vcam_add_version_resource target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  if(NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "vcam_add_version_resource(${target}): DESCRIPTION is required")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(VCAM_RC_FILE_TYPE VFT_APP)
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(VCAM_RC_FILE_TYPE VFT_DLL)
  else()
    message(FATAL_ERROR "vcam_add_version_resource(${target}): not an executable or a DLL")
  endif()
  set(VCAM_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(VCAM_RC_INTERNAL_NAME "${target}")
  string(REPLACE "." "," VCAM_RC_VERSION_COMMAS
         "${CMAKE_PROJECT_VERSION_MAJOR}.${CMAKE_PROJECT_VERSION_MINOR}.${CMAKE_PROJECT_VERSION_PATCH}.0")
  # The file name is known only at generation time (OUTPUT_NAME may be set later).
  set(VCAM_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc.in)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${stage} @ONLY)
  file(GENERATE OUTPUT ${rc} INPUT ${stage})
  target_sources(${target} PRIVATE ${rc})
endfunction()
