// The keypoint filter: its threshold and shift adaptation at the ends the
// detector meets, its properties, and the filter on its pipes with
// records as algorithm control hands them (stale sequences, host
// sections, the display node).
#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/algorithms/keypoint/keypoint_filter.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "ziv/thread.h"

using camtest::Camera;
using namespace keypoint;

namespace {

// The size of the largest record the detector's contract allows: the header up to rec::kKeys, the
// greatest key offset, then kMaxKeys keys of four bytes.
constexpr uint32_t kRecordBytes = rec::kKeys + kMaxKeyOffset + 4 * kMaxKeys;

// Packs x into bits 0 to 10, y into bits 11 to 21, the sign into bit 22 and the magnitude above
// it, which leaves nine bits, so 511 at most. Nothing is masked: an x of 2048 would spill into y.
uint32_t Key(uint32_t x, uint32_t y, bool negative, uint32_t mag) {
    return x | y << 11 | uint32_t{negative} << 22 | mag << 23;
}

// A detector record as raw bytes, written field by field at the rec:: offsets. The buffer starts
// zeroed, so the sequence, which the constructor does not write, is 0 until a test patches it.
struct Record {
    std::vector<uint8_t> b = std::vector<uint8_t>(kRecordBytes, 0);
    Record(uint32_t clip, uint8_t p, uint8_t o, const std::vector<uint32_t>& keys, uint16_t threshold = 1000,
           uint16_t count = 300, uint32_t offset = 0) {
        const uint32_t n = static_cast<uint32_t>(keys.size());
        memcpy(&b[rec::kClipCount], &clip, 4);
        memcpy(&b[rec::kKeyCount], &n, 4);
        for (uint32_t i = 0; i < kBlocks; ++i) {
            memcpy(&b[rec::kBlockCounts + 2 * i], &count, 2);
            memcpy(&b[rec::kThresholds + 2 * i], &threshold, 2);
        }
        const uint16_t geometry[4] = {0, 0, 384, 216};  // 1920 x 1080 in 5 x 5 blocks
        memcpy(&b[rec::kStartX], geometry, sizeof geometry);
        b[rec::kResponseShift] = p;
        b[rec::kKeyOutShift] = o;
        memcpy(&b[rec::kKeyOffset], &offset, 4);
        for (uint32_t i = 0; i < n; ++i) memcpy(&b[rec::kKeys + offset + 4 * i], &keys[i], 4);
    }
    void Counts(uint32_t block, uint16_t count, uint16_t threshold) {
        memcpy(&b[rec::kBlockCounts + 2 * block], &count, 2);
        memcpy(&b[rec::kThresholds + 2 * block], &threshold, 2);
    }
    sRecord Read() {
        sRecord r{};
        EXPECT_TRUE(RecordRead(b.data(), static_cast<uint32_t>(b.size()), &r));
        return r;
    }
};

TEST(KeypointAdapt, ThresholdsAndShiftsAtTheirEnds) {
    uint32_t maxMag = 0;
    sChannelState off;
    Record plain(3, 9, 2, {Key(1, 1, false, 300)});
    sKeypointConfig c = Adapt(plain.Read(), off, &maxMag);
    for (uint16_t t : c.thresholds) EXPECT_EQ(t, 400);
    EXPECT_EQ(c.responseShift, 9);
    EXPECT_EQ(c.keyOutShift, 2);
    EXPECT_EQ(c.previous[0], 1000);
    EXPECT_EQ(maxMag, 300u);

    sChannelState on;
    on.adaptiveThreshold = 1;
    Record clipped(3, 15, 2, {Key(1, 1, false, 300)});
    c = Adapt(clipped.Read(), on, &maxMag);
    EXPECT_EQ(c.responseShift, 15);  // Q = 0 at the ceiling
    EXPECT_EQ(c.thresholds[0], 1000);

    // Clip 0, maxMag 99, O = 2, P = 9: Q = -1, halved then adjusted per count.
    Record quiet(0, 9, 2, {Key(1, 1, false, 99)}, 1000, 300);
    quiet.Counts(1, 150, 1000);
    quiet.Counts(2, 600, 1000);
    quiet.Counts(3, 150, 80);
    // Blocks 5 to 8 stand on either side of the two bounds, with a halved threshold of 500: counts
    // of 500 and 200 keep it, 501 raises it to 600 and 199 lowers it to 400.
    quiet.Counts(5, 500, 1000);
    quiet.Counts(6, 501, 1000);
    quiet.Counts(7, 200, 1000);
    quiet.Counts(8, 199, 1000);
    // With shift adaptation on, a maximum of 99 would lower the key output shift, yet it stays 2
    // because the response shift moved from 9 to 8.
    on.adaptiveShift = 1;
    c = Adapt(quiet.Read(), on, &maxMag);
    EXPECT_EQ(c.responseShift, 8);
    EXPECT_EQ(c.thresholds[0], 500);
    EXPECT_EQ(c.thresholds[1], 400);
    EXPECT_EQ(c.thresholds[2], 600);
    EXPECT_EQ(c.thresholds[3], 0);    // 40 - 100 floors at 0
    EXPECT_EQ(c.thresholds[5], 500);  // the bounds of "few" and "many" keep the threshold
    EXPECT_EQ(c.thresholds[6], 600);
    EXPECT_EQ(c.thresholds[7], 500);
    EXPECT_EQ(c.thresholds[8], 400);
    EXPECT_EQ(c.keyOutShift, 2);  // e != P: no shift adaptation this frame

    // Q = +1 on 40000 wraps to 14464 before the count's adjustment; 65500 + 100 saturates.
    Record busy(5, 9, 7, {Key(1, 1, false, 460)}, 40000, 300);
    // 65500 >> 1 is 32750, which the doubling brings back to 65500. The 100 added for 600 keys
    // would make 65600, so the result is held at 65535; the doubling of 40000 to 80000 has no such
    // limit and loses 65536.
    busy.Counts(4, 600, 65500 >> 1);
    on.adaptiveShift = 0;
    c = Adapt(busy.Read(), on, &maxMag);
    EXPECT_EQ(c.thresholds[0], 14464);
    EXPECT_EQ(c.thresholds[4], 65535);
    // Shift adaptation: 460 above the bound with O = 7 stays 7; 150 below it with O = 0 stays 0.
    sChannelState shifts;
    shifts.adaptiveShift = 1;
    Record high(0, 9, 7, {Key(1, 1, false, 460)});
    EXPECT_EQ(Adapt(high.Read(), shifts, &maxMag).keyOutShift, 7);
    Record high5(0, 9, 5, {Key(1, 1, false, 460)});
    EXPECT_EQ(Adapt(high5.Read(), shifts, &maxMag).keyOutShift, 6);
    Record low(0, 9, 0, {Key(1, 1, false, 150)});
    EXPECT_EQ(Adapt(low.Read(), shifts, &maxMag).keyOutShift, 0);
    Record low3(0, 9, 3, {Key(1, 1, false, 150)});
    EXPECT_EQ(Adapt(low3.Read(), shifts, &maxMag).keyOutShift, 2);

    // Records past the detector's contract are refused.
    sRecord r{};
    Record many(0, 9, 2, {});
    const uint32_t tooMany = kMaxKeys + 1, farOffset = kMaxKeyOffset + 4;
    memcpy(&many.b[rec::kKeyCount], &tooMany, 4);
    EXPECT_FALSE(RecordRead(many.b.data(), kRecordBytes, &r));
    Record far(0, 9, 2, {});
    memcpy(&far.b[rec::kKeyOffset], &farOffset, 4);
    EXPECT_FALSE(RecordRead(far.b.data(), kRecordBytes, &r));
    // The header is valid for two keys, but the length passed in ends after the first one, so the
    // reader has to weigh the key count against the bytes it is given.
    Record shortKeys(0, 9, 2, {Key(1, 1, false, 1), Key(2, 2, false, 2)});
    EXPECT_FALSE(RecordRead(shortKeys.b.data(), rec::kKeys + 4, &r));
}

TEST(KeypointAdapt, TheDisplayNodeShowsTheStrongestKeysOrNothing) {
    std::vector<uint32_t> keys;
    // 37 and 400 share no factor, so the 40 magnitudes differ and the ranking has no ties. The
    // record does not hold them in order: after 370 at i = 10 comes 7.
    for (uint32_t i = 0; i < 40; ++i) keys.push_back(Key(200 + 20 * i, 100 + 10 * i, false, (i * 37) % 400));
    Record r(0, 9, 2, keys);
    r.b[rec::kKeySizeShift] = 1;  // 8-pixel squares
    sMetaData m{};
    m.timeStamp = 0x1122334455667788ull;
    m.frameNumber = 901;
    sROIDisplayNode node;
    // Read before the call and inspected after it: DisplayNode leaves the strongest keys first in
    // the record it is handed, and the loop below relies on that to pair key i with square i.
    sRecord shown = r.Read();
    // The keys' domain mapped through a pipeline that neither crops nor
    // scales onto the first back-end output, 1920 x 1080; without the
    // service every square is a zero entry.
    Camera cam;
    std::vector<float> unmapped(4, 1.0f);
    cam.run([&] {
        sRecord first = r.Read();
        // This call must come before the window service is built below; afterwards the keys could
        // be mapped and the squares would not be zero.
        DisplayNode(m, first, true, &node);
        memcpy(unmapped.data(), node.bytes + sROIDisplayNode::kRectsAt, 16);
        CProcWindowService pw("ProcWin", nullptr, 6);
        CProcWindowService::sRect rects[CProcWindowService::kRects];
        CProcWindowService::sSize sizes[CProcWindowService::kSizes];
        for (auto& w : rects) w = {0, 0, 1920, 1080};
        for (auto& z : sizes) z = {1920, 1080};
        pw.ProcWindowSet(0, 0, rects, sizes, false, 0xFFFF, 0x3FFF, 1, 1, false, false, true, true);
        DisplayNode(m, shown, true, &node);
    });
    EXPECT_EQ(unmapped, std::vector<float>(4, 0.0f));
    uint64_t t, count;
    uint32_t frame;
    memcpy(&t, node.bytes, 8), memcpy(&frame, node.bytes + 8, 4),
        memcpy(&count, node.bytes + sROIDisplayNode::kCountAt, 8);
    EXPECT_EQ(t, m.timeStamp);
    EXPECT_EQ(frame, 901u);
    EXPECT_EQ(count, 32u);
    std::vector<uint32_t> mags;
    for (uint32_t k : keys) mags.push_back(KeyMagnitude(k));
    std::sort(mags.rbegin(), mags.rend());
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(KeyMagnitude(KeyAt(shown, i)), mags[i]) << i;
        float e[4];
        uint32_t kind;
        const uint8_t* at = node.bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes * i;
        memcpy(e, at, sizeof e), memcpy(&kind, at + 16, 4);
        EXPECT_EQ(kind, 5u);
        // The left edge lies half a square left of the key, as a fraction of the width. The
        // strongest key, magnitude 384 at i = 32, has x = 200 + 640 = 840, which gives 836 / 1920.
        EXPECT_FLOAT_EQ(e[0], (static_cast<float>(KeyX(KeyAt(shown, i))) - 4) / 1920.0f) << i;
        EXPECT_FLOAT_EQ(e[3], 8 / 1080.0f) << i;
    }
    // The node still holds the squares of the previous call, so the zero check shows that hiding
    // clears the entries. The count remains 32 all the same.
    sRecord hidden = r.Read();
    DisplayNode(m, hidden, false, &node);
    memcpy(&count, node.bytes + sROIDisplayNode::kCountAt, 8);
    EXPECT_EQ(count, 32u);
    const uint8_t* rects = node.bytes + sROIDisplayNode::kRectsAt;
    EXPECT_TRUE(std::all_of(rects, rects + 32 * sROIDisplayNode::kRectBytes, [](uint8_t v) { return v == 0; }));
}

