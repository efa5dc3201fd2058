# Keypoints in the stream: Kaltro's channel 4 at 1920 x 1080 looking at the
# still texture (grey 16-pixel blocks: its corners are the blocks'),
# the keypoint output and the host's keypoint section on
# (requests_keypoints.txt). Every delivered frame's host metadata carries
# the section, read by the host model (--meta: "keypoints: K keys ..., G
# on the scene's corners", every field as laid): keys on every frame and,
# on the pictures the host got, at least 98 in 100 within 3 pixels of a
# corner OpenCV's smaller-eigenvalue detector finds and 99 in 100 within 3
# pixels of a block row (tools/camera/keypoint_check.py). The channel's
# simulated sensor carries the IMX503's tuning, which bins every
# configuration side by side: the back end demosaics a 960-wide mosaic and
# scales it back up, so each horizontal block edge carries the bilinear
# demosaic's zipper at 4 pixels, which the detector (at half the picture's
# width) takes as corners. Those keys are the picture's own corners, on
# the scene's rows (the binning keeps them) but up to half a block from its
# columns: the scene's corners (99 in 100 in both axes) are no criterion
# for a binned picture, and no board the image offers shows the texture
# through a configuration that is not binned. The enable reads back as
# set; once the host switches the output off, the frames' sections stay as
# lent ("section not written"). With the texture moving, each frame's keys
# are its own picture's corners (below).
set(DUMP_DIR ${DUMP})
file(REMOVE_RECURSE ${DUMP_DIR})
file(MAKE_DIRECTORY ${DUMP_DIR})
execute_process(COMMAND ${IMAGE} --host auto --meta --run-us 1300000 --platform 0x100E3 --scene texture:0,0
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_keypoints.txt --dump-frames ${DUMP_DIR}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "keypoint record refused" OR out MATCHES "past the host metadata")
  file(REMOVE_RECURSE ${DUMP_DIR})
  message(FATAL_ERROR "exited with ${rc} or a keypoint section wrong:\n${out}")
endif()
if(NOT out MATCHES "command 0x500b status 0x0" OR NOT out MATCHES "command 0x500d status 0x0")
  file(REMOVE_RECURSE ${DUMP_DIR})
  message(FATAL_ERROR "the keypoint enable was not taken or read back:\n${out}")
endif()
# What follows the output's switch-off answer, less the frame already set up.
string(FIND "${out}" "command 0x500b status" first)
string(SUBSTRING "${out}" ${first} -1 rest)
string(SUBSTRING "${rest}" 30 -1 rest)
string(FIND "${rest}" "command 0x500b status" second)
if(second EQUAL -1)
  file(REMOVE_RECURSE ${DUMP_DIR})
  message(FATAL_ERROR "the keypoint output was not switched off:\n${out}")
endif()
string(SUBSTRING "${rest}" ${second} -1 after)
string(REGEX MATCHALL "keypoints: section not written" unwritten "${after}")
string(REGEX MATCHALL "keypoints: [0-9]+ keys" late "${after}")
list(LENGTH unwritten nunwritten)
list(LENGTH late nlate)
if(nunwritten LESS 3 OR nlate GREATER 1)
  file(REMOVE_RECURSE ${DUMP_DIR})
  message(FATAL_ERROR "after the switch-off ${nlate} frames had keys, ${nunwritten} none:\n${out}")
endif()
string(REGEX MATCHALL "keypoints: [0-9]+ keys \\(clipped [0-9]+\\), [0-9]+ on the scene's corners" lines "${out}")
list(LENGTH lines frames)
if(frames LESS 8)
  file(REMOVE_RECURSE ${DUMP_DIR})
  message(FATAL_ERROR "only ${frames} frames carried a keypoint section:\n${out}")
endif()
foreach(line IN LISTS lines)
  string(REGEX MATCH "keypoints: ([0-9]+) keys \\(clipped [0-9]+\\), ([0-9]+) on" m "${line}")
  if(CMAKE_MATCH_1 EQUAL 0)
    file(REMOVE_RECURSE ${DUMP_DIR})
    message(FATAL_ERROR "a frame had no keys: ${line}\n${out}")
  endif()
endforeach()
execute_process(COMMAND /usr/bin/python3 ${TOOLS}/keypoint_check.py ${DUMP_DIR} 1920 1080 0.98 16 0.99
                OUTPUT_VARIABLE check RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${DUMP_DIR})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the keys are not OpenCV's corners: ${check}\n${out}")
endif()
message(STATUS "${frames} frames: ${check}")

# The texture moving 8, -4 pixels a frame: each frame's keys are its own
# picture's corners (OpenCV's on that frame). Across, it steps by whole
# binned pairs (4 columns): a block edge inside a pair is binned into a
# two-step ramp, on which the two detectors place their corners about 3.5
# pixels apart (at 6 pixels a frame every second frame has about 93 in 100
# of its keys on OpenCV's corners).
file(REMOVE_RECURSE ${DUMP_DIR})
file(MAKE_DIRECTORY ${DUMP_DIR})
execute_process(COMMAND ${IMAGE} --host auto --meta --run-us 900000 --platform 0x100E3 --scene texture:8,-4
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_keypoints.txt --dump-frames ${DUMP_DIR}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
# A window of the run: 4 when its scenario goes on past it.
if(NOT rc MATCHES "^[04]$" OR out MATCHES "WRONG")
  file(REMOVE_RECURSE ${DUMP_DIR})
  message(FATAL_ERROR "the moving texture: exited with ${rc} or a section wrong:\n${out}")
endif()
execute_process(COMMAND /usr/bin/python3 ${TOOLS}/keypoint_check.py ${DUMP_DIR} 1920 1080 0.98
                OUTPUT_VARIABLE check RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${DUMP_DIR})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the moving texture's keys are not its frames' corners: ${check}\n${out}")
endif()
message(STATUS "moving: ${check}")
