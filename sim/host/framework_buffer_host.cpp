/*
 * Runs two flows over one shared region, both ruled by the owner bit in each ring entry's address
 * word. Lending starts in on_text, which queues requests; post_next moves them from queued_ to
 * posted_ while writing the ring, and serve_h2t retires them in order as answers come and refills
 * the ring. Deliveries go through serve_t2h, which has check_packet and descriptor judge each
 * packet before its entry is handed back. The region and the rings must be set before the ready
 * text arrives. A mismatch only changes the printed line; the exchange goes on.
 */
#include "sim/host/framework_buffer_host.h"

#include <cstring>

#include "sim/core/dram.h"
#include "sim/host/host_link.h"

namespace sim {

using namespace fwire;

namespace {
// The payload sizes a delivery must report for the first luma buffer and the chroma buffer.
constexpr uint32_t kLumaFill = 3000, kChromaFill = 1500;
constexpr uint8_t kLumaByte = 0x11, kChromaByte = 0x22;
constexpr uint32_t kPin = 5;
// Compared with its terminating null, so the expected metadata length is 8, not 7.
constexpr const char kMetadata[] = "frame 1";
}  // namespace

// The memory and the entry layout are kept as references, so both must outlive this object.
FrameworkBufferHost::FrameworkBufferHost(Dram& dram, const RingEntry& entry,
                                         std::function<void(const std::string&)> say, std::function<void()> ring_h2t)
    : dram_(dram), entry_(entry), say_(std::move(say)), ring_h2t_(std::move(ring_h2t)) {}

uint64_t FrameworkBufferHost::field(uint64_t e, uint32_t offset) {
    // Zeroed first because a narrow entry fills just the low 4 bytes.
    uint64_t v = 0;
    dram_.read(e + offset, &v, entry_.wide ? 8 : 4);
    return v;
}
void FrameworkBufferHost::set_field(uint64_t e, uint32_t offset, uint64_t v) {
    dram_.write(e + offset, &v, entry_.wide ? 8 : 4);
}

void FrameworkBufferHost::rings(uint64_t h2t, uint32_t h2t_depth, uint64_t t2h, uint32_t t2h_depth) {
    h2t_ = h2t;
    h2t_depth_ = h2t_depth;
    t2h_ = t2h;
    t2h_depth_ = t2h_depth;
}

void FrameworkBufferHost::on_text(const std::string& text) {
    // Text that comes before the rings are known is dropped without setting lent_, so a later
    // ready text can still start the one lending.
    if (lent_ || text.find(kReadyText) == std::string::npos || !h2t_) return;
    lent_ = true;
    // A packet of three descriptors; the second has no blocks and is skipped.
    BufPacket p{};
    p.body.count = 3;
    const struct {
        uint64_t at;
        uint32_t blocks, pool, tag;
    } d[3] = {{chroma(), 1, 1, kChromaTag}, {luma1() + 0x1000, 0, 0, 0xDEAD}, {luma1(), 1, 0, kLuma1Tag}};
    for (int i = 0; i < 3; ++i) {
        p.body.descr[i].address[0] = static_cast<uint32_t>(d[i].at);
        p.body.descr[i].blockCount = d[i].blocks;
        p.body.descr[i].poolId = d[i].pool;
        p.body.descr[i].SetTag(d[i].tag);
    }
    // The packet must be in memory before its ring entry is posted, since the firmware may read it
    // from then on.
    dram_.write(packet(), &p, sizeof p);
    queued_.push_back({luma0(), kLumaTag, 0});
    queued_.push_back({packet(), 0, kBufArgPacket});
    say_(host_format("BUF_H2T lend: buffer 0x%llx pool 0 tag 0x%x", ull(luma0()), kLumaTag));
    say_(host_format("BUF_H2T lend: packet 0x%llx, 3 descriptors (the second empty)", ull(packet())));
    post_next();
}

// Posts what the ring has room for (the video encoder's ring holds one).
void FrameworkBufferHost::post_next() {
    bool posted = false;
    // posted_ counts the entries still unanswered, so the write index cannot overtake the read
    // index. With a depth of 1 the luma buffer goes out first and the packet waits in queued_
    // until that answer is served. A depth of 0 never reaches the modulo below.
    while (!queued_.empty() && posted_.size() < h2t_depth_) {
        const Request r = queued_.front();
        queued_.pop_front();
        const uint64_t e = h2t_ + h2t_write_ * kRingEntryBytes;
        set_field(e, entry_.length, r.length);
        set_field(e, entry_.argument, r.argument);
        set_field(e, entry_.address, r.address);  // owner bit clear: posted
        h2t_write_ = (h2t_write_ + 1) % h2t_depth_;
        posted_.push_back(r);
        posted = true;
    }
    // One doorbell covers the whole batch, and none is rung when nothing was posted.
    if (posted) ring_h2t_();
}

void FrameworkBufferHost::serve_h2t() {
    while (!posted_.empty()) {
        const uint64_t e = h2t_ + h2t_read_ * kRingEntryBytes;
        const uint64_t word = field(e, entry_.address);
        // Answers are taken strictly in ring order: an unanswered entry holds back those after it.
        if (!(word & kOwnerBit)) break;
        const Request r = posted_.front();
        posted_.pop_front();
        const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
        const uint64_t length = field(e, entry_.length), argument = field(e, entry_.argument);
        // A packet must come back with its own address, a buffer lent alone with address 0.
        const uint64_t want = (r.argument & kBufArgPacket) ? r.address : 0;
        const bool ok = at == want && length == 0 && argument == kBufArgAnswer;
        say_(host_format("BUF_H2T answer %u: address 0x%llx, length %llu, argument 0x%llx %s", answers_++, ull(at),
                         ull(length), ull(argument), ok ? "in place" : "WRONG"));
        set_field(e, entry_.address, kOwnerBit);  // not posted again yet
        h2t_read_ = (h2t_read_ + 1) % h2t_depth_;
    }
    post_next();
}

// Here a clear owner bit means the firmware has posted the entry. The address word is written last
// in the answer, because its owner bit gives the entry back.
bool FrameworkBufferHost::serve_t2h() {
    bool answered = false;
    for (;;) {
        const uint64_t e = t2h_ + t2h_read_ * kRingEntryBytes;
        const uint64_t word = field(e, entry_.address);
        if (!t2h_ || (word & kOwnerBit)) break;
        const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
        check_packet(at, static_cast<uint32_t>(field(e, entry_.length)),
                     static_cast<uint32_t>(field(e, entry_.argument)));
        // Done with it: answered in place with its address.
        set_field(e, entry_.length, 0);
        set_field(e, entry_.argument, 0);
        set_field(e, entry_.address, at | kOwnerBit);
        t2h_read_ = (t2h_read_ + 1) % t2h_depth_;
        answered = true;
    }
    return answered;
}

// Clears ok on a fault but never sets it, so one bad descriptor condemns the whole packet.
std::string FrameworkBufferHost::descriptor(const BufDescriptor& d, bool& ok) {
    const bool luma = d.address[0] == static_cast<uint32_t>(luma0()) || d.address[0] == static_cast<uint32_t>(luma1());
    const uint32_t payload = d.length[0] & kBufLengthMask;
    // Only bit 30 may join the payload; every used block has its address.
    for (uint32_t b = 0; b < d.blockCount && b < kBufMaxBlocks; ++b)
        ok = ok && (d.length[b] & ~(kBufLengthMask | kBufLengthCleaned)) == 0 && d.address[b] != 0;
    // The loop above stops at the array's limit, so an oversized block count is caught here.
    ok = ok && d.blockCount <= kBufMaxBlocks;
    std::string fill;
    if (payload) {
        // The firmware's fill, first and last byte of the payload.
        const uint8_t want = luma ? kLumaByte : kChromaByte;
        uint8_t first = 0, last = 0;
        dram_.read(d.address[0], &first, 1);
        // For a payload of 3000 bytes this reads offset 2999.
        dram_.read(d.address[0] + payload - 1, &last, 1);
        ok = ok && first == want && last == want;
        fill = host_format(" filled 0x%x", first);
    }
    return host_format("[pool %u tag 0x%llx 0x%x %u bytes%s%s]", d.poolId, ull(d.Tag()), d.address[0], payload,
                       d.length[0] & kBufLengthCleaned ? " cleaned" : "", fill.c_str());
}

void FrameworkBufferHost::check_packet(uint64_t at, uint32_t length, uint32_t argument) {
    BufPacket p{};
    // Ordered so that neither subtraction can wrap, even for an address near the top of the range
    // or a region smaller than a packet.
    const bool inside = at >= base_ && sizeof p <= bytes_ && at - base_ <= bytes_ - sizeof p;
    if (!inside || length != kBufPacketBytes) {
        say_(
            host_format("BUF_T2H packet 0x%llx, %u bytes: WRONG (not a packet in the shared region)", ull(at), length));
        return;
    }
    dram_.read(at, &p, sizeof p);
    // The count is checked before the loop uses it as an index; the loop then stops after the
    // first bad descriptor, which is still listed.
    bool ok = p.body.count <= kBufMaxDescriptors && p.body.metadataLength <= kBufMaxMetadata;
    std::string list;
    for (uint32_t i = 0; ok && i < p.body.count; ++i) list += " " + descriptor(p.body.descr[i], ok);
    const BufDescriptor& d0 = p.body.descr[0];
    const BufDescriptor& d1 = p.body.descr[1];
    if (p.type == kBufPacketDelivery) {
        const bool metadata =
            p.body.metadataLength == sizeof kMetadata && std::memcmp(p.body.metadata, kMetadata, sizeof kMetadata) == 0;
        // The delivery must join the buffer lent alone and the chroma buffer from the packet, in
        // that order, each with its own tag and pool.
        ok = ok && argument == (kPin | kBufArgPacket) && p.body.count == 2 && metadata &&
             d0.address[0] == static_cast<uint32_t>(luma0()) && d0.Tag() == kLumaTag && d0.poolId == 0 &&
             d0.length[0] == (kLumaFill | kBufLengthCleaned) && d1.address[0] == static_cast<uint32_t>(chroma()) &&
             d1.Tag() == kChromaTag && d1.poolId == 1 && d1.length[0] == (kChromaFill | kBufLengthCleaned);
        say_(host_format("BUF_T2H delivery, pin %u: %u descriptors%s, metadata %u bytes \"%s\" %s",
                         argument & kBufMaxPin, p.body.count, list.c_str(), p.body.metadataLength,
                         metadata ? kMetadata : "?", ok ? "as given" : "WRONG"));
    } else if (p.type == kBufPacketReturn) {
        // The second luma buffer was never filled, so it must come back with its one block and
        // length 0.
        ok = ok && argument == kBufArgReturn && p.body.count == 1 && d0.address[0] == static_cast<uint32_t>(luma1()) &&
             d0.Tag() == kLuma1Tag && d0.poolId == 0 && d0.blockCount == 1 && d0.length[0] == 0;
        say_(host_format("BUF_T2H return: %u descriptor%s %s", p.body.count, list.c_str(), ok ? "unused" : "WRONG"));
    } else {
        say_(host_format("BUF_T2H packet of type %u, argument 0x%x: WRONG", p.type, argument));
    }
}

}  // namespace sim
