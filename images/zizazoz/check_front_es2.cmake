# K71x's front IMX414 as its second engineering sample (--imx414-es2 FUSE
# FREV0 FREV1): the probe makes the sample's driver, which names its module
# type and the certificate stream of its fuse type, boots it and streams
# its list's mode; a fuse type without a stream is logged and the part,
# not provisioned, still boots and streams.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
function(session out_var)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0xE4 --imx414-es2 ${ARGN}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "Fail to ")
    message(FATAL_ERROR "the sample's session failed (${rc}):\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
session(tn 4 0x22 1)
expect_in_order("${tn}"
  "IMX414ES2: fuse 04 ref 2201 TN, non-Provisioned"
  "IMX414 bootseq syscfg"
  "YO ES2 Sensor C0000 Config FW Ver: 0.1.2, Cfg#: 0"
  "LPDP full link training done. 77"
  "IMX414: frame 1, 7094 lines of 3856 clocks"
  "host: requests done: every answer as expected")
session(ty 8 0xEA 1)
expect_in_order("${ty}" "IMX414ES2: fuse 08 ref ea01 TY, non-Provisioned" "YO ES2 Sensor")
session(none 6 0x22 1)
expect_in_order("${none}"
  "unrecognized fuse type 6"
  "IMX414ES2: fuse 06 ref 2201 TN, non-Provisioned"
  "host: requests done: every answer as expected")
