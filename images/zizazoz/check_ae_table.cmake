# The host's custom exposure table on Kaltro's exposure loop
# (requests_ae_table.txt): the table's row is answered with status 0 and
# reads back as set, and with it the first scene settles (five frames alike within 30) at the
# table's longest exposure, 5 ms, the rest in gain; the same session
# without the table settles at a longer exposure; both within 5 % of the
# same exposure x gain (the scene is the same).
set(table ${CMAKE_CURRENT_LIST_DIR}/requests_ae_table.txt)
set(plain ${CMAKE_CURRENT_BINARY_DIR}/requests_ae_plain.txt)
file(STRINGS ${table} lines)
list(FILTER lines EXCLUDE REGEX "^0x240 ")
list(JOIN lines "\n" text)
file(WRITE ${plain} "${text}\n")
include(${CMAKE_CURRENT_LIST_DIR}/ae_settle.cmake)

function(settle requests var)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --scene 10:6500
                          --requests ${requests} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  # A window of the run: 4 when its scenario goes on past it.
  if(NOT rc MATCHES "^[04]$" OR out MATCHES "WRONG")
    message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
  endif()
  string(REGEX MATCHALL "sensor: frame [0-9]+ exposure [0-9]+ us gain 0x[0-9a-f]+" items "${out}")
  set(frames "")
  foreach(item IN LISTS items)
    string(REGEX MATCH "exposure ([0-9]+) us gain (0x[0-9a-f]+)" m "${item}")
    math(EXPR g "${CMAKE_MATCH_2}")
    list(APPEND frames "${CMAKE_MATCH_1},${g}")
  endforeach()
  ae_five_alike(${requests} "${frames}" 30 settled)
  set(${var} ${settled} PARENT_SCOPE)
  set(${var}_exposure ${settled_exposure} PARENT_SCOPE)
  set(${var}_gain ${settled_gain} PARENT_SCOPE)
  set(${var}_out "${out}" PARENT_SCOPE)
endfunction()

settle(${table} with)
settle(${plain} without)
if(NOT with_out MATCHES "command 0x240 status 0x0\n")
  message(FATAL_ERROR "the custom table was not taken:\n${with_out}")
endif()
# Read back (0x241): channel, type 4, count 3 (kind in the upper half),
# then the three entries as set: nanoseconds (two words), gain, a zero word.
set(entries "000f4240 00000000 00000100 00000000 004c4b40 00000000 00000100 00000000 004c4b40 00000000 00001000 00000000")
if(NOT with_out MATCHES "command 0x241 status 0x0\n[^\n]*\\+8: 00000004 00000004 00..0003 ${entries} 00000000")
  message(FATAL_ERROR "the custom table did not read back as set:\n${with_out}")
endif()
if(with_exposure GREATER 5000 OR NOT with_gain GREATER 256)
  message(FATAL_ERROR "with the table: exposure ${with_exposure} us gain ${with_gain}, not 5 ms and the gain past 1x")
endif()
if(NOT without_exposure GREATER 5000)
  message(FATAL_ERROR "without the table: exposure ${without_exposure} us, not past the table's 5 ms")
endif()
math(EXPR ratio "${with} * 1000 / ${without}")
if(ratio LESS 950 OR ratio GREATER 1050)
  message(FATAL_ERROR "exposure x gain ${with} with the table, ${without} without: ${ratio}/1000")
endif()
