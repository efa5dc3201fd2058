// The white-balance channel driving its assists: a main-flash frame's
// white point by LED type (projected, kept gains of the capture LED, the
// flash result in the record), and the photometer's daylight probability
// pulling the projection points, on the platforms that run it.
#include <string.h>

#include <array>

#include "camera/algorithms/awb/awb_channel.h"
#include "camera/algorithms/awb/awb_filter.h"
#include "camera/algorithms/awb/awb_slave_match.h"
#include "camera/algorithms/awb/tests/awb_fixture.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// One channel over a warm grey scene at 30 fps (made inside a run).
struct OneChannel {
    AWBStats s;
    CAWBChannel ch{"AWBDev", nullptr};
    sMetaData meta{};
    sAWBMetaData rec{};
    OneChannel() {
        s.fill(120, 100, 70);
        meta.frameRateQ8 = 30 * 256;
    }
    bool Frame(const uint32_t* offLux = nullptr) {
        return ch.Frame(s.bytes.data(), AWBStats::kBytes, &meta, &rec, false, offLux);
    }
};

struct FlashRun {
    uint32_t projected;
    sAWBMetaData rec;
    uint32_t wbGain[3];
    int32_t ccm[9];
    uint32_t flashWp[3];
    float share;
    std::array<uint8_t, CAWBAFE::kSharedAWBBytes> host;
};

// Warm-up frames, then one main-flash frame of the given LED.
FlashRun MainFlash(uint32_t type, uint8_t skip, uint8_t capture) {
    AWBStats s;
    s.fill(120, 100, 70);
    CAWBChannel ch("AWBDev", nullptr);
    sMetaData meta{};
    meta.frameRateQ8 = 30 * 256;
    sAWBMetaData rec{};
    for (uint32_t i = 0; i < 20; ++i) {
        meta.frameNumber = i;
        EXPECT_TRUE(ch.Frame(s.bytes.data(), AWBStats::kBytes, &meta, &rec));
    }
    meta.flashMode = type;
    meta.flashStrength = 1;
    meta.flashLedRatio = 0.5f;
    meta.flashSkip = skip;
    meta.flashCapture = capture;
    const uint32_t offLux[3] = {1, 1, 1};
    std::array<uint8_t, CAWBAFE::kSharedAWBBytes> host{};
    EXPECT_TRUE(ch.Frame(s.bytes.data(), AWBStats::kBytes, &meta, &rec, false, offLux, host.data()));
    FlashRun r{ch.projected, rec, {}, {}, {}, ch.core.flashWp.flashShare, host};
    memcpy(r.wbGain, ch.core.wbGain, sizeof r.wbGain);
    memcpy(r.ccm, ch.core.ccm, sizeof r.ccm);
    memcpy(r.flashWp, ch.core.flashWp.flashWpGain, sizeof r.flashWp);
    return r;
}

// The white balance's rate is the sensor's over the frames since the last
// one it ran on: 30 fps on every frame, 15 on every other, the sensor's
// again for a repeated or earlier frame and on the first after a start.
TEST(AWBAssists, TheRateFollowsTheFramesTheWhiteBalanceRanOn) {
    Camera c;
    c.run([&] {
        OneChannel o;
        const struct {
            uint32_t frame;
            uint16_t rate;
        } frames[] = {{10, 7680}, {11, 7680}, {13, 3840}, {16, 2560}, {16, 7680}, {7, 7680}};
        for (const auto& f : frames) {
            o.meta.frameNumber = f.frame;
            ASSERT_TRUE(o.Frame());
            EXPECT_EQ(o.ch.core.frameRate, f.rate) << f.frame;
        }
        o.ch.StreamStart();
        o.meta.frameNumber = 40;
        ASSERT_TRUE(o.Frame());
        EXPECT_EQ(o.ch.core.frameRate, 7680);
    });
}

