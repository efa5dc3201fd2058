# The built-in scenario with --frames FILE --size ${WIDTH}x${HEIGHT} (a size
# that is no whole number of coding blocks): its HEVC client 4 and H.264
# client 5 code the file's ten frames, the host passing padded planes and
# the crop to the firmware; both streams decode to the source size, frame
# for frame equal to the file.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_pcm_stream.py --make-fade ${WORK}/src.yuv 10
                        ${WIDTH} ${HEIGHT} 3 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "no source frames")
endif()
execute_process(COMMAND ${IMAGE} --host auto --frames ${WORK}/src.yuv --size ${WIDTH}x${HEIGHT} --stream-dir ${WORK}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "# scenario complete at [0-9]+ us: every answer as expected")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
foreach(client 4 5)
  set(extra)
  if(client EQUAL 5)
    set(extra --h264)
  endif()
  execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_pcm_stream.py ${WORK} ${client} 10 ${WIDTH}
                          ${HEIGHT} IPPPPPPPIP ${extra} OUTPUT_VARIABLE check RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "client ${client}'s stream:\n${check}")
  endif()
  file(SHA256 ${WORK}/src.yuv want)
  file(SHA256 ${WORK}/source-client${client}.yuv got)
  if(NOT want STREQUAL got)
    message(FATAL_ERROR "client ${client} coded frames other than the file's")
  endif()
endforeach()
