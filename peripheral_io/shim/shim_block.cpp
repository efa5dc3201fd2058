// Shim blocks: the host's shim-block table, block bring-up, the external
// blocks' map ranges and which blocks the interrupt handlers look at.
// Service thread (bring-up also from the power callback on wake).
#include "peripheral_io/shim/shim_block.h"

#include "peripheral_io/shim/shim_channel.h"
#include "peripheral_io/shim/shim_interrupts.h"
#include "peripheral_io/shim/shim_regs.h"
#include "ziv/interrupts.h"

namespace vorio {

namespace {

ziv_status_t shimBlockControl(_ziv_device*, uint32_t op, uint64_t, void*) {
    return op == ZIV_DEV_START ? ZIV_ST_OK : ZIV_ST_NOT_IMPLEMENTED;
}

const ziv_method_t kShimBlockMethods[] = {ZIV_METHOD(shimBlockControl)};

// One record of the host's shim-block table (items 34/35).
struct ShimBlockRecord {
    uint64_t base;
    uint64_t size;
    uint32_t unavailableIrq;
    uint32_t timeoutIrq;
    uint32_t serviceIrq;
    uint32_t capacity;
};
static_assert(sizeof(ShimBlockRecord) == 32, "a shim-block record is 32 bytes");

constexpr uint32_t kInternalBlocks = 3;
// A block's register map: 64 channel windows of 16 KiB with the block's
// own registers (0xFD100-0xFD287) among them. A smaller window would put
// the bring-up writes past the mapping; a larger one than this only uses
// up the kernel's device region.
constexpr uint64_t kShimWindowMin = 0x100000, kShimWindowMax = 0x1000000, kShimWindowAlign = 0x1000;
constexpr uint32_t kRangeBlock4 = 1, kRangeBlock3 = 2;

bool isInternal(uint32_t block) { return block < kInternalBlocks; }

void attachLines(uint32_t block) {
    ShimBlock& b = gShimBlocks[block];
    void* context = reinterpret_cast<void*>(uintptr_t(block));
    ZIV_interrupt_attach(shimLine(b.serviceIrq), onShimService, context);
    ZIV_interrupt_attach(shimLine(b.timeoutIrq), onShimTimeout, context);
    ZIV_interrupt_attach(shimLine(b.unavailableIrq), onShimUnavailable, context);
}

void enableLines(uint32_t block) {
    ShimBlock& b = gShimBlocks[block];
    ZIV_interrupt_enable(shimLine(b.serviceIrq));
    ZIV_interrupt_enable(shimLine(b.timeoutIrq));
    ZIV_interrupt_enable(shimLine(b.unavailableIrq));
}

void programChannels(uint32_t block) {
    const ShimBlock& b = gShimBlocks[block];
    for (uint32_t c = b.start; c < b.end && c < kShimChannelCount; ++c) {
        if (ShimChannel* m2d = gShimChannels[kDirectionM2D][c]) m2d->program();
        if (ShimChannel* d2m = gShimChannels[kDirectionD2M][c]) d2m->program();
    }
}

}  // namespace

ShimBlock gShimBlocks[kShimBlockCount] = {
    {{kShimBlockMethods, {}}, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0}, shim::kLowGroup},
    {{kShimBlockMethods, {}}, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0}, shim::kLowGroup},
    {{kShimBlockMethods, {}}, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0}, shim::kLowGroup},
    {{kShimBlockMethods, {}}, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0}, shim::kHighGroup},
    {{kShimBlockMethods, {}}, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0}, shim::kHighGroup},
};
uint64_t gActiveMask[2];

uint32_t blockForDeviceType(uint32_t type) {
    static const uint8_t kBlockOfType[] = {0, 1, 2, 2, 2, 4, 4, 3};
    return type < sizeof(kBlockOfType) ? kBlockOfType[type] : kShimBlockCount;
}

