# The blur metric's face window from a detected face
# (requests_blurm_face.txt): frames before face AF is on carry isFD=0;
# once the host turns it on, the statistics place AF window 0 on the
# detection list's main face, the focus filter names the face window and
# the frame record carries isFD=1 with window 0 on the face in the
# pyramid's domain, in thousandths of the first back-end output (640 x
# 480): the face's own (100 to 900 across, 250 to 750 down; the board's
# horizontal raw shift halves the front end's columns, not the picture's).
# Each such frame lays the FD window out on all three levels, 4 x 4 tiles
# of 128 x 60 over it (each tile at least 64 rows, centred on its cell);
# when the face moves up (100 to 500, tiles 128 x 48), the window and its
# tiles follow, and when it goes, isFD returns to 0 and window 0 is the
# statistics' own (5 % margins).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3 --scene 10:6500:f120
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_blurm_face.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "isDEFAULT=1 isFD=[01] isTTF=0" flags "${out}")
list(LENGTH flags n)
string(REGEX MATCHALL "isFD=1" faced "${flags}")
list(LENGTH faced f)
list(REMOVE_DUPLICATES flags)
if(n LESS 30 OR f LESS 20 OR NOT flags STREQUAL "isDEFAULT=1 isFD=0 isTTF=0;isDEFAULT=1 isFD=1 isTTF=0")
  message(FATAL_ERROR "${n} traced frames, ${f} with the face window (${flags}):\n${out}")
endif()
string(REGEX MATCHALL "PyrLvl\\[[0-2]\\]UseLvl\\[0\\]:[0-9]+x[0-9]+ \\[[^]]*\\] - FD:4\\.00x4\\.00" fd "${out}")
list(LENGTH fd layouts)
math(EXPR want "3 * ${f}")
if(NOT layouts EQUAL want)
  message(FATAL_ERROR "${layouts} face-window layouts, not ${want} (three levels a frame)")
endif()
expect_in_order("${out}"
  "isFD=0" "command 0x8404 status 0x0"
  "isFD=1" "BlurM: WIN[0][sx,sy,ex,ey,w,h]=[100, 250, 900, 750, 800, 500]"
  "PyrLvl[0]UseLvl[0]:640x480 [64.00 120.00 576.00 360.00 512.00 240.00 128.00 60.00] - FD:4.00x4.00"
  "BlurM: [64.00, 118.00, 128.00, 64.00];" "BlurM: [448.00, 298.00, 128.00, 64.00];"
  "BlurM: WIN[0][sx,sy,ex,ey,w,h]=[100, 100, 900, 500, 800, 400]"
  "PyrLvl[0]UseLvl[0]:640x480 [64.00 48.00 576.00 240.00 512.00 192.00 128.00 48.00] - FD:4.00x4.00"
  "BlurM: [64.00, 40.00, 128.00, 64.00];" "BlurM: [448.00, 184.00, 128.00, 64.00];"
  "isFD=0" "BlurM: WIN[0][sx,sy,ex,ey,w,h]=[50, 50, 950, 950, 900, 900]"
  "requests done: every answer as expected")
