// A second view of a log buffer in the middle of a 128 KiB window of its
// own, so that overruns on either side of it land in unmapped pages.
// Threads only. Unaligned input, a buffer larger than the window less a
// guard page each side, a page that does not translate or no free window
// leave the address unchanged.
#include "ziv/pklog.h"
#include "ziv/vm.h"

extern "C" void ziv_pklog_map_buffer(uint64_t* address, uint64_t size) {
    if (!address) return;
    if (uint64_t view = ZIV_vm_guarded_view(*address, size)) *address = view;
}
