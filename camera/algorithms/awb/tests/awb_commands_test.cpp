// The white-balance filter's own commands on its task: values that read
// back as set, settings that reach the core, the counted tables' full
// counts and one past them, the file versions every channel's core
// records, and the opcodes without a command.
#include <stdint.h>
#include <string.h>

#include <functional>
#include <vector>

#include "camera/algorithms/awb/awb_filter.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

TEST(AWBCommands, ValuesReadBackAsSet) {
    struct Case {
        uint32_t set, get, value;
    };
    const Case cases[] = {{17, 18, kAWBSchemeManual}, {17, 18, kAWBSchemeTap}, {45, 46, 2}, {45, 46, 0xFFFFFFFF}};
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr);
        for (const Case& k : cases) {
            uint32_t v = 0;
            EXPECT_EQ(awb.Command(0, k.set, &k.value, 4), 0) << k.set;
            EXPECT_EQ(awb.Command(0, k.get, nullptr, 0, &v, 4), 0) << k.get;
            EXPECT_EQ(v, k.value) << k.get;
        }
    });
}

// A reset (opcode 0, as the flow's channel reset sends it) starts the
// estimate again and keeps what the host set: before, it reloaded the
// defaults and the host's colour space and switches were gone.
TEST(AWBCommands, AResetKeepsTheHostsSettings) {
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr);
        const uint32_t space = 2, tap = kAWBSchemeTap;
        const uint8_t on = 1;
        EXPECT_EQ(awb.Command(0, 45, &space, 4), 0);
        EXPECT_EQ(awb.Command(0, 39, &on, 1), 0);
        EXPECT_EQ(awb.Command(0, 17, &tap, 4), 0);
        EXPECT_EQ(awb.Reset(0, true), 0);
        uint32_t got = 0, scheme = 0;
        EXPECT_EQ(awb.Command(0, 46, nullptr, 0, &got, 4), 0);
        EXPECT_EQ(got, space);
        EXPECT_TRUE(awb.Channel(0)->core.fdAwbEnable);
        // The scheme returns to the automatic one once the host chose one.
        EXPECT_EQ(awb.Command(0, 18, nullptr, 0, &scheme, 4), 0);
        EXPECT_EQ(scheme, static_cast<uint32_t>(kAWBSchemeAuto));
        EXPECT_EQ(awb.Channel(0)->core.frameCount, 0);
    });
}

TEST(AWBCommands, SettingsReachTheCore) {
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr);
        const uint32_t clock = 24000000;
        const uint16_t clip = 321;
        const uint8_t on = 1;
        EXPECT_EQ(awb.Command(0, 37, &clock, 4), 0);
        EXPECT_EQ(awb.Command(0, 38, &clip, 2), 0);
        for (uint32_t op : {39u, 43u, 50u, 51u, 60u}) EXPECT_EQ(awb.Command(0, op, &on, 1), 0) << op;
        const CAWBAFERidez& k = awb.Channel(0)->core;
        EXPECT_EQ(k.sensorClockFreq, clock);
        EXPECT_EQ(k.ccmLuxClip, clip);
        EXPECT_TRUE(k.fdAwbEnable && k.unlockWpEnable && k.spatialCcmEnable && k.flickerAwbEnable && k.maskEnable);
        EXPECT_EQ(awb.Record(0)->faceAWB, 1);
        EXPECT_EQ(awb.Record(0)->flickerAWB, 1);
        const uint8_t runs[2] = {3, 4};
        EXPECT_EQ(awb.Command(0, 12, runs, 2), 0);
        EXPECT_EQ(awb.Record(0)->runCount1, 3);
        EXPECT_EQ(awb.Record(0)->runCount2, 4);
        // The matrix and the pre-matrix gains come back at their sizes.
        int32_t ccm[9] = {};
        uint32_t gains[3] = {};
        EXPECT_EQ(awb.Command(0, 28, nullptr, 0, ccm, sizeof ccm), 0);
        EXPECT_EQ(awb.Command(0, 27, nullptr, 0, gains, sizeof gains), 0);
        EXPECT_NE(ccm[0] | ccm[4] | ccm[8], 0);
        EXPECT_NE(gains[1], 0u);
        // Taken with no effect; no command at all.
        uint8_t csc2[48] = {};
        EXPECT_EQ(awb.Command(0, 21, csc2, sizeof csc2), 0);
        uint32_t v = 5;
        EXPECT_EQ(awb.Command(0, 11, nullptr, 0, &v, 4), -1);
        EXPECT_EQ(awb.Command(0, 63, nullptr, 0, &v, 4), -1);
        EXPECT_EQ(v, 5u);
        // The processing frequency is not this filter's.
        const uint16_t freq = 3;
        EXPECT_EQ(awb.Command(0, 5, &freq, 2), -1);
        EXPECT_EQ(awb.ProcessFreqSet(0, 3, true), -1);
    });
}

