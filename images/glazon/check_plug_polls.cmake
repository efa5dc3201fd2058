# The host reads property "name" back to back on endpoint ${ENDPOINT}, one
# read out at a time, 64 reads from the external sink's plug on (twice the
# endpoint's queue in the firmware): every read is answered, the sink
# trains, the run goes on to its end and nothing stops the firmware.
execute_process(COMMAND ${IMAGE} --host auto --run-us 400000 --plug-polls ${ENDPOINT}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glazon exited with ${rc}:\n${out}")
endif()
foreach(bad "# halt" "MBI queue overflow" ": FAILED")
  string(FIND "${out}" "${bad}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "'${bad}' in the run:\n${out}")
  endif()
endforeach()
foreach(expected "glazon: plug polls: reading \"name\" on endpoint ${ENDPOINT} interface [0-9]+ back to back"
                 "glazon: check: plug polls: [1-9][0-9]* reads of \"name\" on endpoint ${ENDPOINT} answered during the plug: ok"
                 "glazon: check: external port: the host's PHY brought the external sink up[^\n]*: ok"
                 "glazon: check: external port: DisplayRelease is answered 0: ok")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "missing '${expected}' in the run:\n${out}")
  endif()
endforeach()
