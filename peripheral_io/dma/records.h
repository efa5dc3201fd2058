// The records a DMA endpoint keeps for the host's buffers and for the pages
// it cuts them into, and the host-side formats it reads from the segment
// list. Pages travel between the service thread and the shim interrupt
// through the endpoint's page rings; buffers never leave the thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace vorio {

// ChannelConfig: two 12-byte units of the segment list.
struct ChannelConfig {
    uint32_t word0;
    uint32_t word1;
    uint32_t fifoSize;
    uint32_t trigger;
    uint32_t limit;
    uint32_t unused;
};
static_assert(sizeof(ChannelConfig) == 24, "a channel configuration is two units");

// BufferDescriptor: a 72-byte header (six units), then n 12-byte entries.
constexpr uint32_t kDescriptorHeaderBytes = 72;
constexpr uint32_t kDescriptorFlagsOffset = 56;
constexpr uint32_t kDescriptorCountOffset = 60;
constexpr uint32_t kDescriptorEntryBytes = 12;
constexpr uint8_t kDescriptorNoMap = 0x01;
struct __attribute__((packed)) DescriptorEntry {
    uint64_t physical;
    uint32_t length;
};
static_assert(sizeof(DescriptorEntry) == kDescriptorEntryBytes, "a descriptor entry is one unit");

constexpr uint64_t kTimeUnknown = ~uint64_t(0);

struct BufferRecord {
    const uint8_t* descriptor;  // into the mapped segment list
    uint8_t* responseSlot;      // null when none
    uint32_t unitIndex;
    uint32_t completed;
    uint32_t length;
    uint64_t submitTime;
    uint64_t completionTime;
    uint8_t tag;
    uint32_t repeat;
    // The descriptor's entry count, as checked at paging (host input is
    // read once).
    uint32_t entryCount;
    uint8_t noMap;
};

// Mapping styles (the kernel's attribute words): partial cache lines
// non-cached; whole lines read-only for M2D, read-write for D2M.
constexpr uint32_t kStylePartialLine = 0x41B;
constexpr uint32_t kStyleWholeLinesM2D = 0x2009;
constexpr uint32_t kStyleWholeLinesD2M = 0x201B;

struct PageRecord {
    BufferRecord* owner;
    uint32_t style;
    uint64_t virtualAddress;
    uint64_t physical;
    uint32_t done;
    uint32_t length;
    uint64_t completionTime;
    uint8_t noMap;
    uint64_t reserved[2];
    uint8_t mapped;
    uint64_t slot;         // the page's own 4096-byte slot of the endpoint's window
    uint32_t mappedPages;  // pages of the mapping (its length may shrink at a stop)
};

// Prints a page's lines of the endpoint and shim dumps.
void dumpPageRecord(const PageRecord* page);

}  // namespace vorio