// The named facades post their opcodes: values set through them read
// back through theirs, the set-up's reach the core or the channel's
// record, the counted tables take eight and refuse nine without posting,
// and a refused get leaves its output.
TEST(AWBCommands, TheNamedFacadesRoundTrip) {
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr, 40, 4);
        uint32_t scheme = 0;
        EXPECT_EQ(awb.SchemeSet(4, kAWBSchemeTap), 0);
        EXPECT_EQ(awb.SchemeGet(4, &scheme), 0);
        EXPECT_EQ(scheme, static_cast<uint32_t>(kAWBSchemeTap));
        scheme = 77;
        EXPECT_EQ(awb.SchemeGet(3, &scheme), -1);  // not served
        EXPECT_EQ(scheme, 77u);
        EXPECT_EQ(awb.CCMLuxClipSet(1, 321), 0);
        EXPECT_EQ(awb.CCMDesatForSkinEnableSet(1, true, 200), 0);
        const CAWBAFERidez& k = awb.Channel(1)->core;
        EXPECT_EQ(k.ccmLuxClip, 321);
        EXPECT_EQ(k.ccmDesatEnable, 1);
        int32_t ccm[9] = {};
        EXPECT_EQ(awb.CCMGet(1, ccm), 0);
        EXPECT_NE(ccm[0] | ccm[4] | ccm[8], 0);
        uint8_t stable = 9;
        EXPECT_EQ(awb.StableGet(1, &stable), 0);
        EXPECT_LE(stable, 1);
        EXPECT_EQ(awb.SensorClockFreqSet(0, 24000000), 0);
        EXPECT_EQ(awb.Channel(0)->core.sensorClockFreq, 24000000u);
        EXPECT_EQ(awb.SensorCalBiasSet(0, 0x2000, 0x2000, 0x2000, 0x2000), 0);
        EXPECT_EQ(awb.Channel(0)->core.sensorCalBias[0], 0x4000);  // out of range: 1.0
        EXPECT_EQ(awb.PreflashRunCntSet(0, 3, 4, true), 0);
        EXPECT_EQ(awb.Record(0)->runCount1 * 10 + awb.Record(0)->runCount2, 34);
        EXPECT_EQ(awb.GainsUnderFlashSet(0, sAWBGains{6816, 4096, 6464}, true), 0);
        EXPECT_EQ(awb.Record(0)->gainsUnderFlash[2], 6464);
        const uint8_t csc2[CAWBBase::kCSC2Bytes] = {1, 2};
        EXPECT_EQ(awb.CSC2ConfigUpdate(0, csc2), 0);
        EXPECT_EQ(awb.CSC2ConfigUpdate(0, nullptr), -1);
        uint32_t x[9], y[9];
        for (uint32_t i = 0; i < 9; ++i) x[i] = 10 * (i + 1), y[i] = 100 + i;
        EXPECT_EQ(awb.LowLightWPBlendingSet(0, 8, x, y), 0);
        EXPECT_EQ(awb.CCMStrengthTuningTableSet(0, 8, x, y), 0);
        EXPECT_EQ(awb.Channel(0)->core.lowLightWpBlending.count, 8u);
        EXPECT_EQ(awb.Channel(0)->core.ccmStrength.x[7], 80u);
        x[0] = 1;
        EXPECT_EQ(awb.LowLightWPBlendingSet(0, 9, x, y), -1);
        EXPECT_EQ(awb.CCMStrengthTuningTableSet(0, 9, x, y), -1);
        EXPECT_EQ(awb.Channel(0)->core.ccmStrength.x[0], 10u);
        uint8_t burst[CAWBBase::kBracketingBytes] = {2};
        ASSERT_EQ(awb.ChannelStart(0), 0);
        EXPECT_EQ(awb.BracketingParamsSet(0, burst, true), 0);
        EXPECT_EQ(awb.Record(0)->bracketFrames, 2u);
        awb.ChannelStop(0, -1);
    });
}

