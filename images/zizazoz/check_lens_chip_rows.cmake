# The lens block's rows (requests_lens_chip_rows.txt) on K71x's channel 0
# with each focus chip (CHIP: ad5844, cs40l60, rohm64293): the APS modes the
# closed loop, gravity-compensated open loop (6), velocity open loop (7)
# and the held DAC (9) taken with their targets, the PWM modes, the clamp,
# the focus offset and raw offsets, the macro limiting and focus enable
# properties. The stabiliser's rows (0x740 position, 0x744 temperature,
# 0x74D end stops) are answered only where the chip is the stabiliser
# (the CS40L60 with the module's stabiliser record; its mode set running
# (0x743) before the stream), refused on the
# focus-only AD5844 and ROHM64293; the ROHM64293 carries no position
# sensor: of the APS modes it takes only the open-loop ones (0, 3, 6, 8),
# refusing 1, 7 and 9, and refuses the raw offsets (0x78A).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(extra)
if(CHIP STREQUAL "cs40l60")
  set(extra --platform 0xE5 --imx405-nvm ${NVM})
endif()
execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 --focus-chip ${CHIP} ${extra}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_chip_rows.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} --focus-chip ${CHIP} exited with ${rc}:\n${out}")
endif()
string(REGEX MATCHALL "command 0x[0-9a-f]+ status 0x[0-9a-f]+" answers "${out}")
list(TRANSFORM answers REPLACE "command (0x[0-9a-f]+) status (0x[0-9a-f]+)" "\\1=\\2")
# Requests 2.. in the file's order (0x0 and 0x107 before).
set(ois 0x0)
set(aps 0x0)
set(gcol 0x0)
if(NOT CHIP STREQUAL "cs40l60")
  set(ois 0x1)
endif()
if(CHIP STREQUAL "rohm64293")
  set(aps 0x1)
endif()
set(want 0x743=${ois} 0x100=0x0 0x784=${aps} 0x780=0x0 0x78b=0x0 0x791=0x0 0x784=${gcol} 0x780=0x0 0x784=${aps} 0x780=0x0
    0x784=${aps} 0x702=0x0 0x784=${aps} 0x740=${ois} 0x744=${ois} 0x74d=${ois} 0x787=0x0 0x78a=${aps}
    0x122=0x0 0x122=0x0 0x122=0x0 0x101=0x0)
list(SUBLIST answers 2 -1 got)
foreach(w IN LISTS want)
  list(POP_FRONT got g)
  if(NOT g STREQUAL w)
    message(FATAL_ERROR "${CHIP}: the lens rows answered ${g}, ${w} expected (rest: ${got}):\n${out}")
  endif()
endforeach()
expect_in_order("${out}" "host: requests done: every answer as expected")
# The stabiliser set running before the stream: its inner loop closed at
# the start, which the CS40L60 (no stabiliser inner loop) answers with 1.
if(CHIP STREQUAL "cs40l60")
  expect_in_order("${out}" "OisInnerLoopClose: CLOSE failed")
endif()
