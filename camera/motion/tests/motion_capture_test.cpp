// The motion-capture filter against a model of the always-on processor:
// the peer owns the other end of every ring (written from the ring and
// packet layouts, not from the filter), ticks every 250 us on a kernel
// timer, answers each request it reads and raises line 103 after every
// write, and sends motion samples at 200 Hz. It checks every field of what
// the camera sends.
#include "camera/motion/motion_capture.h"

#include <string.h>

#include <string>
#include <vector>

#include "camera/controller/tests/isp_ring.h"
#include "camera/device/config_drv.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/boot/handshake.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

#include "radez_vectors.inc"

namespace camtest {
namespace {

// ---- the always-on side, from the layouts ----
namespace aon {

// A ring is a 192-byte header and a data area. Entries start on 64-byte steps and begin with their
// own 16-byte header.
constexpr uint32_t kRingHeader = 192, kGranule = 64, kEntryHeader = 16;
// Offsets in the ring header. The read and write indices count bytes from the start of the data
// area, not from the start of the ring.
constexpr uint32_t kDataLengthAt = 0, kVersionAt = 4, kReadAt = 64, kWriteAt = 128;
// Offsets from the start of a packet. The body starts at 40, so a packet with a 12-byte body is 52
// bytes long.
constexpr uint32_t kRecordAt = 16, kCategoryAt = 21, kTypeAt = 22, kSequenceAt = 24, kTimeAt = 26, kRoutingAt = 36,
                   kBodyAt = 40;

// The top byte is widened to unsigned before its shift, since shifting a promoted int by 24 could
// reach the sign bit.
uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> 8 * i);
}
void wr16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
void wrf(uint8_t* p, float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    wr32(p, u);
}

// One ring in shared memory as the always-on processor drives it.
struct Ring {
    uint8_t* m = nullptr;
    // The major version decides where an entry's length lies: in the first header word for 6, in
    // the second otherwise, after the type.
    uint32_t bytes = 0, major = 7;
    // Volatile because the filter moves its own index in the same memory, so the value has to be
    // fetched again at each use.
    volatile uint32_t& word(uint32_t at) { return *reinterpret_cast<volatile uint32_t*>(m + at); }
    uint32_t dataLength() { return word(kDataLengthAt); }
    uint8_t* data(uint32_t at) { return m + kRingHeader + at; }
    // Space an entry takes: payload and header rounded up to the granule. A 52-byte request needs
    // 68 bytes and takes 128; a 134-byte sample needs 150 and takes 192.
    static uint32_t size(uint32_t n) { return (n + kEntryHeader + kGranule - 1) / kGranule * kGranule; }
    // Zeroing the memory sets both indices to 0, which is an empty ring. With 4096 bytes the data
    // area is 3904, a whole number of granules (61), so an entry can end exactly at its end.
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
        memcpy(data(at) + kEntryHeader, p, n);
    }
    // False when the ring has no room.
    bool put(const std::vector<uint8_t>& msg, uint32_t type = 0) {
        // Equal indices mean empty, so a put that would bring the write index onto the read index
        // is refused. In each branch the entry is written first and the index moved last, because
        // the index is what announces the entry to the reader.
        const uint32_t L = dataLength(), rd = word(kReadAt), wr = word(kWriteAt), s = size(msg.size());
        const uint32_t n = static_cast<uint32_t>(msg.size());
        // The free space is the single gap between the write and read indices, so nothing wraps
        // here.
        if (rd > wr) {
            if (wr + s >= rd) return false;
            entry(wr, msg.data(), n, type);
            word(kWriteAt) = wr + s;
        } else if (wr + s < L) {
            entry(wr, msg.data(), n, type);
            word(kWriteAt) = wr + s;
        } else if (wr + s == L) {
            // The entry would end exactly at the end and the write index return to 0. With the
            // read index also at 0 the full ring would look empty.
            if (rd == 0) return false;
            entry(wr, msg.data(), n, type);
            word(kWriteAt) = 0;
        } else {
            // The message goes whole to offset 0 and is not split. From 3840 a 192-byte entry
            // would end at 4032, past 3904, so it is put at 0 and the write index becomes 192.
            if (s >= rd) return false;
            // A header with the true length is left at the old place, without payload. The reader
            // sees from it that the entry can't fit before the end and goes on at 0.
            if (wr + kEntryHeader <= L) entry(wr, msg.data(), 0, type), wr32(data(wr) + (major == 6 ? 0 : 4), n);
            entry(0, msg.data(), n, type);
            word(kWriteAt) = s;
        }
        return true;
    }
    bool get(std::vector<uint8_t>& out) {
        const uint32_t L = dataLength(), rd = word(kReadAt), wr = word(kWriteAt);
        if (rd == wr) return false;
        auto len = [&](uint32_t at) { return rd32(data(at) + (major == 6 ? 0 : 4)); };
        uint32_t at = rd;
        // Mirrors the wrap in put. Only while the read index is above the write index can the next
        // entry lie at 0: either no header fits here, or the length found here runs past the end.
        if (rd > wr && (rd + kEntryHeader > L || rd + size(len(rd)) > L)) at = 0;
        const uint32_t n = len(at);
        out.assign(data(at) + kEntryHeader, data(at) + kEntryHeader + n);
        // The bytes are copied out before the index moves, as moving it gives the space back to
        // the writer. An entry ending exactly at the end sends the index to 0, as in put.
        word(kReadAt) = at + size(n) == L ? 0 : at + size(n);
        return true;
    }
};