// What a matching master reads: the sensor configuration block keeps the
// last calibration values, lux clip, matrices, file versions and counted
// tables sent; the counted copies take their full counts (30 points, 8
// entries) and refuse one more, nothing copied; the defaults stand until then.
TEST(AWBCommands, TheSensorConfigurationBlockKeepsTheLastValuesSent) {
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr);
        const awbfilter::sSensorConfigAWB& b = awb.Record(0)->sensorConfig;
        EXPECT_EQ(b.calBias[3], 0x4000);
        EXPECT_EQ(b.ccmLuxClip, 100);
        const uint16_t x2cct[8][3] = {{5724, 4833, 2500}, {5322, 4833, 2762}, {4772, 4841, 3192}, {4247, 4846, 3721},
                                      {3786, 4846, 4327}, {3405, 4841, 4997}, {3090, 4838, 5724}, {2834, 4833, 6500}};
        EXPECT_EQ(memcmp(b.x2cct, x2cct, sizeof x2cct), 0);
        const uint16_t four[4] = {1, 2, 3, 4};
        for (uint32_t op : {16u, 53u, 55u}) EXPECT_EQ(awb.Command(0, op, four, sizeof four), 0) << op;
        EXPECT_EQ(b.calBias[3] + b.colorCalAbs[3] + b.ideal[3], 12);
        EXPECT_EQ(awb.CCMLuxClipSet(0, 321), 0);
        EXPECT_EQ(b.ccmLuxClip, 321);
        const uint32_t versions[2] = {7, 8};
        EXPECT_EQ(awb.Command(0, 49, versions, sizeof versions), 0);
        EXPECT_EQ(b.fileVersion[1], 8u);
        // The conversion's first 20 values and the histogram's two words.
        uint16_t colour[30];
        for (uint16_t i = 0; i < 30; ++i) colour[i] = static_cast<uint16_t>(100 + i);
        EXPECT_EQ(awb.Command(0, 20, colour, sizeof colour), 0);
        EXPECT_EQ(b.csc[19], 119);
        EXPECT_EQ(awb.Command(0, 22, colour, sizeof colour), 0);
        EXPECT_EQ(b.colorHist[1], 103u << 16 | 102u);

        sCIspCmdCorvaneChAWBProjectionPointEntry points[31];
        for (int i = 0; i < 31; ++i) points[i] = {static_cast<int16_t>(1000 + i), static_cast<int16_t>(2000 + i)};
        struct Counted {
            uint32_t n;
            const void* table;
        };
        Counted a = {30, points};
        uint8_t rec[16];
        memcpy(rec, &a.n, 4);
        memcpy(rec + 8, &a.table, 8);
        EXPECT_EQ(awb.Command(0, 23, rec, sizeof rec), 0);
        EXPECT_EQ(b.projectionCount, 30u);
        EXPECT_EQ(b.projection[29][1], 2029);
        points[0].x = 1;
        a.n = 31;
        memcpy(rec, &a.n, 4);
        EXPECT_EQ(awb.Command(0, 23, rec, sizeof rec), -1);
        EXPECT_EQ(b.projectionCount, 30u);
        EXPECT_EQ(b.projection[0][0], 1000);
        EXPECT_EQ(Camera::count("AWB: ch 0 31 projection points refused (at most 30)\n"), 1u);

        sCIspCmdCorvaneChAWBHistogramXToCCTLutEntry lut[9];
        for (int i = 0; i < 9; ++i)
            lut[i] = {static_cast<uint16_t>(6000 - 300 * i), 4800, static_cast<uint16_t>(2500 + 500 * i)};
        a = {8, lut};
        memcpy(rec, &a.n, 4);
        memcpy(rec + 8, &a.table, 8);
        EXPECT_EQ(awb.Command(0, 25, rec, sizeof rec), 0);
        EXPECT_EQ(b.x2cct[7][2], 6000);
        a.n = 9;
        lut[0].cct = 2400;
        memcpy(rec, &a.n, 4);
        EXPECT_EQ(awb.Command(0, 25, rec, sizeof rec), -1);
        EXPECT_EQ(b.x2cct[0][2], 2500);
    });
}

