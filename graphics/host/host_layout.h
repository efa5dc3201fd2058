// What the host and the graphics firmware share: the init block, the fields
// of the two host regions and of the host request record that the firmware
// reads and writes, and the ring records. Offsets are the wire's; the host
// model (sim/host/grafel_peer) writes the same numbers.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace vrez_layout {

// Mailbox words.
constexpr uint32_t kMsgEndpoint = 32;   // "gfx_msgs"
constexpr uint32_t kIntsEndpoint = 33;  // "gfx_ints"
constexpr uint64_t kInitTypeMask = 0x00bf000000000000ull;
constexpr uint64_t kInitType = 0x0081000000000000ull;
constexpr uint64_t kInitAddressOnes = 0xFFFFF00000000000ull;  // bits 44-63 set
constexpr uint64_t kDoorbell = 0x42ull << 48;
constexpr uint32_t kIntsTypeShift = 48, kIntsTypeMask = 0x3F;
constexpr uint32_t kTypeKick = 3, kTypeCacheDoorbell = 4, kTypeRecovery = 5;
constexpr uint64_t kSerialMask = (1ull << 44) - 1;

// Init block.
constexpr size_t kInitBlockBytes = 168, kInitAreaBytes = 800;
constexpr uint32_t kInitInitSequence = 0x00, kInitFirstRegion = 0x10, kInitSecondRegion = 0x18,
                   kInitRequestRecord = 0x20, kInitAllocationsEnabled = 0xa0;

// First host region (the runtime block).
constexpr uint32_t kKickRings = 0x00;  // 12 × {control, entries}
constexpr uint32_t kDeviceControlRing = 0xc0, kEventRing = 0xd0, kLogControls = 0xe0, kLogSlots = 0xe8,
                   kTraceControl = 0xf0, kTraceEntries = 0xf8, kStatsRing = 0x100, kSlotRecords = 0x170,
                   kPowerRecord = 0x188, kRecoveryControl = 0x190, kUtilization = 0x198, kHwConfig = 0x1a8,
                   kLogTexts = 0x1b0, kLogSlotCounters = 0x1d0, kLogSerials = 0x1e8, kSampleBuffer = 0x238,
                   kSampleBufferBytes = 0x240, kSamplerEnable = 0x244, kSamplerCounterMode = 0x245, kOptionBits = 0x247,
                   kFreeListTable = 0x21c, kSamplerPaused = 0x6a58, kInFlight = 0x6aa0, kPerPriorityInFlight = 0x6aac;
// Per-priority lanes (four u16 each): vertex at 0x6aac, pixel 0x6ab4, the
// compute sub-queues 0x6abc and 0x6ac4, the fourth lane word 0x6acc; then
// the flagged in-flight counts (3 × u32) and the fifth group's record.
constexpr uint32_t kLaneVertex = 0x6aac, kLanePixel = 0x6ab4, kLaneCompute = 0x6abc, kLaneFourth = 0x6acc,
                   kFlaggedInFlight = 0x6ad4, kFifthGroupInFlight = 0x6aec, kExclusionMasks = 0x6a88;
// The scheduler's state record: u32 live processes, u32 changed flag, the
// two rows-to-preempt masks (kExclusionMasks), the magic word at byte 28.
constexpr uint32_t kSchedState = 0x6a80, kSchedStateBytes = 32, kSchedLive = 0, kSchedChanged = 4, kSchedMagic = 28;
constexpr uint32_t kFirstRegionBytes = 0x6af4;  // through the fifth group's in-flight record
constexpr uint32_t kOptionKeepSampler = 1u << 2;

// Second host region.
constexpr uint32_t kDumpUscRequest = 0x24, kSampleWriteOffset = 0x74, kSamplerActive = 0x88c8, kBannerPrinted = 0x8a8c,
                   kProcessorAwake = 0xaa9c, kFirmwareInitialised = 0xaaa0, kGpuPowerAllowed = 0xaaa8,
                   kKickActive = 0xaa98, kTablesDirty = 0xaabc;
