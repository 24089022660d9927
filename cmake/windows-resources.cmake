# Version information and a manifest inside a Windows binary.
include_guard(GLOBAL)

# dibflt_windows_resources(TARGET DESCRIPTION text LICENCE text): TARGET gets a
# version resource (product dibflt, the project's version, the description) and
# a manifest that marks it long-path aware and names the Windows versions it
# supports. windres compiles them into an object linked with TARGET; the
# target's compile options are the C++ compiler's, so the object is made here.
function(dibflt_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 resource "" "DESCRIPTION;LICENCE" "")
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(DIBFLT_RESOURCE_NAME ${output_name})
  set(DIBFLT_RESOURCE_DESCRIPTION "${resource_DESCRIPTION}")
  set(DIBFLT_RESOURCE_LICENCE "${resource_LICENCE}")
  if(type STREQUAL "EXECUTABLE")
    set(DIBFLT_RESOURCE_FILE ${output_name}.exe)
    set(DIBFLT_RESOURCE_FILE_TYPE VFT_APP)
    set(DIBFLT_RESOURCE_MANIFEST_ID 1)
  else()
    set(DIBFLT_RESOURCE_FILE ${output_name}.dll)
    set(DIBFLT_RESOURCE_FILE_TYPE VFT_DLL)
    set(DIBFLT_RESOURCE_MANIFEST_ID 2)
  endif()
  set(version_parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} 0)
  list(TRANSFORM version_parts REPLACE "^$" "0")
  list(JOIN version_parts "," DIBFLT_RESOURCE_VERSION_COMMAS)
  list(JOIN version_parts "." DIBFLT_RESOURCE_VERSION_DOTTED)

  set(directory ${PROJECT_BINARY_DIR}/resources)
  set(DIBFLT_RESOURCE_MANIFEST ${directory}/${output_name}.manifest)
  set(script ${directory}/${output_name}.rc)
  set(object ${directory}/${output_name}.res.obj)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/manifest.xml.in ${DIBFLT_RESOURCE_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in ${script} @ONLY)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff ${script} ${object}
    DEPENDS ${script} ${DIBFLT_RESOURCE_MANIFEST}
    COMMENT "Version information and manifest of ${DIBFLT_RESOURCE_FILE}"
    VERBATIM)
  set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${object})
endfunction()
