// The copy loops of the shim service interrupt: `fill` moves bytes of the
// queued M2D pages into the FIFO data window, `drain` moves waiting D2M bytes
// into the queued pages. Interrupt context; the service thread touches the
// same pages only with this channel's interrupt stopped. The memory side is
// aligned to 4 bytes first, then moved 16 bytes per step (two 8-byte
// accesses: the register accessors are at most 64 bits wide).
#include "peripheral_io/core/diag_log.h"
#include "peripheral_io/core/perf_hooks.h"
#include "peripheral_io/dma/dma_endpoint.h"
#include "peripheral_io/dma/dma_support.h"
#include "peripheral_io/shim/shim_channel.h"
#include "peripheral_io/shim/shim_regs.h"
#include "ziv/cache.h"
#include "ziv/log_format.h"

namespace vorio {

namespace {

uint32_t minU(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The memory side is only 4-byte aligned: wider words go through memcpy.
template <typename T>
T load(const uint8_t* p) {
    T v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}
template <typename T>
void store(uint8_t* p, T v) {
    __builtin_memcpy(p, &v, sizeof(v));
}

void copyToFifo(uint64_t port, const uint8_t* source, uint32_t n) {
    while (n > 0 && (reinterpret_cast<uintptr_t>(source) & 3)) {
        if (n >= 2 && (reinterpret_cast<uintptr_t>(source) & 1) == 0) {
            ZIV_reg_write16(port, uint16_t(source[0] | source[1] << 8));
            source += 2, n -= 2;
        } else {
            ZIV_reg_write8(port, *source);
            source += 1, n -= 1;
        }
    }
    for (; n >= 16; source += 16, n -= 16) {
        ZIV_reg_write64(port, load<uint64_t>(source));
        ZIV_reg_write64(port, load<uint64_t>(source + 8));
    }
    if (n >= 8) ZIV_reg_write64(port, load<uint64_t>(source)), source += 8, n -= 8;
    if (n >= 4) ZIV_reg_write32(port, load<uint32_t>(source)), source += 4, n -= 4;
    if (n >= 2) ZIV_reg_write16(port, uint16_t(source[0] | source[1] << 8)), source += 2, n -= 2;
    if (n >= 1) ZIV_reg_write8(port, *source);
}

void copyFromFifo(uint64_t port, uint8_t* destination, uint32_t n) {
    while (n > 0 && (reinterpret_cast<uintptr_t>(destination) & 3)) {
        if (n >= 2 && (reinterpret_cast<uintptr_t>(destination) & 1) == 0) {
            uint16_t v = ZIV_reg_read16(port);
            destination[0] = uint8_t(v), destination[1] = uint8_t(v >> 8);
            destination += 2, n -= 2;
        } else {
            *destination = ZIV_reg_read8(port);
            destination += 1, n -= 1;
        }
    }
    for (; n >= 16; destination += 16, n -= 16) {
        store(destination, ZIV_reg_read64(port));
        store(destination + 8, ZIV_reg_read64(port));
    }
    if (n >= 8) store(destination, ZIV_reg_read64(port)), destination += 8, n -= 8;
    if (n >= 4) store(destination, ZIV_reg_read32(port)), destination += 4, n -= 4;
    if (n >= 2) {
        uint16_t v = ZIV_reg_read16(port);
        destination[0] = uint8_t(v), destination[1] = uint8_t(v >> 8);
        destination += 2, n -= 2;
    }
    if (n >= 1) *destination = ZIV_reg_read8(port);
}

// Types 2 and above maintain the cache per copied chunk (SPI and UART pages
// were maintained once when queued); partial lines never.
bool maintainsPerChunk(uint32_t type, const PageRecord* page) { return type >= 2 && page->style != kStylePartialLine; }

uint8_t* pageBytes(const PageRecord* page) { return reinterpret_cast<uint8_t*>(page->virtualAddress); }

}  // namespace

void ShimChannel::noteService(uint64_t start, uint32_t bytes) {
    ServiceHistoryEntry& entry = history[historyIndex];
    entry.start = start;
    entry.duration = nowTicks() - start;
    entry.bytes = bytes;
    historyIndex = (historyIndex + 1) % kServiceHistory;
}

void ShimChannel::finishPagesOnEmptyQueue(bool finishedThisPass) {
    if (finishedThisPass) {
        // The next interrupt comes once the FIFO has run empty, i.e. once the
        // finished page's bytes have all left it.
        writeReg(shim::kThreshold, fifoSize);
        return;
    }
    (void)readReg(shim::kThreshold);
    pushFinishedPage();
    stopChannelIrq();
}

void ShimChannel::lowerThresholdForRest(uint32_t rest) {
    if (type < 2) return;
    writeReg(shim::kInterruptEnable, 0);
    writeReg(shim::kThreshold, rest < threshold - levelOffset ? levelOffset + rest : threshold);
    writeReg(shim::kInterruptEnable, 1);
}

uint32_t ShimChannel::fill() {
    uint32_t slot = direction + 2 * channel;
    uint64_t start = nowTicks();
    perfSlotStart(slot);
    uint32_t fifoLevel = level();
    uint32_t room = fifoLevel > levelOffset ? fifoLevel - levelOffset : 0;
    if (room > largestLevel) largestLevel = room;
    if (room == fifoSize) ++fullCount;

    uint32_t moved = 0;
    bool finishedThisPass = false;
    for (;;) {
        if (!currentPage) {
            if (endpoint->queuedPages.empty()) {
                finishPagesOnEmptyQueue(finishedThisPass);
                break;
            }
            pushFinishedPage();
            currentPage = endpoint->queuedPages.pop();
            continue;
        }
        if (room == 0) {
            lowerThresholdForRest(currentPage->length - currentPage->done);
            break;
        }
        uint32_t n = minU(room, currentPage->length - currentPage->done);
        uint8_t* source = pageBytes(currentPage) + currentPage->done;
        if (maintainsPerChunk(type, currentPage)) ZIV_cache_clean_invalidate(source, n);
        copyToFifo(block->reg(data), source, n);
        room -= n;
        currentPage->done += n;
        moved += n;
        if (currentPage->done == currentPage->length) {
            currentPage->completionTime = nowTicks();
            finishedPage = currentPage;
            currentPage = nullptr;
            finishedThisPass = true;
        }
    }
    perfSlotEnd(slot);
    noteService(start, moved);
    return moved;
}

uint32_t ShimChannel::drain() {
    uint32_t slot = direction + 2 * channel;
    uint64_t start = nowTicks();
    perfSlotStart(slot);
    uint32_t fifoLevel = level();
    if (fifoLevel > largestLevel) largestLevel = fifoLevel;
    if (fifoLevel == fifoSize) ++fullCount;

    uint32_t moved = 0;
    for (;;) {
        if (!currentPage) {
            if (endpoint->queuedPages.empty()) {
                drained = 1;
                stopChannelIrq();
                break;
            }
            currentPage = endpoint->queuedPages.pop();
            continue;
        }
        uint32_t rest = currentPage->length - currentPage->done;
        if (fifoLevel == 0) {
            writeReg(shim::kThreshold, minU(rest, threshold));
            break;
        }
        uint32_t n = minU(fifoLevel, rest);
        uint8_t* destination = pageBytes(currentPage) + currentPage->done;
        copyFromFifo(block->reg(data), destination, n);
        if (maintainsPerChunk(type, currentPage)) ZIV_cache_clean(destination, n);
        fifoLevel -= n;
        currentPage->done += n;
        moved += n;
        if (currentPage->done == currentPage->length) {
            currentPage->completionTime = nowTicks();
            endpoint->completePage(currentPage);
            currentPage = nullptr;
        }
    }
    perfSlotEnd(slot);
    noteService(start, moved);
    return moved;
}

void dumpPageRecord(const PageRecord* page) {
    logPrint("\tStyle: %d\n", int(page->style));
    logPrint("\tData VA: 0x%08llx\n", (unsigned long long)page->virtualAddress);
    logPrint("\tData PA: 0x%016llx\n", (unsigned long long)page->physical);
    logPrint("\tLength: 0x%08x\n", page->length);
    logPrint("\tCompTime: 0x%016llx\n", (unsigned long long)page->completionTime);
    logPrint("\tOwner: 0x%08llx\n", (unsigned long long)ZIV_firmware_address(page->owner));
}

void ShimChannel::dump() {
    logPrint("%s : %s\n", name, enabled ? "Enabled" : "Disabled");
    logPrint("Current Page:\n");
    if (!currentPage) {
        logPrint("None\n\n");
        return;
    }
    logPrint("\n");
    dumpPageRecord(currentPage);
    logPrint("\tOffset: 0x%08x\n\n", currentPage->done);
}

bool shimChannelExists(uint32_t channel, uint32_t direction) {
    return direction < 2 && shimChannel(channel, direction) != nullptr;
}

void dumpShimChannel(uint32_t channel, uint32_t direction) {
    if (ShimChannel* c = direction < 2 ? shimChannel(channel, direction) : nullptr) c->dump();
}

}  // namespace vorio
