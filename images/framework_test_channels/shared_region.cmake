# The host-shared region the host model placed ("host: shared region
# 0xBASE+0xSIZE"): shared_at(OFFSET VAR) sets VAR to the address OFFSET bytes
# into it, as the host prints addresses.
function(shared_region out)
  if(NOT out MATCHES "host: shared region (0x[0-9a-f]+)\\+")
    message(FATAL_ERROR "the host placed no shared region:\n${out}")
  endif()
  set(SHARED_BASE ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
function(shared_at offset var)
  math(EXPR v "${SHARED_BASE} + ${offset}" OUTPUT_FORMAT HEXADECIMAL)
  set(${var} ${v} PARENT_SCOPE)
endfunction()
