// The memory map of the images whose one translation region covers the
// chip's physical register addresses (camera, video encoder, neural
// engine): the device window is identity-mapped (device memory, 0x21B) and
// the platform start maps no I/O window of its own (size 0: the loader's
// 'IOBA'/'IOSZ', which it leaves 0).
#include "ziv/platform_device.h"
#include "ziv/vm.h"

extern "C" const ziv_vm_mapped_memory_entry ZIV_vm_mapped_memory[] = {
    {0x200000000ull, 0x200000000ull, 0x300000000ull, 0x21B, 0},
    {0, 0, 0, 0, 0},
};

namespace {

// Runs at start-up, before main starts the platform.
struct IoWindowFromPatchRecords {
    IoWindowFromPatchRecords() { ZIV_platform.io_window_size = 0; }
} s_io_window;

}  // namespace
