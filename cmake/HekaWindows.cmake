# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): programs and DLLs in one folder, so that
# every program finds the DLLs beside it; tests run under Wine in a Wine prefix of the build's own.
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

# The runtimes linked into every DLL and program (GCC's C++ runtime and libgcc, mingw-w64's C runtime and its
# POSIX threads) are shipped with their licences, as Debian gives them.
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
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

# The package (make windows-zip): everything `cmake --install` puts in a prefix, as one zip in the build folder.
set(HEKA_PACKAGE_NAME fenwick-${PROJECT_VERSION}-windows-x64)
add_custom_target(windows-zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf package
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix package/${HEKA_PACKAGE_NAME}
  COMMAND ${CMAKE_COMMAND} -E chdir package ${CMAKE_COMMAND} -E tar cf ../${HEKA_PACKAGE_NAME}.zip --format=zip
          ${HEKA_PACKAGE_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing ${CMAKE_BINARY_DIR}/${HEKA_PACKAGE_NAME}.zip"
  VERBATIM)
add_dependencies(windows-zip fenwick halyard tiller recdump)
