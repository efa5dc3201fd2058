# The frame dump, in three tests of one run (PART):
# - run: boots the display image with its host driver model, a script of
#   one blended swap (scripts/blended_frame.txt) and a frame dump: every
#   frame the scan-out showed, and swaps.txt with the sources of every
#   picture it showed (the client's, the boot loader's, normal mode's and
#   the blended one), none with the layer the script places beyond the
#   panel's right edge; the run's output is kept as DIR/run.log;
# - pictures: numpy and Pillow (Debian's python3-numpy and python3-pil)
#   rebuild every frame from those files alone;
# - statistics: the statistics channels the host printed last ("GLB
#   stats", values 0-6) equal numpy's over the frames they counted.
if(PART STREQUAL "run")
  file(REMOVE_RECURSE ${DUMP_DIR})
  file(MAKE_DIRECTORY ${DUMP_DIR})
  execute_process(COMMAND ${IMAGE} --host auto --run-us 400000 --script ${SCRIPT} --frame-dump ${DUMP_DIR}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  file(WRITE ${DUMP_DIR}/run.log "${out}")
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
  set(wrapped ${lines})
  list(FILTER lines INCLUDE REGEX " alpha 1( |$)")
  if(n LESS 6 OR NOT lines)
    message(FATAL_ERROR "${n} pictures recorded, the blended one among them: ${lines}")
  endif()
  # The pattern placed beyond the panel's right edge is shown nowhere.
  list(FILTER wrapped INCLUDE REGEX " dst 10 0 640 400 ")
  if(wrapped)
    message(FATAL_ERROR "a layer placed past the panel's edge was shown on it: ${wrapped}")
  endif()
elseif(PART STREQUAL "pictures")
  execute_process(COMMAND ${PYTHON} ${PICTURES} ${DUMP_DIR} OUTPUT_VARIABLE checked RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "a rebuilt frame differs:\n${checked}")
  endif()
  message(STATUS "${checked}")
else()
  file(READ ${DUMP_DIR}/run.log out)
  string(FIND "${out}" "\"GLB stats\" \"values\"" at REVERSE)
  if(at EQUAL -1)
    message(FATAL_ERROR "the statistics were not printed:\n${out}")
  endif()
  string(SUBSTRING "${out}" ${at} 2000 block)
  string(REGEX MATCHALL "ioreport:   \\[[0-6]\\] +[0-9]+" values "${block}")
  set(numbers "")
  foreach(v IN LISTS values)
    string(REGEX REPLACE ".* " "" v "${v}")
    list(APPEND numbers ${v})
  endforeach()
  list(LENGTH numbers n)
  if(n LESS 7)
    message(FATAL_ERROR "${n} statistics values read: ${block}")
  endif()
  list(SUBLIST numbers 0 7 numbers)  # the next groups' follow
  execute_process(COMMAND ${PYTHON} ${STATISTICS} ${DUMP_DIR} ${numbers} OUTPUT_VARIABLE checked RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the statistics differ from numpy's:\n${checked}")
  endif()
  message(STATUS "${checked}")
endif()
