# Kaltro (0x100E3) with --sensor 1=IMX356 and M81 module images
# (tools/camera/m81_nvm.py, -DWRITER): byte 0 0x14 (tele) or 0xF3 (wide)
# with camera build 'P' at byte 4 gives the IMX356's driver an M81 parser
# beside the flat layout's module record. The tele module of project 24:
# the report of debug code 104 names it "Tele" with the flat record's
# peaks, the parser's build information and its distortion record give
# back what the writer put (efl 6.75, radius 0.75, APS model -1/256 and
# -2.5, dis_oc_x 0.125 and two coefficient terms), each chart's fields by
# their labels, its extrinsic value (-10.25 at 1056) dumps, and the part
# streams. The wide module (efl 4.25) has no extrinsic area: nothing to
# dump; its charts' stabiliser terms are not-a-number.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(tele ${WORK}/m81_family_tele.bin)
set(wide ${WORK}/m81_family_wide.bin)
execute_process(COMMAND ${WRITER} ${tele} --module tele --project 24 RESULT_VARIABLE rc)
execute_process(COMMAND ${WRITER} ${wide} --module wide --project 23 --efl 4.25 RESULT_VARIABLE rcw)
if(NOT rc EQUAL 0 OR NOT rcw EQUAL 0)
  message(FATAL_ERROR "the M81 image writer failed (${rc}, ${rcw})")
endif()
function(m81_session out_var image)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 800000 --platform 0x100E3 --sensor 1=IMX356
                          --family-nvm ${image} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_family_m81.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "the M81 session failed (${rc}):\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
m81_session(out ${tele})
expect_in_order("${out}"
  "NVM Header 14 18 02 28 eccReg = 0x21"
  "IMX356:colorFilterType = 0 process = 5"
  "debug> setlevel $ICWrapperMultiSyncCamsIC01Senso 104"
  "Tele AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC:        0"
  "Tele AF Infinity Down peak (pINFD) 11 bit unsigned DAC:            1024"
  "Tele AF Macro Up peak (pMCUP) 11 bit unsigned DAC:                 1024"
  "Tele vcm sag "
  "debug setlevel: set; the level before was 20"
  "debug> info $child"
  "CNVMParserM81V1"
  "Camera Project                          0x18"
  "Camera Build                            0x50"
  "PPPYWW                                  0x01020304"
  "debug> special $child 0 1 0 0"
  "M81V1 - Tele Distortion Calibrateion Data:"
  "version                  0xc302"
  "efl                      6.750000"
  "radius                   0.750000"
  "dis_oc_x                 0.125000"
  "base_inverse_order_4     0.250000"
  "base_approx_coef_order_16 -1.500000"
  "aps_model_linear_m       -0.003906"
  "aps_model_linear_b       -2.500000"
  "calibrationTemperature   32.500000"
  "Chart 400 mm:"
  "  mag_oc_x               0.500000"
  "Chart 2000 mm:"
  "  focus5_pfl             6.770000"
  "  focus1_dac             nan"
  "  focus3_pfl_zestimate   140.000000"
  "  focus3_sensor_temp     34.500000"
  "debug> special $child 0 0 0 0"
  "Extrinsic calibration data(ver 6550):"
  "transX = -10.2500000000000000"
  "LPDP full link training passed!: 0x0000  0x4D"
  "command 0x100 status 0x0"
  "host: IMX356: frame 3, "
  "command 0x101 status 0x0")
m81_session(out ${wide})
expect_in_order("${out}"
  "NVM Header f3 17 02 28 eccReg = 0x21"
  "Wide AF Infinity Down peak (pINFD) 11 bit unsigned DAC:            1024"
  "M81V1 - Wide Distortion Calibrateion Data:"
  "efl                      4.250000"
  "Chart 400 mm:"
  "  vaskel_h1              nan"
  "debug> special $child 0 0 0 0"
  "No extrinsic calibration data."
  "host: IMX356: frame 3, ")
