# Kernel sources of this directory.
list(APPEND kernel_sources)
