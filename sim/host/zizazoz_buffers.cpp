#include "sim/host/zizazoz_buffers.h"

#include <cstring>

#include "sim/core/dram.h"
#include "sim/host/host_link.h"

namespace sim {

using namespace fwire;

namespace {
constexpr uint32_t kPoolIdMask = 0x0FFFFFFFu;
// Lent buffers take whole pages of the firmware's 16 KiB, as the blocks the
// host answers on "SHAREDMALLOC" do: the region's grid stays on pages.
constexpr uint32_t kBlockAlignment = 0x4000;
constexpr uint8_t kUnwritten = 0xEE;
constexpr uint32_t kPayloadSamples = 16;
}  // namespace

ZizazozBufferHost::ZizazozBufferHost(Dram& dram, const RingEntry& entry, std::function<void(const std::string&)> say,
                                     std::function<void()> ring_h2t, std::function<uint64_t(uint64_t)> allocate,
                                     std::function<void(uint64_t)> release)
    : dram_(dram),
      entry_(entry),
      say_(std::move(say)),
      ring_h2t_(std::move(ring_h2t)),
      allocate_(std::move(allocate)),
      release_(std::move(release)) {}

uint64_t ZizazozBufferHost::field(uint64_t e, uint32_t offset) {
    uint64_t v = 0;
    dram_.read(e + offset, &v, entry_.wide ? 8 : 4);
    return v;
}
void ZizazozBufferHost::set_field(uint64_t e, uint32_t offset, uint64_t v) {
    dram_.write(e + offset, &v, entry_.wide ? 8 : 4);
}

void ZizazozBufferHost::wrong(const std::string& what) {
    ok_ = false;
    say_(what + ": WRONG");
}

void ZizazozBufferHost::rings(uint64_t h2t, uint32_t h2t_depth, uint64_t t2h, uint32_t t2h_depth) {
    h2t_ = h2t;
    h2t_depth_ = h2t_depth;
    t2h_ = t2h;
    t2h_depth_ = t2h_depth;
}

size_t ZizazozBufferHost::back() const {
    size_t n = 0;
    for (const Lent& l : lent_) n += l.back;
    return n;
}

size_t ZizazozBufferHost::out(uint32_t pool) const {
    size_t n = 0;
    for (const Lent& l : lent_) n += l.pool == pool && !l.back;
    return n;
}

// Blocks on whole pages, each filled with the unwritten mark; none when
// the region has no room for all of them.
bool ZizazozBufferHost::allocate_blocks(uint32_t count, const uint32_t* sizes, std::vector<uint64_t>* blocks) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t rounded = (uint64_t{sizes[i]} + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
        const uint64_t at = sizes[i] ? allocate_(rounded) : 0;
        if (!at || at > 0xFFFFFFFFull) {
            for (uint64_t b : *blocks) release_(b);
            blocks->clear();
            return false;
        }
        blocks->push_back(at);
    }
    // Marked in place: a picture's marker copied from a vector of its own
    // took a fresh allocation's page faults and a second pass each lend.
    for (uint32_t i = 0; i < count; ++i) dram_.fill((*blocks)[i], kUnwritten, sizes[i]);
    return true;
}

bool ZizazozBufferHost::lend(uint32_t pool, uint32_t n, uint32_t bytes, const std::vector<uint8_t>* content) {
    if (!h2t_ || pool > kPoolIdMask || bytes == 0) return false;
    std::vector<uint32_t> sizes(n, bytes);
    std::vector<uint64_t> blocks;
    if (!allocate_blocks(n, sizes.data(), &blocks)) return false;
    for (uint64_t at : blocks) {
        if (content) dram_.write(at, content->data(), content->size() < bytes ? content->size() : bytes);
        const uint32_t tag = next_tag_++;
        Lent l{at, bytes, pool, tag, false};
        l.block[0] = at;
        l.block_bytes[0] = bytes;
        l.host_filled = content != nullptr;
        lent_.push_back(l);
        queued_.push_back({at, tag, pool});
        say_(host_format("BUF_H2T lend: buffer 0x%llx, %u bytes, pool id %u, tag 0x%x", ull(at), bytes, pool, tag));
    }
    post_next();
    return true;
}

