// Shim block interrupts. The service interrupt polls the usable blocks'
// service status until nothing is pending, runs each flagged channel's copy
// loop, then enables the service lines again; timeouts and unavailable
// errors end the firmware after their dumps. Interrupt context.
#include "peripheral_io/shim/shim_interrupts.h"

#include "peripheral_io/core/diag_log.h"
#include "peripheral_io/core/perf_hooks.h"
#include "peripheral_io/shim/shim_channel.h"
#include "peripheral_io/shim/shim_regs.h"
#include "ziv/interrupts.h"

namespace vorio {

namespace {

// Collects a group register of both directions (M2D at `offset`, D2M 4
// above) over the usable blocks into channel-numbered words.
void collect(uint64_t offset, uint64_t& m2d, uint64_t& d2m) {
    m2d = d2m = 0;
    for (uint32_t b = 0; b < kShimBlockCount; ++b) {
        if (!blockUsable(b)) continue;
        const ShimBlock& block = gShimBlocks[b];
        m2d |= uint64_t(ZIV_reg_read32(block.reg(block.group + offset))) << block.first;
        d2m |= uint64_t(ZIV_reg_read32(block.reg(block.group + offset + 4))) << block.first;
    }
}

void collectRaw(uint64_t& m2d, uint64_t& d2m) {
    m2d = d2m = 0;
    for (uint32_t b = 0; b < kShimBlockCount; ++b) {
        if (!blockUsable(b)) continue;
        const ShimBlock& block = gShimBlocks[b];
        m2d |= uint64_t(ZIV_reg_read32(block.reg(shim::kRawError))) << block.first;
        d2m |= uint64_t(ZIV_reg_read32(block.reg(shim::kRawError + 4))) << block.first;
    }
}

void enableLinesOfUsableBlocks(uint32_t ShimBlock::*irq) {
    for (uint32_t b = 0; b < kShimBlockCount; ++b)
        if (blockUsable(b)) ZIV_interrupt_enable(shimLine(gShimBlocks[b].*irq));
}

}  // namespace

void onShimService(void*) {
    perfInterruptStart();
    for (;;) {
        uint64_t m2d, d2m;
        collect(shim::kGroupService, m2d, d2m);
        if (m2d == 0 && d2m == 0) break;
        for (uint32_t c = 0; c < kShimChannelCount; ++c) {
            uint64_t bit = uint64_t(1) << c;
            if ((d2m & bit) && gShimChannels[kDirectionD2M][c]) gShimChannels[kDirectionD2M][c]->drain();
            if ((m2d & bit) && gShimChannels[kDirectionM2D][c]) gShimChannels[kDirectionM2D][c]->fill();
        }
    }
    perfInterruptEnd();
    enableLinesOfUsableBlocks(&ShimBlock::serviceIrq);
}

void onShimTimeout(void*) {
    uint64_t m2d, d2m;
    collect(shim::kGroupTimeout, m2d, d2m);
    for (uint32_t c = 0; c < kShimChannelCount; ++c) {
        uint64_t bit = uint64_t(1) << c;
        if ((m2d & bit) && gShimChannels[kDirectionM2D][c]) gShimChannels[kDirectionM2D][c]->onTimeout();
        if ((d2m & bit) && gShimChannels[kDirectionD2M][c]) gShimChannels[kDirectionD2M][c]->onTimeout();
    }
    if (m2d == 0 && d2m == 0) enableLinesOfUsableBlocks(&ShimBlock::timeoutIrq);
}

void onShimUnavailable(void*) {
    uint64_t maskTx, maskRx, rawTx, rawRx, maskedTx, maskedRx;
    collect(shim::kGroupErrorMask, maskTx, maskRx);
    collectRaw(rawTx, rawRx);
    collect(shim::kGroupMaskedError, maskedTx, maskedRx);
    logPrint(
        "MASK tx: 0x%08llx MASK rx: 0x%08llx RAW tx: 0x%08llx RAW rx: 0x%08llx MASKED tx: 0x%08llx MASKED rx: "
        "0x%08llx",
        (unsigned long long)maskTx, (unsigned long long)maskRx, (unsigned long long)rawTx, (unsigned long long)rawRx,
        (unsigned long long)maskedTx, (unsigned long long)maskedRx);
    for (uint32_t c = 0; c < kShimChannelCount; ++c) {
        uint64_t bit = uint64_t(1) << c;
        if ((maskedRx & bit) && gShimChannels[kDirectionD2M][c]) gShimChannels[kDirectionD2M][c]->onUnavailable();
        if ((maskedTx & bit) && gShimChannels[kDirectionM2D][c]) gShimChannels[kDirectionM2D][c]->onUnavailable();
    }
    ZIV_abort(
        "Shim DMA unavailable error: MASK tx: 0x%08llx MASK rx: 0x%08llx RAW tx: 0x%08llx RAW rx: 0x%08llx "
        "MASKED tx: 0x%08llx MASKED rx: 0x%08llx\n",
        (unsigned long long)maskTx, (unsigned long long)maskRx, (unsigned long long)rawTx, (unsigned long long)rawRx,
        (unsigned long long)maskedTx, (unsigned long long)maskedRx);
}

}  // namespace vorio