constexpr unsigned long kAlign = 64, kZero = 0, kMetaBytes = sizeof(sMetaData), kConfigBytes = 108;
// A section placed at byte 512 ends exactly at the end of the host buffer, so that is the highest
// offset that fits.
constexpr unsigned long kHostBytes = 512 + host::kBytes, kRecBytes = kRecordBytes;

// The receiving end of the output pipe: copies each configuration into `got` before releasing its
// buffer to the pool. The tests count the entries to learn how many configurations the filter
// posted.
class Configs : public CFilter {
public:
    explicit Configs(CPipe* pipe) : CFilter("Configs", nullptr, 40, 1, 0, 0) {
        Spawn(4096, 0, nullptr, true);
        Start();
        BindInput(0, pipe);
    }
    ~Configs() override { Stop(); }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) override {
        sKeypointConfig c{};
        if (count == 1 && b[0]) memcpy(&c, b[0]->BlockAddress(0), sizeof c);
        got.push_back(c);
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
    }
    std::vector<sKeypointConfig> got;
};

// The filter between its two pipes. Members are built in the order they stand in, so pools and
// pipes exist before the filter and `configs` and are destroyed after them; `out` must precede
// `configs`, which binds to it.
struct Rig {
    CBufferPoolStatic meta{"Meta", nullptr, 4, 1, &kMetaBytes, &kAlign, &kZero};
    CBufferPoolStatic hosts{"Host", nullptr, 2, 1, &kHostBytes, &kAlign, &kZero};
    CBufferPoolStatic records{"Records", nullptr, 2, 1, &kRecBytes, &kAlign, &kZero};
    CBufferPoolStatic keyPool{"keyPool", nullptr, 4, 1, &kConfigBytes, &kAlign, &kZero};
    CPipe in{"Algo2KEY", nullptr, 4}, out{"Key2Algo", nullptr, 8};
    CROIService roi{"ROI", nullptr, 8, 0};
    CKeypointRidez f{"Key", nullptr, 40, 96, 6};
    Configs configs{&out};
    uint8_t* hostBytes = nullptr;
    Rig() {
        EXPECT_EQ(f.BindInput(1, 0, 0, &in), 0);
        EXPECT_EQ(f.BindOutput(1, 0, 0, &out), 0);
        EXPECT_EQ(f.BindBufferPool(1, 0, 0, &keyPool), 0);
        f.Start();
        f.ChannelStart(1);
    }
    ~Rig() { f.Stop(); }
    // Posts one message in the layout the filter takes: slot 0 empty, then metadata, host buffer
    // or null, and the record. `at` is the byte offset of the host section.
    void Send(const Record& r, bool withHost = true, uint32_t at = 512) {
        CBuffer* b[4] = {nullptr, meta.Get(0), withHost ? hosts.Get(0) : nullptr, records.Get(0)};
        sMetaData m{};
        m.channel = 1;
        m.frameNumber = 77;
        memcpy(b[1]->BlockAddress(0), &m, sizeof m);
        if (b[2]) {
            hostBytes = static_cast<uint8_t*>(b[2]->BlockAddress(0));
            memset(hostBytes, 0xEE, kHostBytes);
            memcpy(hostBytes + host::kSectionWord, &at, 4);
        }
        memcpy(b[3]->BlockAddress(0), r.b.data(), r.b.size());
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(0, 4, b, 0, nullptr));
        ASSERT_EQ(in.Post(&msg, 0), 0);
        // The tests read `got` and the host bytes without a lock right after this call, so this
        // pause is what gives the filter and the collector time to finish the frame.
        ZIV_scheduler_pause(3000);
        // The host buffer is kept so that its bytes can be checked; the test has to release `held`
        // itself, and the pool has only two.
        for (CBuffer* x : b)
            if (x && x != b[2]) x->Release(false, false);
        if (b[2]) held = b[2];
    }
    CBuffer* held = nullptr;
};

