# cmake -DREFERENCE=program "-DCOMPARED=program" "-DEMULATOR=..." -DOUT=prefix "-DARGUMENTS=..."
#       [-DREFERENCE_NAME=Linux] [-DCOMPARED_NAME=Windows] ["-DIGNORED=key;..."] [-DMISSING_HINT=text]
#       -P compare_walks.cmake
# Runs a walk program (tests/walk) and another that prints the same lines (the Windows build's program under an
# emulator, a binding's walk under its interpreter) with the same arguments after the output file, and requires
# the two outputs to be the same, byte for byte but for line ends. Lines of the reference whose first word is one
# of IGNORED (values the other side does not give) are left out of the comparison.
cmake_minimum_required(VERSION 3.25)
if(NOT REFERENCE_NAME)
  set(REFERENCE_NAME reference)
endif()
if(NOT COMPARED_NAME)
  set(COMPARED_NAME compared)
endif()
if(NOT EXISTS "${REFERENCE}")
  message(FATAL_ERROR "The ${REFERENCE_NAME} program ${REFERENCE} is missing. ${MISSING_HINT}")
endif()
set(reference_out ${OUT}.${REFERENCE_NAME}.txt)
set(compared_out ${OUT}.${COMPARED_NAME}.txt)
execute_process(COMMAND ${REFERENCE} ${reference_out} ${ARGUMENTS} RESULT_VARIABLE reference_failed)
execute_process(COMMAND ${EMULATOR} ${COMPARED} ${compared_out} ${ARGUMENTS} RESULT_VARIABLE compared_failed)
if(reference_failed OR compared_failed)
  message(FATAL_ERROR "a walk failed: ${REFERENCE_NAME} ${reference_failed}, ${COMPARED_NAME} ${compared_failed}")
endif()
# The walk programs print text: a Windows program may end its lines with CR LF.
file(READ ${reference_out} reference_text)
file(READ ${compared_out} compared_text)
string(REPLACE "\r\n" "\n" compared_text "${compared_text}")
if(IGNORED)
  set(reference_text "\n${reference_text}")
  foreach(key IN LISTS IGNORED)
    string(REGEX REPLACE "\n${key} [^\n]*" "" reference_text "${reference_text}")
  endforeach()
  string(SUBSTRING "${reference_text}" 1 -1 reference_text)
endif()
if(NOT reference_text STREQUAL compared_text)
  file(WRITE ${OUT}.${REFERENCE_NAME}.compared.txt "${reference_text}")
  file(WRITE ${OUT}.${COMPARED_NAME}.lf.txt "${compared_text}")
  execute_process(COMMAND diff ${OUT}.${REFERENCE_NAME}.compared.txt ${OUT}.${COMPARED_NAME}.lf.txt COMMAND head -20)
  message(FATAL_ERROR "${COMPARED_NAME} gives other values than ${REFERENCE_NAME}: ${reference_out} and "
                      "${compared_out} differ")
endif()
string(REGEX MATCHALL "\n" lines "${reference_text}")
list(LENGTH lines count)
message(STATUS "${count} lines, the same from ${REFERENCE_NAME} and ${COMPARED_NAME}")
