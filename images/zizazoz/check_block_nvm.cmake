# The Y6x BackWide IMX603 with block-registry module images from
# tools/camera/block_nvm.py (-DWRITER): a revision-4 image for module
# 0x39/W with an H4_Y6xBase extrinsic block and a DistCal block gets its
# container, whose dump gives back the values written; a revision-5 header
# is refused and the sensor still streams; the 0x39 family's default
# image gives the module information.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(good ${WORK}/block_nvm_rev4.bin)
set(bad ${WORK}/block_nvm_rev5.bin)
execute_process(COMMAND ${WRITER} ${good} --revision 4 --module 0x39 --config 32 --ext H4_Y6xBase --ext-model 3
                        --ext-pair A:1.5,-2.25,0.125,0.5,-0.75,1.0 --ext-pair B:-10,0.25,3.5,-1.25,0.0625,2
                        --ext-temps 0.0009,4.25,45.5,25 --dist 2 --dist-centre 0.5,-0.25 --dist-pixel 1.25
                        --dist-aps 4.0,0.0009765625,4.5,3.96875,10,20,30,0
                RESULT_VARIABLE rc)
execute_process(COMMAND ${WRITER} ${bad} --revision 5 RESULT_VARIABLE rc5)
if(NOT rc EQUAL 0 OR NOT rc5 EQUAL 0)
  message(FATAL_ERROR "the image writer failed (${rc}, ${rc5})")
endif()
execute_process(COMMAND ${IMAGE} --platform 0xE0 --host auto --run-us 500000 --imx603-otp ${good}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_block_nvm.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the block-registry session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "IsSupported() sensorID = 0603"
  "Ext module 0x39:W rev 0x1"
  "CNVMParserExtCal_H4_Y6xBase pExtCal = "
  "DistCal module 0x39:W rev 0x2"
  "CNVMParserDistCal_H4_Y6xBase pDistCal = "
  "supported = 1 pNVMParserV2 = 0x"
  "debug> special $BackWideNVM 0 0 0 0"
  "Extrinsic calibration data(ver 9030):"
  "Distortion model number 3 converted to 3"
  "TELE_WIDE transX 1.500000" "TELE_WIDE transY -2.250000" "TELE_WIDE transZ 0.125000"
  "TELE_WIDE rotX   0.500000" "TELE_WIDE rotY   -0.750000" "TELE_WIDE rotZ   1.000000"
  "WIDE_SWIDE transX -10.000000" "WIDE_SWIDE transY 0.250000" "WIDE_SWIDE transZ 3.500000"
  "WIDE_SWIDE rotX   -1.250000" "WIDE_SWIDE rotY   0.062500" "WIDE_SWIDE rotZ   2.000000"
  "refTemp 25.000000" "DEFLdt  0.000900" "tempCorrectedEFL  4.250000" "tempCorrectedTemp 45.500000"
  "unsigned char EXTRINSIC_CAL_H2V1[77] = {"
  "debug> special $BackWideNVM 0 1 0 0"
  "Distortion calibration data(ver c306):"
  "Optical Center: X 0.500000, Y -0.250000, model number 3 (1 for OC_X flipped)"
  "pixelSize:      1.250000 um"
  "unsigned char RCAM_DISTORTION_H2V2[293] = {"
  # The APS record: no APS block (no build information: bracket), so the
  # extrinsic terms stay out; the distortion block's values as written, the
  # 1000 mm z-estimate in the 1500 mm slot too.
  "debug> special $BackWideNVM 0 2 0 0"
  "Some APS data not updated due to distortion OL calibration data not available."
  "Some APS data not updated due to Field Curvature calibration data not available."
  "APS calibration from the module's blocks (source 2): 1"
  "EFL 262144 (Q16) copy 262144"
  "model m 0.0009765625 b 4.5"
  "pflZ 10 20 30 30 0 ref 30"
  "opticalOffset 3.96875"
  "calTemp 0 0 DEFLdt x1000 0"
  "requests done: every answer as expected")
execute_process(COMMAND ${IMAGE} --platform 0xE0 --host auto --run-us 500000 --imx603-otp ${bad}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_wide.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the revision-5 session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "IsSupported() sensorID = 0603"
  "NVM header revision invalid"
  "BackWideNVM: Init fail, deleting"
  "supported = 0 pNVMParserV2 = "
  "host: IMX603: frame 0,"
  "requests done: every answer as expected")
