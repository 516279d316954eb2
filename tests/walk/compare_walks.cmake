# cmake -DREFERENCE_PROGRAM=program -DPROGRAM=program "-DEMULATOR=..." -DNAME=Windows -DOUT=prefix "-DARGUMENTS=..."
#       -P compare_walks.cmake
# Runs one walk program of the x86-64 Linux build and the same program of a cross build (under its emulator: Wine,
# qemu-aarch64) with the same arguments after the output file, and requires the two outputs to be the same, byte for
# byte but for line ends. NAME names the cross build in messages.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${REFERENCE_PROGRAM}")
  message(FATAL_ERROR "The x86-64 Linux build's ${REFERENCE_PROGRAM} is missing: build it first (make build) and "
                      "configure this build with -DHEKA_REFERENCE_BUILD=<that build folder> (make test-windows and "
                      "make test-arm64 do both)")
endif()
execute_process(COMMAND ${REFERENCE_PROGRAM} ${OUT}.x86.txt ${ARGUMENTS} RESULT_VARIABLE reference_failed)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${OUT}.cross.txt ${ARGUMENTS} RESULT_VARIABLE cross_failed)
if(reference_failed OR cross_failed)
  message(FATAL_ERROR "a walk failed: x86-64 Linux ${reference_failed}, ${NAME} ${cross_failed}")
endif()
# The walk programs print text: a Windows program may end its lines with CR LF.
file(READ ${OUT}.x86.txt reference_text)
file(READ ${OUT}.cross.txt cross_text)
string(REPLACE "\r\n" "\n" cross_text "${cross_text}")
if(NOT reference_text STREQUAL cross_text)
  file(WRITE ${OUT}.cross.lf.txt "${cross_text}")
  execute_process(COMMAND diff ${OUT}.x86.txt ${OUT}.cross.lf.txt COMMAND head -20)
  message(FATAL_ERROR "${NAME} gives other values than x86-64 Linux: ${OUT}.x86.txt and ${OUT}.cross.txt differ")
endif()
string(REGEX MATCHALL "\n" lines "${reference_text}")
list(LENGTH lines count)
message(STATUS "${count} lines, the same on x86-64 Linux and ${NAME}")
