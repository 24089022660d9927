# The Windows build's image libraries: libpng (against zlib from Debian's
# libz-mingw-w64-dev) and libimagequant, cross-built for i686 from Debian's own
# source packages, as on Linux the system's packages are. scripts/setup.sh
# downloads the packages into third_party/sources/; here, at configure time
# and once, dpkg-source unpacks each one with its Debian patches (libpng's are
# security fixes) and both are built static into build-win/third_party/.
# The result is kept until the source packages, this recipe or the stable qsort
# (third_party/stable_qsort.c) change.
# Gives the imported targets dibflt::png and dibflt::imagequant.
set(DIBFLT_THIRD_PARTY_SOURCES "${PROJECT_SOURCE_DIR}/third_party/sources" CACHE PATH
    "Folder of the Debian source packages of libpng1.6 and libimagequant (scripts/setup.sh)")
set(DIBFLT_MINGW_ZLIB "${CMAKE_FIND_ROOT_PATH}/lib/libz.a")
set(DIBFLT_MINGW_ZLIB_INCLUDE "${CMAKE_FIND_ROOT_PATH}/include")
# Bump when the flags or steps below change, so that a build tree redoes them.
set(DIBFLT_THIRD_PARTY_RECIPE 1)

set(third_party_root "${PROJECT_BINARY_DIR}/third_party")
set(third_party_prefix "${third_party_root}/prefix")
set(third_party_log "${third_party_root}/build.log")

function(dibflt_source_package package out_dsc)
  file(GLOB found "${DIBFLT_THIRD_PARTY_SOURCES}/${package}_*.dsc")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "The Windows build needs exactly one Debian source package of ${package} in "
                        "${DIBFLT_THIRD_PARTY_SOURCES} (found ${count}); run scripts/setup.sh")
  endif()
  set(${out_dsc} "${found}" PARENT_SCOPE)
endfunction()

# Runs one step, its output into the log; stops the configuration when it fails.
function(dibflt_third_party_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(APPEND "${third_party_log}" "==== ${what}\n${output}\n")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}); see ${third_party_log}")
  endif()
endfunction()

dibflt_source_package(libpng1.6 png_dsc)
dibflt_source_package(libimagequant imagequant_dsc)
get_filename_component(png_package "${png_dsc}" NAME_WLE)
get_filename_component(imagequant_package "${imagequant_dsc}" NAME_WLE)
file(READ "${png_dsc}" png_dsc_text)
file(READ "${imagequant_dsc}" imagequant_dsc_text)
file(READ "${PROJECT_SOURCE_DIR}/third_party/stable_qsort.c" stable_qsort_text)
string(SHA256 third_party_key
       "${DIBFLT_THIRD_PARTY_RECIPE}\n${png_dsc_text}\n${imagequant_dsc_text}\n${stable_qsort_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${png_dsc}" "${imagequant_dsc}" "${PROJECT_SOURCE_DIR}/third_party/stable_qsort.c")
set(third_party_stamp "${third_party_root}/built.stamp")
set(built_key "")
if(EXISTS "${third_party_stamp}")
  file(READ "${third_party_stamp}" built_key)
endif()

