# Kaltro's IMX503 (--sensor 1=IMX503, its default module image, -DNVM)
# streams mode 0 into pictures (requests_imx503_corrected.txt) with the
# defect correction on as the stream's defaults switch it. The part paints
# the image's thirteen defect pixels stuck high into its ramp; each
# request's static table holds all thirteen (at their array places, mode 0
# reading from row 0), and numpy finds none of them in any picture: the
# luma around each site lies on the ramp's plane
# (tools/camera/defect_picture_check.py). The sites are those
# check_imx503_defects.cmake works out from the image's records, as
# (column, row).
set(sites 100,200 100,201 100,202 100,203 1,50 500,600 504,604 700,800 706,800 900,1000 1100,1200 1300,2100
          1500,2500)
set(frames ${WORK}/imx503_corrected)
file(REMOVE_RECURSE ${frames})
file(MAKE_DIRECTORY ${frames})
execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x100E3 --sensor 1=IMX503
                        --family-nvm ${NVM} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_imx503_corrected.txt
                        --dump-frames ${frames}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception"
   OR NOT out MATCHES "requests done: every answer as expected")
  file(REMOVE_RECURSE ${frames})
  message(FATAL_ERROR "the IMX503 picture session failed (${rc}):\n${out}")
endif()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/defect_picture_check.py ${frames}
                        4224 3176 ${sites}
                OUTPUT_VARIABLE check ERROR_VARIABLE check RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${frames})
if(NOT rc EQUAL 0 OR NOT check MATCHES "defect pictures: [4-9] pictures, 13 sites each, 0 wrong")
  message(FATAL_ERROR "a defect site shows in the pictures:\n${check}")
endif()
# Every request's table: the thirteen sites as row,column, in row order
# (the lines' parts are apart by "; ", CMake's list separator: read as "| ").
string(REPLACE ";" "|" flat "${out}")
set(table "DPC on static 13 50,1 200,100 201,100 202,100 203,100 600,500 604,504 800,700 800,706 1000,900 1200,1100 2100,1300 2500,1500|")
string(REGEX MATCHALL "engine: go [0-9]+: source [0-9]+ [^\n]*" runs "${flat}")
list(LENGTH runs count)
if(count LESS 4)
  message(FATAL_ERROR "only ${count} back-end requests:\n${out}")
endif()
foreach(run IN LISTS runs)
  string(FIND "${run}" "${table}" at)
  if(at EQUAL -1)
    string(REGEX MATCH "DPC [^|]*" dpc "${run}")
    message(FATAL_ERROR "a request without the module's thirteen defects: ${dpc}")
  endif()
endforeach()
message(STATUS "${check}")
