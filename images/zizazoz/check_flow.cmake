# START of channel 0 on K71x makes the image flow's part: the seven
# host-shared blocks are asked during START and all given back before
# STOP's answer, both times; afterwards the channel's pipes, the back end,
# the channel's own filters and its host pools and pipes are gone, and the
# kernel-object pools hold what they hold in a run without START.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 400000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_flow.txt
                        --debug "find FlowICOut00" --debug "find FlowFEStat00" --debug "find PDE"
                        --debug "find AlgoCtrl" --debug "find FlowIspEngClient00" --debug "find FlowFrameVault"
                        --debug "find MSCBPMeta00" --debug "find MSCPipeOfflineFDDcn00"
                        --debug "find MSCControllerMetaBP00" --debug pools
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
execute_process(COMMAND ${IMAGE} --host auto --run-us 400000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_config.txt
                        --debug pools OUTPUT_VARIABLE before RESULT_VARIABLE rc_before)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(NOT rc_before EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc_before}:\n${before}")
endif()
# The pool counts of both runs, without their time stamps.
foreach(run out before)
  string(REGEX MATCHALL "(Queues|Mailboxes|Signals|Mutexes|Semaphores): Total: [0-9]+, Available = [0-9]+" ${run}_pools "${${run}}")
endforeach()
if(NOT out_pools OR NOT out_pools STREQUAL before_pools)
  message(FATAL_ERROR "pools after START and STOP: ${out_pools}\nwithout START: ${before_pools}")
endif()
if(out MATCHES "sensor not available" OR out MATCHES "no host block" OR out MATCHES "halt")
  message(FATAL_ERROR "the flow's start failed:\n${out}")
endif()
set(cycle
  "host: IO request"
  "allocate 212992 bytes tag 0x564b4559" "allocate 131072 bytes tag 0x50414644"
  "allocate 65536 bytes tag 0x50414653" "allocate 16384 bytes tag 0x474d534c"
  "allocate 131072 bytes tag 0x474d5342" "allocate 2473984 bytes tag 0x4e4d4458"
  "allocate 1392640 bytes tag 0x801b4837"
  "command 0x0 status 0x0"
  "host: IO request"
  "SHAREDMALLOC free" "SHAREDMALLOC free" "SHAREDMALLOC free" "SHAREDMALLOC free"
  "SHAREDMALLOC free" "SHAREDMALLOC free" "SHAREDMALLOC free"
  "command 0x1 status 0x0")
expect_in_order("${out}" ${cycle} ${cycle}
  "host: debug> find FlowICOut00" "debug find: status 1"
  "host: debug> find FlowFEStat00" "debug find: status 1"
  "host: debug> find PDE" "debug find: status 1"
  "host: debug> find AlgoCtrl" "debug find: status 1"
  "host: debug> find FlowIspEngClient00" "debug find: status 1"
  "host: debug> find FlowFrameVault" "debug find: status 1"
  "host: debug> find MSCBPMeta00" "debug find: status 1"
  "host: debug> find MSCPipeOfflineFDDcn00" "debug find: status 1"
  "host: debug> find MSCControllerMetaBP00" "debug find: status 1")