TEST(KeypointFilter, PropertiesReadBackAsWrittenAndUnknownOnesAreIgnored) {
    Camera c;
    c.run([&] {
        CKeypointRidez f{"Key", nullptr, 40, 96, 6};
        f.Start();
        const uint32_t ids[] = {0x1280, 0x1283, 0x1284, 0x1285, 0x1286, 0x1287, 0x1288, 0x1289, 0x1290};
        for (uint32_t id : ids) {
            ASSERT_EQ(f.PropertyWrite(2, id, 1), 0);
            // 99 differs from the value written, so a read that leaves `v` alone is noticed here;
            // further down it is how an ignored property is recognised.
            uint32_t v = 99;
            ASSERT_EQ(f.PropertyRead(2, id, &v), 0);
            EXPECT_EQ(v, 1u) << std::hex << id;
        }
        EXPECT_EQ(f.State(2).manual, 1);
        // This property is a request and not a stored value: writing 5 sets the flag to 1, and the
        // next test gets its reset by writing 0.
        ASSERT_EQ(f.PropertyWrite(2, 0x1281, 5), 0);
        EXPECT_EQ(f.State(2).reset, 1);
        EXPECT_EQ(Camera::count("ISP_PROPERTY_KEYPOINT_RESET_THRESH"), 1u);
        // These ids lie in the gaps between the known ones or just past them. Both calls still
        // return 0, so only the untouched 99 shows that nothing was read back.
        for (uint32_t id : {0x1282u, 0x128Au, 0x128Fu, 0x1291u}) {
            uint32_t v = 99;
            ASSERT_EQ(f.PropertyWrite(2, id, 7), 0);
            ASSERT_EQ(f.PropertyRead(2, id, &v), 0);
            EXPECT_EQ(v, 99u) << std::hex << id;
        }
        uint32_t v = 99;
        ASSERT_EQ(f.PropertyWrite(6, 0x1287, 5), 0);  // no channel 6: ignored
        ASSERT_EQ(f.PropertyRead(6, 0x1287, &v), 0);
        EXPECT_EQ(v, 99u);
        f.Started();  // a start puts every channel back
        EXPECT_EQ(f.State(2).magLow, 200u);
        f.Stop();
    });
}

