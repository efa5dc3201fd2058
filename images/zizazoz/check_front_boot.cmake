# K71x's front IMX414 given the host's authenticated boot files after
# START (tools/camera/imx414_boot.py: -DBLOB, -DKEY; -DBAD a blob whose
# header announces more than it holds): the key (SENSOR_PUBLIC_KEY step
# 1) and the boot sequence (DATA_FILE_LOAD type 5) reach the driver,
# which keeps a whole blob (the part is not provisioned: it warns) and
# refuses the announcing one; both commands are answered done, as the
# capture answers every script it hands on.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
function(session blob out_var)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --boot-key 2 ${KEY} --boot-blob 2 ${blob}
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_front_boot.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
    message(FATAL_ERROR "the front boot session failed (${rc}):\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
session(${BLOB} good)
expect_in_order("${good}"
  "IMX414 bootseq syscfg"
  "SENSOR_PUBLIC_KEY step 1: the host's 64-byte key for channel 2"
  "DATA_FILE_LOAD type 5: the 86-byte boot sequence at"
  "Data File Load [5 86]"
  "attempt to secure boot a non-provisioned sensor!"
  "command 0x118 status 0x0"
  "host: requests done: every answer as expected")
session(${BAD} bad)
expect_in_order("${bad}"
  "DATA_FILE_LOAD type 5: the 86-byte boot sequence at"
  "boot sequence of 86 bytes announces 186"
  "command 0x118 status 0x0"
  "host: requests done: every answer as expected")
if(bad MATCHES "attempt to secure boot")
  message(FATAL_ERROR "the announcing blob was taken:\n${bad}")
endif()
