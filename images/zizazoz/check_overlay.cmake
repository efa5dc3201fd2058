# The debug overlay in delivered pictures: Kaltro's channel 4 streams with
# property 0x6903 = 0x621 (requests_overlay.txt); tools/camera/overlay_check.py
# renders the tripod, time-lapse, frame-rate and focus lines from the
# firmware's own font table with OpenCV and compares every glyph cell's
# luma in every dumped picture exactly. The dump is removed after a pass.
set(dump ${DUMP})
file(REMOVE_RECURSE ${dump})
file(MAKE_DIRECTORY ${dump})
execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3 --scene 10:6500
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_overlay.txt --dump-frames ${dump}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "Set overlay flags 0x621")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}, a wrong answer or no overlay flags:\n${out}")
endif()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/overlay_check.py
                        ${CMAKE_CURRENT_LIST_DIR}/../../camera/frame/overlay/overlay_font.cpp ${dump}
                OUTPUT_VARIABLE check ERROR_VARIABLE check RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT check MATCHES "[5-9] picture\\(s\\), 0 failed")
  message(FATAL_ERROR "the overlay is not the font's:\n${check}")
endif()
file(REMOVE_RECURSE ${dump})