TEST(KeypointFilter, FramesPostTheNextConfigurationAndFillTheHostSection) {
    Camera c;
    c.run([&] {
        Rig r;
        std::vector<uint32_t> keys;
        for (uint32_t i = 0; i < 40; ++i) keys.push_back(Key(100 + 10 * i, 50 + i, i % 2 == 1, 100 + 9 * i));
        keys[0] = Key(5, 3, true, 257);
        keys[1] = Key(7, 9, false, 257);  // odd and even magnitudes both ways: the sign is bit 22 alone
        keys[3] = Key(8, 8, true, 256);
        Record first(0, 9, 2, keys);
        r.Send(first);
        ASSERT_EQ(r.configs.got.size(), 1u);
        EXPECT_EQ(r.configs.got[0].sequence, 1u);
        EXPECT_EQ(r.configs.got[0].thresholds[0], 400);
        const uint8_t* sec = r.hostBytes + 512;
        uint32_t n = 0;
        memcpy(&n, sec + host::kKeyCount, 4);
        EXPECT_EQ(n, 40u);
        uint16_t x, y;
        int32_t m;
        // A host entry takes eight bytes: x and y as 16-bit values, then the magnitude as a signed
        // 32-bit value. Entries keep the record's order, so keys[0] comes first with -257.
        memcpy(&x, sec + host::kEntries, 2), memcpy(&y, sec + host::kEntries + 2, 2),
            memcpy(&m, sec + host::kEntries + 4, 4);
        EXPECT_EQ(x, 5);
        EXPECT_EQ(y, 3);
        EXPECT_EQ(m, -257);
        memcpy(&m, sec + host::kEntries + 8 * 2 + 4, 4);
        EXPECT_EQ(m, 118);  // sign bit clear
        memcpy(&m, sec + host::kEntries + 8 * 1 + 4, 4);
        EXPECT_EQ(m, 257);
        memcpy(&m, sec + host::kEntries + 8 * 3 + 4, 4);
        EXPECT_EQ(m, -256);
        uint8_t zero[8] = {};
        // The buffer was filled with 0xEE before the call, so zeros right after the 40 keys and in
        // entry 4095 show that the filter clears the unused tail.
        EXPECT_EQ(memcmp(sec + host::kEntries + 8 * 40, zero, 8), 0);
        EXPECT_EQ(memcmp(sec + host::kEntries + 8 * 4095, zero, 8), 0);
        r.held->Release(false, false);

        // A record of the old sequence: nothing posted.
        r.Send(first, false);
        EXPECT_EQ(r.configs.got.size(), 1u);

        // The next sequence; the response shift overridden, then reset.
        ASSERT_EQ(r.f.PropertyWrite(1, 0x1283, 12), 0);
        Record second(0, 9, 2, keys);
        const uint32_t one = 1;
        memcpy(&second.b[rec::kSequence], &one, 4);
        r.Send(second, false);
        ASSERT_EQ(r.configs.got.size(), 2u);
        EXPECT_EQ(r.configs.got[1].responseShift, 12);
        // Writing -1 lifts the override, so the response shift returns to 9. The key output shift
        // of 5 then shows the reset at work, as the record itself carries 2.
        ASSERT_EQ(r.f.PropertyWrite(1, 0x1283, static_cast<uint32_t>(-1)), 0);
        ASSERT_EQ(r.f.PropertyWrite(1, 0x1281, 0), 0);
        const uint32_t two = 2;
        memcpy(&second.b[rec::kSequence], &two, 4);
        r.Send(second, false);
        ASSERT_EQ(r.configs.got.size(), 3u);
        EXPECT_EQ(r.configs.got[2].responseShift, 9);
        EXPECT_EQ(r.configs.got[2].keyOutShift, 5);
        EXPECT_EQ(Camera::count("resetThresh 1"), 1u);
        EXPECT_EQ(r.f.State(1).reset, 0);

        // A section that would end past the host buffer is not written.
        const uint32_t three = 3;
        // A current sequence, so that the section is refused for its position and not because the
        // record is stale.
        memcpy(&second.b[rec::kSequence], &three, 4);
        r.Send(second, true, static_cast<uint32_t>(kHostBytes) - 100);
        EXPECT_EQ(Camera::count("past the host metadata"), 1u);
        EXPECT_EQ(r.hostBytes[kHostBytes - 100 + host::kBlockCounts - 182], 0xEE);
        r.held->Release(false, false);
    });
}

