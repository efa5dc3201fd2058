# Boots the display image with its host driver model and checks its
# start-up: the records the host patches, the kernel's handshake with the
# display build's endpoint map (0-4, 32-42, 44, 45, 55), the banner, the
# start-up notes (the framework log argument turned them on): the
# workloops "ziv_background", "Terminator" and "main" exist and the start-up
# tree hangs under the root in table order, registered; then the ktr ring
# the host reads has 4001 slots; after the host's power-down and restart
# the firmware says hello again and the ktr ring is live again. Nothing
# stops the firmware and nothing is logged at error level.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 20000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glazon exited with ${rc}:\n${out}")
endif()
foreach(bad "# halt" "no answer in time" "refused (no such record" " L3 " "FAILED")
  string(FIND "${out}" "${bad}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected \"${bad}\":\n${out}")
  endif()
endforeach()
set(expected
  "# patch dspT = \"lpdp-panel-0\""
  "# patch role = 1048576"
  "# patch SOCR = 17"
  "# patch bArg = \"glazon-qumb-log=0x804a lyx_ktr_mask=1\""
  "fw -> host   0 0x00100000000b000b  management: hello versions 11..11"
  "management: endpoint map block 0 0x0000001f"
  "management: endpoint map block 1 0x008037ff last"
  "L1 main:"
  "Lyx Firmware (firmware version: glazon-1.0 Nuvex version:Nuvex-"
  "L6 QumbSystem:"
  "[Qumb]QumbSystem init"
  "[Qumb]threads: \"ziv_background\" \"ziv_ep_work\" \"Terminator\" \"main\""
  "[Qumb]+-o QumbRootService:0x"
  "'QumbRootService' <state:0x20"
  "[Qumb]  +-o QumbService:0x"
  "'endpoints' <state:0x20"
  "[Qumb]    +-o QumbService:0x"
  "'ap-route' <state:0x20"
  "host -> fw   3 0x0010000000000000  ktr: attach"
  "ktr: geometry 4001 slots, time type 1"
  "glazon: check: ktr ring of 4001 slots, time type 1: ok"
  "host -> fw   3 0x0020000000000001  ktr: enable"
  "fw -> host   3 0x0050000000000000  ktr: records available"
  "# host: the core is powered down; restarting it"
  "fw -> host   0 0x00100000000b000b  management: hello versions 11..11"
  "management: local power acknowledgement 0x20"
  "# still running after 20000 us")
expect_in_order("${out}" ${expected})
