// The camera driver's buffer lending, written from the buffer exchange's
// wire (sim/host/framework_wire.h): on "BUF_H2T" one single-buffer entry a
// buffer (address: its only block; length: its 32-bit tag; argument: the
// pool id, bit 28 clear), posted back to back as the ring has room, each
// answer checked in place (address 0, length 0, argument 0x80000000); a
// buffer of several blocks (a picture's planes) goes in a packet instead: a
// 448-byte packet in the shared region, up to eight descriptors of one
// buffer each (its block addresses, block count, pool id, tag), posted with
// bit 28 set and answered with the packet's own address; on
// "BUF_T2H" every packet the firmware sends, checked against what was lent
// (a 448-byte packet in the shared region; a return: type 1, argument
// 0x30000000, one descriptor of one block, length word 0, the buffer's
// address, pool id and tag; a delivery: type 2, bit 28 in the argument,
// every descriptor a lent buffer, block by block, each block's length its
// payload: host metadata whole, 0 only for a block left as lent) and
// answered in place with its address.
// A buffer back twice, or never lent, is WRONG. Lent buffers are filled
// with 0xEE first, so a buffer the firmware never wrote shows as such.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/framework_wire.h"

namespace sim {

class Dram;

class ZizazozBufferHost {
public:
    struct Lent {
        uint64_t at;  // block 0
        uint32_t bytes, pool, tag;
        bool back;
        uint32_t blocks = 1;
        uint64_t block[fwire::kBufMaxBlocks] = {};  // block 0 is `at`
        uint32_t block_bytes[fwire::kBufMaxBlocks] = {};
        bool handed = false;         // memory of a request's, not lent to a pool
        bool host_meta = false;      // handed as a general-process request's output metadata
        bool reprocess = false;      // handed with a raw reprocessing: its raw frame, or its record (host_meta)
        bool stereo_record = false;  // a stereo general-process request's output record
        bool stereo_output = false;  // its normalised-disparity output
        bool host_filled = false;    // lent holding the host's own content, not the unwritten mark
        uint32_t delivered[fwire::kBufMaxBlocks] = {};  // each block's payload, as its delivery said
    };
    // `allocate` answers a block of shared memory (0 when none), `release`
    // gives one back.
    ZizazozBufferHost(Dram& dram, const fwire::RingEntry& entry, std::function<void(const std::string&)> say,
                      std::function<void()> ring_h2t, std::function<uint64_t(uint64_t)> allocate,
                      std::function<void(uint64_t)> release);
    void set_region(uint64_t base, uint64_t bytes) {
        base_ = base;
        bytes_ = bytes;
    }
    void rings(uint64_t h2t, uint32_t h2t_depth, uint64_t t2h, uint32_t t2h_depth);

    // Lends n buffers of `bytes` to pool id `pool`; false when the shared
    // region has no room for them (nothing is lent then).
    // With `content`, each buffer holds it (up to `bytes`) in place of the fill.
    bool lend(uint32_t pool, uint32_t n, uint32_t bytes, const std::vector<uint8_t>* content = nullptr);
    // Lends n buffers of one block a size in `planes` (at most four) to pool
    // id `pool`, in packets; false when the region has no room for them.
    bool lend_planes(uint32_t pool, uint32_t n, const std::vector<uint32_t>& planes);
    // A host buffer a request hands the firmware, whose return is checked
    // as a lent one's; its memory stays the request's.
    void hand(Lent l) {
        l.handed = true;
        lent_.push_back(l);
    }
    // Every lending posted has its answer.
    bool lending_done() const { return queued_.empty() && posted_.empty(); }
    void serve_h2t();
    // Reads the packets on "BUF_T2H" and answers them; true when it answered
    // one (the caller rings the firmware).
    bool serve_t2h();

    // Called for each lent buffer that comes back, delivered (true) or
    // returned unused, before its memory is given back.
    void on_back(std::function<void(const Lent&, bool delivered)> f) { on_back_ = std::move(f); }
    // Called for each handed buffer that comes back unused.
    void on_handed_back(std::function<void(const Lent&)> f) { on_handed_back_ = std::move(f); }
    // Called for each delivery, with its pin, its buffers in order and its
    // metadata, before the buffers' own calls.
    using Delivery =
        std::function<void(uint32_t pin, const std::vector<Lent>&, const uint8_t* metadata, uint32_t bytes)>;
    void on_delivery(Delivery f) { on_delivery_ = std::move(f); }
    // From now on each delivered buffer is lent again once read.
    void recycle(bool on) { recycle_ = on; }
    // While on, each buffer that comes back unused is lent again at once: a
    // streaming driver queues it for the next frame.
    void requeue_unused(bool on) { requeue_unused_ = on; }

    size_t lent() const { return lent_.size(); }
    size_t back() const;
    size_t out(uint32_t pool) const;
    bool all_ok() const { return ok_; }

private:
    struct Entry {
        uint64_t address;
        uint32_t length, argument;
        uint64_t packet = 0;  // a packet's memory, given back once answered
    };
    bool allocate_blocks(uint32_t count, const uint32_t* sizes, std::vector<uint64_t>* blocks);
    void check_blocks(const fwire::BufDescriptor& d, const Lent& l, bool* ok) const;
    // Why a delivered buffer's length words contradict what it holds ("" when
    // they do not).
    std::string length_fault(const fwire::BufDescriptor& d, const Lent& l) const;
    void post_next();
    static void describe(const Lent& l, fwire::BufDescriptor* d);
    void lend_again(Lent l);
    void check_packet(uint64_t at, uint32_t length, uint32_t argument);
    std::string group_line(const fwire::BufBody& body) const;
    // Pool ids are channel x 34 + kind; the frame counter is the u32 at 12.
    static constexpr uint32_t kPoolIdsPerChannel = 34, kFrameCounterAt = 12, kPictureKind = 1;
    Lent* find(uint32_t address);
    uint64_t field(uint64_t entry, uint32_t offset);
    void set_field(uint64_t entry, uint32_t offset, uint64_t v);
    void wrong(const std::string& what);

    Dram& dram_;
    const fwire::RingEntry& entry_;
    std::function<void(const std::string&)> say_;
    bool recycle_ = false, requeue_unused_ = false;
    std::function<void(const Lent&)> on_handed_back_;
    std::function<void()> ring_h2t_;
    std::function<uint64_t(uint64_t)> allocate_;
    std::function<void(uint64_t)> release_;
    uint64_t base_ = 0, bytes_ = 0;
    uint64_t h2t_ = 0, t2h_ = 0;
    uint32_t h2t_depth_ = 0, t2h_depth_ = 0;
    uint32_t h2t_write_ = 0, h2t_read_ = 0, t2h_read_ = 0, next_tag_ = 0xB0F0000u;
    std::deque<Entry> queued_, posted_;
    std::vector<Lent> lent_;
    std::function<void(const Lent&, bool)> on_back_;
    Delivery on_delivery_;
    bool ok_ = true;
};

}  // namespace sim
