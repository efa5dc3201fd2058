# The time-of-flight filter's mode D in the image (requests_tof_face.txt):
# with face AF on, Kaltro's channel 4 names the face (0.1, 0.25, 0.8 x
# 0.5) as its window 0 and the face-window layout, which the focus
# filter's depth request carries as the mode D switch. A cloud whose
# points on the face lie at 1.5 m and all around it at 0.8 m: the face
# window alone (step 0) gives 1.5 m, the window grown a quarter a side
# (step 1) reaches the nearer ring, and the nearest step is kept (800 mm,
# step 1, region the face window); the centre window (result 0) stays on
# the face at 1.5 m. A cloud at one depth everywhere gives every step the
# same depth: the earlier, step 0, is kept.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_tof_face)
file(MAKE_DIRECTORY ${work})
# The face in cloud pixels: x 32..288 of 320, y 56..168 of 224.
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/tof_cloud.py ${work}/ring.bin 800 --box 32 288 56 168 1500
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the point clouds")
endif()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/tof_cloud.py ${work}/flat.bin 600
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the point clouds")
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_tof_face.txt requests)
string(REPLACE "@WORK@" "${work}" requests "${requests}")
file(WRITE ${work}/requests.txt "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 1700000 --platform 0x100E3 --scene 10:6500:f120
                        --requests ${work}/requests.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "Inject fake depth data, num point cloud 1120"
  "Inject fake depth data, num point cloud 1120" "clouds processed 2, queued 0"
  "CH 4: target 1500 mm (invalid 0), region 800 mm (invalid 0, kind 1) at 100 250 800 500 step 1"
  "Inject fake depth data, num point cloud 1120" "clouds processed 3, queued 0"
  "CH 4: target 600 mm (invalid 0), region 600 mm (invalid 0, kind 1) at 100 250 800 500 step 0"
  "host: requests done: every answer as expected")