bool ZizazozBufferHost::lend_planes(uint32_t pool, uint32_t n, const std::vector<uint32_t>& planes) {
    if (!h2t_ || pool > kPoolIdMask || planes.empty() || planes.size() > kBufMaxBlocks || n == 0) return false;
    for (uint32_t bytes : planes)
        if (!bytes) return false;
    const uint32_t count = static_cast<uint32_t>(planes.size());
    // Eight buffers a packet, each packet on a page of its own; all the
    // memory first, so that nothing is lent when some is missing.
    const std::vector<uint32_t> pages((n + kBufMaxDescriptors - 1) / kBufMaxDescriptors, kBlockAlignment);
    std::vector<uint64_t> packets, blocks;
    if (!allocate_blocks(static_cast<uint32_t>(pages.size()), pages.data(), &packets)) return false;
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < n; ++i) sizes.insert(sizes.end(), planes.begin(), planes.end());
    if (!allocate_blocks(static_cast<uint32_t>(sizes.size()), sizes.data(), &blocks)) {
        for (uint64_t at : packets) release_(at);
        return false;
    }
    for (size_t pk = 0; pk < packets.size(); ++pk) {
        BufPacket p{};
        p.type = kBufPacketDelivery;  // not read by the firmware
        for (uint32_t i = static_cast<uint32_t>(pk) * kBufMaxDescriptors; i < n && p.body.count < kBufMaxDescriptors;
             ++i) {
            Lent l{blocks[size_t{i} * count], planes[0], pool, next_tag_++, false};
            l.blocks = count;
            for (uint32_t k = 0; k < count; ++k) {
                l.block[k] = blocks[size_t{i} * count + k];
                l.block_bytes[k] = planes[k];
            }
            describe(l, &p.body.descr[p.body.count++]);
            lent_.push_back(l);
            say_(host_format(
                "BUF_H2T lend: buffer 0x%llx, %u block(s) (%u bytes first), pool id %u, tag 0x%x, in packet 0x%llx",
                ull(l.at), count, l.bytes, pool, l.tag, ull(packets[pk])));
        }
        dram_.write(packets[pk], &p, sizeof p);
        queued_.push_back({packets[pk], 0, kBufArgPacket, packets[pk]});
    }
    post_next();
    return true;
}

void ZizazozBufferHost::describe(const Lent& l, BufDescriptor* d) {
    for (uint32_t k = 0; k < l.blocks; ++k) {
        d->address[k] = static_cast<uint32_t>(l.block[k]);
        d->length[k] = l.block_bytes[k];
    }
    d->blockCount = l.blocks;
    d->poolId = l.pool;
    d->SetTag(l.tag);
}

// A driver gives each buffer back to its pool once it has read it: the
// same memory, filled again, under a new tag.
void ZizazozBufferHost::lend_again(Lent l) {
    l.back = false;
    l.host_filled = false;
    for (uint32_t& bytes : l.delivered) bytes = 0;
    l.tag = next_tag_++;
    for (uint32_t k = 0; k < l.blocks; ++k) dram_.fill(l.block[k], kUnwritten, l.block_bytes[k]);
    if (l.blocks == 1) {
        queued_.push_back({l.at, l.tag, l.pool});
    } else {
        const uint64_t packet = allocate_(kBlockAlignment);
        if (!packet) return wrong(host_format("no room for a packet to lend buffer 0x%llx again", ull(l.at)));
        BufPacket p{};
        p.type = kBufPacketDelivery;  // not read by the firmware
        p.body.count = 1;
        describe(l, &p.body.descr[0]);
        dram_.write(packet, &p, sizeof p);
        queued_.push_back({packet, 0, kBufArgPacket, packet});
    }
    lent_.push_back(l);
    say_(host_format("BUF_H2T lend again: buffer 0x%llx, pool id %u, tag 0x%x", ull(l.at), l.pool, l.tag));
}

// Back to back, as far as the ring has room.
void ZizazozBufferHost::post_next() {
    bool posted = false;
    while (!queued_.empty() && posted_.size() < h2t_depth_) {
        const Entry r = queued_.front();
        queued_.pop_front();
        const uint64_t e = h2t_ + h2t_write_ * kRingEntryBytes;
        set_field(e, entry_.length, r.length);
        set_field(e, entry_.argument, r.argument);
        set_field(e, entry_.address, r.address);  // owner bit clear: posted
        h2t_write_ = (h2t_write_ + 1) % h2t_depth_;
        posted_.push_back(r);
        posted = true;
    }
    if (posted) ring_h2t_();
}

void ZizazozBufferHost::serve_h2t() {
    while (!posted_.empty()) {
        const uint64_t e = h2t_ + h2t_read_ * kRingEntryBytes;
        const uint64_t word = field(e, entry_.address);
        if (!(word & kOwnerBit)) break;
        const Entry r = posted_.front();
        posted_.pop_front();
        const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
        const uint64_t length = field(e, entry_.length), argument = field(e, entry_.argument);
        // A packet is answered with its own address, a single buffer with 0.
        if (at != r.packet || length != 0 || argument != kBufArgAnswer)
            wrong(host_format("BUF_H2T answer for 0x%llx: address 0x%llx, length %llu, argument 0x%llx", ull(r.address),
                              ull(at), ull(length), ull(argument)));
        if (r.packet) release_(r.packet);
        set_field(e, entry_.address, kOwnerBit);
        h2t_read_ = (h2t_read_ + 1) % h2t_depth_;
    }
    post_next();
}

