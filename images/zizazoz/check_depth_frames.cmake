# K9x's infrared camera through the depth filter (requests_depth_frames.txt,
# platform 0x54): the host's structured-light calibration and the raw
# reference of the simulated VD56G0's dot pattern (tools/camera/
# vd56g0_reference.py, packed by irzv_pack.py) as data files 255 and 256;
# each frame of the plane runs the engine and reaches the host with its
# depth map and normalised disparity, the host metadata's depth section
# whole (tag, the reference used, the complete record) and the map's centre
# at the plane's depth within 1 %, at 600 mm and after the step to 450 mm;
# a reference for the same place that does not decode (type 257) is logged
# and the runs go on with the one the engine holds, also after the engine
# is programmed again; each run ends with its
# safety notice to the capture. The first run captures for the calibration
# refit: the host's procedure takes it and answers a fit.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dir ${WORK_DIR}/depth_frames)
file(MAKE_DIRECTORY ${dir})
set(tools ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera)
execute_process(COMMAND /usr/bin/python3 ${tools}/vd56g0_reference.py ${dir} RESULT_VARIABLE rc)
execute_process(COMMAND /usr/bin/python3 ${tools}/irzv_pack.py ${dir}/reference.bin --picture ${dir}/pattern.u16 --raw
                        --index 0 --slot 1 --temperature 0 RESULT_VARIABLE rc2)
execute_process(COMMAND /usr/bin/python3 ${tools}/irzv_pack.py ${dir}/corrupt.bin --corrupt
                        --index 0 --slot 1 --temperature 0 RESULT_VARIABLE rc3)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT rc3 EQUAL 0)
  message(FATAL_ERROR "the structured-light files were not made (${rc}, ${rc2}, ${rc3})")
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_depth_frames.txt requests)
string(REPLACE "CORRUPT_REFERENCE" "${dir}/corrupt.bin" requests "${requests}")
file(WRITE ${dir}/requests.txt "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0x54
                        --data-file 3 255 ${dir}/calibration.bin --data-file 3 256 ${dir}/reference.bin
                        --requests ${dir}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${dir})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the infrared depth session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "(DATA_FILE_LOAD type 255: the 13128-byte file"
  "(DATA_FILE_LOAD type 256:"
  "depth: frame " "section tag 0x11007 reference 256" "depth: centre " "(the plane at 600 mm)"
  "(DATA_FILE_LOAD type 257:" "ZuririSetSmartRef LZ4 Error="
  "section tag 0x11007 reference 256" "(the plane at 600 mm)"
  "infrared step" "the plane at 450 mm"
  "(the plane at 450 mm)"
  "debug> info $PDE"
  "structured light: runs started "
  "host: requests done: every answer as expected")
# Every run's notice reached the capture, each of a safe frame: no
# too-close hazard was raised there.
if(NOT out MATCHES "completed ([1-9][0-9]*), declined 0; safety notices ([1-9][0-9]*), the last of frame [0-9]+ sub-mode 1 clear")
  message(FATAL_ERROR "the depth filter's runs or notices are not as expected:\n${out}")
endif()
string(FIND "${out}" "Object too close" tooClose)
if(NOT tooClose EQUAL -1)
  message(FATAL_ERROR "a safe frame's notice was taken as an object too close:\n${out}")
endif()
# The refit's procedure went to the host, which checked its entries and
# answered a fit; the filter took the answer, and the later frames' depth
# sections report the fit.
if(NOT out MATCHES "IO_T2H refit \\(procedure 13\\): [1-9][0-9]* points, [36] entries, kind 0, step 0, face 0: controller status 0"
   OR NOT out MATCHES "Got GMC Results: RPCStatus=0 controllerStatus=0.000000"
   OR NOT out MATCHES "full 1 factors [^\n]* refit 1 report 1")
  message(FATAL_ERROR "the refit's procedure was not answered as a fit:\n${out}")
endif()