if(NOT built_key STREQUAL third_party_key)
  message(STATUS "Cross-building libpng and libimagequant from ${png_package} and ${imagequant_package}")
  file(REMOVE_RECURSE "${third_party_root}")
  file(MAKE_DIRECTORY "${third_party_root}/src")
  file(WRITE "${third_party_log}" "")
  set(toolchain "${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake")
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)

  # dpkg-source checks each file against the checksums of the .dsc and applies the Debian patches.
  dibflt_third_party_step("Unpacking ${png_package}"
    dpkg-source --no-copy -x "${png_dsc}" "${third_party_root}/src/libpng")
  dibflt_third_party_step("Unpacking ${imagequant_package}"
    dpkg-source --no-copy -x "${imagequant_dsc}" "${third_party_root}/src/libimagequant")

  dibflt_third_party_step("Configuring libpng"
    ${CMAKE_COMMAND} -S "${third_party_root}/src/libpng" -B "${third_party_root}/build/libpng"
      -G "${CMAKE_GENERATOR}" "-DCMAKE_TOOLCHAIN_FILE=${toolchain}" -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_INSTALL_PREFIX=${third_party_prefix}"
      -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
      -DSKIP_INSTALL_FILES=ON -DSKIP_INSTALL_EXPORT=ON
      "-DZLIB_LIBRARY=${DIBFLT_MINGW_ZLIB}" "-DZLIB_INCLUDE_DIR=${DIBFLT_MINGW_ZLIB_INCLUDE}")
  dibflt_third_party_step("Building libpng"
    ${CMAKE_COMMAND} --build "${third_party_root}/build/libpng" --parallel ${cores})
  dibflt_third_party_step("Installing libpng" ${CMAKE_COMMAND} --install "${third_party_root}/build/libpng")

  # libimagequant is plain C: its seven files compiled into a static library here (its own CMake
  # does not configure cross-compiled). The flags are those of Debian's i386 build: C99, -O3, no
  # SSE, x87 arithmetic with fast excess precision (as its configure script sets them), and OpenMP:
  # built without it, libimagequant picks other palettes for some images. Its qsort is a stable one, as glibc's is: msvcrt's
  # orders ties otherwise, and the palette chosen would differ from Linux.
  set(imagequant_source "${third_party_root}/src/libimagequant")
  set(imagequant_build "${third_party_root}/build/libimagequant")
  file(MAKE_DIRECTORY "${imagequant_build}" "${third_party_prefix}/lib" "${third_party_prefix}/include")
  set(imagequant_objects "")
  foreach(unit libimagequant blur mediancut mempool nearest pam kmeans)
    dibflt_third_party_step("Compiling libimagequant ${unit}.c"
      ${CMAKE_C_COMPILER} -std=c99 -O3 -DNDEBUG -DUSE_SSE=0 -fexcess-precision=fast -fopenmp
        -Dqsort=dibflt_stable_qsort "-I${imagequant_source}" -c "${imagequant_source}/${unit}.c"
        -o "${imagequant_build}/${unit}.o")
    list(APPEND imagequant_objects "${imagequant_build}/${unit}.o")
  endforeach()
  dibflt_third_party_step("Compiling the stable qsort"
    ${CMAKE_C_COMPILER} -std=c99 -O2 -Wall -Wextra -Werror -c "${PROJECT_SOURCE_DIR}/third_party/stable_qsort.c"
      -o "${imagequant_build}/stable_qsort.o")
  list(APPEND imagequant_objects "${imagequant_build}/stable_qsort.o")
  dibflt_third_party_step("Archiving libimagequant"
    ${CMAKE_AR} rcs "${third_party_prefix}/lib/libimagequant.a" ${imagequant_objects})
  file(COPY_FILE "${third_party_root}/src/libimagequant/libimagequant.h"
       "${third_party_prefix}/include/libimagequant.h")

  file(WRITE "${third_party_stamp}" "${third_party_key}")
endif()

add_library(dibflt::png STATIC IMPORTED GLOBAL)
set_target_properties(dibflt::png PROPERTIES
  IMPORTED_LOCATION "${third_party_prefix}/lib/libpng16.a"
  INTERFACE_INCLUDE_DIRECTORIES "${third_party_prefix}/include"
  INTERFACE_LINK_LIBRARIES "${DIBFLT_MINGW_ZLIB}")
add_library(dibflt::imagequant STATIC IMPORTED GLOBAL)
set_target_properties(dibflt::imagequant PROPERTIES
  IMPORTED_LOCATION "${third_party_prefix}/lib/libimagequant.a"
  INTERFACE_INCLUDE_DIRECTORIES "${third_party_prefix}/include"
  INTERFACE_LINK_OPTIONS -fopenmp)
