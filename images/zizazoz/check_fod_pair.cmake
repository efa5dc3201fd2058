# The finger-occlusion report of Y63B's synchronised rear pair
# (requests_sync_pair.txt with both channels' statistics through algorithm
# control (controller property 1 = 3), master/slave synchronisation on
# (0x138 mode 1, group 0 and 1), every IMX613 frame in the group, the
# filter on and the pair's exposure ratio 1, on a 640 MiB region): each
# frame both cameras issued asks for the occlusion check, the filter
# scores the pair, and later frames of both channels that both cameras
# issued carry the report in section 0 at 0x254 (score, 16.16 score,
# result); the host model refuses a report on a frame of one camera or
# with its fields apart.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair.txt text)
string(REPLACE "0x122 0 0x533 3\n"
       "0x122 0 0x1 3\n0x122 1 0x1 3\n0x138 0 1\n0x122 1 0x509 1\n0x6900 0 1\n0x245 1 256\n" fod "${text}")
file(WRITE ${WORK}/requests_fod_pair.txt "${fod}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xE3 --shared-mib 640
                        --requests ${WORK}/requests_fod_pair.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "start refused")
  message(FATAL_ERROR "the pair's session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}" "command 0x138 status 0x0" "command 0x6900 status 0x0"
  "2 camera(s), synchronised; fod: score "
  "host: requests done: every answer as expected")
foreach(ch 0 1)
  string(REGEX MATCHALL "sync word: ch ${ch} frame [0-9]+: [^\n]*2 camera[(]s[)], synchronised; fod: score [0-9]+, [0-9.]+, result 1"
         found "${out}")
  list(LENGTH found n)
  if(n LESS 2)
    message(FATAL_ERROR "${n} finger-occlusion reports on channel ${ch}:\n${out}")
  endif()
endforeach()
