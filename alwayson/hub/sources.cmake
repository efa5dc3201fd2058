# The hub core's sources (wakrel_hub_sources), one list per concern: the
# firmware library of the tests and the image both build from it.
set(wakrel_hub_sources)
foreach(part service endpoints links buses dsp wireless baseband serial touch)
  include(${CMAKE_CURRENT_LIST_DIR}/${part}/sources.cmake)
endforeach()
