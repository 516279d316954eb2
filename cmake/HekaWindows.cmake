# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): programs and DLLs in one folder, so that
# every program finds the DLLs beside it; tests run under Wine in a Wine prefix of the build's own; GoogleTest
# compiled from Debian's sources (libgtest-dev ships them) for the target.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

if(CMAKE_CROSSCOMPILING)
  find_program(HEKA_WINE NAMES wine64 wine HINTS /usr/lib/wine DOC "Wine, which runs the Windows tests")
  if(HEKA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR sh ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${HEKA_WINE}
                                      ${CMAKE_BINARY_DIR}/wine-prefix)
  elseif(HEKA_TESTS)
    message(WARNING "Wine (Debian's wine64) was not found: the Windows tests cannot run and will fail")
    set(CMAKE_CROSSCOMPILING_EMULATOR sh -c "echo 'Wine (wine64) is not installed' >&2; exit 1")
  endif()
endif()

set(HEKA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for Windows for the tests")

# GTest::gtest_main and GTest::gmock as find_package(GTest) gives them on Linux.
macro(heka_windows_googletest)
  if(NOT EXISTS ${HEKA_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "The Windows tests need GoogleTest's sources in ${HEKA_GOOGLETEST_SOURCE} (Debian: "
                        "libgtest-dev); -DHEKA_TESTS=OFF builds without the tests")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${HEKA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(library gtest gtest_main gmock)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endmacro()

# The project's licence; the runtimes linked into every DLL and program (GCC's C++ runtime and libgcc, mingw-w64's C
# runtime and its POSIX threads) are shipped with their licences, as Debian gives them.
set(HEKA_RUNTIME_LICENSES
    /usr/share/doc/gcc-mingw-w64-base/copyright gcc-runtime.txt
    /usr/share/doc/mingw-w64-x86-64-dev/copyright mingw-w64-runtime.txt)
while(HEKA_RUNTIME_LICENSES)
  list(POP_FRONT HEKA_RUNTIME_LICENSES file name)
  if(EXISTS ${file})
    install(FILES ${file} DESTINATION licenses RENAME ${name})
  else()
    message(WARNING "${file} is missing: the package will lack the licence of a runtime it links")
  endif()
endwhile()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION licenses)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)

# The package (make windows-zip): everything `cmake --install` puts in a prefix, stripped, as one zip in the build
# folder.
set(HEKA_PACKAGE_NAME fenwick-${PROJECT_VERSION}-windows-x64)
add_custom_target(windows-zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf package
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix package/${HEKA_PACKAGE_NAME} --strip
  COMMAND ${CMAKE_COMMAND} -E chdir package ${CMAKE_COMMAND} -E tar cf ../${HEKA_PACKAGE_NAME}.zip --format=zip
          ${HEKA_PACKAGE_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing ${CMAKE_BINARY_DIR}/${HEKA_PACKAGE_NAME}.zip"
  VERBATIM)
add_dependencies(windows-zip fenwick halyard tiller recdump)
