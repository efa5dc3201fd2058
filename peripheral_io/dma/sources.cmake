# Vorio DMA: DMA endpoints, buffers, pages, shims, shim blocks, device allocation.
set(vorio_shim_dir ${CMAKE_CURRENT_LIST_DIR}/../shim)
list(APPEND vorio_sources
  ${CMAKE_CURRENT_LIST_DIR}/dma_endpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dma_paging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dma_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dma_dump.cpp
  ${vorio_shim_dir}/shim_block.cpp
  ${vorio_shim_dir}/shim_channel.cpp
  ${vorio_shim_dir}/shim_copy.cpp
  ${vorio_shim_dir}/shim_interrupts.cpp
  ${vorio_shim_dir}/device_allocation.cpp
)
