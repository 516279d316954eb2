# GoogleTest for the tests: the system's package on a native build; on a cross build (Windows, ARM64), compiled from
# Debian's sources (libgtest-dev ships them in /usr/src/googletest) with the cross compiler. Either way the targets
# are GTest::gtest, GTest::gtest_main and GTest::gmock.
set(HEKA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target of a cross build")

macro(heka_googletest)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest REQUIRED)
  else()
    if(NOT EXISTS ${HEKA_GOOGLETEST_SOURCE}/CMakeLists.txt)
      message(FATAL_ERROR "The tests of a cross build need GoogleTest's sources in ${HEKA_GOOGLETEST_SOURCE} (Debian: "
                          "libgtest-dev); -DHEKA_TESTS=OFF builds without the tests")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${HEKA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    foreach(library gtest gtest_main gmock)
      if(NOT TARGET GTest::${library})
        add_library(GTest::${library} ALIAS ${library})
      endif()
    endforeach()
  endif()
endmacro()
