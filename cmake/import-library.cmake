# Import libraries that resolve the names a host's compiler emits.
include_guard(GLOBAL)

# dibflt_decorated_import_library(TARGET), called where TARGET is made: after
# each link, TARGET's import library is remade from the exports the linker
# reports, so that a host that includes the headers links by name. Its
# references carry the stdcall decoration (fltInfo@4, __imp__krnFileOpen@12);
# the DLL's export table keeps the plain names at the ordinals it has.
function(dibflt_decorated_import_library target)
  set(exports_def ${PROJECT_BINARY_DIR}/${target}-exports.def)
  target_link_options(${target} PRIVATE -Wl,--output-def,${exports_def})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DDLLTOOL=${CMAKE_DLLTOOL} -DEXPORTS_DEF=${exports_def}
            -DDECORATED_DEF=${PROJECT_BINARY_DIR}/${target}-decorated.def
            -DIMPORT_LIBRARY=$<TARGET_LINKER_FILE:${target}>
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/make-import-library.cmake
    COMMENT "Import library of ${target}, decorated names bound to the plain exports"
    VERBATIM)
endfunction()
