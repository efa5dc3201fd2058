# The vector kernels are plain code: the host tests compile them directly
# (wakrel_dsp_sources), the firmware adds its BLAS entry point.
set(wakrel_dsp_sources)
foreach(f vector_kernels.cpp vec_math.cpp rfft.cpp sgemv.cpp)
  list(APPEND wakrel_dsp_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
list(APPEND wakrel_hub_sources ${wakrel_dsp_sources} ${CMAKE_CURRENT_LIST_DIR}/cblas_entry.cpp)
