# Vorio DMA: DMA endpoints, buffers, pages, shims, shim blocks, device allocation.
list(APPEND vorio_sources)