// A burst of 0 frames changes nothing; one sent while a burst runs is
// ignored.
TEST(AWBCommands, BracketingStartsOnlyFromOutsideABurst) {
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr);
        ASSERT_EQ(awb.ChannelStart(0), 0);
        uint8_t p[36] = {};
        EXPECT_EQ(awb.Command(0, 14, p, sizeof p), 0);
        EXPECT_EQ(awb.Record(0)->state, awbfilter::kRunning);
        p[0] = 3;
        p[4] = 7;
        EXPECT_EQ(awb.Command(0, 14, p, sizeof p), 0);
        EXPECT_EQ(awb.Record(0)->state, awbfilter::kBracketing);
        EXPECT_EQ(awb.Record(0)->bracketFrames, 3u);
        p[0] = 5;
        p[4] = 9;
        EXPECT_EQ(awb.Command(0, 14, p, sizeof p), 0);
        EXPECT_EQ(awb.Record(0)->bracketFrames, 3u);
        EXPECT_EQ(awb.Record(0)->bracketing[4], 7);
        awb.ChannelStop(0, -1);
    });
}

// Eight entries of each table fit the record; nine would run past it.
TEST(AWBCommands, CountedTablesTakeEightAndRefuseNine) {
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr);
        for (uint32_t op : {42u, 56u}) {
            uint32_t a[17] = {8};
            for (uint32_t i = 0; i < 8; ++i) a[1 + i] = 10 * (i + 1), a[9 + i] = 100 + i;
            EXPECT_EQ(awb.Command(0, op, a, sizeof a), 0) << op;
            const sTuningCurvePoint& t =
                op == 42 ? awb.Channel(0)->core.lowLightWpBlending : awb.Channel(0)->core.ccmStrength;
            EXPECT_EQ(t.count, 8u) << op;
            a[0] = 9;
            a[1] = 1;
            EXPECT_EQ(awb.Command(0, op, a, sizeof a), -1) << op;
            EXPECT_EQ(t.count, 8u) << op;
            EXPECT_EQ(t.x[0], 10u) << op;  // nothing copied
        }
    });
}

// Channel 1's versions reach the cores of channels 0, 1 and 4 of use case
// 4, each under index 1.
TEST(AWBCommands, FileVersionsReachEveryChannelsCore) {
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr, CAWBCorvane::kDefaultPriority, 4);
        const uint32_t v[2] = {0x11, 0x22};
        EXPECT_EQ(awb.Command(1, 49, v, sizeof v), 0);
        for (uint64_t ch : {0u, 1u, 4u}) {
            ASSERT_TRUE(awb.Channel(ch)) << ch;
            EXPECT_EQ(awb.Channel(ch)->core.fileVersion[0][1], 0x11u) << ch;
            EXPECT_EQ(awb.Channel(ch)->core.fileVersion[1][1], 0x22u) << ch;
            EXPECT_EQ(awb.Channel(ch)->core.fileVersion[0][0], 0u) << ch;
        }
        EXPECT_EQ(awb.Record(1)->fileVersion[0], 0x11u);
    });
}

// Use case 4 serves channels 0, 1 and 4: channel 3 is refused with the
// line naming it, channel 9 is clamped to 4 and served.
TEST(AWBCommands, AChannelOutsideTheUseCaseIsRefusedAndALargeOneClamped) {
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr, CAWBCorvane::kDefaultPriority, 4);
        const uint32_t tap = kAWBSchemeTap;
        uint32_t scheme = 0;
        EXPECT_EQ(awb.Command(3, 17, &tap, 4), -1);
        EXPECT_EQ(awb.Command(9, 17, &tap, 4), 0);
        EXPECT_EQ(awb.Command(4, 18, nullptr, 0, &scheme, 4), 0);
        EXPECT_EQ(scheme, tap);
    });
    EXPECT_EQ(Camera::count("AWB: command (17) send to wrong channel 3, original 3\n"), 1u);
}

