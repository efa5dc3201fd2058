// The always-on processor as the motion tests and the ring fuzz target
// play it: the peer owns the other end of every ring (written from the ring
// and packet layouts, not from the filter), ticks every 250 us on a kernel
// timer, answers each request it reads and raises line 103 after every
// write, and sends motion samples at 200 Hz. It checks every field of what
// the camera sends. The fixture gives the filter its rings, a pool and a
// sink on output 0.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/motion/motion_capture.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/boot/handshake.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace camtest {

namespace aon {

// The read and write indexes are byte offsets into the data area behind the 192-byte header.
// Entries take whole granules, so both indexes stay multiples of 64.
constexpr uint32_t kRingHeader = 192, kGranule = 64, kEntryHeader = 16;
constexpr uint32_t kDataLengthAt = 0, kVersionAt = 4, kReadAt = 64, kWriteAt = 128;
constexpr uint32_t kRecordAt = 16, kCategoryAt = 21, kTypeAt = 22, kSequenceAt = 24, kTimeAt = 26, kRoutingAt = 36,
                   kBodyAt = 40;

// The top byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted
// left by 24 would not fit a signed int.
inline uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
inline uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> 8 * i);
}
inline void wr16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
inline void wrf(uint8_t* p, float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    wr32(p, u);
}

// One ring in shared memory as the always-on processor drives it.
struct Ring {
    // Null until init() runs. Peer::step() skips an outgoing ring whose base is still null.
    uint8_t* m = nullptr;
    // The major version selects the entry header: version 6 puts the length in the first word,
    // other versions put the type there and the length in the second.
    uint32_t bytes = 0, major = 7;
    // Volatile because the other side of the ring changes these words between two reads.
    volatile uint32_t& word(uint32_t at) { return *reinterpret_cast<volatile uint32_t*>(m + at); }
    uint32_t dataLength() { return word(kDataLengthAt); }
    uint8_t* data(uint32_t at) { return m + kRingHeader + at; }
    // Bytes an entry occupies: header plus payload, rounded up to a granule. A 44-byte message
    // gives 60 and takes 64; a 52-byte one gives 68 and takes 128.
    static uint32_t size(uint32_t n) { return (n + kEntryHeader + kGranule - 1) / kGranule * kGranule; }
    // Zeroing the region leaves both indexes at 0, which is the empty state. With 4096 bytes the
    // data area is 3904 bytes, exactly 61 granules, so an entry can end flush with the end. The
    // version word carries the major number in its upper half.
    void init(uint8_t* at, uint32_t n, uint32_t version) {
        m = at, bytes = n, major = version;
        memset(m, 0, n);
        word(kDataLengthAt) = n - kRingHeader;
        word(kVersionAt) = version << 16;
    }
    void entry(uint32_t at, const uint8_t* p, uint32_t n, uint32_t type) {
        uint8_t h[kEntryHeader] = {};
        if (major == 6) wr32(h, n);
        else wr32(h, type), wr32(h + 4, n);
        memcpy(data(at), h, sizeof h);
        if (n) memcpy(data(at) + kEntryHeader, p, n);
    }
    // False when the ring has no room.
    bool put(const std::vector<uint8_t>& msg, uint32_t type = 0) {
        // Equal indexes mean empty, so a write that would bring the write index onto the read
        // index is refused and the ring is never filled completely.
        const uint32_t L = dataLength(), rd = word(kReadAt), wr = word(kWriteAt), s = size(msg.size());
        const uint32_t n = static_cast<uint32_t>(msg.size());
        if (rd > wr) {
            // The free space is the gap up to the reader, and the entry must end short of it.
            if (wr + s >= rd) return false;
            entry(wr, msg.data(), n, type);
            word(kWriteAt) = wr + s;
        } else if (wr + s < L) {
            entry(wr, msg.data(), n, type);
            word(kWriteAt) = wr + s;
        } else if (wr + s == L) {
            // An entry that ends flush with the data area wraps the write index to 0. If the
            // reader also stands at 0, the full ring would look empty.
            if (rd == 0) return false;
            entry(wr, msg.data(), n, type);
            word(kWriteAt) = 0;
        } else {
            // The entry does not fit in the tail and goes to offset 0 as a whole, so it has to end
            // before the reader.
            if (s >= rd) return false;
            // Leaves a header with the true length in the tail, so the reader computes an entry
            // that crosses the end and jumps to 0. With 3904 data bytes, a write index of 3840 and
            // a 52-byte message, 3840 + 128 passes the end.
            if (wr + kEntryHeader <= L) entry(wr, msg.data(), 0, type), wr32(data(wr) + (major == 6 ? 0 : 4), n);
            entry(0, msg.data(), n, type);
            word(kWriteAt) = s;
        }
        return true;
    }
    // Takes the oldest entry and advances the read index; returns false and leaves `out` alone
    // when the ring is empty.
    bool get(std::vector<uint8_t>& out) {
        const uint32_t L = dataLength(), rd = word(kReadAt), wr = word(kWriteAt);
        if (rd == wr) return false;
        auto len = [&](uint32_t at) { return rd32(data(at) + (major == 6 ? 0 : 4)); };
        uint32_t at = rd;
        // Mirrors the wrap in put(): with the reader ahead of the writer, a header or entry that
        // would cross the end means the entry really starts at 0.
        if (rd > wr && (rd + kEntryHeader > L || rd + size(len(rd)) > L)) at = 0;
        const uint32_t n = len(at);
        out.assign(data(at) + kEntryHeader, data(at) + kEntryHeader + n);
        // An entry that ends exactly at the end moves the index to 0, as put() does on its side.
        word(kReadAt) = at + size(n) == L ? 0 : at + size(n);
        return true;
    }
};

