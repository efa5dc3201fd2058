# Grafel's concerns and their sources (grafel_concerns, grafel_sources): the
# tests' firmware library and the three images build from this list. The
# build's own data (config/build_<b>.cpp) is added by each image.
set(grafel_concerns core host hw stats mmu init sampler power pstate limiter render channels sched slots kick datamasters recovery)
set(grafel_sources)
foreach(concern ${grafel_concerns})
  file(GLOB concern_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${concern}/*.cpp)
  list(APPEND grafel_sources ${concern_sources})
endforeach()
list(APPEND grafel_sources ${CMAKE_CURRENT_LIST_DIR}/config/variants.cpp)
