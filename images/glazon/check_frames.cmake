# Boots the display image with its host driver model and a frame dump:
# the host's test pattern, the frame that showed it and the line of
# swaps.txt that rebuilds it; numpy and Pillow (Debian's python3-numpy and
# python3-pil) must rebuild the frame exactly from those files alone.
file(REMOVE_RECURSE ${DUMP_DIR})
file(MAKE_DIRECTORY ${DUMP_DIR})
execute_process(COMMAND ${IMAGE} --host auto --run-us 60000 --frame-dump ${DUMP_DIR} OUTPUT_VARIABLE out
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glazon exited with ${rc}:\n${out}")
endif()
if(NOT EXISTS ${DUMP_DIR}/swaps.txt)
  message(FATAL_ERROR "no swaps.txt: the swap was not shown:\n${out}")
endif()
execute_process(COMMAND ${PYTHON} ${PICTURES} ${DUMP_DIR} OUTPUT_VARIABLE checked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the rebuilt frame differs:\n${checked}")
endif()
message(STATUS "${checked}")
