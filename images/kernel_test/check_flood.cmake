# A host that floods endpoint 0 with 33 echo requests, as fast as the inbox
# takes them, on each entry into running: the 8-deep queue keeps the first
# eight, which are answered; the other 25 are dropped with one line per
# flood that counts them, and the firmware runs its scenario to the end.
execute_process(COMMAND ${IMAGE} --host auto --misbehave flood OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kernel-test-aon --misbehave flood exited with ${rc}, not 0:\n${out}")
endif()
foreach(expected "L2 mbi:[0-9]+ MBI queue overflow:management: 0x30000012345680 dropped, 1 so far\n"
                 "L2 mbi:[0-9]+ MBI queue overflow:management: 0x30000012345680 dropped, 26 so far\n"
                 "echo reply 0x1234567f" "# halt 2 \\(main returned\\)" "# scenario complete")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "--misbehave flood: no '${expected}'\n--- output ---\n${out}")
  endif()
endforeach()
string(REGEX MATCHALL "MBI queue overflow" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "--misbehave flood: ${count} overflow lines, not one per flood\n${out}")
endif()
if(out MATCHES "echo reply 0x12345680")
  message(FATAL_ERROR "--misbehave flood: a dropped request was answered\n${out}")
endif()