uint32_t blockOfChannel(uint32_t channel) {
    for (uint32_t b = 0; b < kShimBlockCount; ++b)
        if (channel >= gShimBlocks[b].start && channel < gShimBlocks[b].end) return b;
    return kShimBlockCount;
}

namespace {

bool windowUsable(const ShimBlockRecord& r) {
    return r.base % kShimWindowAlign == 0 && r.size >= kShimWindowMin && r.size <= kShimWindowMax;
}

// False when the record's window cannot be taken: the block stays absent.
bool takeWindow(uint32_t b, const ShimBlockRecord& r) {
    ShimBlock& block = gShimBlocks[b];
    // A repeated table leaves a mapped window as it is.
    if (r.base == 0 || block.mapped()) return true;
    if (!windowUsable(r)) return false;
    ZIV_dev_configure_mmio(&block.device, r.base, r.size);
    if (!isInternal(b) || ZIV_dev_map_registers(&block.device) == ZIV_ST_OK) return true;
    ZIV_dev_configure_mmio(&block.device, 0, 0);
    return false;
}

}  // namespace

bool applyShimBlockTable(const uint8_t* table, uint64_t size) {
    // Records beyond the host's size are taken as absent.
    const auto* records = reinterpret_cast<const ShimBlockRecord*>(table);
    uint64_t count = size / sizeof(ShimBlockRecord);
    bool taken = true;
    for (uint32_t b = 0; b < kShimBlockCount && b < count; ++b) {
        ShimBlockRecord r = records[b];
        if (!takeWindow(b, r)) {
            taken = false;
            continue;
        }
        ShimBlock& block = gShimBlocks[b];
        block.unavailableIrq = r.unavailableIrq;
        block.timeoutIrq = r.timeoutIrq;
        block.serviceIrq = r.serviceIrq;
        block.capacity = r.capacity;
    }
    bringUpInternalShimBlocks();
    return taken;
}

void bringUpInternalShimBlocks() {
    for (uint32_t b = 0; b < kInternalBlocks; ++b) bringUpBlock(b);
}

void bringUpBlock(uint32_t block) {
    const ShimBlock& b = gShimBlocks[block];
    if (!b.mapped()) return;
    for (uint64_t offset : shim::kBringUpOnesHigh) ZIV_reg_write32(b.reg(offset), 0xFFFFFFFFu);
    if (isInternal(block)) {
        for (uint64_t offset : shim::kBringUpOnesLow) ZIV_reg_write32(b.reg(offset), 0xFFFFFFFFu);
        for (uint64_t offset : shim::kBringUpZeroLow) ZIV_reg_write32(b.reg(offset), 0);
    }
    attachLines(block);
    programChannels(block);
    enableLines(block);
}

void mapRange(uint32_t range) {
    uint32_t block;
    if (range == kRangeBlock4) {
        block = 4;
    } else if (range == kRangeBlock3) {
        block = 3;
    } else {
        ZIV_abort("unknown map range %d\n", int(range));
    }
    if (!gShimBlocks[block].mapped()) ZIV_abort("Attempt to configure shim %d but not mapped\n", int(block));
    gShimBlocks[block].rangeMapped = 1;
    bringUpBlock(block);
}

bool blockHasEnabledChannel(uint32_t block) {
    const ShimBlock& b = gShimBlocks[block];
    for (uint32_t c = b.first; c < b.end && c < kShimChannelCount; ++c)
        if ((gActiveMask[kDirectionM2D] | gActiveMask[kDirectionD2M]) & (uint64_t(1) << c)) return true;
    return false;
}

bool blockUsable(uint32_t block) {
    const ShimBlock& b = gShimBlocks[block];
    if (!b.mapped()) return false;
    if (isInternal(block)) return true;
    return b.rangeMapped && blockHasEnabledChannel(block);
}

_ziv_device* shimBlockDevice(uint32_t block) { return block < kShimBlockCount ? &gShimBlocks[block].device : nullptr; }

bool shimBlockUsable(uint32_t block) { return block < kShimBlockCount && blockUsable(block); }

}  // namespace vorio
