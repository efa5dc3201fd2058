# Boots the display image with its host driver model, a script of one
# blended swap (scripts/blended_frame.txt) and a frame dump: every frame
# the scan-out showed, and swaps.txt with the sources of every picture it
# showed (the client's, the boot loader's, normal mode's and the blended
# one); numpy and Pillow (Debian's python3-numpy and python3-pil) must
# rebuild every frame from those files alone.
file(REMOVE_RECURSE ${DUMP_DIR})
file(MAKE_DIRECTORY ${DUMP_DIR})
execute_process(COMMAND ${IMAGE} --host auto --run-us 270000 --script ${SCRIPT} --frame-dump ${DUMP_DIR}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glazon exited with ${rc}:\n${out}")
endif()
if(NOT EXISTS ${DUMP_DIR}/swaps.txt)
  message(FATAL_ERROR "no swaps.txt: nothing was recorded:\n${out}")
endif()
# The pictures: the first frame's black, the client's pattern, the boot
# loader's surface and its layered swap, normal mode's layer, the blend.
file(STRINGS ${DUMP_DIR}/swaps.txt lines)
set(pictures "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[0-9]+" picture "${line}")
  list(APPEND pictures ${picture})
endforeach()
list(REMOVE_DUPLICATES pictures)
list(LENGTH pictures n)
list(FILTER lines INCLUDE REGEX " alpha 1$")
if(n LESS 6 OR NOT lines)
  message(FATAL_ERROR "${n} pictures recorded, the blended one among them: ${lines}")
endif()
execute_process(COMMAND ${PYTHON} ${PICTURES} ${DUMP_DIR} OUTPUT_VARIABLE checked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a rebuilt frame differs:\n${checked}")
endif()
message(STATUS "${checked}")
