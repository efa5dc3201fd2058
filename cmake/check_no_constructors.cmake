# Firmware globals are reset by start-up on every boot, so firmware code may
# not rely on the host's static constructors: refuse an archive that still
# has any after its .init_array became the image's `__init_funcs` (old-style
# .ctors, or prioritised .init_array.N sections).
execute_process(COMMAND ${OBJDUMP} -h ${ARCHIVE} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${ARCHIVE}")
endif()
if(sections MATCHES "\\.init_array|\\.ctors")
  message(FATAL_ERROR "${ARCHIVE}: firmware code has static constructors; initialise at start-up instead")
endif()
