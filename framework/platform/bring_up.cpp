#include "framework/platform/bring_up.h"

#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "ziv/device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace {

// The chip places the control block at 0x2_4A00_0000 and the
// wrapper at 0x2_4A40_0000.
constexpr uint64_t kControlBlock = 0x24A000000ull;
constexpr uint64_t kBootAddress = kControlBlock + 0x50000;
constexpr uint64_t kBootAddressCopy = kControlBlock + 0xD0000;
constexpr uint64_t kBootAddressCopied = 1;  // bit 0 of the copy's first byte
constexpr uint64_t kWrapper = 0x24A400000ull;
constexpr uint64_t kWrapperControl = kWrapper + 0x44;
constexpr uint32_t kWrapperControlBit5 = 1u << 5;
// Mask set and software-pending clear of external lines 96..127: line 103.
constexpr uint64_t kWrapperLine103Registers[] = {kWrapper + 0xA0C, kWrapper + 0x98C};
constexpr uint32_t kWrapperLine103 = 1u << 7;

// The video encoder's bring-up grows the thread table further; the neural
// engine keeps fewer multi-wait records.
uint32_t threadSlots() { return kRuzBuild.build == eRuzBuildVideoEncoder ? 512 : 256; }
uint32_t multiWaitRecords() { return kRuzBuild.build == eRuzBuildNeuralEngine ? 2048 : 4096; }

constexpr uint64_t kQuantumUs = 10000;

// Only the camera writes the wrapper and keeps the boot address: the neural
// engine writes no wrapper register and copies no boot address, and the
// video encoder's bring-up names neither.
void cameraWrapperAndBootAddress() {
    for (uint64_t reg : kWrapperLine103Registers) ZIV_reg_write32(reg, kWrapperLine103);
    if (!(ZIV_reg_read64(kBootAddressCopy) & kBootAddressCopied))
        ZIV_reg_write64(kBootAddressCopy, ZIV_reg_read64(kBootAddress));
    ZIV_reg_write32(kWrapperControl, ZIV_reg_read32(kWrapperControl) | kWrapperControlBit5);
}

}  // namespace

void RuzChipBringUp() {
    _ziv_scheduler_init_quantum(0, kQuantumUs);
    if (kRuzBuild.build == eRuzBuildCamera) cameraWrapperAndBootAddress();
    if (ZIV_thread_preallocate_thread_lists(threadSlots()) != ZIV_ST_OK)
        CLogger::Print("ERR: the thread table could not grow to %u\n", threadSlots());
    if (ZIV_semaphore_preallocate(multiWaitRecords(), 1) != ZIV_ST_OK)
        CLogger::Print("ERR: %u multi-wait records could not be made\n", multiWaitRecords());
}