TEST(AWBAssists, MainFlashWhitePointByLedType) {
    Camera c;
    c.run([&] {
        // LED type 4 is not projected: the ambient estimate of the same frames.
        const FlashRun plain = MainFlash(4, 0, 0);
        EXPECT_EQ(plain.projected, 0u);
        const struct {
            uint32_t type;
            uint8_t skip, capture;
            bool projected, keepsGains, valid;
        } cases[] = {
            {1, 0, 0, true, false, false},  {4, 0, 1, false, true, false}, {1, 1, 0, false, true, false},
            {10, 0, 1, true, true, true},   {10, 0, 0, true, true, false}, {10, 1, 1, false, true, false},
            {11, 0, 0, true, false, false},
        };
        for (const auto& e : cases) {
            const FlashRun r = MainFlash(e.type, e.skip, e.capture);
            EXPECT_EQ(r.projected, e.projected ? 1u : 0u) << e.type << " skip " << int(e.skip);
            const bool same =
                !memcmp(r.wbGain, plain.wbGain, sizeof r.wbGain) && !memcmp(r.ccm, plain.ccm, sizeof r.ccm);
            EXPECT_EQ(same, e.keepsGains) << e.type << " skip " << int(e.skip);
            EXPECT_EQ(r.rec.flashGainValid, e.valid ? 1 : 0) << e.type;
            // The host section's flash gains R, G, B (564-568) and their flag (812).
            uint16_t hostFlash[3], hostFlag;
            memcpy(hostFlash, r.host.data() + 564, sizeof hostFlash);
            memcpy(&hostFlag, r.host.data() + 812, sizeof hostFlag);
            EXPECT_EQ(hostFlag, e.valid ? 1 : 0) << e.type;
            if (!e.valid) {
                EXPECT_EQ(hostFlash[0] | hostFlash[1] | hostFlash[2], 0) << e.type;
            }
            if (e.projected) {
                EXPECT_GT(r.share, 0.0f) << e.type;
            }
            if (!e.valid) continue;
            // The capture LED's result reaches the record apart, calibrated.
            const float share = r.rec.flashShare;
            EXPECT_FLOAT_EQ(share, r.share);
            uint16_t g[4];
            memcpy(g, r.rec.flashGain, sizeof g);
            uint16_t cal[2];
            memcpy(cal, r.rec.colorCalGain, sizeof cal);
            EXPECT_EQ(g[0], (r.flashWp[0] * cal[0]) >> 14);
            EXPECT_EQ(g[1], 4096);
            EXPECT_EQ(g[2], 4096);
            EXPECT_EQ(g[3], (r.flashWp[2] * cal[1]) >> 14);
            EXPECT_EQ(hostFlash[0], (r.flashWp[0] * cal[0]) >> 14);
            EXPECT_EQ(hostFlash[1], 4096);
            EXPECT_EQ(hostFlash[2], (r.flashWp[2] * cal[1]) >> 14);
            EXPECT_EQ(r.rec.altGainValid, 1);
        }
        // A normal frame after a flash carries no flash result.
        AWBStats s;
        CAWBChannel ch("AWBDev", nullptr);
        sMetaData meta{};
        meta.flashMode = 10;
        meta.flashCapture = 1;
        sAWBMetaData rec{};
        ASSERT_TRUE(ch.Frame(s.bytes.data(), AWBStats::kBytes, &meta, &rec));
        EXPECT_EQ(rec.flashGainValid, 0);
        EXPECT_EQ(ch.projected, 0u);
    });
}

