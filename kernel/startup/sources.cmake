# placeholder until this directory's code lands
list(APPEND kernel_sources)
