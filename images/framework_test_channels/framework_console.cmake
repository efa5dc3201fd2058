# framework_console_session(<out_var> <forbidden> <image_place>): runs IMAGE
# with --host console on SCRIPT and stops on a non-zero exit status, on
# output matching <forbidden>, on a first line that is not "# image
# <image_place> BYTES", or unless every input line got exactly one
# "# idle" (the start counts as one, quit has none); gives back the output.
function(framework_console_session out_var forbidden image_place)
  execute_process(COMMAND ${IMAGE} --host console INPUT_FILE ${SCRIPT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
  endif()
  if(out MATCHES "${forbidden}")
    message(FATAL_ERROR "a line was refused, the firmware stopped, or the automatic host spoke:\n${out}")
  endif()
  if(NOT out MATCHES "^# image ${image_place} [0-9]+\n")
    message(FATAL_ERROR "the first line is not the image's place:\n${out}")
  endif()
  file(STRINGS ${SCRIPT} lines)
  list(LENGTH lines inputs)
  string(REGEX MATCHALL "# idle [0-9]+\n" idles "${out}")
  list(LENGTH idles answered)
  if(NOT answered EQUAL inputs)
    message(FATAL_ERROR "${inputs} input lines (with the start, without quit) but ${answered} idle lines:\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
