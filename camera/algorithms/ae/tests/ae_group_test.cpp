// Cameras in a group: the slave step of the exposure core, the exposure
// filter's group road (slaves matched to the master's result, a slave's
// frames following the master's loop), the focal-length factor and the
// white balance's hold upon AE stability.
#include <string.h>

#include <vector>

#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/ae/tests/ae_filter_rig.h"
#include "camera/algorithms/awb/awb_filter.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "framework/environment/environment.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace aerig;

aecore::SensorConfigParams Sensor(float ratio = 1.0f) {
    aecore::SensorConfigParams c{};
    c.aeRatio = ratio;
    c.sensorClock = 24000000;
    c.frameGranularity = 1;
    c.lineTime = 20.0f;  // microseconds
    return c;
}

struct SlaveCore {
    CAEAFE core{"Slave", nullptr, 1};
    aecore::EITUpdateParams sent{};
    SlaveCore() {
        core.virtFrmWidth = 480;
        core.maxIntegration = 0;
        core.sensorMaxAnalogGain = 4096;
        core.gainCapRemainder = 256;
        core.maxHighAGC = 4096;
        core.flickerFreq = 60u << 16;  // a period of 200000 ticks
    }
    aecore::SlaveUpdateParams Match(uint64_t exposure, uint16_t gain, float q, bool* changed = nullptr) {
        aecore::sAEMetaData x{};
        x.vFrameSize = 2000;  // 40 ms: room for 960000 ticks
        x.exposure = exposure;
        x.analogGain = gain;
        x.digitalGain = 256;
        x.residualGain = 256;
        aecore::SlaveUpdateParams p{};
        const bool c = core.SetSlaveExposure(x, &p, Sensor(), Sensor(q));
        if (changed) *changed = c;
        return p;
    }
};

// The sensitivity ratio q moves the master's gain into integration or out
// of it: below unit gain the time shrinks (whole flicker periods, the gain
// making up the rest); above it the time grows up to 8.2 ms.
TEST(AEGroup, SlaveExposureInTheSlavesSensitivity) {
    Camera c;
    c.run([&] {
        struct Case {
            float q;
            uint64_t exposure;
            uint16_t gain;
            uint64_t slaveExposure;
            uint16_t slaveGain;
        } const cases[] = {
            {0.5f, 240000, 384, 180000, 256},  // 3/4 of the time at unit gain, under one period
            {0.5f, 480000, 384, 200000, 460},  // one whole period, the gain keeps the EIT
            {2.0f, 96000, 256, 192000, 256},   // 4 ms becomes 8 ms at the master's gain
            {2.0f, 120000, 256, 196800, 312},  // 5 ms stops at 8.2 ms, gain 2 x 5 / 8.2
            {1.0f, 480000, 1024, 480000, 1024},
        };
        for (const Case& k : cases) {
            SlaveCore s;
            const aecore::SlaveUpdateParams p = s.Match(k.exposure, k.gain, k.q);
            EXPECT_EQ(p.exposure, k.slaveExposure) << k.q << " " << k.exposure;
            EXPECT_EQ(p.analogGain, k.slaveGain) << k.q << " " << k.exposure;
            EXPECT_EQ(p.frameLength, 2000u);
            EXPECT_EQ(p.eit, (p.exposure * p.analogGain) >> 8);
        }
    });
}

TEST(AEGroup, SlaveExposureChangedOnlyPastFourLinesOrOnASplitSwitch) {
    Camera c;
    c.run([&] {
        SlaveCore s;
        bool changed = true;
        s.Match(480000, 256, 1.0f, &changed);
        EXPECT_FALSE(changed);  // nothing in flight
        s.core.sentExposure = &s.sent;
        s.sent.exposure = 480000 + 4 * 480;  // four lines, 0.4 %: more than 0.1 %
        s.Match(480000, 256, 1.0f, &changed);
        EXPECT_TRUE(changed);
        s.sent.exposure = 480000 + 480;  // one line, 0.1 %
        s.Match(480000, 256, 1.0f, &changed);
        EXPECT_FALSE(changed);
        // Leaving split readout costs the split's lost integration.
        s.sent.splitPdReadout = 1;
        s.core.eitParams[s.core.contextSwitchConfig].lineLength = 480;  // the normal readout's line
        aecore::sAEMetaData x{};
        x.vFrameSize = 2000;
        x.exposure = 5000000;
        x.analogGain = x.digitalGain = x.residualGain = 256;
        aecore::SensorConfigParams slave = Sensor();
        slave.splitExtraTicks = 1000;
        aecore::SlaveUpdateParams p{};
        EXPECT_TRUE(s.core.SetSlaveExposure(x, &p, Sensor(), slave));
        EXPECT_EQ(p.exposure, 2000u * 480 - 1000);
        EXPECT_EQ(p.splitPdReadout, 0);
    });
}

