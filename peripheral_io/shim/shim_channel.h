// A shim channel: one direction of one peripheral port. It owns a FIFO in
// its block's FIFO memory (allocated at its first configuration, never
// returned) and copies bytes between the pages its DMA endpoint queues and
// the FIFO data window. `fill` and `drain` run in the block's service
// interrupt; everything else runs on the service thread, touching registers
// and the current page only with interrupts masked and the channel's
// interrupt stopped.
#pragma once
#include <stdint.h>

#include "peripheral_io/core/dma_hooks.h"
#include "peripheral_io/dma/records.h"
#include "peripheral_io/shim/shim_block.h"
#include "peripheral_io/shim/shim_regs.h"

namespace vorio {

class DmaEndpoint;

constexpr uint32_t kServiceHistory = 16;

struct ServiceHistoryEntry {
    uint64_t start;
    uint64_t duration;
    uint32_t bytes;
};

class ShimChannel {
public:
    ShimChannel(uint32_t channel, uint32_t direction, uint32_t type, const char* name);

    // Virtual operations in slot order.
    virtual void program();
    virtual uint32_t fill();
    virtual uint32_t drain();
    virtual void onTimeout();
    virtual void onUnavailable();
    virtual void dump();

    // Service thread: the DMA endpoint's paging and requests.
    void configureChannel(const ChannelConfig& config);
    bool stopChannelIrq();
    void startChannelIrq();
    void armChannel();
    void restartChannel();
    void resetChannel();
    void haltChannel();
    void flushChannel();
    int32_t channelProgress() const;

    bool isM2D() const { return direction == kDirectionM2D; }
    uint64_t bit() const { return uint64_t(1) << channel; }
    // The block's interrupt registers carry 32 channels: one past them has
    // no bit there.
    uint32_t hardwareBit() const { return uint32_t(uint64_t(1) << ((channel - block->first) & 63)); }

    uint32_t direction;
    uint32_t channel;
    uint32_t type;
    ShimBlock* block;
    uint64_t registers;  // window offsets
    uint64_t data;
    ServiceHistoryEntry history[kServiceHistory];
    uint32_t historyIndex;
    uint32_t fifoBase;
    uint32_t fifoSize;
    uint32_t fifoLimit;
    uint32_t word0;
    uint32_t word1;
    uint32_t placement;
    uint32_t threshold;
    uint32_t levelOffset;
    const char* name;
    uint64_t largestLevel;
    uint64_t fullCount;
    uint8_t enabled;
    DmaEndpoint* endpoint;
    PageRecord* currentPage;
    PageRecord* finishedPage;
    uint8_t drained;

private:
    bool hasFifo() const { return fifoBase != fifoLimit; }
    void allocateFifo(uint32_t size);
    void computeThresholds(const ChannelConfig& config);
    void mapBlockIfNeeded();
    uint32_t readReg(uint64_t offset) const;
    void writeReg(uint64_t offset, uint32_t value) const;
    uint32_t level() const { return readReg(shim::kLevel) & shim::kLevelMask; }
    void writeGroup(uint64_t offset, uint32_t value) const;
    void finishPagesOnEmptyQueue(bool finishedThisPass);
    void lowerThresholdForRest(uint32_t rest);
    void pushFinishedPage();
    void releaseToFree(PageRecord*& page);
    void noteService(uint64_t start, uint32_t bytes);
};

// Channel tables by channel number, one per direction (null when absent).
extern ShimChannel* gShimChannels[2][kShimChannelCount];
inline ShimChannel* shimChannel(uint32_t channel, uint32_t direction) {
    return channel < kShimChannelCount ? gShimChannels[direction][channel] : nullptr;
}

// Orders shim register writes: register 0 of the fabric device read twice.
void orderShimWrites();

}  // namespace vorio
