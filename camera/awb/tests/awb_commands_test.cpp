// The white-balance filter's own commands on its task: values that read
// back as set, settings that reach the core, the counted tables' full
// counts and one past them, the file versions every channel's core
// records, and the opcodes without a command.
#include <stdint.h>

#include <vector>

#include "camera/awb/awb_filter.h"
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

}  // namespace
}  // namespace camtest
