# Y63B's pair with its master/slave parameters sent again while the master
# streams (requests_sync_pair_register.txt): both sends answer 0, and after
# the second the pair's frames stay synchronised (at least 5 of channel 1's
# sync words name their channel 0 partner).
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0xE3 --shared-mib 512
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_sync_pair_register.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "command 0x3406 status 0x[0-9a-f]+" sends "${out}")
if(NOT sends STREQUAL "command 0x3406 status 0x0;command 0x3406 status 0x0")
  message(FATAL_ERROR "the master/slave parameters answered ${sends}:\n${out}")
endif()
string(FIND "${out}" "command 0x3406 status 0x0" first)
string(SUBSTRING "${out}" ${first} -1 rest)
string(FIND "${rest}" "command 0x3406 status 0x0" second REVERSE)
string(SUBSTRING "${rest}" ${second} -1 after)
string(REGEX MATCHALL "sync word: ch 1 frame [0-9]+: [^\n]*synchronised[^\n]*pair: ch 0 frame" pairs "${after}")
list(LENGTH pairs n)
if(n LESS 5)
  message(FATAL_ERROR "after the second master/slave set only ${n} synchronised pairs:\n${after}")
endif()
