# How the project's libraries are built.

# heka_internal_library(target): a static, position-independent library of the readers' internals, linked into
# the shared libraries (whose version scripts keep its names hidden) and directly into white-box tests.
function(heka_internal_library target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
endfunction()

# heka_shared_library(target exports-file [LIBS internal libraries...]): a shared library that exports exactly the
# names in exports-file, over the internal libraries and the core: through a GNU version script on ELF systems,
# through a module-definition file (plain, undecorated names) on Windows, where the library is <target>.dll with
# the import library <target>.lib.
function(heka_shared_library target exports)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(STRINGS ${exports} names REGEX "^[A-Za-z]")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exports})
  target_link_libraries(${target} PRIVATE ${L_LIBS} hekacore)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  # Every name must be resolved inside the library, except with ThreadSanitizer, whose runtime only the program
  # that loads the library links.
  if(NOT HEKA_TSAN)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(WIN32)
    heka_windows_exports(${target} "${names}")
  else()
    heka_elf_exports(${target} "${names}")
  endif()
endfunction()

function(heka_elf_exports target names)
  set(map "{\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "  local: *;\n};\n")
  set(mapfile ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${mapfile} "${map}")
  # Installed, a library looks for what it links beside itself first (the Python wheel keeps the three in one
  # folder of its own).
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN"
    LINK_DEPENDS ${mapfile})
  target_link_options(${target} PRIVATE -Wl,--version-script=${mapfile} -Wl,-Bsymbolic)
endfunction()

# The module-definition file <target>.def beside the library, which the Windows package ships too.
function(heka_windows_exports target names)
  set(def "LIBRARY ${target}.dll\nEXPORTS\n")
  foreach(name IN LISTS names)
    string(APPEND def "  ${name}\n")
  endforeach()
  set(deffile ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  file(WRITE ${deffile} "${def}")
  target_sources(${target} PRIVATE ${deffile})
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
  install(FILES ${deffile} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# heka_compat_library(target exports-file): Fenwick or Halyard, which also compile in the exports both offer alike.
function(heka_compat_library target exports)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/core/HEKAExports.cpp)
  heka_shared_library(${target} ${exports} ${ARGN})
endfunction()
