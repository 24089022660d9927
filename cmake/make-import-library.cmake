# cmake -DDLLTOOL=... -DEXPORTS_DEF=... -DDECORATED_DEF=... -DIMPORT_LIBRARY=... -P make-import-library.cmake
#
# Remakes a DLL's import library so that a host resolves the stdcall names its
# compiler emits (fltInfo@4, __imp__krnFileOpen@12, a C++ name ending in @28)
# while the DLL keeps exporting the plain names. EXPORTS_DEF is what the linker
# wrote with --output-def: "plain = decorated @ordinal" for a stdcall function,
# "name @ordinal" for the rest. dlltool --kill-at binds each decorated symbol
# to the import of its plain name.
foreach(variable DLLTOOL EXPORTS_DEF DECORATED_DEF IMPORT_LIBRARY)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make-import-library.cmake: ${variable} is not set")
  endif()
endforeach()

file(STRINGS ${EXPORTS_DEF} lines)
set(decorated "")
set(entries 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+[^ \t=]+ = ([^ \t]+)(.*)$")
    string(APPEND decorated "  ${CMAKE_MATCH_1}${CMAKE_MATCH_2}\n")
    math(EXPR entries "${entries} + 1")
  elseif(line MATCHES "^[ \t]+[^ \t]+")
    string(APPEND decorated "${line}\n")
    math(EXPR entries "${entries} + 1")
  elseif(line MATCHES "^LIBRARY[ \t]+\"?([^ \t\"]+)")
    string(APPEND decorated "LIBRARY ${CMAKE_MATCH_1}\n")
  else()
    string(APPEND decorated "${line}\n")
  endif()
endforeach()
if(entries EQUAL 0)
  message(FATAL_ERROR "${EXPORTS_DEF}: no exports")
endif()
file(WRITE ${DECORATED_DEF} "${decorated}")

# Run beside the library: dlltool names its internal symbols after the path given.
get_filename_component(library_directory ${IMPORT_LIBRARY} DIRECTORY)
get_filename_component(library_name ${IMPORT_LIBRARY} NAME)
execute_process(
  COMMAND ${DLLTOOL} --machine i386 --kill-at --input-def ${DECORATED_DEF} --output-lib ${library_name}
  WORKING_DIRECTORY ${library_directory}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed (${status}) on ${DECORATED_DEF}")
endif()