// With the dynamic SIFR offset the slave's short exposure gets the frame
// the long one leaves (its own offset on the granularity, at least the
// least) and its readout offset follows what it integrates.
TEST(AEGroup, SlaveSifrWithTheDynamicOffset) {
    Camera c;
    c.run([&] {
        struct Case {
            uint64_t exposure;
            uint64_t sifrExposure;
            uint16_t sifrGain;
            uint32_t offset;
        } const cases[] = {
            // 1000 lines: a quarter of the EIT, under one flicker period of
            // 200000 ticks; offset 250 + 10 lines, up to 264.
            {480000, 120000, 256, 264},
            // 1800 lines leave (2000 - 10 - 1816) x 480 ticks: the quarter
            // (216000) as one period at 276/256, then cut to the room with
            // the gain 200000 x 276 / 83520; offset 174 + 10 lines.
            {864000, 83520, 660, 184},
        };
        for (const Case& k : cases) {
            SlaveCore s;
            s.core.dynamicSifrOffset = true;
            aecore::SensorConfigParams slave = Sensor();
            slave.marginLines = 10;
            slave.leastSifrOffset = 100;
            slave.sifrOffsetGranularity = 8;
            aecore::sAEMetaData x{};
            x.vFrameSize = 2000;
            x.exposure = k.exposure;
            x.analogGain = x.digitalGain = x.residualGain = 256;
            x.sifrEnable = 1;
            aecore::SlaveUpdateParams p{};
            s.core.SetSlaveExposure(x, &p, Sensor(), slave);
            EXPECT_EQ(p.exposure, k.exposure) << k.exposure;
            EXPECT_EQ(p.sifrExposure, k.sifrExposure) << k.exposure;
            EXPECT_EQ(p.sifrAnalogGain, k.sifrGain) << k.exposure;
            EXPECT_EQ(p.sifrRdOffset, k.offset) << k.exposure;
        }
    });
}

// Per bracket: a bracket of its own kind (5 to 9, 16, 17) keeps its
// record, any other takes the first's; the time in the slave's clock.
TEST(AEGroup, SlaveBracketsInTheSlavesClock) {
    Camera c;
    c.run([&] {
        CAEAFE core{"Slave", nullptr, 1};
        aecore::SensorConfigParams m = Sensor(), s = Sensor();
        s.sensorClock = 48000000;
        for (uint8_t type : {5, 9, 10, 16, 17, 18}) {
            aecore::EITUpdateParams a{}, b{};
            a.exposure = 1000, a.vFrameSize = 2000;
            b.exposure = 3000, b.vFrameSize = 2000, b.bracketType = type;
            aecore::SlaveUpdateParams p{};
            core.SetSlaveExposureBKT(a, b, &p, m, s);
            const bool own = (type >= 5 && type <= 9) || type == 16 || type == 17;
            EXPECT_EQ(p.exposure, own ? 6000u : 2000u) << int{type};
            EXPECT_EQ(p.frameLength, 2000u) << int{type};
        }
    });
}

TEST(AEGroup, MasterFrameStretchedToTheSlavesLeastFrame) {
    Camera c;
    c.run([&] {
        CAEAFE core{"Master", nullptr, 0};
        aecore::SensorConfigParams m = Sensor(), s = Sensor();
        m.lineTime = 10.0f;
        s.minFrameTime = 20000.0f;
        EXPECT_EQ(core.AdjuastMasterFrameTime(1632, false, m, s), 2000u);
        EXPECT_EQ(core.AdjuastMasterFrameTime(2500, false, m, s), 2500u);
        m.frameGranularity = 32;
        EXPECT_EQ(core.AdjuastMasterFrameTime(1632, false, m, s), 2016u);
        s.sensorClock = 0;  // a slave of unknown timing changes nothing
        EXPECT_EQ(core.AdjuastMasterFrameTime(1632, false, m, s), 1632u);
    });
}

