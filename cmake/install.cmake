# What `cmake --install` puts in place for a kernel or another host that
# builds against the filter: the two libraries, the tool, the public headers
# under include/dibflt/ (in their source layout, so their relative includes
# hold), a CMake package (find_package(dibflt)) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DIBFLT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/dibflt)
set(DIBFLT_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/dibflt)

install(FILES
  interface/call_convention.h
  interface/dibflt.h
  interface/formats.h
  interface/language.h
  interface/records.h
  interface/result_codes.h
  DESTINATION ${DIBFLT_INSTALL_INCLUDEDIR}/interface)
install(FILES kernel/services.h DESTINATION ${DIBFLT_INSTALL_INCLUDEDIR}/kernel)
install(FILES standin/host_services.h DESTINATION ${DIBFLT_INSTALL_INCLUDEDIR}/standin)
install(FILES README.md LICENSE THIRD-PARTY-NOTICES DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/quickstart.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME QUICKSTART.md)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# dibflt::headers: the records, codes and declarations alone, for a host that
# loads the filter at run time; dibflt::dibflt and dibflt::dibkrn carry them too.
add_library(dibflt_headers INTERFACE)
target_include_directories(dibflt_headers INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(dibflt_headers PROPERTIES EXPORT_NAME headers)
target_link_libraries(dibflt INTERFACE dibflt_headers)
target_link_libraries(dibkrn INTERFACE dibflt_headers)
# The kernel's own include directories point into the source tree: they hold
# in the build, while an installed consumer gets dibflt::headers instead.
get_target_property(DIBKRN_INCLUDE_DIRECTORIES dibkrn INTERFACE_INCLUDE_DIRECTORIES)
if(DIBKRN_INCLUDE_DIRECTORIES)
  set(DIBKRN_BUILD_INCLUDE_DIRECTORIES)
  foreach(directory IN LISTS DIBKRN_INCLUDE_DIRECTORIES)
    list(APPEND DIBKRN_BUILD_INCLUDE_DIRECTORIES "$<BUILD_INTERFACE:${directory}>")
  endforeach()
  set_target_properties(dibkrn PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${DIBKRN_BUILD_INCLUDE_DIRECTORIES}")
endif()

if(NOT WIN32)
  # The filter needs the kernel beside it; the tool finds both in ../lib.
  set_target_properties(dibflt dibkrn PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
install(TARGETS dibflt dibkrn dibflt_headers EXPORT dibfltTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET dibtool)
  file(RELATIVE_PATH DIBFLT_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(dibtool PROPERTIES INSTALL_RPATH "$ORIGIN/${DIBFLT_BIN_TO_LIB}")
  install(TARGETS dibtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT dibfltTargets NAMESPACE dibflt:: DESTINATION ${DIBFLT_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/dibfltConfig.cmake.in ${PROJECT_BINARY_DIR}/dibfltConfig.cmake
  INSTALL_DESTINATION ${DIBFLT_INSTALL_CMAKEDIR})
# The version file also refuses a consumer whose pointers are not 32-bit.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/dibfltConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/dibfltConfig.cmake ${PROJECT_BINARY_DIR}/dibfltConfigVersion.cmake
  DESTINATION ${DIBFLT_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from the file's own place, so an installed
# tree can be moved (or installed with --prefix) and still be used.
file(RELATIVE_PATH DIBFLT_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" DIBFLT_PC_TO_PREFIX "${DIBFLT_PC_TO_PREFIX}")
configure_file(cmake/dibflt.pc.in ${PROJECT_BINARY_DIR}/dibflt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dibflt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
