# Y63B's wide and super-wide cameras streaming together
# (requests_wide_swide_mesh.txt): their start makes the wide/super-wide
# lens pair. With module images carrying each lens's distortion record
# (tools/camera/block_nvm.py, -DWRITER: the IMX603's OTP of module 0x39 W
# with its extrinsics, the IMX372's of super-wide module 0x3E W) the pair's
# model is complete, and channel 0's direct depth picture takes the wide
# lens's static correction table from it, a table with a radius. With the
# boards' default modules, which carry no distortion record, the pair
# names both missing calibrations and no table is taken.
set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_wide_swide_mesh.txt)
set(dir ${WORK}/zizazoz_wide_swide_mesh)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${WRITER} ${dir}/imx603.bin --revision 4 --module 0x39 --config 32 --size 8192
                        --ext H4_Y6xBase --dist 2 --dist-bytes 293 RESULT_VARIABLE rc1)
execute_process(COMMAND ${WRITER} ${dir}/imx372.bin --revision 4 --module 0x3E --config 32 --size 4096
                        --ext H4_Y6xBase --dist 1 --dist-bytes 289 RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "the module images were not written (${rc1}, ${rc2})")
endif()
function(session out_var)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1300000 --platform 0xE3 --shared-mib 512 ${ARGN}
                          --requests ${requests}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception"
     OR NOT out MATCHES "requests done: every answer as expected")
    message(FATAL_ERROR "the wide/super-wide session failed (${rc}):\n${out}")
  endif()
  if(NOT out MATCHES "host: IMX372: frame 5, ")
    message(FATAL_ERROR "the super-wide camera did not stream beside the wide one:\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

session(cal --imx603-otp ${dir}/imx603.bin --family-nvm ${dir}/imx372.bin)
if(cal MATCHES "WideSWide: [A-Za-z]+ lens [a-z]+ type [01] missing dist cal")
  message(FATAL_ERROR "a lens of the pair has no calibration:\n${cal}")
endif()
string(REGEX MATCH "DistMultiDrv: PDESetup: Pair 1 WideSWide static GDC table, radius ([0-9]+)" line "${cal}")
if(NOT line OR CMAKE_MATCH_1 EQUAL 0)
  message(FATAL_ERROR "channel 0's direct picture took no table from the wide/super-wide pair:\n${cal}")
endif()

session(plain)
foreach(lens "Wide lens src type 0" "Swide lens dst type 1")
  string(FIND "${plain}" "DistMultiDrv: WideSWide: ${lens} missing dist cal" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the pair made without calibration does not name its ${lens}:\n${plain}")
  endif()
endforeach()
if(plain MATCHES "PDESetup: Pair [0-9]+ [A-Za-z]+ static GDC table")
  message(FATAL_ERROR "a table came from a pair without calibration:\n${plain}")
endif()
