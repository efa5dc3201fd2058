# K71x's rear IMX405 (requests_rear_pictures.txt): its optical-black
# averages read the pedestal of its mode (16 at ten bits), which the
# channel's black-level state takes from the configuration; every back-end
# request's black-level stage takes that level off all four colours (-1024
# at 16 bits, gain 233828352 / (65535 - 1024) = 3624), and the delivered
# picture is black where the sensor's ramp lies at or below it and not
# above (tools/camera/ramp_black.py).
set(frames ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_black_level)
file(REMOVE_RECURSE ${frames})
file(MAKE_DIRECTORY ${frames})
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xE4 --dump-frames ${frames}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_rear_pictures.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  file(REMOVE_RECURSE ${frames})
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REPLACE ";" "|" flat "${out}")
string(REGEX MATCHALL "engine: go [0-9]+: source 5 [^\n]*" runs "${flat}")
list(LENGTH runs count)
if(count LESS 2)
  file(REMOVE_RECURSE ${frames})
  message(FATAL_ERROR "only ${count} back-end requests:\n${out}")
endif()
set(stage "gain 3624 shift 0 offsets -1024 0 clips -8448 57087")
foreach(run IN LISTS runs)
  if(NOT run MATCHES "[|] BLC on R ${stage}, B ${stage}, Gr ${stage}, Gb ${stage}")
    file(REMOVE_RECURSE ${frames})
    message(FATAL_ERROR "a request without the sensor's black level taken off:\n${run}")
  endif()
endforeach()
file(WRITE ${frames}/host.log "${out}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/ramp_black.py ${frames} 4224 3176
                        ${frames}/host.log
                OUTPUT_VARIABLE found ERROR_VARIABLE found RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${frames})
if(NOT rc EQUAL 0 OR NOT found MATCHES "ramp black: level 16 at ten bits; luma at or below it 16[.][.]16")
  message(FATAL_ERROR "the picture's black is not at the sensor's level:\n${found}")
endif()