// The loop's core gives another camera's frame its stability and brightness
// ratio (the host section's u16 8.8), the face metering's tone-map ratio
// (the record's float bits, the section's s16 x 256) and, only while its
// flash exposure is applied, the flash mix matrix, the flash-off and
// pre-flash luma, the weighted prediction and the flash lux; a section too
// short takes nothing past its end.
TEST(AEGroup, CrossChannelMetaDataFromTheLoopsCore) {
    Camera c;
    c.run([&] {
        CAEAFE core{"Master", nullptr, 0};
        core.isStable = true;
        core.brightnessRatio = 384;
        core.ltmFaceAdjRatio = 1.25f;
        core.luxEstimate = 250.0f;
        core.flashLux = 180;
        core.numTilesX = core.numTilesY = 8;
        core.flashMixMatrix[1][0] = 7;
        core.flashMixMatrix[7][8] = 5;  // past the grid's columns: not sent
        core.flash.flashOffLuma[1][2] = 300;
        core.flash.preflashLuma[2][1] = 400;
        core.flash.weightedPredicted = 123.9f;
        static uint8_t host[0x1500];
        memset(host, 0, sizeof host);
        const auto u16 = [&](const uint8_t* h, uint32_t at) {
            uint16_t v;
            memcpy(&v, h + at, 2);
            return v;
        };
        aecore::sAEMetaData md{};
        core.GetCrossChannelMetaData(&md, host, sizeof host);
        EXPECT_EQ(md.isStable, 1);
        EXPECT_EQ(md.brightnessRatio, 384);
        float scale = 0;
        memcpy(&scale, &md.tileMatrixScale, 4);
        EXPECT_FLOAT_EQ(scale, 1.25f);
        EXPECT_EQ(u16(host, 0x14CC), 384);
        EXPECT_EQ(u16(host, 0x14CE), 0);  // a u16, nothing after it
        EXPECT_EQ(static_cast<int16_t>(u16(host, 0x1468)), 320);
        EXPECT_EQ(u16(host, 0x146A), 0);
        uint32_t lux = 0;
        memcpy(&lux, host + 0x24, 4);
        EXPECT_EQ(lux, 0u);  // no flash applied
        EXPECT_EQ(md.lux, 0.0f);
        EXPECT_EQ(u16(host, 0x7F4 + 2 * 8), 0);
        core.flash.applied = 1;
        core.GetCrossChannelMetaData(&md, host, sizeof host);
        memcpy(&lux, host + 0x24, 4);
        EXPECT_EQ(lux, 180u);
        EXPECT_EQ(md.lux, 180.0f);
        EXPECT_EQ(md.brightnessDiffValue, 123u);
        uint16_t packed[17 * 16];
        memcpy(packed, md.tileMatrix, sizeof packed);
        EXPECT_EQ(packed[8], 7);  // row 1 of 8 values
        EXPECT_EQ(u16(host, 0x7F4 + 2 * 8), 7);
        EXPECT_EQ(u16(host, 0x7F4 + 2 * 64), 0);  // the matrix ends after 8 x 8
        EXPECT_EQ(packed[64], 0);
        EXPECT_EQ(u16(host, 0xC44 + 2 * (8 + 2)), 300);
        EXPECT_EQ(u16(host, 0x1044 + 2 * (16 + 1)), 400);
        uint8_t shortHost[0x14CC] = {};
        core.GetCrossChannelMetaData(&md, shortHost, sizeof shortHost);
        EXPECT_EQ(u16(shortHost, 0x1468), 320);  // inside
        uint8_t exact[0x14CE] = {};              // the ratio's last byte is the section's
        core.GetCrossChannelMetaData(&md, exact, sizeof exact);
        EXPECT_EQ(u16(exact, 0x14CC), 384);
        core.GetCrossChannelMetaData(&md, nullptr, 0);             // no section: the record only
        core.GetCrossChannelMetaData(nullptr, host, sizeof host);  // no record: nothing
    });
}

