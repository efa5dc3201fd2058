// Shim channels on the service thread: FIFO allocation, configuration,
// programming and the interrupt start/stop/arm calls the DMA endpoint makes
// around its page rings. Every register write that must land before the
// next is ordered through the fabric device.
#include "peripheral_io/shim/shim_channel.h"

#include "peripheral_io/core/devices.h"
#include "peripheral_io/core/diag_log.h"
#include "peripheral_io/dma/dma_endpoint.h"
#include "peripheral_io/dma/dma_support.h"
#include "peripheral_io/shim/shim_regs.h"
#include "ziv/cache.h"

namespace vorio {

ShimChannel* gShimChannels[2][kShimChannelCount];

namespace {

constexpr uint32_t kLevelGuard = 4;

uint32_t minU(uint32_t a, uint32_t b) { return a < b ? a : b; }
uint32_t maxU(uint32_t a, uint32_t b) { return a > b ? a : b; }

}  // namespace

void orderShimWrites() {
    if (!ZIV_dev_is_mapped(fabricDevice)) return;
    (void)ZIV_reg_read32(fabricDevice->rdi.base);
    (void)ZIV_reg_read32(fabricDevice->rdi.base);
}

ShimChannel::ShimChannel(uint32_t channel_, uint32_t direction_, uint32_t type_, const char* name_)
    : direction(direction_),
      channel(channel_),
      type(type_),
      block(&gShimBlocks[blockForDeviceType(type_)]),
      history{},
      historyIndex(0),
      fifoSize(0),
      word0(0),
      word1(0),
      placement(0),
      threshold(0),
      levelOffset(0),
      name(name_),
      largestLevel(0),
      fullCount(0),
      enabled(0),
      endpoint(nullptr),
      currentPage(nullptr),
      finishedPage(nullptr),
      drained(0) {
    gShimChannels[direction][channel] = this;
    uint64_t hardware = uint64_t(channel - block->first) << shim::kChannelShift;
    registers = hardware + (isM2D() ? shim::kM2DRegisters : shim::kD2MRegisters);
    data = hardware + (isM2D() ? shim::kM2DData : shim::kD2MData);
    fifoBase = fifoLimit = block->capacity;
}

// A block the host never gave a window has no registers to touch: a stop or
// pause sent to its endpoints must not reach an address nobody owns.
uint32_t ShimChannel::readReg(uint64_t offset) const {
    return block->mapped() ? ZIV_reg_read32(block->reg(registers + offset)) : 0;
}
void ShimChannel::writeReg(uint64_t offset, uint32_t value) const {
    if (block->mapped()) ZIV_reg_write32(block->reg(registers + offset), value);
}
void ShimChannel::writeGroup(uint64_t offset, uint32_t value) const {
    if (block->mapped()) ZIV_reg_write32(block->reg(block->group + offset + (isM2D() ? 0 : 4)), value);
}

void ShimChannel::program() {
    writeReg(shim::kEnable, 0);
    orderShimWrites();
    writeReg(shim::kEnable, 0);
    if (!hasFifo()) return;
    writeReg(shim::kConfig0, word0);
    writeReg(shim::kPlacement, placement);
    writeReg(shim::kThreshold, threshold);
    writeReg(shim::kConfig1, word1);
    writeReg(shim::kEnable, 1);
}

void ShimChannel::allocateFifo(uint32_t size) {
    if (size % 4 != 0) ZIV_abort("Fifo size request not valid");
    uint32_t& cursor = block->cursor[direction];
    fifoBase = cursor;
    cursor += size;
    largestLevel = 0;
    if (cursor > fifoLimit) ZIV_abort("Fifo allocation overflow %d:%d", int(cursor), int(fifoLimit));
    placement = ((size << 14) & 0xFFFF0000u) | (fifoBase >> 2);
}

void ShimChannel::computeThresholds(const ChannelConfig& config) {
    uint32_t s = config.fifoSize, t = config.trigger, l = config.limit;
    if (!isM2D()) {
        threshold = minU(t, l);
        return;
    }
    if (t > s - t) {
        levelOffset = t < kLevelGuard ? s - l : minU(t - kLevelGuard, s - l);
        threshold = t;
        return;
    }
    levelOffset = s < kLevelGuard ? 0 : s - maxU(l, t + kLevelGuard);
    threshold = minU(t + levelOffset, s - t);
}

void ShimChannel::mapBlockIfNeeded() {
    if (!block->mapped() && block->device.rdi.base != 0) ZIV_dev_map_registers(&block->device);
    if (type == 5 || type == 6) {
        if (!blockHasEnabledChannel(4)) mapRange(1);
    } else if (type == 7) {
        if (!blockHasEnabledChannel(3)) mapRange(2);
    }
}

void ShimChannel::configureChannel(const ChannelConfig& config) {
    traceEvent(kKtrConfigureChannel, channel);
    uint32_t size = hasFifo() ? fifoSize : config.fifoSize;
    if (hasFifo() && config.fifoSize != fifoSize)
        ZIV_abort("Attempt to reconfigure Shim %s(%d) fifo size", name, int(channel));
    if (size == 0) ZIV_abort("Configuring Shim %s(%d) without a fifo", name, int(channel));
    if (config.trigger > size) ZIV_abort("Configuring Shim %s(%d) with trigger > fifo", name, int(channel));
    if (config.limit > size) ZIV_abort("Configuring Shim %s(%d) with limit > fifo", name, int(channel));
    mapBlockIfNeeded();

    InterruptsMasked masked;
    bool wasEnabled = stopChannelIrq();
    word0 = config.word0;
    word1 = config.word1;
    fifoSize = size;
    computeThresholds(config);
    if (!hasFifo()) allocateFifo(size);
    resetChannel();
    if (wasEnabled) restartChannel();
}

bool ShimChannel::stopChannelIrq() {
    InterruptsMasked masked;
    bool wasEnabled = enabled != 0;
    writeReg(shim::kInterruptEnable, 0);
    orderShimWrites();
    writeGroup(shim::kGroupDisable, hardwareBit());
    gActiveMask[direction] &= ~bit();
    enabled = 0;
    return wasEnabled;
}

void ShimChannel::startChannelIrq() {
    writeGroup(shim::kGroupEnable, hardwareBit());
    writeReg(shim::kInterruptEnable, 1);
    gActiveMask[direction] |= bit();
}

void ShimChannel::armChannel() {
    if (!currentPage) {
        writeReg(shim::kThreshold, isM2D() ? threshold : 1);
        drained = 0;
    }
    restartChannel();
}

void ShimChannel::restartChannel() {
    InterruptsMasked masked;
    enabled = 1;
    startChannelIrq();
}

void ShimChannel::releaseToFree(PageRecord*& page) {
    if (!page) return;
    if (endpoint) endpoint->releasePage(page);
    page = nullptr;
}

void ShimChannel::resetChannel() {
    stopChannelIrq();
    releaseToFree(finishedPage);
    releaseToFree(currentPage);
    program();
}

// The FIFO stops moving bytes, so its level stays what a stop reads until
// the reset empties it.
void ShimChannel::haltChannel() {
    writeReg(shim::kEnable, 0);
    orderShimWrites();
}

void ShimChannel::pushFinishedPage() {
    if (!finishedPage) return;
    endpoint->completePage(finishedPage);
    finishedPage = nullptr;
}

void ShimChannel::flushChannel() {
    if (!isM2D() && level() != 0) {
        drain();
        // Partial cache lines are mapped non-cached and never maintained.
        if (currentPage && currentPage->style != kStylePartialLine) {
            ZIV_cache_clean_invalidate(reinterpret_cast<void*>(currentPage->virtualAddress), currentPage->done);
        }
    }
    pushFinishedPage();
}

int32_t ShimChannel::channelProgress() const {
    int32_t done = currentPage ? int32_t(currentPage->done) : 0;
    if (!isM2D()) return done;
    uint16_t inFifo = static_cast<uint16_t>(fifoSize - level());
    return done - int32_t(inFifo);
}

void ShimChannel::onTimeout() { ZIV_abort("Shim %s(%d) Timeout!\n", name, int(channel)); }

void ShimChannel::onUnavailable() { logPrint("Shim %s(%d) Unavailable\n", name, int(channel)); }

}  // namespace vorio
