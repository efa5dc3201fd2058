# The SIFR split section (54) on Kaltro's channel 4 (requests_sifr_section.txt):
# every frame's host metadata carries it, and the host model reads its
# flags (no split, no HR on this one-readout sensor) and the HR split
# gain's 0x1000; a split frame's second readout is checked by the capture's
# unit checks (no board's host-checked channel reads out twice).
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --scene 10:6500
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_sifr_section.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "command 0x122 status 0x0")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}, a wrong answer or a refused section:\n${out}")
endif()
string(REGEX MATCHALL "host metadata: frame [0-9]+[^\n]*, sifr split 0 hr 0" frames "${out}")
list(LENGTH frames n)
if(n LESS 5)
  message(FATAL_ERROR "${n} frames named their SIFR split section, 5 wanted:\n${out}")
endif()