TEST(AEGroup, FocalFactorFromTheLensFocalLengths) {
    struct Case {
        float efl, pfl;
        int rc;
        float second;
    } const cases[] = {
        {4.0f, 4.0f, 0, 2.0f},  {4.0f, 3.6f, 0, 2.0f * 0.81f}, {4.0f, 5.0f, 0, 2.0f * 1.5625f}, {4.0f, 3.5f, -1, 2.0f},
        {4.0f, 5.1f, -1, 2.0f}, {0.0f, 4.0f, -2, 2.0f},        {4.0f, -1.0f, -2, 2.0f},
    };
    for (const Case& k : cases) {
        float second = 0;
        EXPECT_EQ(aefilter::FocalFactor(2.0f, k.efl, k.pfl, &second), k.rc) << k.efl << " " << k.pfl;
        EXPECT_NEAR(second, k.second, 1e-4f) << k.efl << " " << k.pfl;
    }
}

// Use case 5's channels 0, 1, 4 and 5 in one group, each with its pipes
// and a recorder of its results.
struct Group {
    static constexpr uint64_t kChannels[4] = {0, 1, 4, 5};
    CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
    Inputs in;
    const unsigned long outBytes = 8448;
    CBufferPoolStatic out{"AEFLASHDATA", nullptr, 16, 1, &outBytes, &kAlign, &kZero};
    CPipe stat[4] = {
        {"Algo2AE", nullptr, 4}, {"Algo2AE", nullptr, 4}, {"Algo2AE", nullptr, 4}, {"Algo2AE", nullptr, 4}};
    CPipe ic[4] = {{"AE2IC", nullptr, 8}, {"AE2IC", nullptr, 8}, {"AE2IC", nullptr, 8}, {"AE2IC", nullptr, 8}};
    Recorder rec[4] = {Recorder(&ic[0]), Recorder(&ic[1]), Recorder(&ic[2]), Recorder(&ic[3])};
    CAECorvane ae{"AE0", nullptr, 40, 5};
    uint32_t frame = 0;
    Group() {
        const uint8_t groups[6] = {0, 0, 255, 255, 0, 0};
        EXPECT_EQ(ae.MultiCamSessionSet(0, 6, groups), 0);
        const aecore::sEITParams mode = CAEChannel::SimulatedSensorMode();
        for (uint32_t i = 0; i < 4; ++i) {
            const uint64_t ch = kChannels[i];
            EXPECT_EQ(ae.EITBoundariesSet(ch, 0, &mode, true), 0);
            EXPECT_EQ(ae.BindInput(ch, 0, 0, &stat[i]), 0);
            EXPECT_EQ(ae.BindOutput(ch, 0, 0, &ic[i]), 0);
            EXPECT_EQ(ae.BindBufferPool(ch, 0, 0, &out), 0);
        }
    }
    ~Group() {
        for (uint64_t ch : kChannels) ae.ChannelStop(ch, -1);
        delete registry;
    }
    // A frame of channel index i, master or not.
    void Frame(uint32_t i, bool master, uint32_t level = 30, uint32_t type = 0) {
        in.master = master;
        in.frameType = type;
        in.aeCounter = ae.Record(kChannels[i])->updateCounter;
        in.Post(stat[i], ++frame, level);
        ZIV_scheduler_pause(3000);
    }
};