ZizazozBufferHost::Lent* ZizazozBufferHost::find(uint32_t address) {
    for (Lent& l : lent_)
        if (static_cast<uint32_t>(l.at) == address && !l.back) return &l;
    return nullptr;
}

bool ZizazozBufferHost::serve_t2h() {
    bool answered = false;
    for (;;) {
        if (!t2h_) break;
        const uint64_t e = t2h_ + t2h_read_ * kRingEntryBytes;
        const uint64_t word = field(e, entry_.address);
        if (word & kOwnerBit) break;
        const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
        check_packet(at, static_cast<uint32_t>(field(e, entry_.length)),
                     static_cast<uint32_t>(field(e, entry_.argument)));
        set_field(e, entry_.length, 0);
        set_field(e, entry_.argument, 0);
        set_field(e, entry_.address, at | kOwnerBit);
        t2h_read_ = (t2h_read_ + 1) % t2h_depth_;
        answered = true;
    }
    return answered;
}

// One delivered group: each buffer's pool id and length, and the frame
// counter of its first host metadata (pools of kinds 0, 8 and 28).
std::string ZizazozBufferHost::group_line(const BufBody& body) const {
    std::string ids, sizes, frame = "none";
    for (uint32_t i = 0; i < body.count && i < kBufMaxDescriptors; ++i) {
        const BufDescriptor& d = body.descr[i];
        const uint32_t bytes = d.length[0] & kBufLengthMask;
        ids += host_format("%s%u", i ? ", " : "", d.poolId);
        sizes += host_format("%s%u", i ? ", " : "", bytes);
        for (uint32_t k = 1; k < d.blockCount && k < kBufMaxBlocks; ++k)
            sizes += host_format("+%u", d.length[k] & kBufLengthMask);  // a picture's further planes
        const uint32_t kind = d.poolId % kPoolIdsPerChannel;
        if (frame == "none" && (kind == 0 || kind == 8 || kind == 28) && bytes >= kFrameCounterAt + 4) {
            uint32_t counter = 0;
            dram_.read(d.address[0] + kFrameCounterAt, &counter, sizeof counter);
            frame = host_format("%u", counter);
        }
    }
    return host_format("BUF_T2H group: pool ids %s; sizes %s; frame counter %s", ids.c_str(), sizes.c_str(),
                       frame.c_str());
}

// Every block as lent, in its order, its length inside the block with no
// bit but "cleaned" beside it.
void ZizazozBufferHost::check_blocks(const BufDescriptor& d, const Lent& l, bool* ok) const {
    *ok = d.blockCount == l.blocks;
    for (uint32_t k = 0; *ok && k < l.blocks; ++k)
        *ok = d.address[k] == static_cast<uint32_t>(l.block[k]) && (d.length[k] & kBufLengthMask) <= l.block_bytes[k] &&
              (d.length[k] & ~(kBufLengthMask | kBufLengthCleaned)) == 0;
}

// A delivered block's length word carries its payload, the bytes of valid
// data the firmware wrote there: host metadata is delivered whole, and a
// block said to be empty must be as lent (every byte of a buffer lent
// empty still the unwritten mark), or the driver would throw away what
// the firmware wrote.
std::string ZizazozBufferHost::length_fault(const BufDescriptor& d, const Lent& l) const {
    const uint32_t kind = l.pool % kPoolIdsPerChannel;
    const bool host_meta = kind == 0 || kind == 8 || kind == 28;
    for (uint32_t k = 0; k < l.blocks; ++k) {
        const uint32_t bytes = d.length[k] & kBufLengthMask;
        if (host_meta && bytes != l.block_bytes[k])
            return host_format("host metadata 0x%llx (pool id %u) of %u bytes delivered with length %u",
                               ull(l.block[k]), l.pool, l.block_bytes[k], bytes);
        // What the host put there itself (a request's own memory, a lent
        // input) says nothing of what the firmware wrote.
        if (l.handed || l.host_filled) continue;
        const uint8_t* at = dram_.host(l.block[k], l.block_bytes[k]);
        if (!at) return host_format("block %u of buffer 0x%llx outside memory", k, ull(l.at));
        if (bytes) {
            // Said to hold data: some of it must differ from the mark (samples
            // across the payload; a whole picture of the mark is not a scene).
            bool seen = false;
            for (uint32_t i = 0; i < kPayloadSamples && !seen; ++i)
                seen = at[uint64_t{bytes - 1} * i / (kPayloadSamples - 1)] != kUnwritten;
            if (!seen)
                return host_format("block %u of buffer 0x%llx (pool id %u) delivered with length %u but never written",
                                   k, ull(l.block[k]), l.pool, bytes);
            continue;
        }
        for (uint32_t b = 0; b < l.block_bytes[k]; ++b)
            if (at[b] != kUnwritten)
                return host_format(
                    "block %u of buffer 0x%llx (pool id %u) written (byte %u) but delivered with length 0", k,
                    ull(l.block[k]), l.pool, b);
    }
    return "";
}

