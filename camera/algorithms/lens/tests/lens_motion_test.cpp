// The lens motion store on the camera's kernel copy: the checks of each
// ring message, the sample record it becomes, the 1600-sample ring and
// its range search, the large-motion verdict and the host's form.
#include "camera/algorithms/lens/lens_motion.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/records/motion_meta.h"
#include "camera/tests/camera_rig.h"
#include "ziv/thread.h"
#include "gtest/gtest.h"

namespace camtest {
namespace {

void wr16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF, p[1] = v >> 8; }
void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void wr64(uint8_t* p, uint64_t v) { wr32(p, static_cast<uint32_t>(v)), wr32(p + 4, static_cast<uint32_t>(v >> 32)); }
void wrf(uint8_t* p, float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    wr32(p, b);
}

struct Msg {
    uint16_t kind = 200, seq = 0;
    uint64_t us = 1000000;
    uint8_t flags = 1, status = 2, size = 94;
    float accel[3] = {0, 0, 1};
    float rates[3] = {};
    float quat[4] = {1, 0, 0, 0};  // w, x, y, z
    size_t length = CLCMotion::kMessageBytes;
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> m(CLCMotion::kMessageBytes, 0);
        wr16(&m[22], kind);
        wr16(&m[24], seq);
        {
            m[40] = status, m[41] = size;
            wr64(&m[42], us);
            for (int i = 0; i < 3; ++i) wrf(&m[50 + 4 * i], quat[1 + i]);
            wrf(&m[62], quat[0]);
            wrf(&m[90], 1.0f);  // gravity z
            m[97] = flags;
            wr64(&m[98], us);
            for (int i = 0; i < 3; ++i) wrf(&m[106 + 4 * i], accel[i]), wrf(&m[122 + 4 * i], rates[i]);
            wrf(&m[118], 0.5f);  // bias estimate
        }
        m.resize(length);
        return m;
    }
};

// Takes one message as the poll does: checked, then stored.
bool take(CLCMotion& m, const Msg& msg, sLCMotionSample* out = nullptr) {
    const std::vector<uint8_t> b = msg.bytes();
    sLCMotionSample s;
    if (!m.MessageTake(b.data(), static_cast<uint32_t>(b.size()), &s)) return false;
    m.AddMotionData2Ring(&s);
    if (out) *out = *m.Ring().Latest();
    return true;
}