// The master's result carries its running slaves (channel 5 never), each
// exposure in the slave's sensitivity: a
// slave without history yet holds the update back; a slave's frames
// follow the master's loop, whatever their flash type, and take its
// stability.
TEST(AEGroup, TheMastersResultMatchesTheRunningSlaves) {
    Camera c;
    std::vector<Result> master, slave;
    int slaveState = -1;
    c.run([&] {
        Group g;
        g.ae.DbgLevelSet(20);
        for (uint64_t ch : Group::kChannels) ASSERT_EQ(g.ae.ChannelStart(ch), 0);
        g.Frame(0, true);  // the slaves have no history yet
        g.Frame(1, false);
        g.Frame(2, false);
        g.Frame(3, false);
        g.Frame(0, true, 5);  // dark: a new exposure
        g.Frame(2, true);     // channel 4 now drives itself: no slave
        g.Frame(0, true, 2);
        g.ae.Channel(0)->core.isStable = true;
        g.Frame(1, false, 30, aefsm::kFramePreflash1);
        slaveState = g.ae.MachineState(1);
        master = g.rec[0].got;
        slave = g.rec[1].got;
    });
    ASSERT_EQ(master.size(), 3u);
    EXPECT_EQ(master[2].rec.slaveCount, 1u);
    EXPECT_EQ(master[2].rec.slaves[0].channel, 1u);
    EXPECT_EQ(master[0].request, 0);  // held: channel 1 had no history
    EXPECT_EQ(master[0].rec.slaveCount, 1u);
    EXPECT_EQ(master[0].rec.slaves[0].channel, 1u);
    EXPECT_EQ(Camera::count("ch 0, match slave_ch 1 without previous history!\n"), 1u);
    const ::sAEMetaData& t = master[1].rec;
    EXPECT_NE(master[1].request, 0);
    EXPECT_EQ(master[1].request & 1, 0);  // the slaves add bit 1 alone
    ASSERT_EQ(t.slaveCount, 2u);
    EXPECT_EQ(t.slaves[0].channel, 1u);
    EXPECT_EQ(t.slaves[1].channel, 4u);
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(t.slaves[k].exposure, master[1].rec.exposure) << k;  // the same sensor
        EXPECT_EQ(t.slaves[k].frameLength, master[1].rec.frameLength) << k;
        // The master's long integration keeps its length: each slave's
        // sensitivity over the master's (its focal-length factor, 1.7535
        // and 2.611 against 1.0) goes into its gain.
        const float q = k == 0 ? 1.7535f : 2.611f;
        EXPECT_EQ(t.slaves[k].analogGain, static_cast<uint16_t>(q * master[1].rec.analogGain)) << k;
        EXPECT_EQ(t.slaves[k].residualGain, 256u) << k;
    }
    ASSERT_EQ(slave.size(), 2u);
    EXPECT_EQ(slaveState, aefsm::kRunning);  // a pre-flash type from a slave is a plain frame
    EXPECT_EQ(slave[0].rec.aeStable, 0);
    EXPECT_EQ(slave[1].rec.aeStable, 1);  // the master's loop is stable
}

// The streaming channels of the frame release an auto-suspend that waits
// for a channel this filter does not serve.
TEST(AEGroup, StreamingChannelsReleaseTheAutoSuspend) {
    Camera c;
    bool held = false, released = true;
    c.run([&] {
        Group g;
        ASSERT_EQ(g.ae.ChannelStart(0), 0);
        ASSERT_EQ(g.ae.UpdateSuspendAutoResume(0, 0, 2, true), 0);
        g.Frame(0, true);
        held = g.ae.Channel(0)->core.aeSuspended;
        g.in.streaming = 1u << 2;
        g.Frame(0, true);
        released = !g.ae.Channel(0)->core.aeSuspended;
    });
    EXPECT_TRUE(held);
    EXPECT_TRUE(released);
}

// A suspend that waits past 100 master frames for the other channel logs
// each further frame with the count, the frame and the mask.
TEST(AEGroup, ALongAutoSuspendSaysSoEveryFrame) {
    Camera c;
    size_t at100 = 9, at101 = 9, at102 = 9;
    c.run([&] {
        Group g;
        ASSERT_EQ(g.ae.ChannelStart(0), 0);
        ASSERT_EQ(g.ae.UpdateSuspendAutoResume(0, 0, 2, true), 0);
        for (int k = 1; k <= 102; ++k) {
            g.Frame(0, true);
            if (k == 100) at100 = Camera::count("autoSuspended cnt");
            if (k == 101) at101 = Camera::count("AE ch 0, autoSuspended cnt 101 fcnt ");
        }
        at102 = Camera::count("AE ch 0, autoSuspended cnt 102 fcnt ");
        g.in.streaming = 1u << 2;
        g.Frame(0, true);
    });
    EXPECT_EQ(at100, 0u);
    EXPECT_EQ(at101, 1u);
    EXPECT_EQ(at102, 1u);
    EXPECT_EQ(Camera::count("mask 0x4"), 2u);
    EXPECT_EQ(Camera::count("autoSuspended cnt 103"), 0u);  // released
}