void ZizazozBufferHost::check_packet(uint64_t at, uint32_t length, uint32_t argument) {
    BufPacket p{};
    const bool inside = at >= base_ && sizeof p <= bytes_ && at - base_ <= bytes_ - sizeof p;
    if (!inside || length != kBufPacketBytes) {
        wrong(host_format("BUF_T2H packet 0x%llx, %u bytes: not a packet in the shared region", ull(at), length));
        return;
    }
    dram_.read(at, &p, sizeof p);
    if (p.type == kBufPacketReturn) {
        const BufDescriptor& d = p.body.descr[0];
        Lent* l = p.body.count == 1 ? find(d.address[0]) : nullptr;
        bool ok =
            argument == kBufArgReturn && l && d.blockCount == l->blocks && d.poolId == l->pool && d.Tag() == l->tag;
        for (uint32_t k = 0; ok && k < l->blocks; ++k)
            ok = d.address[k] == static_cast<uint32_t>(l->block[k]) && d.length[k] == 0;
        const std::string line = host_format(
            "BUF_T2H return: %u descriptor(s), buffer 0x%x pool id %u tag 0x%llx, "
            "%u block(s), length word 0x%x, argument 0x%x",
            p.body.count, d.address[0], d.poolId, ull(d.Tag()), d.blockCount, d.length[0], argument);
        if (!ok) return wrong(line);
        l->back = true;
        if (l->handed) {
            say_(line + " (handed back)");
            if (on_handed_back_) on_handed_back_(*l);
            return;
        }
        say_(line + " (unused, as lent)");
        if (on_back_) on_back_(*l, false);
        if (requeue_unused_) {
            lend_again(*l);
            return post_next();
        }
        for (uint32_t k = 0; k < l->blocks; ++k) release_(l->block[k]);
        return;
    }
    if (p.type == kBufPacketDelivery) {
        bool ok = (argument & kBufArgPacket) && !(argument & ~(kBufArgPacket | kBufMaxPin)) && p.body.count >= 1 &&
                  p.body.count <= kBufMaxDescriptors && p.body.metadataLength <= kBufMaxMetadata;
        std::vector<Lent*> got;
        for (uint32_t i = 0; ok && i < p.body.count; ++i) {
            const BufDescriptor& d = p.body.descr[i];
            Lent* l = find(d.address[0]);
            ok = l && d.poolId == l->pool && d.Tag() == l->tag;
            if (ok) check_blocks(d, *l, &ok);
            for (uint32_t k = 0; ok && k < l->blocks; ++k) l->delivered[k] = d.length[k] & kBufLengthMask;
            if (ok) l->back = true;
            if (ok) got.push_back(l);
        }
        const std::string line = host_format("BUF_T2H delivery, pin %u: %u descriptor(s), metadata %u bytes",
                                             argument & kBufMaxPin, p.body.count, p.body.metadataLength);
        if (!ok) return wrong(line);
        // A picture leaves with the host metadata that names its frame.
        bool picture = false, meta = false;
        for (const Lent* l : got) {
            const uint32_t kind = l->pool % kPoolIdsPerChannel;
            picture = picture || kind == kPictureKind;
            meta = meta || kind == 0 || kind == 8 || kind == 28 || l->host_meta;
        }
        if (picture && !meta) return wrong(line + ", a picture without its host metadata");
        for (uint32_t i = 0; i < got.size(); ++i) {
            const std::string why = length_fault(p.body.descr[i], *got[i]);
            if (!why.empty()) return wrong(line + ", " + why);
        }
        say_(line);
        say_(group_line(p.body));
        if (on_delivery_) {
            std::vector<Lent> group;
            for (const Lent* l : got) group.push_back(*l);
            on_delivery_(argument & kBufMaxPin, group, p.body.metadata, p.body.metadataLength);
        }
        std::vector<Lent> read;
        for (const Lent* l : got) {
            if (on_back_) on_back_(*l, true);
            read.push_back(*l);
        }
        if (recycle_) {
            // A buffer handed with a command (a reprocessed frame's) is the
            // command's, not a pool's: it is not lent again.
            for (const Lent& l : read)
                if (!l.handed) lend_again(l);
            post_next();
        }
        return;
    }
    wrong(host_format("BUF_T2H packet of type %u, argument 0x%x", p.type, argument));
}

}  // namespace sim
