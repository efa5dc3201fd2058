# What a pair refuses, each with the line naming why and a non-zero exit,
# never a crash: an image paired with itself (both copies would lay out the
# same memory in the one shared DRAM), and a follower that cannot start.
foreach(image ${IMAGES})
  execute_process(COMMAND ${image} --pair-with ${image} --run-us 20000
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "the peer is this same image" OR out MATCHES "# halt")
    message(FATAL_ERROR "${image} paired with itself: rc=${rc}\nstderr: ${err}\nstdout: ${out}")
  endif()
endforeach()
list(GET IMAGES 0 image)
execute_process(COMMAND ${image} --pair-with ${WORK_DIR}/no-such-image --run-us 20000
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err MATCHES "cannot start .*no-such-image: No such file" OR err MATCHES "has gone")
  message(FATAL_ERROR "a follower that cannot start: rc=${rc}\nstderr: ${err}")
endif()
