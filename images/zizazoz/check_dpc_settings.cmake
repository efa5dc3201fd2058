# The defect correction's settings in every request of a stream: Kaltro's
# IMX503 with its module's thirteen defects (requests_imx503_corrected.txt)
# and channel 4 without the host's table (requests_block_setups.txt).
# Each request's raw scaler 0 shows its control word (with a table
# 0x2157e, mapped to 0x8017e: bits 1-5, the options 5 in bits 6-11 and 1
# in bits 19-21; without one 0x21578, mapped to 0x80178), the nibble
# word of each colour channel (7, 5 and the tuning's mode 1 or 2) and a
# kernel of the frame; once the white balance and the exposure have
# settled at unity gains in good light, the first kernel pair's (-21 at
# the corners, 107 and 43 beside the centre).
set(nib "nib( 0x[12]57)( 0x[12]57)( 0x[12]57)( 0x[12]57)")
set(unity "k0 -21 -21 -21 -21 -21 -21 107 4[23] 107 -21 -21 4[23] 4[23] -21 -21 107 4[23] 107 -21 -21 -21 -21 -21 -21")
function(session name control)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x100E3 ${ARGN}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "the ${name} session failed (${rc}):\n${out}")
  endif()
  string(REPLACE ";" "|" flat "${out}")
  string(REGEX MATCHALL "engine: go [0-9]+: source [0-9]+ [^\n]*" runs "${flat}")
  list(LENGTH runs count)
  if(count LESS 4)
    message(FATAL_ERROR "${name}: only ${count} back-end requests:\n${out}")
  endif()
  set(settled 0)
  foreach(run IN LISTS runs)
    string(REGEX MATCH "DPCS [^|]*" dpcs "${run}")
    if(NOT dpcs MATCHES "^DPCS ctl ${control} ${nib} k0( -?[0-9]+)+$")
      message(FATAL_ERROR "${name}: a request without the frame's defect settings (${control}): '${dpcs}'\n${run}")
    endif()
    if(dpcs MATCHES "k0( 0)+$")
      message(FATAL_ERROR "${name}: a request with an empty kernel: ${dpcs}")
    endif()
    if(dpcs MATCHES "${unity}$")
      math(EXPR settled "${settled} + 1")
    endif()
  endforeach()
  if(settled EQUAL 0)
    message(FATAL_ERROR "${name}: no request with the unity-gain kernel:\n${runs}")
  endif()
  message(STATUS "${name}: ${count} requests with their defect settings, ${settled} at unity gains")
endfunction()
session(IMX503 0x8017e --sensor 1=IMX503 --family-nvm ${NVM} --requests
        ${CMAKE_CURRENT_LIST_DIR}/requests_imx503_corrected.txt)
session(Kaltro 0x80178 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_block_setups.txt)