// Sequences and intervals: a wrap is consecutive, a gap is counted; at 800
// Hz 500 µs is the regular bound and 499 µs jitter, at 200 Hz 2000 µs and
// 10000 µs the bounds; bad kinds, short messages and values that are no
// number are counted and give no sample; the sample still counts after a
// gap.
TEST(LensMotion, SequenceIntervalAndBadMessages) {
    Camera c;
    struct Case {
        const char* what;
        uint16_t seq0, seq1;
        uint32_t stepUs;
        uint8_t flags;
        uint32_t missed, jitters;
    } cases[] = {
        {"wrap", 0xFFFF, 0, 5000, 1, 0, 0},        {"gap", 7, 9, 5000, 1, 1, 0},
        {"800 Hz 500 us", 3, 4, 500, 3, 0, 0},     {"800 Hz 499 us", 3, 4, 499, 3, 0, 1},
        {"800 Hz 2500 us", 3, 4, 2500, 3, 0, 0},   {"800 Hz 2501 us", 3, 4, 2501, 3, 0, 1},
        {"200 Hz 2000 us", 3, 4, 2000, 1, 0, 0},   {"200 Hz 1999 us", 3, 4, 1999, 1, 0, 1},
        {"200 Hz 10001 us", 3, 4, 10001, 1, 0, 1},
    };
    std::vector<uint32_t> missed, jitters, stored;
    uint32_t bad = 0, afterBad = 0;
    bool kind201 = true, shortOne = true, shortHeader = true, nanQuat = true, nanRate = true;
    c.run([&] {
        for (const Case& k : cases) {
            CLCMotion m("CLCMotion", eRadezMotionRate1);
            Msg a;
            a.seq = k.seq0, a.flags = k.flags;
            take(m, a);
            Msg b = a;
            b.seq = k.seq1, b.us = a.us + k.stepUs;
            take(m, b);
            missed.push_back(m.Missed()), jitters.push_back(m.Jitters()), stored.push_back(m.Ring().Size());
        }
        CLCMotion m("CLCMotion", eRadezMotionRate1);
        Msg other;
        other.kind = 201;
        kind201 = take(m, other);
        Msg cut;
        cut.length = CLCMotion::kMessageBytes - 1;
        shortOne = take(m, cut);
        Msg header;
        header.length = 23;
        shortHeader = take(m, header);
        Msg notANumber;
        notANumber.quat[2] = NAN;
        nanQuat = take(m, notANumber);
        Msg infRate;
        infRate.rates[0] = INFINITY;
        nanRate = take(m, infRate);
        bad = m.BadPackets();
        take(m, Msg{});
        afterBad = m.Ring().Size();
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(missed[i], cases[i].missed) << cases[i].what;
        EXPECT_EQ(jitters[i], cases[i].jitters) << cases[i].what;
        EXPECT_EQ(stored[i], 2u) << cases[i].what;
    }
    EXPECT_FALSE(kind201);
    EXPECT_FALSE(shortOne);
    EXPECT_FALSE(shortHeader);
    EXPECT_FALSE(nanQuat);
    EXPECT_FALSE(nanRate);
    EXPECT_EQ(bad, 5u);
    EXPECT_EQ(afterBad, 1u);
}

// The payload's size byte: below 82 neither the acceleration block nor
// the rates, from 82 the block, from 94 the rates too; a size beyond the
// message, or a message short of the sample's head, is bad.
TEST(LensMotion, PayloadSizeNamesItsBlocks) {
    Camera c;
    struct Case {
        const char* what;
        uint8_t size;
        size_t length;
        bool taken, accel;
        float rate, bias;
    } cases[] = {
        {"head only", 58, 98, true, false, 0, 0},
        {"81 bytes", 81, 134, true, false, 0, 0},
        {"acceleration block", 82, 122, true, true, 0, 0.5f},
        {"93 bytes", 93, 134, true, true, 0, 0.5f},
        {"whole sample", 94, 134, true, true, 0.25f, 0.5f},
        {"size past the message", 94, 122, false, false, 0, 0},
        {"short of the head", 57, 97, false, false, 0, 0},
    };
    std::vector<int> taken;
    std::vector<sLCMotionSample> got;
    c.run([&] {
        for (const Case& k : cases) {
            CLCMotion m("CLCMotion", eRadezMotionRate1);
            Msg msg;
            msg.size = k.size, msg.length = k.length, msg.rates[1] = 0.25f;
            sLCMotionSample s{};
            taken.push_back(take(m, msg, &s));
            got.push_back(s);
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        EXPECT_EQ(taken[i] != 0, k.taken) << k.what;
        if (!k.taken) continue;
        EXPECT_EQ(got[i].hasAccel, k.accel) << k.what;
        EXPECT_FLOAT_EQ(got[i].accel[2], k.accel ? 1.0f : 0.0f) << k.what;
        EXPECT_FLOAT_EQ(got[i].rotateRates[1], k.rate) << k.what;
        EXPECT_FLOAT_EQ(got[i].biasErrEst, k.bias) << k.what;
    }
}

// The record: the first sample's interval is one nominal period, the
// accelerometer and rate magnitudes, the counters since an accelerometer
// sample and the regular run (a gap past 30 ms restarts it); without a
// clock pair the reception time, with one the remote time converted.
TEST(LensMotion, SampleRecordAndClockPair) {
    Camera c;
    sLCMotionSample first{}, second{}, third{}, late{}, afterLate{}, synced{};
    uint64_t tick = 0;
    uint32_t noSync = 0;
    c.run([&] {
        CLCMotion m("CLCMotion", eRadezMotionRate200);
        Msg a;
        a.accel[0] = 3, a.accel[1] = 4, a.accel[2] = 0;
        a.rates[2] = 0.5f;
        take(m, a, &first);
        ZIV_scheduler_pause(5000);
        Msg b = a;
        b.seq = 1, b.us += 5000, b.flags = 0;
        take(m, b, &second);
        ZIV_scheduler_pause(5000);
        Msg d = b;
        d.seq = 2, d.us += 5000;
        take(m, d, &third);
        ZIV_scheduler_pause(40000);
        Msg e = d;
        e.seq = 3, e.us += 40000;
        take(m, e, &late);
        ZIV_scheduler_pause(5000);
        Msg g = e;
        g.seq = 4, g.us += 5000;
        take(m, g, &afterLate);
        noSync = m.MissingSyncs();
        tick = IspTimestampFrequency();
        sLCClockSync& sync = LCClockSync();
        sync.remoteUs[1] = 1000000, sync.isp[1] = 500, sync.valid = 1;
        CLCMotion m2("CLCMotion", eRadezMotionRate200);
        Msg f;
        f.us = 1000000 + 2000;
        take(m2, f, &synced);
        sync.valid = -1;
    });
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.intervalUs, 5000u);
    EXPECT_EQ(first.periodUs, 5000u);
    EXPECT_FLOAT_EQ(first.accelMag, 5.0f);
    EXPECT_FLOAT_EQ(first.accelSq, 25.0f);
    EXPECT_FLOAT_EQ(first.rateMag, 0.5f);
    EXPECT_EQ(first.sinceAccel, 0u);
    EXPECT_EQ(first.samplesPerAccel, 2u);
    EXPECT_FALSE(second.hasAccel);
    EXPECT_EQ(second.accelMag, 0.0f);
    EXPECT_EQ(second.sinceAccel, 1u);
    EXPECT_EQ(third.sinceAccel, 2u);
    // The counters start saturated after a reset; a gap restarts the run.
    EXPECT_EQ(third.regularCount, 0xFFFFu);
    EXPECT_GT(late.intervalUs, 30000u);
    EXPECT_EQ(late.regularCount, 0u);
    EXPECT_EQ(afterLate.regularCount, 1u);
    EXPECT_EQ(noSync, 5u);
    EXPECT_EQ(synced.ispTime, 500u + 2000u * tick / 1000000u);
}

// 1600 samples fill the ring; the next replaces the oldest. The range
// search: start = end gives 0, the whole span all of them from 0, a window
// the samples inside it, one past the newest none.
TEST(LensMotion, RingKeeps1600AndFindsRanges) {
    Camera c;
    uint32_t size = 0, high = 0, whole = 0, wholeFirst = 9, none = 9, inside = 0, insideFirst = 0, past = 9;
    uint64_t oldest = 0, firstTime = 0, windowStart = 0;
    c.run([&] {
        CLCMotion m("CLCMotion", eRadezMotionRate200);
        sLCMotionSample s{};
        const uint64_t p = IspTimestampFrequency() / 200;
        for (uint32_t i = 0; i < CLCMotionDataRing::kCapacity + 1; ++i) {
            s = {};
            s.ispTime = 1000 + p * i;
            m.AddMotionData2Ring(&s);
        }
        const CLCMotionDataRing& r = m.Ring();
        size = r.Size(), high = r.HighWater(), oldest = r.At(0)->number;
        const uint64_t t0 = r.At(0)->ispTime, tn = r.Latest()->ispTime;
        none = r.GetValidSampleCount(t0 + 50, t0 + 50, &wholeFirst);
        whole = r.GetValidSampleCount(t0, tn + 1, &wholeFirst);
        windowStart = t0 + 100 * p;
        inside = r.GetValidSampleCount(windowStart, t0 + 200 * p, &insideFirst);
        firstTime = r.At(insideFirst)->ispTime;
        uint32_t f = 0;
        past = r.GetValidSampleCount(tn + 1, tn + 100, &f);
    });
    EXPECT_EQ(size, 1600u);
    EXPECT_EQ(high, 1600u);
    EXPECT_EQ(oldest, 2u);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(whole, 1600u);
    EXPECT_EQ(wholeFirst, 0u);
    EXPECT_EQ(inside, 100u);
    EXPECT_EQ(firstTime, windowStart);
    EXPECT_EQ(past, 0u);
}

// Large motion: a step of |a| from 1.0 g to 1.6 g, a turn faster than the
// rotation mean allows; a device at rest is none.
TEST(LensMotion, LargeMotion) {
    Camera c;
    bool rest = true, step = false, turning = false;
    c.run([&] {
        CLCMotion m("CLCMotion", eRadezMotionRate200);
        sLCMotionSample s{};
        Msg a;
        for (int i = 0; i < 3; ++i) a.seq = static_cast<uint16_t>(i), a.us += 5000, take(m, a, &s);
        rest = s.largeMotion;
        Msg b = a;
        b.seq = 3, b.us += 5000, b.accel[2] = 1.6f;
        take(m, b, &s);
        step = s.largeMotion;
        CLCMotion m2("CLCMotion", eRadezMotionRate200);
        Msg r;
        r.rates[1] = 0.8f;  // |ω|² 0.64 above the mean's 0.45
        take(m2, r, &s);
        turning = s.largeMotion;
    });
    EXPECT_FALSE(rest);
    EXPECT_TRUE(step);
    EXPECT_TRUE(turning);
}

// The host's form: quaternions with 30 fractional bits, the rest with 16,
// truncated toward zero; the flag word the accelerometer bit alone.
TEST(LensMotion, HostForm) {
    sLCMotionSample s{};
    s.receivedTime = 0x1122334455667788ull, s.timeUs = 42, s.status = 2, s.hasAccel = true, s.flags = 3;
    s.quat[0] = 0.5f, s.quat[1] = -0.25f;
    s.gravity[2] = -1.5f;
    s.rotateRates[0] = 1e-6f;  // below 2^-16: 0
    s.biasErrEst = 1e12f;      // saturates at 64 bits, low word kept
    uint8_t out[kIspMotionSampleBytes];
    MotionDataMeta2IspMotionDataMeta(&s, out);
    auto i32 = [&](size_t at) {
        int32_t v;
        memcpy(&v, out + at, 4);
        return v;
    };
    uint64_t t;
    memcpy(&t, out, 8);
    EXPECT_EQ(t, s.receivedTime);
    EXPECT_EQ(out[16], 2);
    EXPECT_EQ(out[22], 2);
    EXPECT_EQ(i32(24), 1 << 29);
    EXPECT_EQ(i32(28), -(1 << 28));
    EXPECT_EQ(i32(48), -(3 << 15));
    EXPECT_EQ(i32(88), 0);
    EXPECT_EQ(out[80], 1);
    const double bias = s.biasErrEst;
    EXPECT_EQ(i32(84), static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(bias * 65536.0))));
}