constexpr uint32_t kSecondRegionBytes = 0xb500;  // through the affected-commands list's header

// Recovery control record.
struct RecoveryControl {
    uint32_t state;
    uint32_t recovery_requested;
    uint32_t drop_work;
};

// Host request record.
struct HostRequest {
    uint64_t cache_ring_control;
    uint64_t cache_ring_entries;
    uint64_t serial;
};

// Ring control: read index at 0 (host), write index at 16 (firmware); the
// cache-maintenance ring has them the other way round.
struct RingControl {
    uint32_t read;
    uint32_t pad0[3];
    uint32_t write;
    uint32_t pad1[3];
};
static_assert(sizeof(RingControl) == 32 && offsetof(RingControl, write) == 16);
constexpr uint32_t kRingEntries = 256;

struct __attribute__((packed)) CacheEntry {
    uint64_t address;
    uint32_t unused;
    uint32_t context;
    uint16_t pages;
    uint16_t flags;
};
static_assert(sizeof(CacheEntry) == 20);
constexpr uint16_t kCacheInvalidate = 0x3;

// Firmware log.
constexpr uint32_t kLogChannels = 6, kLogSlotBytes = 56, kLogTextBytes = 216, kLogTextChars = 200;
struct LogSlot {
    uint32_t kind;  // 2
    uint32_t sub_index;
    uint32_t slot;
    uint8_t unused[44];
};
static_assert(sizeof(LogSlot) == kLogSlotBytes);
struct __attribute__((packed)) LogText {
    uint32_t kind;  // 3
    uint32_t serial;
    uint64_t timestamp;
    char text[kLogTextChars];
};
static_assert(sizeof(LogText) == kLogTextBytes);

// Trace ring entry (packed).
struct __attribute__((packed)) TraceEntry {
    uint32_t kind;  // 5
    uint64_t timestamp;
    uint64_t argument[4];  // arguments 1 to 4
    uint32_t code;         // channel in bits 24-31
    uint32_t argument0;
    uint32_t unused;
};
static_assert(sizeof(TraceEntry) == 56 && offsetof(TraceEntry, code) == 44 && offsetof(TraceEntry, argument0) == 48);

constexpr uint32_t kStatsEntryBytes = 48, kEventEntryBytes = 56;

// Utilisation block.
struct __attribute__((packed)) IdleAccumulator {
    uint64_t total;
    uint64_t idle_start;
    uint64_t window_start;
    uint32_t idle;
    uint32_t busy_percent;
};
static_assert(sizeof(IdleAccumulator) == 32);
struct __attribute__((packed)) UtilizationBlock {
    uint32_t valid;
    IdleAccumulator accumulator[4];
};
static_assert(sizeof(UtilizationBlock) == 132 && offsetof(UtilizationBlock, accumulator[3]) == 100);

// Hardware-configuration block: the twelve optional register-window
// descriptors, and the values the firmware takes from it. Offsets the host
// owns beyond these are not read.
constexpr uint32_t kHwWindowDescriptors = 0x000;  // 12 × 24: body {u64 base, u64 bytes}, trailer {u32 present, u32}
constexpr uint32_t kHwWindowCount = 12, kHwWindowDescriptorBytes = 24;
constexpr uint32_t kHwTimeOffset = 0x120, kHwTraceMask = 0x128, kHwPollFatal = 0x12c, kHwProgressInterval = 0x130,
                   kHwSecureFlush = 0x134, kHwStampOption = 0x138, kHwTimestampWindow = 0x140, kHwChipVariant = 0x148,
                   kHwCounterCount = 0x14c, kHwCounterSelection = 0x150, kHwUnitBound = 1120;
constexpr uint32_t kHwCounterMax = 64;
constexpr uint32_t kHwConfigBytes = 0xa00;  // through the initialisation tail's option words

}  // namespace vrez_layout
