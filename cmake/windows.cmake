# Windows wiring of the two DLLs. Module-definition files give each its
# export ordinals; the filter imports the kernel's services by ordinal alone,
# through an import library that dlltool makes from standin/dibkrn-imports.def.
# --kill-at exports the plain names of the stdcall functions (fltInfo, not fltInfo@4).
include(${CMAKE_CURRENT_LIST_DIR}/check-kernel-ordinals.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/import-library.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/windows-resources.cmake)
dibflt_check_kernel_ordinals(${PROJECT_SOURCE_DIR}/kernel/services.h
  ${PROJECT_SOURCE_DIR}/standin/dibkrn.def ${PROJECT_SOURCE_DIR}/standin/dibkrn-imports.def)

set_target_properties(dibkrn dibflt PROPERTIES PREFIX "")

target_sources(dibkrn PRIVATE ${PROJECT_SOURCE_DIR}/standin/dibkrn.def)
target_link_options(dibkrn PRIVATE -Wl,--kill-at)

set(DIBKRN_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/libdibkrn-imports.a)
add_custom_command(OUTPUT ${DIBKRN_IMPORT_LIBRARY}
  COMMAND ${CMAKE_DLLTOOL} --machine i386 --input-def ${PROJECT_SOURCE_DIR}/standin/dibkrn-imports.def
          --output-lib ${DIBKRN_IMPORT_LIBRARY}
  DEPENDS ${PROJECT_SOURCE_DIR}/standin/dibkrn-imports.def
  COMMENT "Import library of dibkrn.dll, by ordinal"
  VERBATIM)
add_custom_target(dibkrn_imports DEPENDS ${DIBKRN_IMPORT_LIBRARY})

target_sources(dibflt PRIVATE ${PROJECT_SOURCE_DIR}/interface/dibflt.def)
target_link_options(dibflt PRIVATE -Wl,--kill-at)
target_link_libraries(dibflt PRIVATE ${DIBKRN_IMPORT_LIBRARY})
set_property(TARGET dibflt APPEND PROPERTY LINK_DEPENDS ${DIBKRN_IMPORT_LIBRARY})
add_dependencies(dibflt dibkrn_imports dibkrn)

# Import libraries by the decorated names; dibkrn's is wired in standin/.
dibflt_decorated_import_library(dibflt)
dibflt_windows_resources(dibflt
  DESCRIPTION "dibflt: filter for Windows and OS/2 bitmaps, bitmap arrays, icons and cursors"
  LICENCE "MIT licence")
