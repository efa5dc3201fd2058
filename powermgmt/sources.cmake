# Zura's parts and their sources (zura_parts, zura_sources): the firmware
# library of the tests and the image both build from this list.
set(zura_parts config core hist perf ehub pstate props telemetry thermal sampler)
set(zura_sources)
foreach(part ${zura_parts})
  include(${CMAKE_CURRENT_LIST_DIR}/${part}/sources.cmake)
endforeach()
