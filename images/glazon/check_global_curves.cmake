# Boots the display image with the host's global colour calibration script
# (scripts/global_curves.txt): the curves of slots 5 and 6 are taken (0),
# the swap after each is answered and shown, a slot past 7 is a bad argument
# (category 4) and a curve of another version unsupported (2); nothing stops.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/run_glazon.cmake)
run_glazon(out --run-us 700000 --script ${CMAKE_CURRENT_LIST_DIR}/scripts/global_curves.txt FORBID "# halt" "FAILED"
           "not sent")
expect_in_order("${out}"
  "script: block csc-data set args=0,5,7,0 version=1 u32@8=1 u32@12=0x40000000"
  "script: -> link status 0x0, category 0,"
  "script: swap 0.surface=pattern"
  "script: -> link status 0x0, category 0, bytes 00 00 00 00 00"
  "script: wait 1 200"
  "script: -> link status 0x0, category 0, bytes 00 00 00 00"
  "script: block csc-data set args=0,6,7,0 version=1 u32@8=1 u32@12=0x3F800000"
  "script: -> link status 0x0, category 0,"
  "script: swap 0.surface=pattern 0.dst=10,10,640,400"
  "script: -> link status 0x0, category 0, bytes 00 00 00 00 00"
  "script: wait 1 200"
  "script: -> link status 0x0, category 0, bytes 00 00 00 00"
  "script: block csc-data set args=0,9,7,0 version=1 u32@8=1"
  "script: -> link status 0x0, category 4,"
  "script: block csc-data set args=0,5,7,0 version=2 u32@8=1"
  "script: -> link status 0x0, category 2,"
  "glazon: check: link: \"A500\" quiesces the link: ok")