# The writer's default module image of the 0x39/W family: the IMX603's
# module information shows the image's build fields, colour and AF
# limits, the Vaskel block's stops (1.4 x 100 codes/um in Q8 times 10000
# codes), the single APS block's controller and sensitivities, and the
# shading table holds.
set(family ${WORK}/block_nvm_family_0x39.bin)
execute_process(COMMAND ${WRITER} ${family} --family 0x39 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the family image writer failed (${rc})")
endif()
execute_process(COMMAND ${IMAGE} --platform 0xE0 --host auto --run-us 500000 --imx603-otp ${family}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_wide.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the family-image session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "CNVMParserBuildInfo_H4_Y6xBase pBuildInfo = "
  "CNVMParserColorAFCal_QC_V2 pColorAFCal = "
  "CNVMParserColorShading_QC_V2 pColorShading = "
  "CNVMParserAPSSingleCal_QC_V2 pAPSSingleCal = "
  "CNVMParserVaskelCal_QC_V2 pVaskelCal = "
  "supported = 1 pNVMParserV2 = 0x"
  "BackWideNVM: GetAPSCalData: Loading single cal"
  "BackWideSensor: block-registry NVM: project 0x39 version 0"
  "BackWideSensor: module plant 3 actuator 4 lens 5 IR filter 1 driver 5 build 0x3001"
  "BackWideSensor: colour R/G 2048 2560 B/G 1536 1280, AF infinity 1124 macro 1424"
  "BackWideSensor: OIS 0: stops PX 35820 NX -35820 PY 35820 NY -35820 flags 0x48 margin 35.0"
  "BackWideSensor: APS controller 24 sensitivity 0.5000 mA/um 2.0000 um/mA sag 1.250 um offset 120.0"
  "BackWideSensor: shading table valid, revision 2"
  "host: IMX603: frame 0,"
  "requests done: every answer as expected")
# K71x's rear IMX405 with a revision-2 image (the any-module rows) holding
# an H2V3 extrinsic block: the driver's container answers the same dump.
set(rear ${WORK}/block_nvm_rear.bin)
execute_process(COMMAND ${WRITER} ${rear} --revision 2 --size 6144 --ext H2V3 --ext-model 1
                        --ext-pair A:1.5,-2.25,0.125,0,0,30 RESULT_VARIABLE rc)
execute_process(COMMAND ${IMAGE} --host auto --run-us 400000 --imx405-nvm ${rear}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_block_nvm.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the rear block-registry session failed (${rc}):\n${out}")
endif()
# Model 1 mirrors x: the translation's x is negated, and a rotation of 30
# degrees about z alone comes back as -30 (the angles are read from the
# rotation's transpose).
expect_in_order("${out}"
  "IsSupported() sensorID = 0405"
  "Ext module 0xffff:2 rev 0x3"
  "CNVMParserExtCal_H2V3 pExtCal = "
  "Extrinsic calibration data(ver 9030):"
  "Distortion model number 1 converted to 3"
  "TELE_WIDE transX -1.500000" "TELE_WIDE transY -2.250000" "TELE_WIDE transZ 0.125000"
  "TELE_WIDE rotZ   -30.000000"
  "WIDE_SWIDE transX 10.000000"
  "unsigned char EXTRINSIC_CAL_H2V3[62] = {"
  "requests done: every answer as expected")
# A fixed-layout module image (tools/camera/fixed_nvm.py, version 7,
# project 25 version 17): no container takes it, the newest layout's
# parser reads it at START and the sensor reports its values.
get_filename_component(tools ${WRITER} DIRECTORY)
set(fixed ${WORK}/fixed_nvm_v7.bin)
execute_process(COMMAND python3 ${tools}/fixed_nvm.py --version 7 --project 25 --project-version 17 -o ${fixed}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fixed-layout writer failed (${rc})")
endif()
execute_process(COMMAND ${IMAGE} --platform 0xE0 --host auto --run-us 500000 --imx603-otp ${fixed}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_wide.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the fixed-layout session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "NVM Header fe 00 43 00"
  "supported = 0 pNVMParserV2 = "
  "pDualHeader "
  "Override Color Cal                      0"
  "BackWideSensor: fixed-layout NVM: project 25 version 17"
  "BackWideSensor: module plant 0 actuator 1 lens 1 IR filter 2 driver 23 build 0x4303"
  "BackWideSensor: colour R/G 2048 1920 B/G 2304 2432, AF infinity 1124 macro 1424"
  "PY 23040 NY -23040 flags 0x28 margin 35.0"
  "BackWideSensor: APS controller 10 sensitivity 0.5000 mA/um 2.0000 um/mA sag 1.500 um offset 100.0"
  "host: IMX603: frame 0,"
  "requests done: every answer as expected")
# A revision-1 image whose dual header (at 0x40) names a first-generation
# chart distortion block (version 5): the container lists the header's and
# the dual header's offsets, and dumps the chart record by its labels with
# the values written (efl 4.0, chart i's first focus 4.0 + 0.25 i, the
# 1000 mm chart's sensor temperature 40 as the calibration temperature)
# and, under the byte-map key, the record and its charts.
set(first ${WORK}/block_nvm_rev1.bin)
execute_process(COMMAND ${WRITER} ${first} --revision 1 --dist 5 --dist-centre 0.5,-0.25
                        --dist-aps 4.0,0.0009765625,4.5,3.96875,10,20,30,0
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the image writer failed (${rc})")
endif()
execute_process(COMMAND ${IMAGE} --platform 0xE0 --host auto --run-us 500000 --imx603-otp ${first}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_block_nvm_rev1.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the revision-1 session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "pDualHeader->Revision 0x01"
  "DistCal module 0xffff:1 rev 0x5"
  "CNVMParserDistCalV5 pDistCal = "
  "debug> info $BackWideNVM"
  "CNVMParserDualCamera"
  "  ColorCalSpec        0000"
  "  DualHeader          0040"
  "  DualBuildInfo       0000"
  "  Distortion          0200"
  "  Extrinsic           0000"
  "  pDualHeader 0x"
  "debug> special $BackWideNVM 0 1 0x4E564D4D41505321 0"
  "Distortion calibration data(ver c305):"
  "wide_efl = 4.0000000000000000"
  "wide_dis_oc_x = 0.5000000000000000"
  "wide_dis_oc_y = -0.2500000000000000"
  "wide_aps_model_linear_m = 0.0009765625000000"
  "wide_calibrationTemperature = 40.0000000000000000"
  "wide_chart400_focus1_pfl = 4.0000000000000000"
  "wide_chart1000_focus3_sensor_temp = 40.0000000000000000"
  "wide_chart2000_focus1_pfl = 4.7500000000000000"
  "unsigned char DistCalDataWide[1768] = {"
  "unsigned char Chart400[208] = {"
  "unsigned char Chart2000[208] = {"
  "requests done: every answer as expected")