// A posted record in the host's form: a decoded one converted (doubles
// to 30 fractional bits, floats to 16), a raw one's 64 bytes after its
// first 24 carried as they came, any other kind its times and kind alone.
TEST(LensMotion, PostedRecordsInTheHostsForm) {
    sMotionDataMeta m{};
    m.receivedTime = 0x0102030405060708ull, m.radezTime = 99, m.packetType = 2, m.temperature = 31, m.type = 2;
    m.quat[0] = 0.5, m.predQuat[3] = -0.25, m.gravity[1] = 2.0f, m.accel[0] = -0.5f, m.rotateRates[2] = 0.25f;
    m.biasErrEst = 1.0f, m.flags = 0xFE;
    uint8_t out[kIspMotionSampleBytes];
    MotionMetaDataUpdate(&m, out);
    auto i32 = [&](size_t at) {
        int32_t v;
        memcpy(&v, out + at, 4);
        return v;
    };
    uint64_t t[2];
    memcpy(t, out, 16);
    EXPECT_EQ(t[0], m.receivedTime);
    EXPECT_EQ(t[1], 99u);
    EXPECT_EQ(out[16], 2);
    EXPECT_EQ(out[20], 31);
    EXPECT_EQ(out[22], 2);
    EXPECT_EQ(i32(24), 1 << 29);
    EXPECT_EQ(i32(64), -(1 << 28));
    EXPECT_EQ(i32(44), 2 << 16);
    EXPECT_EQ(i32(68), -(1 << 15));
    EXPECT_EQ(i32(96), 1 << 14);
    EXPECT_EQ(i32(84), 1 << 16);
    EXPECT_EQ(out[80], 0);  // the message's bit 0 alone
    EXPECT_EQ(out[82], 0);
    m.packetType = 0;
    MotionMetaDataUpdate(&m, out);
    EXPECT_EQ(out[16], 0);
    EXPECT_EQ(memcmp(out + 20, reinterpret_cast<const uint8_t*>(&m) + 24, 64), 0);
    EXPECT_EQ(out[84], 0);
    m.packetType = 5;
    MotionMetaDataUpdate(&m, out);
    EXPECT_EQ(out[16], 5);
    for (size_t i = 18; i < kIspMotionSampleBytes; ++i) EXPECT_EQ(out[i], 0) << i;
}

}  // namespace
}  // namespace camtest