// The host's flicker mode 2 (the control section's word at 648) takes
// capture's measured frequency; none measured, or another mode, keeps the
// current one. Only a master frame's flicker section feeds the detector.
TEST(AEGroup, TheHostsFlickerModeTakesCapturesFrequency) {
    Camera c;
    std::vector<uint32_t> flicker;
    uint32_t detected = 0;
    c.run([&] {
        Rig r;
        static uint8_t host[Inputs::kHostBytes];
        memset(host, 0, sizeof host);
        const uint32_t control = 1024, mode = 2;
        memcpy(host + 20, &control, 4);
        memcpy(host + control + 648, &mode, 4);
        r.in.host = host;
        r.in.flickerFrequency = 50u << 16;
        r.Frame(0);
        r.in.flickerFrequency = 0;  // none measured
        r.in.host = nullptr;
        r.Frame(0);
        const uint32_t other = 1;
        memcpy(host + control + 648, &other, 4);
        r.in.host = host;
        r.in.flickerFrequency = 40u << 16;
        r.Frame(0);
        r.in.host = nullptr;
        r.in.flickerBytes = 512;
        r.in.master = 0;
        r.Frame(0);
        detected = r.ae.Detector(0)->Runs();
        for (const Result& k : r.rec.got) flicker.push_back(k.tail.flicker);
    });
    ASSERT_EQ(flicker.size(), 4u);
    EXPECT_EQ(flicker[0], 50u << 16);
    EXPECT_EQ(flicker[1], 50u << 16);
    EXPECT_EQ(flicker[2], 50u << 16);
    EXPECT_EQ(detected, 0u);
}

// A frame with a second host metadata buffer (its second output's) gives
// that buffer's AE section the first's flicker, brightness, target and
// mode words; a section too short for them is left alone.
TEST(AEGroup, TheSecondOutputsSectionTakesTheFirstsWords) {
    struct Case {
        uint32_t at2;
        bool copied;
    } const cases[] = {{2048, true}, {Inputs::kHostBytes - 0x6A4, true}, {Inputs::kHostBytes - 0x6A0, false}};
    for (const Case& k : cases) {
        Camera c;
        std::vector<uint8_t> first(Inputs::kHostBytes), second(Inputs::kHostBytes);
        c.run([&] {
            Rig r;
            static uint8_t host[Inputs::kHostBytes], host2[Inputs::kHostBytes];
            memset(host, 0, sizeof host);
            memset(host2, 0xA5, sizeof host2);
            const uint32_t at = 1024;
            memcpy(host + 28, &at, 4);
            memset(host2, 0, 276);
            memcpy(host2 + 28, &k.at2, 4);
            r.in.host = host;
            r.in.host2 = host2;
            r.Frame(0);
            // The filter gave both buffers back: each pool's written one
            // names its section.
            for (auto [pool, out] : {std::pair{&r.in.hostPool, &first}, std::pair{&r.in.host2Pool, &second}}) {
                CBuffer* b[2] = {pool->Get(0), pool->Get(0)};
                for (CBuffer* x : b) {
                    if (!x) continue;
                    const auto* p = static_cast<const uint8_t*>(x->BlockAddress(0));
                    uint32_t word;
                    memcpy(&word, p + 28, 4);
                    if (word) memcpy(out->data(), p, Inputs::kHostBytes);
                    x->Release(false, false);
                }
            }
        });
        SCOPED_TRACE(k.at2);
        const uint8_t* a = first.data() + 1024;
        const uint8_t* b = second.data() + k.at2;
        uint32_t flicker = 0;
        memcpy(&flicker, a + 0x14, 4);
        EXPECT_EQ(flicker, 60u << 16);  // the first's section was written
        EXPECT_EQ(memcmp(a + 0x14, b + 0x14, 16) == 0, k.copied);
        if (k.copied) {
            EXPECT_EQ(memcmp(a + 0x0A, b + 0x0A, 2), 0);
            for (uint32_t w : {0x23Cu, 0x68Cu, 0x6A0u}) EXPECT_EQ(memcmp(a + w, b + w, 4), 0) << w;
            EXPECT_EQ(b[0x10], 0xA5);  // not one of the copied words
        }
    }
}

