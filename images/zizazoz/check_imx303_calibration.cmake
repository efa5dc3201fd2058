# The FPGA board's IMX303 (platform 0x100E2) given a UT module image of
# the float distortion layout (tools/camera/imx303_nvm.py, -DWRITER): debug
# level 100 prints the record it decoded (efl 4, the 1000 mm chart's
# third focal length 4.5 and a Vaskel field -200, every chart in order),
# 104 the focus codes (plus 1024 on UT) and the position sensor's
# temperatures and chart distances; 101 prints nothing, and each keeps the
# debug level.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(module ${WORK}/imx303_calibration.bin)
execute_process(COMMAND ${WRITER} ${module} --project 0x0D --version 0x01 --build 0x40
                        0x5E8=0x80000001/4 0x6BA=0xA0000001/4 0x86A=-200 0x40=100 0x42=900
                        0x4CE=0x1980 0x4DA=-128 0x54A=400 0x54C=8002
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the IMX303 image writer failed (${rc})")
endif()
execute_process(COMMAND ${IMAGE} --host auto --run-us 300000 --platform 0x100e2 --module-data 1 ${module}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_imx303_calibration.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE ${module})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the IMX303 calibration session failed (${rc}):\n${out}")
endif()
set(pieces "module data of slot 1: 4096 bytes from a file" "debug> setlevel $ICWrapperMultiSyncCamsIC01Senso 100"
    "\nUT Distortion Data:\n" "         ut_dis_error_reprojection_mean = " "         ut_dis_efl = 4.000000\n"
    "         ut_dis_dynamic_order_14 = ")
foreach(chart 400 700 1000 1500 2000)
  list(APPEND pieces "    Chart${chart}:\n" "         ut_dis_chart${chart}_mag_oc_x = ")
  if(chart EQUAL 1000)
    list(APPEND pieces "         ut_dis_chart1000_focus3_pfl = 4.500000\n"
         "         ut_dis_chart1000_vaskel_b2 = -200.000000\n")
  endif()
  list(APPEND pieces "         ut_dis_chart${chart}_vaskel_b2 = ")
endforeach()
list(APPEND pieces "debug setlevel: set; the level before was 20"
     "debug> setlevel $ICWrapperMultiSyncCamsIC01Senso 101" "debug setlevel: set; the level before was 20"
     "debug> setlevel $ICWrapperMultiSyncCamsIC01Senso 104"
     "UT AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC:     1124\n"
     "UT AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:          1924\n"
     "UT AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        "
     "UT AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             "
     "UT APS_sensor_infinity_temp[0x4CE,0x4CF]:                    25.50000000\n"
     "UT APS_sensor_macro_temp[0x4DA,0x4DB]:                       -0.50000000\n"
     "UT APS_macro_ChartDistance[0x54A,0x54B]:                     100.00000000\n"
     "UT APS_infinity_ChartDistance[0x54C,0x54D]:                  2000.50000000\n"
     "debug setlevel: set; the level before was 20" "level 20" "host: requests done")
expect_in_order("${out}" ${pieces})
# 101 prints nothing between its request and its answer.
string(FIND "${out}" "setlevel $ICWrapperMultiSyncCamsIC01Senso 101" from)
string(FIND "${out}" "setlevel $ICWrapperMultiSyncCamsIC01Senso 104" to)
math(EXPR span "${to} - ${from}")
string(SUBSTRING "${out}" ${from} ${span} after101)
if(after101 MATCHES "TERMINAL")
  message(FATAL_ERROR "debug level 101 printed:\n${after101}")
endif()
string(REGEX MATCHALL "ut_dis_" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 295)
  message(FATAL_ERROR "the distortion printout has ${count} field lines, not 40 + 5 x 51")
endif()
