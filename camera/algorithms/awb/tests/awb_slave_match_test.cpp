// Multi-camera white-balance matching: the model a slave module takes, the
// slave gains of the master's, the calibration biases, the host record's
// slave entries and the flash part.
#include <string.h>

#include "camera/algorithms/awb/awb_ridez.h"
#include "camera/algorithms/awb/awb_slave_match.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace awbmatch;

constexpr uint32_t kDefaultId = 0x12141;

Model ModelOf(int32_t id, int32_t offsetR) { return {id, offsetR, 65536, 0, 0, 0, 65536}; }

TEST(AWBSlaveMatch, ModelChoice) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        EXPECT_EQ(SelectModel(awb, 0x777).moduleId, static_cast<int32_t>(kDefaultId));  // empty list: model 0
        const Model list[4] = {ModelOf(5, 1), ModelOf(7, 2), ModelOf(5, 3), ModelOf(9, 4)};
        ASSERT_EQ(awb.SetSlaveCameraListColorMatchingModel(4, list), 0);
        EXPECT_EQ(SelectModel(awb, 5).offsetR, 3);           // the later one wins
        EXPECT_EQ(SelectModel(awb, 0x7F000007).offsetR, 2);  // the low 24 bits
        EXPECT_EQ(SelectModel(awb, 8).offsetR, 1);           // none: model 0
        ASSERT_EQ(awb.SetSlaveCameraListColorMatchingModel(3, list), 0);
        EXPECT_EQ(SelectModel(awb, 9).offsetR, 1);  // past the count
        // Room for four models: more is refused, the list unchanged.
        const Model five[5] = {ModelOf(1, 9), ModelOf(1, 9), ModelOf(1, 9), ModelOf(1, 9), ModelOf(1, 9)};
        EXPECT_EQ(awb.SetSlaveCameraListColorMatchingModel(5, five), -1);
        EXPECT_EQ(awb.slaveModelCount, 3u);
        EXPECT_EQ(SelectModel(awb, 7).offsetR, 2);
    });
}

TEST(AWBSlaveMatch, SlaveGains) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        struct Case {
            Model m;
            uint32_t gains[3];
            float want[3];
        };
        const Case cases[] = {
            {kDefaultColorMatchingModel, {8192, 4096, 8192}, {7498, 4096, 7747}},
            {ModelOf(1, 0), {4096, 4096, 8192}, {4096, 4096, 8192}},           // identity
            {ModelOf(1, -(1 << 30)), {4096, 4096, 4096}, {2048, 4096, 4096}},  // negative: 2048
            // Products past 32 bits: computed in 64 and held at the end.
            {{1, 0, INT32_MAX, INT32_MAX, 0, INT32_MIN, INT32_MIN}, {65535, 4096, 65535}, {65535, 4096, 2048}},
        };
        for (const Case& e : cases) {
            ASSERT_EQ(awb.SetSlaveCameraListColorMatchingModel(1, &e.m), 0);
            float out[3];
            calculateSlaveCameraWBGainNew(awb, e.gains, out, static_cast<uint32_t>(e.m.moduleId));
            for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], e.want[i]) << e.m.offsetR << " " << i;
        }
    });
}

TEST(AWBSlaveMatch, BiasPairs) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        struct Case {
            uint16_t raw[4];
            uint16_t gain[4];
        };
        const Case cases[] = {
            {{13108, 19660, 16384, 16384}, {20478, 13653, 16384, 16384}},
            {{13107, 19661, 13108, 19660}, {0x4000, 0x4000, 20478, 13653}},
            {{16384, 0, 20000, 16384}, {0x4000, 0x4000, 0x4000, 0x4000}},
        };
        for (const Case& e : cases) {
            SensorConfigAWBParams p = DefaultSlaveConfig(kDefaultId);
            memcpy(p.biasRaw, e.raw, sizeof p.biasRaw);
            awbmatch::sSlaveCameraAWBParam out{};
            ASSERT_EQ(ProcessMatchSlaveAWB(awb, 1, &p, &out, nullptr, nullptr), 0);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(p.biasGain[i], e.gain[i]) << e.raw[0] << " " << i;
            EXPECT_EQ(memcmp(p.biasRaw, e.raw, sizeof e.raw), 0);  // the caller's kept
        }
    });
}

// The default master gains matched into the default slave: a white point,
// a temperature between the table's ends, calibration at unity, the
// record valid; the host record takes three slaves in call order and
// refuses a fourth.
TEST(AWBSlaveMatch, RecordAndHostEntries) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        awb.wbGain[0] = 8192;
        awb.wbGain[2] = 8192;
        awb.daylight = 0.75f;
        uint8_t shared[host::kBytes + 16] = {};
        const uint8_t channels[4] = {1, 4, 2, 5};
        for (int k = 0; k < 4; ++k) {
            SensorConfigAWBParams p = DefaultSlaveConfig(kDefaultId);
            awbmatch::sSlaveCameraAWBParam out{};
            const int rc = ProcessMatchSlaveAWB(awb, channels[k], &p, &out, shared, nullptr);
            EXPECT_EQ(rc, k < 3 ? 0 : -1) << k;
            EXPECT_EQ(out.valid, 1);
            EXPECT_EQ(out.gain[0], 7498u);
            EXPECT_EQ(out.gain[2], 7747u);
            EXPECT_EQ(out.calGain[0], 0x4000);
            EXPECT_EQ(out.finalGain[0], 7498u);
            EXPECT_GE(out.cct, 2500u);
            EXPECT_LE(out.cct, 6500u);
            EXPECT_EQ(out.daylight, 0.75f);
            EXPECT_EQ(out.flashValid, 0);
            EXPECT_GT(out.x, 0.0f);
            EXPECT_LT(out.x, 32.0f);
        }
        EXPECT_EQ(shared[host::kCountAt], 3);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(shared[host::kChannelsAt + k], channels[k]);
        uint32_t w;
        memcpy(&w, shared + host::kEntriesAt + 2 * host::kEntryBytes + 8, 4);
        EXPECT_EQ(w, 7498u);
        EXPECT_EQ(Camera::count("slave camera 5 refused"), 1u);
        for (uint32_t i = host::kBytes; i < sizeof shared; ++i) EXPECT_EQ(shared[i], 0) << i;
    });
}

TEST(AWBSlaveMatch, FlashPartOnlyForTheLinkedChannel) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        const sFlashResult flash{1, 0.4f, {8192, 4096, 8192}, 4};
        for (uint8_t ch : {1, 4}) {
            SensorConfigAWBParams p = DefaultSlaveConfig(kDefaultId);
            awbmatch::sSlaveCameraAWBParam out{};
            ASSERT_EQ(ProcessMatchSlaveAWB(awb, ch, &p, &out, nullptr, &flash), 0);
            EXPECT_EQ(out.flashValid, ch == 4 ? 1 : 0);
            if (ch == 4) {
                EXPECT_EQ(out.flashShare, 0.4f);
                EXPECT_EQ(out.flashGain[0], 7498);
                EXPECT_EQ(out.flashGain[1], 4096);
                EXPECT_EQ(out.flashGain[3], 7747);
            }
        }
        // A slave takes the matched gains as its manual ones.
        UpdateMatchedWBGain(awb, 0x11D4A, 4096, 7747);
        EXPECT_EQ(awb.manualGain[0], 0x1D4A);
        EXPECT_EQ(awb.manualGain[2], 7747);
    });
}

}  // namespace
}  // namespace camtest
