# K71x's channel 0 with the CS40L60 and its AF driver running
# (requests_lens_assist.txt): the AF assist's manual depth reaches every
# frame's AF-assist section with its version byte: 1000 mm at its logical
# position over the search limits, the depth valid; a nearer depth (400
# mm) lies at a higher position. No phase-detection lock comes in this
# run, so nothing is learned: the correction stays 0, and the test and
# training statistics (0x7AA, 0x7AB) say nothing ran.
function(run_assist depth out_var)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_lens_assist.txt requests)
  string(REPLACE "0x122 0 0x55D 1000" "0x122 0 0x55D ${depth}" requests "${requests}")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/requests_lens_assist_${depth}.txt)
  file(WRITE ${file} "${requests}")
  execute_process(COMMAND ${IMAGE} --host auto --run-us 800000 --platform 0xE5 --focus-chip cs40l60 --meta
                          --requests ${file}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
    message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
  endif()
  string(REGEX MATCHALL "lens meta: af assist version 3, depth ${depth} mm, position [0-9]+, confidence 255, depth valid 1, window 0, locked 0, error [-0-9.]+, correction 0[.]0\n"
         found "${out}")
  list(LENGTH found n)
  if(n LESS 10)
    message(FATAL_ERROR "${n} frames with the AF assist's ${depth} mm:\n${out}")
  endif()
  # The statistics records: nothing tested or trained, both valid (the
  # testing record's done and valid bytes after its status word, the
  # training record's training, converged and valid bytes after its).
  string(REPEAT "[0-9a-f]+ " 10 ten)
  string(REPEAT "[0-9a-f]+ " 13 thirteen)
  if(NOT out MATCHES "command 0x7aa status 0x0\n[^\n]*[+]8: ${ten}00000100[ \n]"
     OR NOT out MATCHES "command 0x7ab status 0x0\n[^\n]*[+]8: ${thirteen}00010000 ")
    message(FATAL_ERROR "the AF assist's statistics records are not as after a reset:\n${out}")
  endif()
  list(GET found 0 first)
  string(REGEX REPLACE ".*position ([0-9]+),.*" "\\1" position "${first}")
  set(${out_var} ${position} PARENT_SCOPE)
endfunction()

run_assist(1000 far)
run_assist(400 near)
if(far LESS 1 OR far GREATER 254 OR NOT near GREATER far)
  message(FATAL_ERROR "1000 mm at ${far}, 400 mm at ${near}: not within the search range, nearer higher")
endif()
message(STATUS "AF assist: 1000 mm at ${far}, 400 mm at ${near}")
