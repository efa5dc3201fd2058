# K9x's structured-light files through the host model (platform 0x54):
# the depth calibration and spot database of tools/camera/probing_spots.py,
# references made by tools/camera/irzv_pack.py (compressed, behind a
# wrapper, raw) taken into their slots; a reference whose trailer names
# slot 5, one naming index 27 and a calibration one byte short refused
# with their lines; every answer as expected.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dir ${WORK_DIR}/depth_files)
file(MAKE_DIRECTORY ${dir})
set(pack ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/irzv_pack.py)
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/probing_spots.py ${dir}
                RESULT_VARIABLE rc)
foreach(args "ref0.bin;--temperature;20" "ref1.bin;--index;1;--temperature;30;--wrap" "ref2.bin;--index;2;--raw"
             "slot5.bin;--slot;5" "index27.bin;--index;27")
  list(GET args 0 name)
  list(REMOVE_AT args 0)
  execute_process(COMMAND /usr/bin/python3 ${pack} ${dir}/${name} ${args} RESULT_VARIABLE rc2)
  if(NOT rc2 EQUAL 0)
    message(FATAL_ERROR "irzv_pack.py ${name} failed")
  endif()
endforeach()
file(READ ${dir}/calibration.bin calib HEX)
string(SUBSTRING "${calib}" 0 26254 short)
file(WRITE ${dir}/short.hex "${short}")
execute_process(COMMAND /usr/bin/python3 -c "import sys; open(sys.argv[2],'wb').write(bytes.fromhex(open(sys.argv[1]).read()))"
                        ${dir}/short.hex ${dir}/short.bin)
# The run ends when the scenario completes (about 1.4 s of virtual time):
# the limit leaves room for set-up work the channels may grow.
execute_process(COMMAND ${IMAGE} --host auto --run-us 2000000 --platform 0x54
                        --data-file 3 255 ${dir}/calibration.bin --data-file 3 19 ${dir}/spot_db.bin
                        --data-file 3 256 ${dir}/ref0.bin --data-file 3 257 ${dir}/ref1.bin
                        --data-file 3 258 ${dir}/ref2.bin --data-file 3 259 ${dir}/slot5.bin
                        --data-file 3 260 ${dir}/index27.bin --data-file 3 255 ${dir}/short.bin
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "not built yet")
  message(FATAL_ERROR "the K9x depth files failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "(DATA_FILE_LOAD type 255: the 13128-byte file"
  "[PDE] PCE Calibration v"
  "(DATA_FILE_LOAD type 19:"
  "[PDE] PPD v1.51: Spot DB v"
  "(DATA_FILE_LOAD type 256:"
  "(DATA_FILE_LOAD type 257:"
  "(DATA_FILE_LOAD type 258:"
  "for channel 3 (refused))"
  "[PDE] reference type 259 refused: slot 5 index 0"
  "[PDE] reference type 260 refused: slot 1 index 27"
  "(DATA_FILE_LOAD type 255: the 13127-byte file"
  "PCE Calibration loading failed! ("
  "host: requests done: every answer as expected")
