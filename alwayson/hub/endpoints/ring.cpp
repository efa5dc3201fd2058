// Ring writes and drains by the rules of the wire format in ring.h.
#include "alwayson/hub/endpoints/ring.h"

#include <string.h>

namespace {

// Divides rather than masks, so the granule need not be a power of two, but it must not be zero,
// which lay sees to; round_up(17, 16) gives 32.
uint64_t round_up(uint64_t value, uint32_t granule) { return (value + granule - 1) / granule * granule; }

}  // namespace

// Works out the offsets first, then takes the region: with granule 64 the read index lies at 64,
// the write index at 128 and the data at 192, so a 4096-byte region leaves 3904 data bytes. base_
// stays null until the size checks pass, and isSet goes by it.
void EndpointRing::lay(uint8_t* base, uint64_t regionSize, uint8_t granule, bool layout6, bool initialise,
                       RingHooks* hooks) {
    granule_ = granule ? granule : 64;
    headerRoom_ = static_cast<uint32_t>(round_up(8, granule_));
    hooks_ = hooks ? hooks : &noHooks_;
    base_ = nullptr;
    if (base == nullptr || regionSize <= dataOffset() + kRingRecordHeaderBytes || regionSize > 0xFFFFFFFFull) return;
    base_ = base;
    regionSize_ = regionSize;
    dataSize_ = static_cast<uint32_t>(regionSize - dataOffset());
    layout6_ = layout6;
    hooks_->invalidate(0, dataOffset());
    if (initialise) {
        memset(base_, 0, regionSize);
        store(0, dataSize_);
        store(4, layout6 ? kRingFormat6 : kRingFormat7);
        hooks_->clean(0, regionSize);
    }
    // Without initialise the ring may already hold records, so the reader takes up at the stored
    // index; from here on drain keeps its own copy.
    cachedRead_ = load(readOffset());
}

uint32_t EndpointRing::load(uint64_t offset) const {
    uint32_t v;
    memcpy(&v, base_ + offset, 4);
    return v;
}

void EndpointRing::store(uint64_t offset, uint32_t value) { memcpy(base_ + offset, &value, 4); }

uint64_t EndpointRing::padded(uint64_t length) const { return round_up(kRingRecordHeaderBytes + length, granule_); }

// The other side may have written anything: the data size must still be
// the one laid, and both indexes inside it.
bool EndpointRing::headerSane(uint32_t* d, uint32_t* r, uint32_t* w) {
    hooks_->invalidate(0, dataOffset());
    *d = load(0);
    *r = load(readOffset());
    *w = load(writeOffset());
    return *d == dataSize_ && *d != 0 && *r < *d && *w < *d;
}

void EndpointRing::putHeader(uint64_t at, uint32_t length, uint32_t sub, uint32_t flags) {
    uint32_t words[4] = {kRingMagic, length, sub, flags};
    if (layout6_) {
        words[0] = length;
        words[1] = sub;
        words[2] = flags;
        words[3] = kRingMagic;
    }
    memcpy(base_ + dataOffset() + at, words, sizeof words);
}

bool EndpointRing::getHeader(uint64_t at, uint32_t* length, uint32_t* sub, uint32_t* flags) {
    uint32_t words[4];
    hooks_->invalidate(dataOffset() + at, kRingRecordHeaderBytes);
    memcpy(words, base_ + dataOffset() + at, sizeof words);
    // The reader goes by the upper half of the shared format word, while putHeader goes by
    // layout6_: 0x00070006 >> 16 is 7, which means the magic comes first.
    bool six = (load(4) >> 16) != 7;
    uint32_t magic = six ? words[3] : words[0];
    const uint32_t* fields = six ? words : words + 1;
    *length = fields[0];
    *sub = fields[1];
    *flags = fields[2];
    return magic == kRingMagic;
}