// Builds a 40-byte header followed by the body. The record length counts the body alone, and the
// category sits in the upper four bits of its byte.
inline std::vector<uint8_t> packet(uint16_t type, uint16_t seq, const std::vector<uint8_t>& body,
                                   uint8_t category = 2) {
    std::vector<uint8_t> m(kBodyAt + body.size(), 0);
    m[0] = 2;
    wr32(&m[kRecordAt], static_cast<uint32_t>(body.size()));
    m[kCategoryAt] = static_cast<uint8_t>(category << 4);
    wr16(&m[kTypeAt], type);
    wr16(&m[kSequenceAt], seq);
    std::copy(body.begin(), body.end(), m.begin() + kBodyAt);
    return m;
}

// Builds a motion sample whose time advances 5000 per sequence number, so sequence 3 carries
// 1015000. The size decides which optional float groups are filled in: one from 82 bytes on and
// another from 94.
inline std::vector<uint8_t> sample(uint16_t seq, uint8_t size = 94) {
    // The body is never shorter than 55 bytes, since the fixed fields reach p[54]. The size byte
    // still reports the smaller value asked for.
    std::vector<uint8_t> p(size < 55 ? 55 : size, 0);
    p[0] = 1, p[1] = size;
    wr32(&p[2], 1000000 + 5000u * seq);
    const float q[4] = {0.1f, 0.2f, 0.3f, 0.9f};
    for (int i = 0; i < 4; ++i) wrf(&p[10 + 4 * i], q[i]), wrf(&p[26 + 4 * i], q[i]);
    wrf(&p[50], -9.8f);
    p[54] = 7;
    if (size >= 82) p[57] = 1, wrf(&p[66], 1.0f), wrf(&p[70], 2.0f), wrf(&p[74], 3.0f), wrf(&p[78], 0.5f);
    if (size >= 94) wrf(&p[82], 0.25f), wrf(&p[86], 0.5f), wrf(&p[90], 0.75f);
    return packet(200, seq, p, 0);
}

struct Peer {
    Ring in[3], out[3];  // in: the camera reads; out: the camera writes
    // While null, send() writes the ring but raises no interrupt.
    CMotionCaptureRadez* mc = nullptr;
    _ziv_timer_call tick{};
    uint32_t ticks = 0;
    // Samples on endpoint 0, one every 20 ticks (5 ms).
    uint32_t samples = 0, withheld = ~0u;
    uint16_t seq = 0;
    uint8_t sampleSize = 94;
    // Answers.
    bool answer = true, shortReply = false;
    // With lateTicks at 0 the reply leaves in the same step that read the request; a value of 4
    // holds it back for 1 ms.
    uint32_t status = 0, rateValue = 150, lateTicks = 0;
    // Added to the sequence number echoed in replies, so a test can send answers that match no
    // request.
    int seqSkew = 0;
    std::vector<uint8_t> readData = {0x5A};
    std::vector<std::vector<uint8_t>> seen[3];
    struct Due {
        uint32_t ep, at;
        std::vector<uint8_t> msg;
    };
    std::vector<Due> due;
    // Mismatches collect here, one per line, instead of stopping the run; an empty string means
    // none was found.
    std::string faults;