// Builds a packet in the newer layout, with no trailer. The category sits in the high four bits of
// its byte, and the time and routing fields stay zero.
std::vector<uint8_t> packet(uint16_t type, uint16_t seq, const std::vector<uint8_t>& body, uint8_t category = 2) {
    std::vector<uint8_t> m(kBodyAt + body.size(), 0);
    m[0] = 2;
    wr32(&m[kRecordAt], static_cast<uint32_t>(body.size()));
    m[kCategoryAt] = static_cast<uint8_t>(category << 4);
    wr16(&m[kTypeAt], type);
    wr16(&m[kSequenceAt], seq);
    std::copy(body.begin(), body.end(), m.begin() + kBodyAt);
    return m;
}

// A type 200 packet whose second body byte states the sample's size. The body is never shorter
// than 55 bytes even if a smaller size is stated, and the two optional blocks are filled from
// sizes 82 and 94 up.
std::vector<uint8_t> sample(uint16_t seq, uint8_t size = 94) {
    std::vector<uint8_t> p(size < 55 ? 55 : size, 0);
    p[0] = 1, p[1] = size;
    // Sample times step by 5000 from 1000000, the 5 ms spacing at which the peer sends them.
    wr32(&p[2], 1000000 + 5000u * seq);
    const float q[4] = {0.1f, 0.2f, 0.3f, 0.9f};
    for (int i = 0; i < 4; ++i) wrf(&p[10 + 4 * i], q[i]), wrf(&p[26 + 4 * i], q[i]);
    wrf(&p[50], -9.8f);
    p[54] = 7;
    if (size >= 82) p[57] = 1, wrf(&p[66], 1.0f), wrf(&p[70], 2.0f), wrf(&p[74], 3.0f), wrf(&p[78], 0.5f);
    if (size >= 94) wrf(&p[82], 0.25f), wrf(&p[86], 0.5f), wrf(&p[90], 0.75f);
    return packet(200, seq, p, 0);
}

// Each tick drains the rings the camera writes, checks and records what it finds, queues replies
// in due, sends those whose tick has come and then perhaps a motion sample. Tests steer it through
// the plain fields and read seen and faults afterwards.
struct Peer {
    Ring in[3], out[3];  // in: the camera reads; out: the camera writes
    CMotionCaptureRadez* mc = nullptr;
    _ziv_timer_call tick{};
    uint32_t ticks = 0;
    // Samples on endpoint 0, one every 20 ticks (5 ms).
    uint32_t samples = 0, withheld = ~0u;
    uint16_t seq = 0;
    uint8_t sampleSize = 94;
    // Answers.
    bool answer = true, shortReply = false;
    uint32_t status = 0, rateValue = 150, lateTicks = 0;
    // Added to the sequence number a reply echoes; -1 makes it look like the answer to the request
    // before.
    int seqSkew = 0;
    std::vector<uint8_t> readData = {0x5A};
    std::vector<std::vector<uint8_t>> seen[3];
    struct Due {
        uint32_t ep, at;
        std::vector<uint8_t> msg;
    };
    std::vector<Due> due;
    // Complaints gather here as text and not as test failures on the spot, so a test compares the
    // whole with an empty string.
    std::string faults;