// A debug print request prints, with the frame's keypoint lines, the
// window service's crop and output size of the keypoint stage, the vision
// pipe's and the sensor's for the frame; once: the next frame prints none.
TEST(KeypointFilter, ADebugPrintShowsTheStagesWindowsOnce) {
    Camera c;
    c.run([&] {
        CProcWindowService pw("ProcWin", nullptr, 6);
        CProcWindowService::sRect rects[CProcWindowService::kRects] = {};
        CProcWindowService::sSize sizes[CProcWindowService::kSizes] = {};
        // The filled entries carry distinct numbers, so each printed line can be traced: the
        // keypoint line joins rects[14] with sizes[13], the vision pipe's rects[13] with
        // sizes[12], the preview's rects[3] with sizes[2].
        rects[0] = {0, 0, 4000, 3000};
        rects[2] = {4, 4, 1920, 1440};
        rects[3] = {2, 2, 1600, 1200};
        rects[13] = {8, 6, 1280, 960};
        rects[14] = {16, 12, 640, 480};
        sizes[0] = {4000, 3000};
        sizes[2] = {1024, 768};
        sizes[12] = {1280, 960};
        sizes[13] = {640, 480};
        // The two masks have a bit for each entry filled in above, and channel 1 with frame 77 is
        // what Send puts in the metadata.
        pw.ProcWindowSet(1, 77, rects, sizes, true, 1u | 1u << 2 | 1u << 3 | 1u << 13 | 1u << 14,
                         1u | 1u << 2 | 1u << 12 | 1u << 13, 1, 1, false, false, true, true);
        Rig r;
        ASSERT_EQ(r.f.PropertyWrite(1, 0x1280, 1), 0);
        r.Send(Record(0, 9, 2, {Key(100, 50, false, 300)}), false);
        Record next(0, 9, 2, {Key(100, 50, false, 300)});
        const uint32_t one = 1;
        memcpy(&next.b[rec::kSequence], &one, 4);
        r.Send(next, false);
        // A request that no frame took yet (a stale sequence) prints the
        // preview's window with the display node, when it is displayed.
        ASSERT_EQ(r.f.PropertyWrite(1, 0x1280, 1), 0);
        // This record repeats sequence 1, so it is stale; the request stays pending until the
        // display is switched on.
        r.Send(next, false);
        EXPECT_EQ(Camera::count("Preview Rect "), 0u);
        ASSERT_EQ(r.f.PropertyWrite(1, 0x1286, 1), 0);
        r.Send(next, false);
    });
    EXPECT_EQ(Camera::count("Preview Rect    2    2 1600 1200  1024  768\n"), 1u);
    EXPECT_EQ(Camera::count("Keypoint Rect    16   12  640  480   640  480\n"), 2u);
    EXPECT_EQ(Camera::count("VisPipe0Res Rect     8    6 1280  960  1280  960\n"), 2u);
    EXPECT_EQ(Camera::count("sensor crop Rect     0    0 4000 3000  4000 3000\n"), 1u);
    EXPECT_EQ(Camera::count("keyCountTotal = 0 dmaCount = 1\n"), 1u);
}

}  // namespace