// The session's entry i is channel i's group whichever channel sends it;
// the flicker detector's result lands in the channel's core whole.
TEST(AWBCommands, SessionGroupsAndFlickerResult) {
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr, CAWBCorvane::kDefaultPriority, 4);
        const uint8_t groups[6] = {1, 1, 9, 9, 0xFF, 9};
        EXPECT_EQ(awb.Command(4, CAWBBase::kOpMultiCamSession, groups, sizeof groups), 0);
        EXPECT_EQ(awb.Record(0)->syncGroup, 1);
        EXPECT_EQ(awb.Record(1)->syncGroup, 1);
        EXPECT_EQ(awb.Record(4)->syncGroup, 0xFF);
        const int32_t pair[2] = {-7, 8};
        EXPECT_EQ(awb.FlickerDetectionResultSet(1, 2, pair, -3, 10, 11, 12), 0);
        ASSERT_TRUE(awb.Channel(1));
        const CAWBAFE::sFlickerResult& f = awb.Channel(1)->core.flickerResult;
        EXPECT_EQ(f.status, 2u);
        EXPECT_EQ(f.pair[0], -7);
        EXPECT_EQ(f.pair[1], 8);
        EXPECT_EQ(f.value, -3);
        EXPECT_EQ(f.words[2], 12u);
    });
}

// The calibration queries: the gains' CCTs and biases, and raw-to-XYZ
// matrices that take each CCT's raw white to its white on the locus.
TEST(AWBCommands, CalibrationQueriesAnswerTheCoresCalibration) {
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr);
        uint16_t g[6] = {};
        ASSERT_EQ(awb.Command(0, 61, nullptr, 0, g, sizeof g), 0);
        EXPECT_EQ(g[0], 2500);
        EXPECT_EQ(g[1], 5000);
        for (int i = 2; i < 6; ++i) EXPECT_EQ(g[i], 0x4000) << i;
        struct {
            uint32_t cct[2];
            int32_t m[2][9];
        } reply{};
        static_assert(sizeof reply == 80);
        ASSERT_EQ(awb.Command(0, 41, nullptr, 0, &reply, sizeof reply), 0);
        EXPECT_EQ(reply.cct[0], 2800u);
        EXPECT_EQ(reply.cct[1], 6500u);
        const CAWBAFERidez& k = awb.Channel(0)->core;
        // x/y, 1, (1 - x - y)/y of 6500 K on the locus: where the colour
        // matrix keeps its rows' sums (the default bases' 2800 K matrix
        // does not), the raw white maps onto it.
        const float white[3] = {0.96891f, 1.0f, 1.12130f};
        for (int i = 0; i < 2; ++i) {
            int32_t own[9];
            k.GetRawRGBtoXYZCCM(reply.cct[i], own);
            for (int e = 0; e < 9; ++e) EXPECT_EQ(own[e], reply.m[i][e]) << i << " " << e;
            float gR = 0, gB = 0;
            k.ComputeChannelGainsfromHistWP(k.GetColorRatioXFromCCT(reply.cct[i]),
                                            k.GetColorRatioYFromCCT(reply.cct[i]), &gR, &gB);
            for (int r = 0; r < 3 && i == 1; ++r) {
                const float v = (reply.m[i][3 * r] / gR + reply.m[i][3 * r + 1] + reply.m[i][3 * r + 2] / gB) / 4096.0f;
                EXPECT_NEAR(v, white[r], 0.002f) << i << " row " << r;
            }
        }
        // Out of the range: the ends.
        int32_t lo[9], end[9];
        k.GetRawRGBtoXYZCCM(1000, lo);
        k.GetRawRGBtoXYZCCM(2500, end);
        for (int e = 0; e < 9; ++e) EXPECT_EQ(lo[e], end[e]);
    });
}

// A filter whose channel 0 has its core (made by a first command).
void InFilter(const std::function<void(CAWBCorvane&, const CAWBAFERidez&)>& body) {
    Camera c;
    c.run([&] {
        CAWBCorvane awb("AWB", nullptr);
        uint16_t g[6];
        ASSERT_EQ(awb.Command(0, 61, nullptr, 0, g, sizeof g), 0);
        body(awb, awb.Channel(0)->core);
    });
}