    void fault(const std::string& what) { faults += what + "\n"; }
    // A message that finds the ring full is dropped and noted, not tried again. The interrupt
    // needs a filter, so it is skipped until Motion has set mc.
    void send(uint32_t ep, const std::vector<uint8_t>& m) {
        if (!in[ep].put(m)) fault("ring full");
        if (mc) CMotionCaptureRadez::RingInterrupt(mc);
    }
    // Every request: the packet header the camera builds.
    void checkRequest(const std::vector<uint8_t>& m, uint32_t length, uint32_t payload, uint8_t category,
                      uint32_t routing) {
        // The length comes first and ends the check when wrong, because the reads below index
        // fixed offsets that a shorter packet would not have.
        if (m.size() != length) return fault("length " + std::to_string(m.size()) + " not " + std::to_string(length));
        if (m[0] != 2) fault("packet mark");
        for (uint32_t i = 1; i < 16; ++i)
            if (m[i]) fault("packet header byte " + std::to_string(i));
        if (rd32(&m[kRecordAt]) != payload) fault("payload length " + std::to_string(rd32(&m[kRecordAt])));
        if (m[20] || m[34] || m[35]) fault("record zero bytes");
        if ((m[kCategoryAt] >> 4) != category) fault("category");
        if (rd32(&m[kRoutingAt]) != routing) fault("routing word");
    }
    // Checks a request by endpoint and type, then queues its reply: the request's type plus 128
    // (10 gives 138), the same sequence unless skewed, and a body that starts with the status
    // word.
    void answerOne(uint32_t ep, const std::vector<uint8_t>& m) {
        const uint16_t type = rd16(&m[kTypeAt]), s = static_cast<uint16_t>(rd16(&m[kSequenceAt]) + seqSkew);
        std::vector<uint8_t> body(4, 0);
        wr32(body.data(), status);
        if (ep == 0 && type == 4) {
            checkRequest(m, 52, 12, 1, 256);
            if (rd32(&m[40]) || rd32(&m[44]) != 213) fault("rate set payload");
        } else if (ep == 0 && type == 10) {
            // The packet is 52 bytes, a 12-byte body, but its record states a payload of 8. That
            // is why length and payload are separate arguments; the last word has to be zero.
            checkRequest(m, 52, 8, 1, 256);
            if (rd32(&m[40]) || rd32(&m[44]) != 213 || rd32(&m[48])) fault("rate get payload");
            body.resize(8), wr32(&body[4], rateValue);
        } else if (ep == 1 && type == 32) {
            checkRequest(m, 53, 13, 1, 256);
            if (rd32(&m[40])) fault("relay read head");
            // The data is appended even when the status reports a failure, so a test can show that
            // the filter leaves the caller's buffer alone.
            body.insert(body.end(), readData.begin(), readData.end());
        } else if (ep == 1 && type == 33) {
            // 141 is the 13-byte body of a read request plus 128 bytes of data.
            checkRequest(m, 181, 141, 1, 256);
        } else if (ep == 2 && type >= 32 && type <= 35) {
            checkRequest(m, 44, 4, 1, 256);
            // Type 34 alone is answered with 24 more bytes after the status word, byte 14 of them
            // set to 1.
            if (type == 34) body.resize(4 + 24), body[4 + 14] = 1;
        } else if (ep == 2 && type == 196) {
            checkRequest(m, 56, 16, 0, 0);
            return;  // no reply
        } else {
            // Anything else, such as the filter's own answers to pings, stays recorded in seen but
            // gets no reply.
            return;
        }
        // Tested after the checks, so a request the peer is told to ignore is still examined.
        if (!answer) return;
        // Two bytes cut into the status word itself, so the reply carries no readable status.
        if (shortReply) body.resize(2);
        // With lateTicks at 0 the reply leaves in this same step, since the due list is walked
        // after the rings are read. The message is built now, so later changes to status or
        // readData don't alter it.
        due.push_back({ep, ticks + lateTicks, packet(static_cast<uint16_t>(type + 128), s, body)});
    }
    void step() {
        ++ticks;
        for (uint32_t ep = 0; ep < 3; ++ep) {
            if (!out[ep].m) continue;
            std::vector<uint8_t> m;
            while (out[ep].get(m)) {
                seen[ep].push_back(m);
                // The type and sequence are read at fixed offsets, so a message shorter than the
                // packet header is recorded but not looked into.
                if (m.size() >= kBodyAt) answerOne(ep, m);
            }
        }
        // After an erase the index stays put, as the next reply has moved into its place. One that
        // isn't due is stepped over and does not hold up those behind it.
        for (size_t i = 0; i < due.size();) {
            if (due[i].at > ticks) {
                ++i;
                continue;
            }
            send(due[i].ep, due[i].msg);
            due.erase(due.begin() + static_cast<long>(i));
        }
        // A withheld sample still uses up one of the count and its sequence number. The filter
        // therefore sees a gap and not merely a pause.
        if (samples && ticks % 20 == 0) {
            --samples;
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
    // Stop is called while records still exists, since BufferProcessor appends to it.
    ~Sink() override { Stop(); }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) override {
        for (unsigned long i = 0; i < count; ++i) {
            if (!b[i]) continue;
            sMotionDataMeta r;
            // The record is copied out before Release gives the buffer back, so records holds no
            // pointers into the pool.
            memcpy(&r, b[i]->BlockAddress(0), sizeof r);
            records.push_back(r);
            b[i]->Release(false, false);
        }
    }
    std::vector<sMotionDataMeta> records;
};

constexpr uint64_t kRingBytes = 0x1000;
uint64_t inRing(uint32_t ep) { return kShared + ep * kRingBytes; }
// Incoming rings lie at 0, 0x1000 and 0x2000 from kShared and outgoing ones at 0x4000, 0x5000 and
// 0x6000, so none overlap. The word at 0xF000 passed by set() is clear of them all.
uint64_t outRing(uint32_t ep) { return kShared + 0x4000 + ep * kRingBytes; }
uint8_t* at(uint64_t a) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a)); }

// The filter with the peer on endpoints 0-2, started, one output to a sink.
struct Motion {
    static constexpr unsigned long kSize = 176, kAlign = 64, kStride = 0;
    // version0 is the version of endpoint 0's incoming ring alone; the other rings are laid out as
    // version 7. The filter is built but has no endpoints until a test calls set or setAll.
    explicit Motion(uint32_t version0 = 7, unsigned long outputs = 6)
        : pool("MotionPool", nullptr, 32, 1, &kSize, &kAlign, &kStride), pipe("MotionOut0", nullptr, 32) {
        // Comes first because laying out the rings below writes straight into this memory.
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
        for (uint32_t ep = 0; ep < 3; ++ep) {
            peer.in[ep].init(at(inRing(ep)), kRingBytes, ep == 0 ? version0 : 7);
            peer.out[ep].init(at(outRing(ep)), kRingBytes, 7);
        }
        peer.tick.callback = &aon::Peer::Tick;
        peer.tick.argument = &peer;
        // Started last: the first tick already uses the rings and may raise the filter's
        // interrupt.
        ZIV_timer_call_every(&peer.tick, 250);
    }
    ~Motion() {
        // The timer goes first, since a tick may call into mc. The pipe is then unbound from both
        // ends before the filter is deleted; the pipe, sink and pool are members and outlive this
        // body.
        ZIV_timer_cancel(&peer.tick);
        mc->BindOutput(0, nullptr);
        sink.BindInput(0, nullptr);
        delete mc;
    }
    int set(uint32_t ep) {
        return mc->RadezRingBufferSet(inRing(ep), kRingBytes, outRing(ep), kRingBytes, kShared + 0xF000, 1, ep);
    }
    void setAll() {
        for (uint32_t ep = 0; ep < 3; ++ep) EXPECT_EQ(set(ep), 0) << ep;
    }
    static void settle(uint64_t us = 2000) { ZIV_scheduler_pause(us); }
    CBufferPoolStatic pool;
    CPipe pipe;
    Sink sink;
    CMotionCaptureRadez* mc;
    aon::Peer peer;
};