    void fault(const std::string& what) { faults += what + "\n"; }
    void send(uint32_t ep, const std::vector<uint8_t>& m) {
        if (!in[ep].put(m)) fault("ring full");
        if (mc) CMotionCaptureRadez::RingInterrupt(mc);
    }
    // Every request: the packet header the camera builds.
    void checkRequest(const std::vector<uint8_t>& m, uint32_t length, uint32_t payload, uint8_t category,
                      uint32_t routing) {
        // `length` is the whole packet and `payload` the length its record declares. They need not
        // differ by exactly the 40 header bytes: the rate get is 52 bytes long but declares 8.
        if (m.size() != length) return fault("length " + std::to_string(m.size()) + " not " + std::to_string(length));
        if (m[0] != 2) fault("packet mark");
        for (uint32_t i = 1; i < 16; ++i)
            if (m[i]) fault("packet header byte " + std::to_string(i));
        if (rd32(&m[kRecordAt]) != payload) fault("payload length " + std::to_string(rd32(&m[kRecordAt])));
        if (m[20] || m[34] || m[35]) fault("record zero bytes");
        if ((m[kCategoryAt] >> 4) != category) fault("category");
        if (rd32(&m[kRoutingAt]) != routing) fault("routing word");
    }
    // Checks one request by endpoint and type, then queues its reply. A reply has the request type
    // plus 128, so 4 is answered by 132, and its body starts with the status word. Types not
    // listed get neither check nor reply.
    void answerOne(uint32_t ep, const std::vector<uint8_t>& m) {
        const uint16_t type = rd16(&m[kTypeAt]), s = static_cast<uint16_t>(rd16(&m[kSequenceAt]) + seqSkew);
        std::vector<uint8_t> body(4, 0);
        wr32(body.data(), status);
        if (ep == 0 && type == 4) {
            checkRequest(m, 52, 12, 1, 256);
            if (rd32(&m[40]) || rd32(&m[44]) != 213) fault("rate set payload");
        } else if (ep == 0 && type == 10) {
            checkRequest(m, 52, 8, 1, 256);
            if (rd32(&m[40]) || rd32(&m[44]) != 213 || rd32(&m[48])) fault("rate get payload");
            body.resize(8), wr32(&body[4], rateValue);
        } else if (ep == 1 && type == 32) {
            checkRequest(m, 53, 13, 1, 256);
            if (rd32(&m[40])) fault("relay read head");
            body.insert(body.end(), readData.begin(), readData.end());
        } else if (ep == 1 && type == 33) {
            checkRequest(m, 181, 141, 1, 256);
        } else if (ep == 2 && type >= 32 && type <= 35) {
            checkRequest(m, 44, 4, 1, 256);
            if (type == 34) body.resize(4 + 24), body[4 + 14] = 1;
        } else if (ep == 2 && type == 196) {
            checkRequest(m, 56, 16, 0, 0);
            return;  // no reply
        } else {
            return;
        }
        if (!answer) return;
        // Cuts the body to two bytes, too short even for the status word.
        if (shortReply) body.resize(2);
        due.push_back({ep, ticks + lateTicks, packet(static_cast<uint16_t>(type + 128), s, body)});
    }
    // One timer tick: drains the outgoing rings first, then sends the replies that are due, then
    // perhaps a sample. That order lets a request be answered within the tick that reads it.
    void step() {
        ++ticks;
        for (uint32_t ep = 0; ep < 3; ++ep) {
            if (!out[ep].m) continue;
            std::vector<uint8_t> m;
            while (out[ep].get(m)) {
                seen[ep].push_back(m);
                if (m.size() >= kBodyAt) answerOne(ep, m);
            }
        }
        for (size_t i = 0; i < due.size();) {
            if (due[i].at > ticks) {
                ++i;
                continue;
            }
            send(due[i].ep, due[i].msg);
            // The index stays put because erasing moves the next reply into this slot. Replies due
            // in the same tick go out in the order they were queued.
            due.erase(due.begin() + static_cast<long>(i));
        }
        if (samples && ticks % 20 == 0) {
            --samples;
            // A withheld sample still uses up its sequence number and its place in the count, so
            // the camera sees a gap.
            if (seq != withheld) send(0, sample(seq, sampleSize));
            ++seq;
        }
    }
    static void Tick(void* p) { static_cast<Peer*>(p)->step(); }
};

}  // namespace aon