RingStatus EndpointRing::write(uint32_t subChannel, uint32_t flags, const QelSegment* segments, uint32_t count) {
    if (!isSet() || count > kRingMaxSegments) return RingStatus::kRefused;
    uint64_t length = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (segments[i].length > kRingMaxSegmentBytes) return RingStatus::kRefused;
        length += segments[i].length;
    }
    uint32_t d, r, w;
    if (!headerSane(&d, &r, &w)) return RingStatus::kCorrupt;
    uint64_t total = padded(length);
    // A record is not split across the end. With D 1024, r 256, w 960 and a total of 128 it goes
    // to 0 and ends at 128, short of r. When r is 0 the front holds unread data or the next read
    // position, so there is no wrap.
    bool wrapped = w >= r && r != 0 && w + total > d;
    uint64_t position = wrapped ? 0 : w;
    uint64_t end = position + total;
    if (end >= r || end > d) {
        if (position < r) return RingStatus::kRefused;
        // A record ending exactly at D sets the write index to 0; with r also 0 the full ring
        // would then look empty.
        if (end > d || (end == d && r == 0)) return RingStatus::kRefused;
    }
    putHeader(position, static_cast<uint32_t>(length), subChannel, flags);
    uint8_t* at = base_ + dataOffset() + position + kRingRecordHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (segments[i].length) memcpy(at, segments[i].address, segments[i].length);
        at += segments[i].length;
    }
    memset(at, 0, total - kRingRecordHeaderBytes - length);
    hooks_->clean(dataOffset() + position, total);
    if (wrapped && w + round_up(kRingRecordHeaderBytes, granule_) <= d) {
        putHeader(w, static_cast<uint32_t>(length), subChannel, flags);
        hooks_->clean(dataOffset() + w, kRingRecordHeaderBytes);
    }
    // The record has to be out before the index that announces it, or the consumer could follow
    // the index to stale bytes.
    hooks_->barrier();
    uint32_t next = end == d ? 0 : static_cast<uint32_t>(end);
    store(writeOffset(), next);
    hooks_->clean(writeOffset(), 4);
    hooks_->invalidate(readOffset(), granule_);
    hooks_->written(w, next, r, subChannel, flags);
    return RingStatus::kOk;
}

RingStatus EndpointRing::drain(Deliver deliver, void* context) {
    if (!isSet()) return RingStatus::kRefused;
    for (;;) {
        // The read index comes from cachedRead_, not from shared memory, so the other side cannot
        // move it. The write index is fetched anew each round, so records added during the drain
        // are delivered too.
        uint32_t d = 0, r = cachedRead_, w = 0;
        hooks_->invalidate(0, dataOffset());
        d = load(0);
        w = load(writeOffset());
        if (d != dataSize_ || d == 0 || r >= d || w >= d) return RingStatus::kCorrupt;
        if (r == w) return RingStatus::kOk;
        uint64_t position = d - r < kRingRecordHeaderBytes ? 0 : r;
        uint32_t length, sub, flags;
        // A record that does not fit before the end left a copy of its
        // header here (when one fits); the record itself lies at 0.
        if (!getHeader(position, &length, &sub, &flags)) return RingStatus::kCorrupt;
        uint64_t total = padded(length);
        if (length == 0 || total > d) return RingStatus::kCorrupt;
        if (position + total > d) {
            // The record can lie at 0 only if the producer wrapped, which puts its write index
            // below the old position.
            if (w >= position) return RingStatus::kCorrupt;
            position = 0;
            if (!getHeader(0, &length, &sub, &flags)) return RingStatus::kCorrupt;
            total = padded(length);
            if (length == 0 || total > d) return RingStatus::kCorrupt;
        }
        // A write index inside the record would mean that it was not written whole.
        if (w > position && w < position + total) return RingStatus::kCorrupt;
        hooks_->invalidate(dataOffset() + position, total);
        uint64_t end = position + total;
        cachedRead_ = end == d ? 0 : static_cast<uint32_t>(end);
        deliver(context, {sub, flags, base_ + dataOffset() + position + kRingRecordHeaderBytes, length});
        // The shared index moves only after deliver returns: until then the producer must not
        // reuse the payload, which deliver reads in place.
        store(readOffset(), cachedRead_);
        hooks_->clean(readOffset(), 4);
        hooks_->barrier();
    }
}

uint32_t EndpointRing::used() {
    uint32_t d, r, w;
    if (!isSet() || !headerSane(&d, &r, &w)) return 0;
    // With r 960, w 128 and D 1024 this gives 192, which counts the tail skipped by the wrap.
    return w >= r ? w - r : w + d - r;
}

uint32_t EndpointRing::readIndex() { return isSet() ? load(readOffset()) : 0; }
uint32_t EndpointRing::writeIndex() { return isSet() ? load(writeOffset()) : 0; }
