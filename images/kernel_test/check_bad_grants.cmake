# A host driver that answers the first buffer request of the syslog,
# crash-log and report endpoints (at the start and after the restart) with
# memory outside DRAM: each endpoint refuses it, asks again and takes the
# corrected grant; the refusals reach the host through syslog, and the
# snapshot and the report update still land in the corrected buffers.
include(${CMAKE_CURRENT_LIST_DIR}/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --misbehave bad-grants OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kernel-test-aon --misbehave bad-grants exited with ${rc}:\n${out}")
endif()
foreach(endpoint "crashlog: the firmware asked again for the buffer"
                 "ioreport: the firmware asked again for the buffer"
                 "syslog: the firmware asked again for the ring"
                 "crash log: host buffer 0x10200020000000 refused 80000002, asking again"
                 "ioreporting: grant 0x20000000 of 16384 bytes refused 80000002, asking again"
                 "syslogd: ring grant 0x20000000 refused 80000002, asking again")
  string(FIND "${out}" "${endpoint}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no '${endpoint}'\n--- output ---\n${out}")
  endif()
endforeach()
expect_in_order("${out}"
  "crashlog: log of reason 64"
  "ioreporting: values updated"
  "# host: the core is powered down; restarting it"
  "syslog: the firmware asked again for the ring"
  "# halt 2 (main returned)")
string(REPLACE "# host: the core is powered down; restarting it" "" rest "${out}")
string(FIND "${rest}" "# host:" complaint)
if(NOT complaint EQUAL -1)
  message(FATAL_ERROR "the host model found a fault\n--- output ---\n${out}")
endif()