// The records the filter posts on one output.
struct Sink : CFilter {
    Sink() : CFilter("Sink", nullptr, 40, 1, 0, 0) { Spawn(1024, 0, nullptr, true); }
    ~Sink() override { Stop(); }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) override {
        for (unsigned long i = 0; i < count; ++i) {
            // Null entries are skipped; others are released once their record has been copied out.
            if (!b[i]) continue;
            sMotionDataMeta r;
            memcpy(&r, b[i]->BlockAddress(0), sizeof r);
            records.push_back(r);
            b[i]->Release(false, false);
        }
    }
    std::vector<sMotionDataMeta> records;
};

constexpr uint64_t kRingBytes = 0x1000;
inline uint64_t inRing(uint32_t ep) { return kShared + ep * kRingBytes; }
// The outgoing rings start 0x4000 above the incoming ones, and the last of them ends at 0x7000,
// below the 0xF000 offset that set() passes along.
inline uint64_t outRing(uint32_t ep) { return kShared + 0x4000 + ep * kRingBytes; }
inline uint8_t* at(uint64_t a) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a)); }

// The filter with the peer on endpoints 0-2, started, one output to a sink.
struct Motion {
    static constexpr unsigned long kSize = 176, kAlign = 64, kStride = 0;
    explicit Motion(uint32_t version0 = 7, unsigned long outputs = 6)
        : pool("MotionPool", nullptr, 32, 1, &kSize, &kAlign, &kStride), pipe("MotionOut0", nullptr, 32) {
        mapShared();
        // The rings' region, and room for the back channel's host blocks above it.
        if (!RuzInSharedRegion(kShared, 0x200000)) RuzSharedRegionSet(kShared, 0x200000);
        CConfigDrv::Instance(nullptr);
        mc = new CMotionCaptureRadez("MotionCaptureRadez", nullptr, 40, outputs, false);
        mc->BindBufferPool(0, &pool);
        mc->BindOutput(0, &pipe);
        sink.BindInput(0, &pipe);
        sink.Start();
        mc->Start();
        peer.mc = mc;
        // All rings are laid out before the timer starts, as the first tick already reads them.
        // Only endpoint 0's incoming ring takes the version under test.
        for (uint32_t ep = 0; ep < 3; ++ep) {
            peer.in[ep].init(at(inRing(ep)), kRingBytes, ep == 0 ? version0 : 7);
            peer.out[ep].init(at(outRing(ep)), kRingBytes, 7);
        }
        peer.tick.callback = &aon::Peer::Tick;
        peer.tick.argument = &peer;
        ZIV_timer_call_every(&peer.tick, 250);
    }
    ~Motion() {
        // The timer goes first so that no new tick calls into the filter during teardown. The pool
        // and pipe are members and outlive the filter deleted here.
        ZIV_timer_cancel(&peer.tick);
        mc->BindOutput(0, nullptr);
        sink.BindInput(0, nullptr);
        delete mc;
    }
    // Hands one endpoint's ring pair to the filter. The constructor does not do this, so a test
    // calls it or setAll() itself.
    int set(uint32_t ep) {
        return mc->RadezRingBufferSet(inRing(ep), kRingBytes, outRing(ep), kRingBytes, kShared + 0xF000, 1, ep);
    }
    void setAll() {
        for (uint32_t ep = 0; ep < 3; ++ep) EXPECT_EQ(set(ep), 0) << ep;
    }
    // Gives the timer-driven peer time to work; the default of 2000 us covers eight ticks.
    static void settle(uint64_t us = 2000) { ZIV_scheduler_pause(us); }
    CBufferPoolStatic pool;
    CPipe pipe;
    Sink sink;
    CMotionCaptureRadez* mc;
    aon::Peer peer;
};

}  // namespace camtest
