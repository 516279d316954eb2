# cmake -DLINUX_PROGRAM=program -DWINDOWS_PROGRAM=program.exe "-DEMULATOR=..." -DOUT=prefix "-DARGUMENTS=..." -P compare_with_linux.cmake
# Runs one walk program of the Linux build and the same program of the Windows build (under the emulator) with
# the same arguments after the output file, and requires the two outputs to be the same, byte for byte but for
# line ends.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${LINUX_PROGRAM}")
  message(FATAL_ERROR "The Linux build's ${LINUX_PROGRAM} is missing: build Linux first (make build) and configure this "
                      "build with -DHEKA_LINUX_BUILD=<that build folder> (make test-windows does both)")
endif()
execute_process(COMMAND ${LINUX_PROGRAM} ${OUT}.linux.txt ${ARGUMENTS} RESULT_VARIABLE linux_failed)
execute_process(COMMAND ${EMULATOR} ${WINDOWS_PROGRAM} ${OUT}.windows.txt ${ARGUMENTS} RESULT_VARIABLE windows_failed)
if(linux_failed OR windows_failed)
  message(FATAL_ERROR "a walk failed: Linux ${linux_failed}, Windows ${windows_failed}")
endif()
# The walk programs print text: a Windows program may end its lines with CR LF.
file(READ ${OUT}.linux.txt linux_text)
file(READ ${OUT}.windows.txt windows_text)
string(REPLACE "\r\n" "\n" windows_text "${windows_text}")
if(NOT linux_text STREQUAL windows_text)
  file(WRITE ${OUT}.windows.lf.txt "${windows_text}")
  execute_process(COMMAND diff ${OUT}.linux.txt ${OUT}.windows.lf.txt COMMAND head -20)
  message(FATAL_ERROR "Windows gives other values than Linux: ${OUT}.linux.txt and ${OUT}.windows.txt differ")
endif()
string(REGEX MATCHALL "\n" lines "${linux_text}")
list(LENGTH lines count)
message(STATUS "${count} lines, the same on Linux and Windows")
