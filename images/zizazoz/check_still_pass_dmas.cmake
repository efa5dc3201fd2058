# The flash still of requests_pair_flash_still.txt (multi-pass mode 2 on
# channel 0), with the still flow's state read after it: the passes before
# the picture write the thumbnail and local histograms (optional DMA
# entries 5 and 6, the colour block's DMA bits 14 and 15), and the
# picture's pass keeps them, so the still flow ends with both on; channel
# 1, which ran no still, has none. The still comes out as before.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_pair_flash_still.txt text)
set(flash "0x21C 0 0 0 0 0 0 0 0 0\nwait 600000\n")
string(REPLACE "${flash}" "${flash}@debug find FlowSFlow\n@debug info $FlowSFlow\n" read "${text}")
if(read STREQUAL text)
  message(FATAL_ERROR "the requests no longer wait after the flash request")
endif()
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_still_pass_dmas)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/requests.txt "${read}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 1700000 --platform 0xE3 --shared-mib 512 --flash lm3566
                        --requests ${dir}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception"
   OR NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "the flash still failed (${rc}):\n${out}")
endif()
expect_in_order("${out}" "pair still: ch 0 on pin 4" "FlowSFlow,SyncOutEnabled="
  "flow=1,ch=0," "dmaEnInfo:RSCL=0,STAT=0,BAYER=0,CLR=0xc000,"
  "flow=1,ch=1," "dmaEnInfo:RSCL=0,STAT=0,BAYER=0,CLR=0,")
