# Kaltro's channel 4 with a frame history of two frames and a flash request
# (requests_still_flash.txt). Kaltro has no flash chip: no frame is lit, and
# the flash's capture frames are those of the exposure bracket its
# sequence runs (the frame before the flash, the flash's, the one after),
# each sent at once as a still of its own with no still request: the
# picture (143), host metadata (144) and raw frame (139), the host
# metadata naming bracket index 0 (first), 1, 2 (last), marking an
# exposure-bracketing frame, with no flash byte and so no flash mark (a
# lit frame's still without the mark is wrong). The previews go on; after
# the stop every lent buffer is back.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 4500000 --platform 0x100E3 --scene 10:6500
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_still_flash.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR NOT out MATCHES "requests done: every answer")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "still: answer of 0x128, 1024 bytes, status 0" "still: a flash on ch 4 after frame " "command 0x21c status 0x0"
  "BUF_T2H group: pool ids 143, 144, 139;" "a flash's still, picture of 2 planes" "still byte 1, frame type 0"
  "flash byte 0, flash mark none, bracket bytes 1 0 1 0 (index 0), bracketing frame mark 1"
  "BUF_T2H group: pool ids 143, 144, 139;" "flash byte 0, flash mark none, bracket bytes 1 1 0 0 (index 1)"
  "BUF_T2H group: pool ids 143, 144, 139;" "flash byte 0, flash mark none, bracket bytes 1 2 0 1 (index 2)"
  "host metadata: frame " "command 0x101 status 0x0" "host: requests done: every answer as expected")
string(REGEX MATCHALL "a flash's still" stills "${out}")
list(LENGTH stills n)
if(NOT n EQUAL 3)
  message(FATAL_ERROR "${n} flash stills, 3 expected:\n${out}")
endif()
# Nothing measured what a flash would add (no pre-flash asked, and no
# flash chip to add it): every still keeps the exposure the previews ran
# before the request, not one planned for the flash's light (20 us and
# black stills).
string(FIND "${out}" "still: a flash on ch 4 after frame " request)
string(SUBSTRING "${out}" 0 ${request} before)
string(REGEX MATCHALL "host metadata: frame [0-9]+, [^\n]* exposure [0-9]+ us gain 0x[0-9a-f]+" previews "${before}")
list(GET previews -1 ambient)
string(REGEX MATCH "exposure [0-9]+ us gain 0x[0-9a-f]+" ambient "${ambient}")
string(REGEX MATCHALL "a flash's still[^\n]* exposure [0-9]+ us gain 0x[0-9a-f]+" flash_stills "${out}")
foreach(s IN LISTS flash_stills)
  string(REGEX MATCH "exposure [0-9]+ us gain 0x[0-9a-f]+" e "${s}")
  if(NOT e STREQUAL ambient)
    message(FATAL_ERROR "a flash still with ${e}, not the previews' ${ambient}:\n${s}")
  endif()
endforeach()
