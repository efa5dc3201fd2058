/*
 * Matches each still the two channels deliver against what was asked for, and says in one line why
 * a delivery is wrong. asked() and flashed() record what is owed, delivery() checks one group of
 * buffers and settles it, and owed() tells what has not come. delivery() goes from pin and buffer
 * shape to sizes, then to the host metadata, and only then to the records in flashes_ and owed_,
 * so a malformed delivery settles nothing. A request or flash has to be recorded before its stills
 * arrive.
 */
#include "sim/host/zizazoz_pair_still.h"

#include <algorithm>
#include <cstring>

#include "sim/host/host_link.h"

namespace sim {

namespace {

constexpr uint8_t kFill = 0xEE;  // what the host fills lent buffers with
constexpr uint32_t kStillPinOfChannel = 4, kPinsPerChannel = 10, kCountShift = 24, kCountMask = 0xF;
constexpr uint32_t kTagMask = 0xFFFFFF, kCameras = 2;

uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One byte other than the fill is enough, so a partly written plane passes; an empty plane counts
// as unwritten.
bool written(const std::vector<uint8_t>& b) {
    return std::any_of(b.begin(), b.end(), [](uint8_t v) { return v != kFill; });
}

}  // namespace

// Pools 7 and 41 (34 + 7) match, 75 (2 x 34 + 7) does not. The picture may be at any place in the
// group here; delivery() insists on its order.
bool ZizazozPairStillCheck::ours(const std::vector<uint32_t>& pools) {
    return std::any_of(pools.begin(), pools.end(), [](uint32_t p) {
        return p % kPoolIdsPerChannel == kPictureKind && p / kPoolIdsPerChannel < kChannels;
    });
}

// A flash counts as one until its first still, then as none, though its entry may stay for more. A
// request of two stills that got 2 and 1 still owes 1; the comparison keeps the unsigned
// difference from wrapping.
uint32_t ZizazozPairStillCheck::owed() const {
    uint32_t n = 0;
    for (const auto& f : flashes_) n += !f.empty() && !f.front().served ? 1 : 0;
    for (const Owed& o : owed_)
        for (uint32_t came : o.came) n += came < o.want ? o.want - came : 0;
    return n;
}

bool ZizazozPairStillCheck::delivery(uint32_t pin, const std::vector<Buffer>& group, const uint8_t* metadata,
                                     uint32_t metadata_bytes, std::vector<std::string>* lines) {
    // An empty group gets the out-of-range channel 2, so the next check rejects it before group[0]
    // is read.
    const uint32_t channel = group.empty() ? kChannels : group[0].pool / kPoolIdsPerChannel;
    std::string line = host_format("pair still: ch %u on pin %u, %zu buffer(s)", channel, pin, group.size());
    // Captures the line by reference, so a failure also shows the fields read up to that point.
    const auto wrong = [&](const char* why) {
        lines->push_back(line + ": " + why + ": WRONG");
        return false;
    };
    // Channel 0 answers on pin 4, channel 1 on pin 14. The bound also protects the indexing by
    // channel further down.
    if (channel >= kChannels || pin != channel * kPinsPerChannel + kStillPinOfChannel)
        return wrong("not a pair channel's still pin");
    // The picture, its host metadata, and the raw frame only from a lent pool.
    const uint32_t base = channel * kPoolIdsPerChannel;
    bool shape = (group.size() == 2 || group.size() == 3) && group[0].pool == base + kPictureKind &&
                 group[1].pool == base + kMetaKind && (group.size() == 2 || group[2].pool == base + kRawKind);
    // Later steps read planes[0] of the host metadata without asking again, so no buffer may be
    // without planes.
    for (const Buffer& b : group) shape = shape && !b.planes.empty();
    if (!shape) return wrong("not the picture, host metadata (and raw frame) of the channel");
    const Buffer& picture = group[0];
    if (picture.blocks != 2 || picture.planes.size() != 2 || !written(picture.planes[0]) || !written(picture.planes[1]))
        return wrong("a picture plane missing or never written");
    if (metadata_bytes != kMetadataBytes) return wrong("metadata not 12 bytes");
    const uint32_t number = get32(metadata), in_sync = get32(metadata + 8);
    const uint16_t w = get16(metadata + 4), h = get16(metadata + 6);
    line += host_format(", frame %u, %u x %u, %u in sync", number, w, h, in_sync);
    if (!w || !h || in_sync > kCountMask) return wrong("size or channels in sync off the layout");
    // Luma a byte a pixel, the interleaved chroma at half height: a size
    // past the buffer it was written into is not that picture's.
    const uint64_t pixels = uint64_t{w} * h;
    // A 4032 x 3024 picture needs 12192768 bytes of luma and 6096384 of chroma; larger planes are
    // accepted.
    if (picture.planes[0].size() < pixels || picture.planes[1].size() < pixels / 2)
        return wrong("a size larger than the picture's planes");
    // The host metadata: that frame's, a still's, with the group's sync word.
    const std::vector<uint8_t>& m = group[1].planes[0];
    if (m.size() < kMetaHeaderBytes) return wrong("host metadata shorter than its header");
    const uint32_t first = get32(&m[kSection0At]);
    // The test against the size comes before the subtraction, which would wrap otherwise. The
    // frame type is the farthest field read, so 752 bytes cover the still byte too.
    if (first < kMetaHeaderBytes || first > m.size() || m.size() - first < kFrameTypeAt + 4 ||
        m.size() - first < kSyncWordAt + 4)
        return wrong("section 0 outside the host metadata");
    const uint8_t* input = &m[first];
    // Sync word 0x82000011 gives tag 17 and 2 cameras, with the group bit set.
    const uint32_t sync = get32(input + kSyncWordAt), tag = sync & kTagMask, count = sync >> kCountShift & kCountMask;
    line +=
        host_format(", host metadata of frame %u, still byte %u, frame type %u, sync word 0x%08x (tag %u, %u cameras)",
                    get32(&m[kFrameAt]), input[kStillByteAt], get32(input + kFrameTypeAt), sync, tag, count);
    const uint32_t type = get32(input + kFrameTypeAt);
    if (get32(&m[kFrameAt]) != number || input[kStillByteAt] != 1 || type > 1)
        return wrong("not the still's frame, or not marked a still");
    if (in_sync != count) return wrong("the message's channels in sync are not its sync word's");
    // Only a count of 1 goes to the flash; a pair's still arriving while a flash is pending goes
    // on to the requests.
    if (!flashes_[channel].empty() && count == 1) {
        // One of the flash's stills: its own camera alone, with the capture's marks.
        ZizazozStillCheck::Captured& c = flashes_[channel].front();
        if (c.served && number <= c.last)
            return wrong(host_format("not after the flash's still of frame %u", c.last).c_str());
        if (type != 0) return wrong("a flash's still not of the main image");
        const bool marked = ZizazozStillCheck::capture_marks(c, m, &line, true);
        // Counted even when the marks are wrong, so a badly marked still is not reported as
        // missing as well.
        ++c.served, c.last = number;
        // c refers to the erased entry and must not be used after this.
        if (c.done) flashes_[channel].erase(flashes_[channel].begin());
        if (!marked) return wrong("not marked as the flash's capture frame");
        lines->push_back(line + "; a still of the flash, of one camera");
        return true;
    }
    if (!(sync & kGroupBit) || count != kCameras) return wrong("not a group of the 2 cameras");
    // The request it answers: the oldest owing this channel's still.
    const auto o =
        std::find_if(owed_.begin(), owed_.end(), [channel](const Owed& x) { return x.came[channel] < x.want; });
    // Requests already full on this channel are passed over, so one channel may be on the second
    // request while the other still owes the first.
    if (o == owed_.end()) return wrong("a still no request asked for");
    const uint32_t other = 1 - channel;
    const bool seen = o->came[0] || o->came[1];
    if (seen && o->tag != tag) return wrong(host_format("a still of the request had tag %u", o->tag).c_str());
    // The main image's still first; the second of both readouts is the
    // same frame's short readout (or its main image again).
    if (o->came[channel] == 0 && type != 0) return wrong("the first still of the request not of the main image");
    if (o->came[channel] && number != o->frame[channel])
        return wrong(host_format("both readouts' stills of two frames (%u first)", o->frame[channel]).c_str());
    // Nothing is stored before all checks have passed: a rejected still leaves its request owing.
    o->frame[channel] = number;
    ++o->came[channel];
    o->tag = tag;
    // Either channel may complete the request, and this holds once per request because a full one
    // no longer matches.
    if (o->came[channel] == o->want && o->came[other] == o->want) {
        ++pairs_;
        line += host_format("; the pair's %s stills carry tag %u", o->want == 1 ? "two" : "four", tag);
    }
    lines->push_back(line);
    return true;
}

}  // namespace sim