// Clears the shared print buffer first, so the result holds what was printed from this Info call
// on.
std::string infoOf(CMotionCaptureRadez* mc) {
    fwtest::gPrinted.clear();
    mc->Info();
    return fwtest::gPrinted;
}

// ---- the packets alone ----

TEST(RadezPackets, ParseChecksLengthsAndTheOlderTrailer) {
    const std::vector<uint8_t> good = aon::packet(138, 7, {0, 0, 0, 0, 150, 0, 0, 0});
    radez::sPacket p;
    EXPECT_EQ(radez::PacketParse(good.data(), static_cast<uint32_t>(good.size()), 7, &p), radez::kParsed);
    EXPECT_EQ(p.type, 138);
    EXPECT_EQ(p.sequence, 7);
    EXPECT_EQ(p.payloadLength, 8u);
    // A record claiming more payload than was read is refused, as is a stub.
    std::vector<uint8_t> lying = good;
    aon::wr32(&lying[16], 9);
    EXPECT_EQ(radez::PacketParse(lying.data(), static_cast<uint32_t>(lying.size()), 7, &p), radez::kBadLength);
    // One byte short of the 40-byte packet header.
    EXPECT_EQ(radez::PacketParse(good.data(), 39, 7, &p), radez::kTooShort);
    // Adding the 40-byte header to this length in 32 bits wraps to 24, which would seem to fit in
    // 48 bytes. The parser has to refuse it all the same.
    aon::wr32(&lying[16], 0xFFFFFFF0u);
    EXPECT_EQ(radez::PacketParse(lying.data(), static_cast<uint32_t>(lying.size()), 7, &p), radez::kBadLength);
    // The older format: crcmod's trailers hold, a changed one does not.
    EXPECT_EQ(radez::Crc16Modbus(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x4B37);
    EXPECT_EQ(radez::PacketParse(kOldPackets[0], sizeof kOldPackets[0], 6, &p), radez::kParsed);
    EXPECT_TRUE(p.old);
    EXPECT_EQ(p.type, 200);
    EXPECT_EQ(p.sequence, 254);
    EXPECT_EQ(p.payloadLength, 94u);
    EXPECT_EQ(radez::PacketParse(kOldPackets[5], sizeof kOldPackets[5], 6, &p), radez::kBadCrc);
}

// Works on the decoding helpers alone, with no filter or rings, and probes both sides of each
// limit.
TEST(RadezPackets, SequencesIntervalsAndSampleBlocks) {
    // The same step from 255 to 0 is in order for the older 8-bit counter and a loss for the
    // 16-bit one, which wraps after 65535.
    struct Seq {
        uint16_t previous, next;
        bool old, inOrder;
    } seqs[] = {{255, 0, true, true},    {65535, 0, false, true}, {255, 0, false, false},
                {254, 255, true, true},  {5, 7, false, false},    {499, 501, false, false}};
    for (const Seq& s : seqs)
        EXPECT_EQ(radez::SequenceInOrder(s.previous, s.next, s.old), s.inOrder) << s.previous << "->" << s.next;
    // Both limits are excluded: 2000 and 10000 are irregular, 2001 and 9999 regular. The nominal
    // spacing at 200 Hz is 5000.
    const struct {
        float us;
        bool regular;
    } intervals[] = {{2000, false}, {2001, true}, {5000, true}, {9999, true}, {10000, false}};
    for (const auto& i : intervals) EXPECT_EQ(radez::IntervalRegular(i.us), i.regular) << i.us;
    // Each block appears only once the stated size covers it completely: 81 bytes lack the end of
    // the acceleration and 93 the end of the rates.
    const struct {
        uint8_t size;
        bool accel, rates;
    } sizes[] = {{81, false, false}, {82, true, false}, {93, true, false}, {94, true, true}};
    for (const auto& s : sizes) {
        const std::vector<uint8_t> m = aon::sample(1, s.size);
        radez::sMotionSample d;
        ASSERT_TRUE(radez::MotionSampleDecode(m.data() + 40, static_cast<uint32_t>(m.size() - 40), &d));
        EXPECT_EQ(d.hasAccel, s.accel) << int{s.size};
        EXPECT_EQ(d.hasRates, s.rates) << int{s.size};
        EXPECT_EQ(d.accel[0], s.accel ? 1.0f : 0.0f);
    }
    // A size byte past the bytes read reads only what is there.
    std::vector<uint8_t> m = aon::sample(1, 82);
    // Byte 41 is the size byte, the second of the body. It now states 200 while 82 bytes are
    // passed, so the acceleration is found and the rates are not.
    m[41] = 200;
    radez::sMotionSample d;
    ASSERT_TRUE(radez::MotionSampleDecode(m.data() + 40, 82, &d));
    EXPECT_TRUE(d.hasAccel);
    EXPECT_FALSE(d.hasRates);
    // 54 is one less than the 55 bytes the smallest sample needs.
    EXPECT_FALSE(radez::MotionSampleDecode(m.data() + 40, 54, &d));
}

// ---- the filter ----

// 1000 samples at 200 Hz with sequence 500 withheld: every packet counted,
// one skip, every sample posted in (d, a, b, c) order.
TEST(MotionCapture, SampleStreamCountsEveryPacketAndTheOneSkipped) {
    Camera c;
    std::string info;
    std::vector<sMotionDataMeta> got;
    c.run(
        [&] {
            Motion m;
            m.setAll();
            EXPECT_EQ(m.mc->StartCapture(), 0);
            // Set before samples, because a non-zero count starts the stream.
            m.peer.withheld = 500;
            m.peer.samples = 1000;
            // 1000 samples 5 ms apart take 5 s; the remaining 0.2 s lets the last ones through the
            // filter and the sink.
            Motion::settle(5200000);
            info = infoOf(m.mc);
            // Copied out here because the sink is destroyed with m at the end of this block, while
            // the checks follow the run.
            got = m.sink.records;
            EXPECT_EQ(m.mc->Stats().packetErrStat, 1u);
            EXPECT_EQ(m.peer.faults, "");
        },
        7000000);
    EXPECT_NE(info.find("frameSkipped is 1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("receivedFrames is 999\n"), std::string::npos) << info;
    ASSERT_EQ(got.size(), 999u);
    EXPECT_EQ(got[0].packetType, 2u);
    EXPECT_FLOAT_EQ(static_cast<float>(got[0].quat[0]), 0.9f);  // d first
    EXPECT_FLOAT_EQ(static_cast<float>(got[0].quat[1]), 0.1f);
    EXPECT_FLOAT_EQ(got[0].rotateRates[2], 0.75f);
    EXPECT_EQ(got[0].leadTime, 7);
    EXPECT_EQ(got[0].radezTime, 1000000u);
    // The last record, sequence 999, carries the error count as it stood after the gap.
    EXPECT_EQ(got[998].packetErrors, 1u);
}

// The older format across the 8-bit wrap: 254, 255, 0, 1 in order, 3 a
// skip, a bad trailer a bad packet; the first sample is never a loss.
TEST(MotionCapture, OlderFormatWrapsAndCountsBadTrailers) {
    Camera c;
    CMotionCaptureRadez::sStats st{};
    size_t posted = 0;
    c.run([&] {
        Motion m(6);
        m.setAll();
        m.mc->StartCapture();
        // These go in directly and not through the sample stream, one at a time with 5 ms between
        // them. The ring is version 6, so put writes each length into the first header word.
        for (const auto& p : kOldPackets) {
            m.peer.send(0, std::vector<uint8_t>(p, p + sizeof p));
            Motion::settle(5000);
        }
        st = m.mc->Stats();
        posted = m.sink.records.size();
    });
    // The packet with the bad trailer counts as received but is not posted. The one after the gap
    // is posted, which leaves 5 of 6.
    EXPECT_EQ(st.receivedFrames, 6u);
    EXPECT_EQ(st.frameSkipped, 1u);
    EXPECT_EQ(st.packetErrStat, 2u);  // the skip and the bad trailer
    EXPECT_EQ(posted, 5u);
}

// The host's rate command runs on the filter's own task: the reply is
// drained there while the request waits.
TEST(MotionCapture, RateSetAndGetRoundTrip) {
    Camera c;
    int set = -2, get = -2;
    uint32_t rate = 200, read = 0;
    std::vector<uint8_t> request;
    c.run([&] {
        Motion m;
        m.setAll();
        set = m.mc->motionDataRateSet(&rate);
        get = m.mc->motionDataRateGet(&read);
        ASSERT_FALSE(m.peer.seen[0].empty());
        request = m.peer.seen[0][0];
        EXPECT_EQ(m.peer.faults, "");
    });
    EXPECT_EQ(set, 0);
    EXPECT_EQ(get, 0);
    // The peer does not keep the rate it was sent. 150 is its fixed answer, so reading it shows
    // the value came from the reply and not from the 200 just set.
    EXPECT_EQ(read, 150u);
    ASSERT_EQ(request.size(), 52u);
    EXPECT_EQ(aon::rd16(&request[22]), 4);
    // Offset 48 is the third word of the body, after a zero and 213.
    EXPECT_EQ(aon::rd32(&request[48]), 200u);
    EXPECT_EQ(Camera::count("Send MotionData Rate to Radez. ReturnCode: 0, Send Value: 200\n"), 1u);
    EXPECT_EQ(Camera::count("Get MotionData Rate from Radez. ReturnCode: 0, Get Value: 150\n"), 1u);
}

// Replies that answer nothing leave the request to its time-out.
TEST(MotionCapture, RateRepliesOfAnotherRequestOrFailedAreDropped) {
    struct Case {
        const char* what;
        uint32_t status;
        int skew;
        bool answer;
    } cases[] = {{"status 1", 1, 0, true}, {"older sequence", 0, -1, true}, {"no answer", 0, 0, false}};
    for (const Case& k : cases) {
        Camera c;
        int r = 0;
        c.run([&] {
            Motion m;
            m.setAll();
            m.peer.status = k.status, m.peer.seqSkew = k.skew, m.peer.answer = k.answer;
            uint32_t rate = 100;
            r = m.mc->SetMotionDataRate(&rate);
        }, 3000000);
        EXPECT_EQ(r, -1) << k.what;
        EXPECT_EQ(Camera::count("Timeout waiting for Radez response"), 1u) << k.what;
    }
}

// A relayed read of the always-on processor's bus device: the request's
// fields, the data of a good reply, the status of a failed one.
TEST(MotionCapture, RelayedReadsReturnDataOrStatus) {
    Camera c;
    int ok = -2, failed = -2, shortReply = -2;
    uint8_t data = 0, untouched = 0xEE;
    std::vector<uint8_t> request;
    c.run([&] {
        Motion m;
        m.setAll();
        ok = m.mc->PropertyWrite(0x905, 0x10);
        request = m.peer.seen[1].at(0);
        m.peer.readData = {0x33};
        // The reply still carries 0x33 behind this status. The call returns the status, and the
        // caller's byte keeps its 0xEE.
        m.peer.status = 5;
        failed = m.mc->SendI2CReadMsgToRadez(0x3FF, 2, 0x50, 0x1234, 1, &untouched);
        // Back to 0, so that the -1 of the next call comes from the cut reply alone.
        m.peer.status = 0;
        m.peer.shortReply = true;
        shortReply = m.mc->SendI2CReadMsgToRadez(0, 0, 0x33, 1, 1, &data);
        EXPECT_EQ(m.peer.faults, "");
        const std::vector<uint8_t>& second = m.peer.seen[1].at(1);
        // 0x3FF was passed and 0x303 arrives: bits 0, 1, 8 and 9 are kept, bits 2 to 7 dropped.
        EXPECT_EQ(aon::rd32(&second[44]), 0x303u);  // the selector's kept bits
        EXPECT_EQ(second[48], 2);
        EXPECT_EQ(second[49], 0x50);
        EXPECT_EQ(aon::rd16(&second[50]), 0x1234);
    });
    EXPECT_EQ(ok, 0);
    // 90 is 0x5A, the peer's default read data.
    EXPECT_EQ(Camera::count("SendI2CReadMsgToRadez() return = 0, readData = 90\n"), 1u);
    ASSERT_EQ(request.size(), 53u);
    EXPECT_EQ(request[49], 0x33);
    EXPECT_EQ(aon::rd16(&request[50]), 0x10);
    EXPECT_EQ(request[52], 1);
    EXPECT_EQ(failed, 5);
    EXPECT_EQ(untouched, 0xEE);
    EXPECT_EQ(shortReply, -1);  // no status word: nothing answered
}

// A reply later than its request's 5 ms answers nothing: the next request
// gets its own answer, not the stale one.
TEST(MotionCapture, LateRelayReplyDoesNotAnswerTheNextRequest) {
    Camera c;
    int first = -2, second = -2;
    uint8_t a = 0, b = 0;
    c.run([&] {
        Motion m;
        m.setAll();
        m.peer.lateTicks = 40;  // 10 ms
        m.peer.readData = {0x11};
        first = m.mc->SendI2CReadMsgToRadez(0, 0, 0x33, 1, 1, &a);
        // Applies to the second request only. The first reply is already queued with its own tick
        // and its 0x11, and the peer steps over it to answer the second at once.
        m.peer.lateTicks = 0;
        m.peer.readData = {0x22};
        second = m.mc->SendI2CReadMsgToRadez(0, 0, 0x33, 2, 1, &b);
        // Keeps the filter alive until the first reply has come in too, with no request waiting
        // for it.
        Motion::settle(20000);
    });
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(b, 0x22);
}

// Each refusal returns -1 before anything reaches the ring, which the peer's empty list shows. A
// write of exactly 128 bytes then goes through, so the limit lies between 128 and 129.
TEST(MotionCapture, RelayRequestsRefusedBeforeEndpointsAndBeyondTheirSize) {
    Camera c;
    int before = 0, tooMany = 0, readTooMany = 0;
    c.run([&] {
        Motion m;
        uint8_t buf[256] = {};
        before = m.mc->SendI2CReadMsgToRadez(0, 0, 0x33, 1, 1, buf);
        m.setAll();
        tooMany = m.mc->SendI2CWriteMsgToRadez(0, 0, 0x33, 1, 129, buf);
        readTooMany = m.mc->SendI2CReadMsgToRadez(0, 0, 0x33, 1, 213, buf);
        EXPECT_TRUE(m.peer.seen[1].empty());
        EXPECT_EQ(m.mc->SendI2CWriteMsgToRadez(0, 0, 0x33, 0x88, 128, buf), 0);
    });
    EXPECT_EQ(before, -1);
    EXPECT_EQ(tooMany, -1);
    EXPECT_EQ(readTooMany, -1);
}

// Pings on every endpoint come back as type 128, category 2, same length;
// with the loop-back test on, endpoint 0 mirrors the ping first.
TEST(MotionCapture, PingsAreAnsweredOnEveryEndpoint) {
    Camera c;
    std::vector<std::vector<uint8_t>> seen[3];
    c.run([&] {
        Motion m;
        m.setAll();
        m.mc->PropertyWrite(2307, 1);
        for (uint32_t ep = 0; ep < 3; ++ep) {
            // Each endpoint gets its own sequence number, 10 to 12, so an answer sent on the wrong
            // endpoint would show.
            m.peer.send(ep, aon::packet(0, static_cast<uint16_t>(10 + ep), {1, 2, 3, 4, 5}, 1));
            Motion::settle(3000);
        }
        for (uint32_t ep = 0; ep < 3; ++ep) seen[ep] = m.peer.seen[ep];
    });
    ASSERT_EQ(seen[0].size(), 2u);
    EXPECT_EQ(aon::rd16(&seen[0][0][22]), 0);  // the mirror
    for (uint32_t ep = 0; ep < 3; ++ep) {
        // The last message is the answer on each endpoint; on endpoint 0 the mirrored ping comes
        // before it.
        const std::vector<uint8_t>& r = seen[ep].back();
        // 40 header bytes and the 5 bytes of the ping, whose last value is checked at offset 44.
        ASSERT_EQ(r.size(), 45u) << ep;
        EXPECT_EQ(aon::rd16(&r[22]), 128) << ep;
        EXPECT_EQ(r[21] >> 4, 2) << ep;
        EXPECT_EQ(aon::rd16(&r[24]), 10 + ep) << ep;
        EXPECT_EQ(r[44], 5) << ep;
    }
}

// Endpoints are set once until a reset; refusals leave the rings alone.
TEST(MotionCapture, EndpointSetRefusalsLeaveTheRings) {
    Camera c;
    int four = 0, again = 0, outside = 0, readOnly = -1, lens = -1;
    bool valid0 = false, validReadOnly = true, validLens = true;
    c.run([&] {
        Motion m;
        four = m.mc->RadezRingBufferSet(inRing(0), kRingBytes, outRing(0), kRingBytes, 0, 0, 4);
        EXPECT_EQ(m.set(0), 0);
        // Names endpoint 0 again but with endpoint 1's rings. Had it been accepted, the samples
        // sent below on endpoint 0's own ring would not arrive.
        again = m.mc->RadezRingBufferSet(inRing(1), kRingBytes, outRing(1), kRingBytes, 0, 0, 0);
        outside = m.mc->RadezRingBufferSet(0x08000000, kRingBytes, 0, 0, 0, 0, 1);
        // Accepted without an outgoing ring, as is endpoint 3 below, yet validEndpoint reports
        // false for both.
        readOnly = m.mc->RadezRingBufferSet(inRing(2), kRingBytes, 0, 0, 0, 0, 2);
        lens = m.mc->RadezRingBufferSet(inRing(1), kRingBytes, 0, 0, 0, 0, 3);
        valid0 = m.mc->validEndpoint(0);
        validReadOnly = m.mc->validEndpoint(2);
        validLens = m.mc->validEndpoint(3);
        // Endpoint 0's rings still work after the refusals.
        m.mc->StartCapture();
        m.peer.samples = 2;
        // Two samples need at most 10 ms from wherever the tick count stands, so 12 ms covers
        // them.
        Motion::settle(12000);
        EXPECT_EQ(m.sink.records.size(), 2u);
        EXPECT_EQ(m.mc->RadezRingBufferReset(), 0);
        EXPECT_FALSE(m.mc->validEndpoint(0));
        // The reset has made endpoint 0 settable again; without it this call would be refused like
        // the second one above.
        EXPECT_EQ(m.set(0), 0);
    });
    EXPECT_EQ(four, -1);
    EXPECT_EQ(again, -1);
    EXPECT_EQ(outside, -1);
    EXPECT_EQ(readOnly, 0);
    EXPECT_EQ(lens, 0);
    EXPECT_TRUE(valid0);
    EXPECT_FALSE(validReadOnly);
    EXPECT_FALSE(validLens);
}

// Endpoint 3 quiets the last five outputs until the next reset.
TEST(MotionCapture, LensMotionEndpointQuietsTheLastFiveOutputs) {
    Camera c;
    size_t first = 0, extra = 0;
    c.run([&] {
        Motion m;
        CPipe last("MotionOut5", nullptr, 32);
        Sink other;
        // The filter has six outputs, so the last five are 1 to 5. This one stands for them, while
        // output 0 has to go on posting.
        m.mc->BindOutput(5, &last);
        other.BindInput(0, &last);
        other.Start();
        m.setAll();
        EXPECT_EQ(m.mc->RadezRingBufferSet(inRing(1), kRingBytes, 0, 0, 0, 0, 3), 0);
        m.mc->StartCapture();
        m.peer.samples = 3;
        Motion::settle(17000);
        first = m.sink.records.size();
        extra = other.records.size();
        // last and other are declared after m and so destroyed before it. Unbinding keeps the
        // filter from holding a pipe that is gone.
        m.mc->BindOutput(5, nullptr);
        other.BindInput(0, nullptr);
    });
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(extra, 0u);
}

// Proximity subscriptions: type 32 + c on endpoint 2, the reply's status.
TEST(MotionCapture, ZuririSubscriptionsFollowTheirReplies) {
    Camera c;
    int sub = -2, mode = -2, unsub = -2;
    bool on = false, modeOn = false, off = true;
    c.run([&] {
        Motion m;
        m.setAll();
        sub = m.mc->PropertyWrite(2311, 1);
        on = m.mc->ProximityReportOn();
        mode = m.mc->PropertyWrite(2312, 1);
        modeOn = m.mc->DetectionModeOn();
        unsub = m.mc->PropertyWrite(2311, 0);
        off = m.mc->ProximityReportOn();
        EXPECT_EQ(m.peer.faults, "");
        // The subscription calls have waited for their replies, so all three requests are already
        // in the list without a pause.
        ASSERT_EQ(m.peer.seen[2].size(), 3u);
        EXPECT_EQ(aon::rd16(&m.peer.seen[2][2][22]), 33);
        m.mc->PropertyWrite(2308, 0x0201);
        // Type 196 gets no reply, so the call does not wait for one, and the peer needs a few
        // ticks to read it.
        Motion::settle(1000);
        ASSERT_EQ(m.peer.seen[2].size(), 4u);
        // 0x0201 is split into bytes: the low one, 1, at offset 50 and the high one, 2, at 51.
        EXPECT_EQ(m.peer.seen[2][3][50], 1);
        EXPECT_EQ(m.peer.seen[2][3][51], 2);
    });
    EXPECT_EQ(sub, 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(mode, 0);
    EXPECT_TRUE(modeOn);
    EXPECT_EQ(unsub, 0);
    EXPECT_FALSE(off);
    EXPECT_EQ(Camera::count("Radez sub. zovaro report. ret 0\n"), 1u);
}

// The controller's motion rows through the host's request ring: the ring
// endpoint, the rate both ways, the host's acceleration, the refusals.
TEST(MotionCapture, ControllerRowsReachTheFilter) {
    struct Row {
        uint16_t id;
        // Offsets count from the start of the command. Any word not listed stays zero, as with the
        // outgoing ring in the refused rows.
        std::vector<std::pair<uint32_t, uint64_t>> words;  // offset, value (u64 at 20, 32, 44, 8 in 0x4601)
        uint32_t length;
        uint16_t status;
        uint32_t answer;
    };
    const std::vector<Row> rows = {
        {0x4606, {{8, 0}, {20, inRing(0)}, {28, kRingBytes}, {32, outRing(0)}, {40, kRingBytes}, {44, kShared + 0xF000},
                  {52, 1}}, 56, 0, 64},
        {0x4606, {{8, 0}, {20, inRing(0)}, {28, kRingBytes}}, 56, 1, 64},                   // set already
        {0x4606, {{8, 4}, {20, inRing(1)}, {28, kRingBytes}}, 56, 1, 64},                   // no endpoint 4
        {0x4606, {{8, 1}, {20, 0x08000000}, {28, kRingBytes}}, 56, 1, 64},                  // firmware RAM
        {0x4606, {{8, 1}}, 40, 2, 8},                                                       // too short
        {0x4604, {{8, 200}}, 12, 0, 64},
        {0x4605, {}, 8, 0, 64},
        {0x4601, {{8, 77}, {16, 0x18000}, {20, 0xFFFF0000u}, {24, 0}}, 28, 0, 64},
        {0x4602, {}, 8, 0, 8},
    };
    Camera c;
    std::vector<IspRing::Answer> answers;
    std::vector<uint8_t> rateRequest;
    float accel[2] = {};
    c.run([&] {
        // Created only when none exists yet; otherwise the pointer is null and the delete at the
        // end does nothing.
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        Motion m;
        IspRing ring;
        ASSERT_TRUE(ring.start());
        for (uint32_t i = 0; i < rows.size(); ++i) {
            uint8_t b[IspRing::kStride] = {};
            memcpy(b + 4, &rows[i].id, 2);
            for (const auto& [at, v] : rows[i].words) {
                // The 64-bit fields are copied whole and the rest as their low four bytes. Copying
                // eight everywhere would overwrite the field that follows.
                const bool wide = (rows[i].id == 0x4606 && (at == 20 || at == 32 || at == 44)) ||
                                  (rows[i].id == 0x4601 && at == 8);
                memcpy(b + at, &v, wide ? 8 : 4);
            }
            ring.post(i, b, rows[i].length, 64);
        }
        auto* isp = new CIspController("ISP", nullptr, CIspController::kPriority, &ring.manager, 0, nullptr, 0);
        ASSERT_TRUE(ring.serve(isp, static_cast<uint32_t>(rows.size() - 1)));
        for (uint32_t i = 0; i < rows.size(); ++i) answers.push_back(IspRing::answer(i));
        // The refused endpoint rows send nothing to the peer, so its first message on endpoint 0
        // is the rate set from the 0x4604 row.
        rateRequest = m.peer.seen[0].empty() ? std::vector<uint8_t>{} : m.peer.seen[0][0];
        accel[0] = m.mc->HostAccel(0), accel[1] = m.mc->HostAccel(1);
        delete isp;
        delete CConfigDrv::instance;
        delete registry;
    }, 3000000);
    ASSERT_EQ(answers.size(), rows.size()) << fwtest::gPrinted;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The status is a 16-bit value at byte 6 of the answer, low byte first.
        EXPECT_EQ(answers[i].bytes[6] | answers[i].bytes[7] << 8, rows[i].status) << i;
        EXPECT_EQ(answers[i].length, rows[i].answer) << i;
    }
    // Row 6 is the 0x4605 rate query, answered with the peer's 150.
    EXPECT_EQ(aon::rd32(&answers[6].bytes[8]), 150u);
    ASSERT_EQ(rateRequest.size(), 52u);
    EXPECT_EQ(aon::rd32(&rateRequest[48]), 200u);
    // The words are signed with 16 fraction bits: 0x18000 is 98304 / 65536 = 1.5, and 0xFFFF0000
    // is -65536 / 65536 = -1.
    EXPECT_FLOAT_EQ(accel[0], 1.5f);
    EXPECT_FLOAT_EQ(accel[1], -1.0f);
    // One line for each of the five 0x4606 rows, the four refused ones included.
    EXPECT_EQ(Camera::count("RADEZ: Endpoint Config\n"), 5u);
}

}  // namespace
}  // namespace camtest
