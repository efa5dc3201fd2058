# The module parts a capture channel discovers at its reset beside its
# sensor. K71x's rear channel: the focus table's walk on its focus bus
# finds the AD5844 ("BackWideAutoFocus", a child of the filter), the
# filter's DEBUG `info` names it, the host's focus command answers and its
# DAC-limiting property reaches the actuator (its `info`); with a
# CS40L60 fitted, first in the table, that chip is found instead. Y63B's
# rear channel, whose focus bus carries no actuator: no actuator object,
# none named by the filter, and the focus command refused. No sensor
# provides an LED: no channel has one.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
function(run_discovery out_var)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1200000 ${ARGN}
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_discovery.txt
                          --debug "find BackWide" --debug "info $BackWide"
                          --debug "find BackWideAutoFocus" --debug "info $BackWideAutoFocus"
                          --debug "find BackWideLED"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${IMAGE} ${ARGN} exited with ${rc}:\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

run_discovery(out)
expect_in_order("${out}"
  "BackWideAutoFocus: IsAttached AD5844 succeed!"
  "command 0x7a9 status 0x0"
  "host: requests done: every answer as expected"
  "Auto Focus = " "[22596] [BackWideAutoFocus]"
  "host: debug| OBJECT: BackWide child of ICWrapperMultiSyncCams"
  "host: debug> find BackWideAutoFocus" "host: debug| OBJECT: BackWideAutoFocus child of BackWide"
  "host: debug| DAC limiting:                  1"
  "host: debug> find BackWideLED" "host: debug find: status 1 (refused")

run_discovery(out --focus-chip cs40l60)
expect_in_order("${out}"
  "VESK: 0 devID: 0x0040a60012a2"
  "command 0x7a9 status 0x0"
  "Auto Focus = " "[4236800] [BackWideAutoFocus]")
if(out MATCHES "IsAttached AD5844")
  message(FATAL_ERROR "the walk went on past the CS40L60 it found:\n${out}")
endif()

run_discovery(out --platform 0xE3)
expect_in_order("${out}"
  "command 0x7a9 status 0x1" "command 0x122 status 0x0"
  "host: requests done: every answer as expected"
  "Image sensor = " "[BackWideSensor]"
  "host: debug> find BackWideAutoFocus" "host: debug find: status 1 (refused")
if(out MATCHES "AutoFocus: IsAttached" OR out MATCHES "Auto Focus = ")
  message(FATAL_ERROR "an actuator was found where the focus bus has none:\n${out}")
endif()