// A valid module calibration on the frame reaches the projector as the
// frame gave it (unity biases, channel 0: no model conversion): the
// ellipse centred between the LEDs' chromaticities, shrunk.
TEST(AWBAssists, TheFramesLedCalibrationReachesTheProjector) {
    Camera c;
    c.run([&] {
        OneChannel o;
        CAWBChannel& ch = o.ch;
        for (uint32_t i = 0; i < 20; ++i) ASSERT_TRUE(o.Frame());
        o.meta.flashMode = 1;
        o.meta.flashStrength = 0.8f;
        o.meta.flashLedRatio = 0.3f;
        o.meta.ledCalibValid = 1;
        const float calib[4] = {0.55f, 0.45f, 0.7f, 0.35f};
        memcpy(o.meta.ledCalib, calib, sizeof calib);
        const uint32_t offLux[3] = {1, 1, 1};
        ASSERT_TRUE(o.Frame(offLux));
        EXPECT_EQ(ch.projected, 1u);
        const awbflash::sPerModuleLEDCalibData cal{0, 1, calib[0], calib[1], calib[2], calib[3]};
        awbflash::CDualLEDsWhitePointProjector want, plain;
        want.ParamInit(0.8f, 0.3f, 1, &cal, &ch.core.flashProjection);
        plain.ParamInit(0.8f, 0.3f, 1, nullptr, &ch.core.flashProjection);
        const awbflash::CDualLEDsWhitePointProjector& got = ch.core.projector;
        EXPECT_FLOAT_EQ(got.centreX, want.centreX);
        EXPECT_FLOAT_EQ(got.centreY, want.centreY);
        EXPECT_FLOAT_EQ(got.axisA, want.axisA);
        EXPECT_FLOAT_EQ(got.axisB, want.axisB);
        EXPECT_NE(got.centreX, plain.centreX);  // the calibration, not the polynomials
    });
}

// A slave is another running channel of the master's group; the slaves'
// flash part is the master's main-flash result.
TEST(AWBAssists, SlavesAndTheirFlashPart) {
    const struct {
        uint8_t master;
        uint16_t word;
        uint8_t group;
        bool synced, due;
    } when[] = {
        {1, 5, 1, false, true}, {1, 5, 0xFF, true, true}, {1, 5, 0xFF, false, false},
        {0, 5, 1, true, false}, {1, 0, 1, true, false},
    };
    for (const auto& w : when)
        EXPECT_EQ(awbfilter::MatchingDue(w.master, w.word, w.group, w.synced), w.due)
            << int(w.master) << " " << w.word << " " << int(w.group) << " " << w.synced;
    awbfilter::sCAWBRec master, other;
    master.syncGroup = 2;
    other.syncGroup = 2;
    other.state = awbfilter::kRunning;
    const struct {
        uint64_t k;
        awbfilter::eAWBState state;
        uint8_t group;
        bool present, slave;
    } cases[] = {
        {1, awbfilter::kRunning, 2, true, true},  {0, awbfilter::kRunning, 2, true, false},
        {1, awbfilter::kIdle, 2, true, false},    {1, awbfilter::kMainFlash, 2, true, true},
        {1, awbfilter::kRunning, 3, true, false}, {1, awbfilter::kRunning, 2, false, false},
    };
    for (const auto& e : cases) {
        other.state = e.state;
        other.syncGroup = e.group;
        EXPECT_EQ(awbfilter::SlaveOfGroup(master, 0, e.present ? &other : nullptr, e.k), e.slave)
            << e.k << " " << int(e.state) << " " << int(e.group);
    }
    Camera c;
    c.run([&] {
        CAWBAFERidez m("AWBDev", nullptr);
        m.mainFlashResult = 1;
        m.flashWp.flashShare = 0.25f;
        m.flashWp.flashWpGain[0] = 5000, m.flashWp.flashWpGain[1] = 4096, m.flashWp.flashWpGain[2] = 7000;
        const awbmatch::sFlashResult f = awbfilter::FlashResultOf(m, 4);
        EXPECT_EQ(f.mainFlash, 1);
        EXPECT_FLOAT_EQ(f.share, 0.25f);
        EXPECT_EQ(f.wpGain[0], 5000u);
        EXPECT_EQ(f.wpGain[1], 4096u);
        EXPECT_EQ(f.wpGain[2], 7000u);
        EXPECT_EQ(f.linkedChannel, 4);
    });
}

// A K9x measurement of daylight (ratio 0.4, low amplitude, value 70) in a
// scene of lux 8100: the first sets the probability to 1.
CAWBAFE::sFlickerResult Daylight() {
    CAWBAFE::sFlickerResult f{};
    f.status = 3;
    f.value = static_cast<int32_t>(0.4f * 65536);
    f.words[0] = 10000;
    f.words[1] = 512;
    f.words[2] = 70;
    return f;
}