// A rising master flag starts the channel's loop over at the frame's
// counter.
TEST(AEGroup, ARisingMasterFlagTakesTheFramesCounter) {
    Camera c;
    uint16_t counter = 0;
    c.run([&] {
        Rig r;
        r.in.echo = false;
        r.in.master = 0;
        r.in.aeCounter = 40;
        r.Frame(0);
        r.in.master = 1;
        r.Frame(0);
        counter = r.ae.Record(0)->updateCounter;
    });
    EXPECT_GE(counter, 40);
    EXPECT_LE(counter, 41);
}

// A master frame read out with SIFR holds its result for the frame's
// secondary statistics; when they never come the next frame sends it
// (with a line). Secondary statistics with nothing held post nothing.
TEST(AEGroup, ASifrFramesResultWaitsForItsSecondaryStatistics) {
    Camera c;
    size_t afterFrame = 9, afterSecondary = 9, afterStray = 9, afterNext = 9;
    std::vector<Result> got;
    c.run([&] {
        Rig r;
        uint8_t descriptor[40] = {};
        descriptor[38] = 0x40;
        r.in.sifrAvailable = 1;
        r.in.sifrEnable = 1;
        r.Frame(0);
        afterFrame = r.rec.got.size();
        r.in.Post(r.algo, r.frame, 30, 200, 256, 0, descriptor, sizeof descriptor);
        ZIV_scheduler_pause(3000);
        afterSecondary = r.rec.got.size();
        r.in.Post(r.algo, r.frame, 30, 200, 256, 0, descriptor, sizeof descriptor);
        ZIV_scheduler_pause(3000);
        afterStray = r.rec.got.size();
        r.Frame(0);  // held, and its secondary statistics never come
        r.in.sifrEnable = 0;
        r.Frame(0);
        afterNext = r.rec.got.size();
        got = r.rec.got;
    });
    EXPECT_EQ(afterFrame, 0u);
    EXPECT_EQ(afterSecondary, 1u);
    EXPECT_EQ(afterStray, 1u);
    EXPECT_EQ(afterNext, 3u);
    EXPECT_EQ(Camera::count("secondary statistics never came"), 1u);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].rec.frameNumber, 2u);  // frame 1's result
    EXPECT_EQ(got[1].rec.frameNumber, 3u);
    EXPECT_EQ(got[2].rec.frameNumber, 4u);
}

// Under hardware sync a master frame older than the newest tag does not
// run the core (a skipped result); the tags compare across the 24-bit wrap.
TEST(AEGroup, SynchronisedMasterFramesRunInTagOrder) {
    Camera c;
    std::vector<uint32_t> skips;
    c.run([&] {
        auto* env = new CEnvironment("env", 64, true);
        const uint32_t platform = FW_platformID;
        FW_platformID = 0x100E3;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        sc->MSSyncSet(true, 0);
        {
            Rig r;
            for (uint32_t tag : {0xFFFFFEu, 0xFFFFFFu, 0xFFFFFDu, 0x000002u, 0xFFFFFFu, 0x000002u}) {
                r.in.syncTag = tag;
                r.Frame(0);
            }
            for (const Result& k : r.rec.got) skips.push_back(k.skip);
        }
        delete sc;
        delete env;
        FW_platformID = platform;
    });
    const uint32_t kSkip = aefilter::kSkipWord;
    const std::vector<uint32_t> want = {0, 0, kSkip, 0, kSkip, 0};
    EXPECT_EQ(skips, want);
}