// The colour-matching models: at most four, none without their entries;
// a refused set keeps what was there.
TEST(AWBCommands, ColourMatchingModelsTakeFourAndRefuseFive) {
    InFilter([](CAWBCorvane& awb, const CAWBAFERidez& k) {
        EXPECT_EQ(k.slaveModelCount, 0u);
        EXPECT_EQ(k.slaveModel[3].moduleId, 0x12141);
        EXPECT_EQ(k.slaveModel[3].kBB, 53785);
        sCIspCmdCorvaneChAWBSlaveCameraListColorMatchingModelSetEntry models[5];
        for (int i = 0; i < 5; ++i) models[i] = {0x100 + i, i, 65536, 0, i, 0, 65536};
        struct {
            uint32_t count, pad;
            const void* models;
        } a{4, 0, models};
        ASSERT_EQ(awb.Command(0, 47, &a, sizeof a), 0);
        EXPECT_EQ(k.slaveModelCount, 4u);
        EXPECT_EQ(k.slaveModel[3].moduleId, 0x103);
        a = {5, 0, models + 1};
        EXPECT_EQ(awb.Command(0, 47, &a, sizeof a), -1);
        a = {1, 0, nullptr};
        EXPECT_EQ(awb.Command(0, 47, &a, sizeof a), -1);
        EXPECT_EQ(k.slaveModelCount, 4u);
        EXPECT_EQ(k.slaveModel[0].moduleId, 0x100);
        a = {0, 0, nullptr};
        EXPECT_EQ(awb.Command(0, 47, &a, sizeof a), 0);
        EXPECT_EQ(k.slaveModelCount, 0u);
    });
}

// The flash projection record: Q16.16 words at their places (the
// polynomials by power), of each curve its first points up to its count
// (at most three), the flags as 0 or 1; none without an address.
TEST(AWBCommands, FlashProjectionConfigTakesTheHostsRecord) {
    InFilter([](CAWBCorvane& awb, const CAWBAFERidez& k) {
        EXPECT_FLOAT_EQ(k.flashProjection.rawToXyz[0], 1.55838f);
        EXPECT_FLOAT_EQ(k.flashProjection.curves[1][1][0], 0.0018f);
        uint8_t rec[kAwbFlashProjectionBytes] = {};
        const auto put32 = [&](unsigned at, int32_t v) { memcpy(rec + at, &v, 4); };
        const auto put16 = [&](unsigned at, int16_t v) { memcpy(rec + at, &v, 2); };
        put32(0, 65536 * 2);                 // rawToXyz[0] = 2
        put32(4 * 18, -32768);               // flashCcmCoef e0 c0 = -0.5
        put32(4 * 47, 65536 * 3);            // e5 c4 = 3
        put32(192 + 24 * 5 + 4 * 2, 16384);  // polynomial a's constant = 0.25
        rec[336] = 2;                        // ambient curve: two points
        put16(338, 8192);
        put16(350, 4096);
        put16(340, 16384);
        put16(352, -16384);
        rec[362] = 9;  // distance curve: three at most
        put16(362 + 2 + 4, 2);
        rec[440] = 7;
        rec[441] = 0;
        const void* p = rec;
        ASSERT_EQ(awb.Command(0, 44, &p, sizeof p), 0);
        const sDualLEDsWhitePointProjectionConfig& f = k.flashProjection;
        EXPECT_FLOAT_EQ(f.rawToXyz[0], 2.0f);
        EXPECT_FLOAT_EQ(f.rawToXyz[1], 0.0f);
        EXPECT_FLOAT_EQ(f.flashCcmCoef[0][0], -0.5f);
        EXPECT_FLOAT_EQ(f.flashCcmCoef[5][4], 3.0f);
        EXPECT_FLOAT_EQ(f.ellipsePoly[2][5], 0.25f);
        EXPECT_FLOAT_EQ(f.curves[0][0][0], 0.5f);
        EXPECT_FLOAT_EQ(f.curves[0][0][1], 0.25f);
        EXPECT_FLOAT_EQ(f.curves[0][1][0], 1.0f);
        EXPECT_FLOAT_EQ(f.curves[0][1][1], -1.0f);
        EXPECT_FLOAT_EQ(f.curves[0][2][0], 1.0f);  // past the count: the tuning's
        EXPECT_FLOAT_EQ(f.curves[0][2][1], 0.25f);
        EXPECT_FLOAT_EQ(f.curves[1][2][0], 2.0f / 16384);
        EXPECT_FLOAT_EQ(f.curves[2][0][0], 0.2f);  // count 0: untouched
        EXPECT_EQ(f.useAllLuxRatios, 1);
        EXPECT_EQ(f.blendFlashCcm, 0);
        const void* none = nullptr;
        EXPECT_EQ(awb.Command(0, 44, &none, sizeof none), -1);
    });
}

}  // namespace
}  // namespace camtest