TEST(AWBAssists, PhotometerDaylightPullsTheProjectionPoints) {
    const uint32_t saved = FW_platformID;
    const struct {
        uint32_t platform;
        bool enabled;
        float daylight;
    } cases[] = {{84, true, 1.0f}, {84, false, 0.0f}, {0x40, true, 0.0f}};
    Camera c;
    c.run([&] {
        for (const auto& e : cases) {
            FW_platformID = e.platform;
            AWBStats s;
            CAWBChannel ch("AWBDev", nullptr);
            ch.core.SetScheme(kAWBSchemeAuto);
            ch.core.SetFlickerAWBEnable(e.enabled);
            sMetaData meta{};
            meta.lux = 8100;
            sAWBMetaData rec{};
            ch.core.PhotometerSample(Daylight());
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(ch.Frame(s.bytes.data(), AWBStats::kBytes, &meta, &rec));
            EXPECT_FLOAT_EQ(ch.core.daylight, e.daylight) << e.platform << " " << e.enabled;
            if (e.enabled) {
                EXPECT_EQ(ch.core.photometerMeta.sqrtLux[0], 90) << e.platform;
            }
            EXPECT_EQ(ch.core.photometerMeta.newSample, e.daylight > 0 ? 0 : 1) << e.platform;
            const auto& want = e.daylight == 1.0f ? ch.core.daylightPoints : ch.core.projectionPoints;
            EXPECT_EQ(memcmp(ch.core.framePoints, want, sizeof want), 0) << e.platform << " " << e.enabled;
            // The flash's first frame takes the normal points.
            if (e.daylight == 0) continue;
            const uint32_t offLux[3] = {1, 1, 1};
            ASSERT_TRUE(ch.Frame(s.bytes.data(), AWBStats::kBytes, &meta, &rec, false, offLux));
            EXPECT_EQ(memcmp(ch.core.framePoints, ch.core.projectionPoints, sizeof want), 0);
        }
    });
    FW_platformID = saved;
}

// A slave's configuration: the module from its file version, its biases
// as sent, and its colour configuration and CCM bases only once sent.
TEST(AWBAssists, SlaveConfigurationFromWhatItsCommandsSent) {
    awbfilter::sSensorConfigAWB s;
    s.fileVersion[0] = 0x12141;
    const uint16_t bias[4] = {13000, 16384, 19000, 20000};
    memcpy(s.calBias, bias, sizeof bias);
    awbmatch::SensorConfigAWBParams p = awbfilter::SlaveConfigOf(s);
    const awbmatch::SensorConfigAWBParams d = awbmatch::DefaultSlaveConfig(0x12141);
    EXPECT_EQ(p.moduleId, 0x12141u);
    EXPECT_EQ(memcmp(p.biasRaw, bias, sizeof bias), 0);
    EXPECT_EQ(memcmp(&p.colorConfig, &d.colorConfig, sizeof d.colorConfig), 0);
    EXPECT_EQ(memcmp(p.ccmBases, d.ccmBases, sizeof d.ccmBases), 0);
    EXPECT_EQ(memcmp(p.x2CctLut, s.x2cct, sizeof s.x2cct), 0);
    for (uint32_t i = 0; i < awbfilter::sSensorConfigAWB::kCscValues; ++i) s.csc[i] = static_cast<uint16_t>(i + 1);
    s.colorHist[0] = 1234, s.colorHist[1] = 5678;
    s.ccm2d[5][8] = -7;
    p = awbfilter::SlaveConfigOf(s);
    EXPECT_EQ(p.colorConfig.lumaWeight[0], 4);
    EXPECT_EQ(p.colorConfig.chromaRow1[0], 13);
    EXPECT_EQ(p.colorConfig.offset[1], 20);
    EXPECT_EQ(p.colorConfig.scale[0], 1234u);
    EXPECT_EQ(p.colorConfig.scale[1], 5678u);
    EXPECT_EQ(p.ccmBases[5][8], -7);
    EXPECT_EQ(p.ccmBases[0][0], 0);
}

}  // namespace
}  // namespace camtest
