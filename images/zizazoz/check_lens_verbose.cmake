# K71x's channel 0 with the AD5844 (requests_lens_verbose.txt): the host's
# APS trace switch (property 0x550) dumps the loop's model and actuator
# when switched on, then traces each 1 ms sample until it is switched off:
# 3 ms of the closed loop at 100 µm ("Estimate" the measured position),
# then 3 ms of the open loop (mode 6) at 50 µm ("Targ" its target, "OutC"
# the command the actuator took); nothing between or after. (The log's
# line limit cuts the long lines' last fields.)
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 800000
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_verbose.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}" "OBJECT: ApsModel0 child of LensDrv0" "controller [z]: ApsControllerNV"
                "OBJECT: BackWideAutoFocus child of BackWide" "CAutoFocusAD5844: bus address 0x3c")
string(REGEX MATCHALL "LCDRV: CH = [^\n]*" all "${out}")
string(REGEX MATCHALL "LCDRV: CH = 0: APS t:[0-9.]+, aps_w: *-?[0-9]+ aps_e: *-?[0-9]+ temp: [0-9.]+ Estimate:(99|100)[.][0-9]+ oFocusPos:[0-9.]+ fDist:[0-9.]+" closed "${out}")
string(REGEX MATCHALL "LCDRV: CH = 0: APS:[0-9.]+, aps_w: *-?[0-9]+ aps_e: *-?[0-9]+ temp:[0-9.]+ Est:-?[0-9.]+ Targ:50[.]000000 OutC:50[.]000000" open "${out}")
list(LENGTH all n)
list(LENGTH closed c)
list(LENGTH open o)
math(EXPR both "${c} + ${o}")
if(c LESS 2 OR c GREATER 5 OR o LESS 2 OR o GREATER 5 OR NOT n EQUAL both)
  message(FATAL_ERROR "${c} closed-loop and ${o} open-loop trace lines of ${n} (2-5 each, nothing else):\n${out}")
endif()
