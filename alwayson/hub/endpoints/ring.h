// One byte ring of a host endpoint in shared memory (wire format):
//
//   0     u32 data size D = region size - R - 2g
//   4     u32 format word: 0x00070006 (layout 7) or 0x00060006 (layout 6)
//   R     u32 read index (written by the consumer)       R = 8 rounded up to g
//   R+g   u32 write index (written by the producer)
//   R+2g  D bytes of records
//
// Each record is a 16-byte header (layout 7: magic "EBX ", payload length,
// sub-channel, record flags; layout 6: length, sub-channel, flags, magic)
// and the payload, the whole padded with zeros to a multiple of the
// granule g. The
// indexes are byte offsets into the data area; equal indexes mean empty.
//
// The ring reads what the other side wrote as untrusted: an index or a
// record header that does not fit the ring is reported as corrupt, never
// followed. No kernel calls: cache maintenance, barriers and the
// written notification go through the hooks.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/hub/service/qel_types.h"

class RingHooks {
public:
    virtual ~RingHooks() = default;
    virtual void invalidate(uint64_t offset, uint64_t length) {}
    virtual void clean(uint64_t offset, uint64_t length) {}
    virtual void barrier() {}
    // After a write: the old and new write index, the reader's index.
    virtual void written(uint32_t oldWrite, uint32_t newWrite, uint32_t read, uint32_t subChannel, uint32_t flags) {}
};

enum class RingStatus { kOk, kRefused, kCorrupt };

inline constexpr uint32_t kRingMagic = 0x20584245;  // "EBX "
inline constexpr uint32_t kRingFormat7 = 0x00070006;
inline constexpr uint32_t kRingFormat6 = 0x00060006;
inline constexpr uint32_t kRingRecordHeaderBytes = 16;
inline constexpr uint32_t kRingMaxSegments = 16;
inline constexpr uint64_t kRingMaxSegmentBytes = 0x400000;
inline constexpr uint32_t kRecordNoDoorbellCount = 1u << 0;
inline constexpr uint32_t kRecordDoorbellNow = 1u << 2;

struct RingRecord {
    uint32_t subChannel;
    uint32_t flags;
    const uint8_t* payload;
    uint32_t length;
};

class EndpointRing {
public:
    using Deliver = void (*)(void* context, const RingRecord& record);

    // Lays the ring over [base, base + regionSize); `initialise` writes a
    // fresh, empty header. A region too small for the header leaves it unset.
    void lay(uint8_t* base, uint64_t regionSize, uint8_t granule, bool layout6, bool initialise, RingHooks* hooks);
    bool isSet() const { return base_ != nullptr; }
    uint32_t dataSize() const { return dataSize_; }
    uint64_t regionSize() const { return regionSize_; }

    // Producer. kRefused: no room, or segments the ring never takes.
    RingStatus write(uint32_t subChannel, uint32_t flags, const QelSegment* segments, uint32_t count);
    // Consumer: hands every record to `deliver`, in order, until empty.
    RingStatus drain(Deliver deliver, void* context);
    // Bytes between the reader and the writer (0 when corrupt).
    uint32_t used();

    uint32_t readIndex();
    uint32_t writeIndex();

private:
    uint32_t load(uint64_t offset) const;
    void store(uint64_t offset, uint32_t value);
    uint64_t readOffset() const { return headerRoom_; }
    uint64_t writeOffset() const { return headerRoom_ + granule_; }
    uint64_t dataOffset() const { return headerRoom_ + 2ull * granule_; }
    // 64 bits: a host's length near 2^32 must not wrap to a small size.
    uint64_t padded(uint64_t length) const;
    bool headerSane(uint32_t* d, uint32_t* r, uint32_t* w);
    void putHeader(uint64_t at, uint32_t length, uint32_t sub, uint32_t flags);
    bool getHeader(uint64_t at, uint32_t* length, uint32_t* sub, uint32_t* flags);

    uint8_t* base_ = nullptr;
    uint64_t regionSize_ = 0;
    uint32_t dataSize_ = 0;
    uint32_t headerRoom_ = 64;
    uint8_t granule_ = 64;
    bool layout6_ = false;
    uint32_t cachedRead_ = 0;
    RingHooks* hooks_ = nullptr;
    RingHooks noHooks_;
};