// Held upon AE stability, a frame whose exposure settled while the white
// balance is stable keeps its gains: no step, update word 0.
TEST(AWBGroup, HoldUponAEStability) {
    Camera c;
    std::vector<uint16_t> words;
    std::vector<uint16_t> counts;
    uint8_t read = 0;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        Inputs in;
        const unsigned long bytes = 1024;
        CBufferPoolStatic out{"AWBMETADATA1", nullptr, 4, 1, &bytes, &kAlign, &kZero};
        CPipe stat{"Stat2AWB", nullptr, 8}, ic{"AWB2IC", nullptr, 8};
        Sink sink(&ic, false);
        {
            CAWBCorvane awb("AWB", nullptr);
            EXPECT_EQ(awb.BindInput(0, 0, 0, &stat), 0);
            EXPECT_EQ(awb.BindOutput(0, 0, 0, &ic), 0);
            EXPECT_EQ(awb.BindBufferPool(0, 0, 0, &out), 0);
            EXPECT_EQ(awb.ChannelStart(0), 0);
            EXPECT_EQ(awb.SuspendUponAEStableSet(6, 1), -1);
            EXPECT_EQ(awb.SuspendUponAEStableSet(uint64_t{1} << 31, 1), 0);  // bit 31 ignored: channel 0
            EXPECT_EQ(awb.SuspendUponAEStableGet(uint64_t{1} << 31, &read), 0);
            EXPECT_EQ(awb.SuspendUponAEStableGet(6, &read), -1);
            const struct { uint8_t aeStable, awbStable; } frames[] = {{0, 1}, {1, 0}, {1, 1}};
            uint32_t n = 0;
            for (const auto& f : frames) {
                in.aeStable = f.aeStable;
                awb.Channel(0)->core.stable = f.awbStable;
                in.Post(stat, ++n, 80);
                ZIV_scheduler_pause(3000);
                words.push_back(awb.Record(0)->last.state);
                counts.push_back(awb.Channel(0)->core.frameCount);
            }
            awb.ChannelStop(0, -1);
        }
        delete registry;
    });
    EXPECT_EQ(read, 1);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], 5);
    EXPECT_EQ(words[1], 5);  // white balance not stable: it steps
    EXPECT_EQ(words[2], 0);  // both stable: held
    EXPECT_EQ(counts[1], counts[0] + 1);
    EXPECT_EQ(counts[2], counts[1]);
}

// A camera off its group's loop posts no white balance of its own unless
// the frame is a bracket's; each record names the frame's sync tag and flag.
TEST(AWBGroup, OnlyTheGroupsMasterOrABracketFramePosts) {
    Camera c;
    std::vector<awbfilter::sAWBResultTail> tails;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        Inputs in;
        const unsigned long bytes = 1024;
        CBufferPoolStatic out{"AWBMETADATA1", nullptr, 4, 1, &bytes, &kAlign, &kZero};
        CPipe stat{"Stat2AWB", nullptr, 8}, ic{"AWB2IC", nullptr, 8};
        Sink sink(&ic);
        {
            CAWBCorvane awb("AWB", nullptr);
            EXPECT_EQ(awb.BindInput(0, 0, 0, &stat), 0);
            EXPECT_EQ(awb.BindOutput(0, 0, 0, &ic), 0);
            EXPECT_EQ(awb.BindBufferPool(0, 0, 0, &out), 0);
            EXPECT_EQ(awb.ChannelStart(0), 0);
            in.syncTag = 0x80000000u | 0x123456;
            in.master = 0;
            in.Post(stat, 1, 80);  // nothing
            ZIV_scheduler_pause(3000);
            in.Post(stat, 2, 80, 200, 256, 1);  // a bracket's frame
            ZIV_scheduler_pause(3000);
            in.master = 1;
            in.syncTag = 0x000042;
            in.Post(stat, 3, 80);
            for (uint32_t k = 0; k < 2; ++k) {
                CBuffer* b = Take(sink, k);
                ASSERT_TRUE(b);
                awbfilter::sAWBResultTail t;
                memcpy(&t, static_cast<uint8_t*>(b->BlockAddress(0)) + awbfilter::ResultTailOffset(), sizeof t);
                tails.push_back(t);
                b->Release(false, false);
            }
            ZIV_scheduler_pause(3000);
            EXPECT_EQ(sink.kept, 2u);
            awb.ChannelStop(0, -1);
        }
        delete registry;
    });
    ASSERT_EQ(tails.size(), 2u);
    EXPECT_EQ(tails[0].frame, 2u);
    EXPECT_EQ(tails[0].syncTag, 0x123456u);
    EXPECT_EQ(tails[0].syncFlag, 1);
    EXPECT_EQ(tails[1].frame, 3u);
    EXPECT_EQ(tails[1].syncTag, 0x42u);
    EXPECT_EQ(tails[1].syncFlag, 0);
}

}  // namespace
}  // namespace camtest
