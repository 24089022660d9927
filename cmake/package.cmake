# One archive of what `cmake --install` puts in place, made by CPack:
#   cpack --config build-win/CPackConfig.cmake   (or: cmake --build build-win --target package)
# gives dibflt-VERSION-win32.zip for Windows users (dibtool.exe beside the
# DLLs in bin/), and a .tar.gz from a Linux build. Both bring the build up to
# date first, so a build that does not finish gives no archive.
set(CPACK_PACKAGE_NAME dibflt)
set(CPACK_PACKAGE_VENDOR dibflt)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Filter for device-independent bitmaps, OS/2 bitmap arrays, icons and cursors, with its stand-in imaging kernel")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-i386)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Into the build directory, wherever cpack is run from.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/\\\\.git/")
include(CPack)
