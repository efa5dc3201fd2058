// This generation's exposure-ratio, face-authentication and depth-engine
// rows, and its property groups in front of the Rilo layer's.
#include <cstring>
#include <string>
#include <vector>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/af/af_core.h"
#include "camera/algorithms/af/af_filter.h"
#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/frame/stats/fe_stat.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "camera/algorithms/pdaf/pdaf_filter.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/tests/camera_rig.h"
#include "framework/pools/dynamic_pool.h"

namespace camtest {
namespace {

// A capture filter answering the hardware information with a master/slave
// mode (u32 at 212) and the sensor's ratio (f32 at 224), and keeping the
// property writes (command 90: property at 20, value at 24) and the
// exposure-restore switches (command 83, a byte at 20).
class CRatioIC : public CICBase {
public:
    CRatioIC() : CICBase("RatioIC", nullptr, 40, 0, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        uint32_t n;
        std::memcpy(&n, cmd->msg.body, 4);
        const uint8_t* a = cmd->msg.body + sCICCommand::kArgsAt;
        if (n == 26) {
            void* p = nullptr;
            std::memcpy(&p, a, 8);
            uint8_t hw[256] = {};
            std::memcpy(hw + 212, &mode, 4);
            std::memcpy(hw + 224, &ratio, 4);
            if (p) std::memcpy(p, hw, sizeof hw);
        } else if (n == 90) {
            uint32_t pv[2];
            std::memcpy(pv, a, 8);
            properties.push_back(pv[0]);
            properties.push_back(pv[1]);
        } else if (n == 83) {
            restoreAE.push_back(a[0]);
        } else if (n == 93) {
            uint32_t exposure;
            std::memcpy(&exposure, a, 4);
            manual.push_back(exposure);
        }
        return 0;
    }
    uint32_t mode = 0;
    float ratio = 0.0f;
    std::vector<uint32_t> properties;
    std::vector<uint8_t> restoreAE;
    std::vector<uint32_t> manual;  // the manual exposures (command 93)
};

std::vector<uint8_t> command(uint16_t id, uint32_t ch, std::vector<uint32_t> words, uint32_t bytes) {
    std::vector<uint8_t> m(bytes, 0);
    std::memcpy(&m[4], &id, 2);
    std::memcpy(&m[8], &ch, 4);
    for (size_t i = 0; i < words.size() && 12 + 4 * i + 4 <= bytes; ++i) std::memcpy(&m[12 + 4 * i], &words[i], 4);
    return m;
}

int run(CDSControllerRidez& msc, std::vector<uint8_t>& m, uint32_t length) {
    uint32_t reply = 8;
    uint16_t status = 0;
    return msc.ChannelCommand(m.data(), length, reply, status, false);
}

// A filter's facade notes (the bound filters' and the exposure filter's).
template <typename F>
bool noted(const F* f, const char* op, uint64_t a, uint64_t b) {
    for (size_t i = 0; f && i < f->NoteCount(); ++i)
        if (std::string(f->NoteAt(i).op) == op && f->NoteAt(i).a == a && f->NoteAt(i).b == b) return true;
    return false;
}

// Runs the body on channel 1 of a started controller whose image capture is
// a CRatioIC, the channel's own capture put back before its tear-down.
template <typename Body>
void onChannelOneWithRatioIC(Camera& c, Body body) {
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            ASSERT_EQ(msc.ChannelSetup(1), 0);
            CRatioIC ic;
            sDSCChannelInfo* r = msc.Channel(1);
            r->configIndex = 0;
            CICBase* const own = r->hIC;
            r->hIC = &ic;
            body(msc, r, ic);
            r->hIC = own;
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        4000000);
}

// While a slave channel starts (the exposure filter's auto-suspend mask
// set) the host's suspend and resume answer 0 with their warning and
// reach neither the filter nor the record; once the slave stopped, they do.
TEST(StreamControllerRidezRows, TheUpdateSuspendWaitsOutAStartingSlave) {
    Camera c;
    std::vector<int> results;
    std::vector<uint8_t> flags;
    bool coreSuspended = false;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.Flow()->SetupAE();
            ASSERT_EQ(msc.ChannelSetup(0), 0);
            CAEBase* ae = msc.ImageFlow()->AEGet(0);
            ASSERT_TRUE(ae);
            ASSERT_EQ(ae->UpdateSuspendAutoResume(0, 0, 1, true), 0);
            for (uint16_t id : {0x226, 0x227}) {
                std::vector<uint8_t> m = command(id, 0, {}, 12);
                results.push_back(run(msc, m, 12));
                flags.push_back(msc.Channel(0)->aeSuspended);
            }
            ae->ChannelStop(1, -1);  // the slave's clean-up empties the mask
            std::vector<uint8_t> m = command(0x226, 0, {}, 12);
            results.push_back(run(msc, m, 12));
            flags.push_back(msc.Channel(0)->aeSuspended);
            coreSuspended = static_cast<CAECorvane*>(ae)->Channel(0)->core.aeSuspended;
            msc.ChannelTearDown(0);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_TRUE(coreSuspended);
    EXPECT_EQ(Camera::count("WRN:AE suspend not supported during startup of slave channel (autoSuspendMask = 0x2)\n"),
              1u);
    EXPECT_EQ(Camera::count("WRN:AE resume not supported during startup of slave channel (autoSuspendMask = 0x2)\n"),
              1u);
}

// The host's AE start and stop reach the channel's exposure filter: its
// channel runs between them and stops after, and the record follows.
TEST(StreamControllerRidezRows, TheAEStopStopsTheChannelsExposureLoop) {
    Camera c;
    std::vector<int> results;
    std::vector<uint8_t> stopped, enabled;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.Flow()->SetupAE();
            ASSERT_EQ(msc.ChannelSetup(0), 0);
            auto* ae = static_cast<CAECorvane*>(msc.ImageFlow()->AEGet(0));
            ASSERT_TRUE(ae);
            for (uint16_t id : {0x200, 0x201}) {
                std::vector<uint8_t> m = command(id, 0, {}, 12);
                results.push_back(run(msc, m, 12));
                stopped.push_back(ae->Record(0)->stopped);
                enabled.push_back(msc.Channel(0)->aeEnable);
            }
            msc.ChannelTearDown(0);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
    EXPECT_EQ(stopped, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(enabled, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(Camera::count("UNKNOWN COMMAND"), 0u);
}

// A manual exposure of a channel whose exposure loop is on needs the loop
// suspended first (else -1, reaching nothing); then it goes to the loop's
// own manual path while streaming and to the capture before the stream. A
// channel with its loop off gives it to the capture.
TEST(StreamControllerRidezRows, AManualExposureGoesThroughTheSuspendedLoopWhileStreaming) {
    Camera c;
    struct Case {
        uint8_t aeEnable, aeSuspended;
        bool streaming;
        int result;
        bool loop, capture;  // where the exposure went
    };
    const Case cases[] = {
        {1, 0, false, -1, false, false}, {1, 0, true, -1, false, false}, {1, 1, false, 0, false, true},
        {1, 1, true, 0, true, false},    {0, 0, true, 0, false, true},   {0, 0, false, 0, false, true},
    };
    std::vector<int> results;
    std::vector<bool> loop, capture;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.Flow()->SetupAE();
            ASSERT_EQ(msc.ChannelSetup(0), 0);
            CAEBase* ae = msc.ImageFlow()->AEGet(0);
            ASSERT_TRUE(ae);
            msc.PrintEnable(true);
            CRatioIC ic;
            sDSCChannelInfo* r = msc.Channel(0);
            r->hIC = &ic;
            uint32_t exposure = 1000;
            for (const Case& k : cases) {
                r->aeEnable = k.aeEnable;
                r->aeSuspended = k.aeSuspended;
                r->streaming = k.streaming;
                exposure += 1000;
                std::vector<uint8_t> m = command(0x23C, 0, {exposure, 0x200, 0, 0, 0}, 32);
                const size_t before = ic.manual.size();
                results.push_back(run(msc, m, 32));
                loop.push_back(noted(ae, "ManualExposureGainSet", exposure, 0x200));
                capture.push_back(ic.manual.size() > before && ic.manual.back() == exposure);
            }
            r->streaming = false;
            r->hIC = nullptr;
            msc.ChannelTearDown(0);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(results[i], cases[i].result) << i;
        EXPECT_EQ(loop[i], cases[i].loop) << i;
        EXPECT_EQ(capture[i], cases[i].capture) << i;
    }
    EXPECT_EQ(Camera::count("Manual AE set --- FAILED!!!"), 2u);
}

// The host's ratio stands unless the sensor's master/slave mode is on and
// its own ratio (inverted below 1) lies strictly within 20 % of it; the
// capture takes it rounded in 1/256 and the finger-occlusion filter as is.
TEST(StreamControllerRidezRows, TheExposureRatioTakesTheSensorsWithinTwentyPercent) {
    struct Case {
        uint32_t mode;
        float sensor;
        uint32_t host;  // 8-bit fraction
        uint32_t sent;
    };
    const Case cases[] = {
        {1, 0.5f, 538, 512},  // 2.1 against the sensor's 2.0 (from 0.5): the sensor's
        {1, 2.0f, 768, 768},  // 3.0 is 50 % off
        {0, 2.0f, 538, 538},  // no master/slave mode
        {1, 2.0f, 640, 640},  // 2.5: 2.0 / 2.5 is 0.8, the bound excluded
        {1, 2.0f, 0, 0},      // a host ratio of 0 compares with nothing
    };
    Camera c;
    std::vector<std::vector<uint32_t>> props;
    std::vector<float> fod;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, true, true);
            msc.ProcessBackEndInit();
            msc.PrintEnable(true);
            CRatioIC ic;
            sDSCChannelInfo* r = msc.Channel(0);
            CICBase* const own = r->hIC;
            r->hIC = &ic;
            for (const Case& k : cases) {
                ic.mode = k.mode, ic.ratio = k.sensor;
                ic.properties.clear();
                std::vector<uint8_t> m = command(0x245, 0, {k.host}, 16);
                run(msc, m, 16);
                props.push_back(ic.properties);
                fod.push_back(msc.Flow()->FingerOcclusionGet()->SyncExposureRatio());
            }
            r->hIC = own;
            msc.ProcessBackEndDeInit();
        },
        4000000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(props[i], (std::vector<uint32_t>{0x534, cases[i].sent})) << i;
        EXPECT_FLOAT_EQ(fod[i], static_cast<float>(cases[i].sent) / 256.0f) << i;
    }
    EXPECT_EQ(Camera::count("AE M/S ratio [2.1016]->[2.0000]"), 1u);
}

// The host's one-shot scan first tells the capture whether to restore the
// exposure after it: on when the AE does not own the manual exposure or
// the host suspended it, off otherwise. The row went to the focus filter
// alone, so a high-rate focus scan never restored an exposure it changed.
TEST(StreamControllerRidezRows, TheOneShotTellsTheCaptureWhetherToRestoreTheExposure) {
    struct Case {
        uint8_t aeEnable, aeSuspended, restore;
    };
    constexpr Case cases[] = {{1, 0, 0}, {0, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    Camera c;
    std::vector<uint8_t> restores;
    std::vector<int> results;
    onChannelOneWithRatioIC(c, [&](CDSControllerRidez& msc, sDSCChannelInfo* r, CRatioIC& ic) {
        for (const Case& k : cases) {
            r->aeEnable = k.aeEnable, r->aeSuspended = k.aeSuspended;
            std::vector<uint8_t> m = command(0x407, 1, {}, 12);
            results.push_back(run(msc, m, 12));
            auto* af = static_cast<CAFCorvane*>(static_cast<CAFBase*>(r->hAF));
            if (af) af->Core(1)->AbortFocus();
        }
        restores = ic.restoreAE;
    });
    ASSERT_EQ(restores.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(restores[i], cases[i].restore) << i;
    EXPECT_EQ(results, (std::vector<int>(std::size(cases), 0)));
}

// The one-shot scan tells the focus filter whether it is a group's (0x72B):
// by the channel word's top bit, else while synchronised by the
// controller's master/slave byte (property 9); a synchronised controller
// whose byte is off scans alone.
TEST(StreamControllerRidezRows, TheOneShotsGroupIsTheMasterSlaveByteWhileSynchronised) {
    struct Case {
        bool sync, byte, topBit;
        uint32_t group;
    };
    constexpr Case cases[] = {
        {false, true, false, 0}, {true, false, false, 0}, {true, true, false, 1}, {false, false, true, 1}};
    Camera c;
    std::vector<uint32_t> groups;
    onChannelOneWithRatioIC(c, [&](CDSControllerRidez& msc, sDSCChannelInfo* r, CRatioIC&) {
        auto* af = static_cast<CAFCorvane*>(static_cast<CAFBase*>(r->hAF));
        for (const Case& k : cases) {
            msc.MsSyncSet(k.sync);
            msc.PropertyWrite(1, 0x9, k.byte ? 1 : 0);
            std::vector<uint8_t> m = command(0x407, k.topBit ? 0x80000001u : 1u, {}, 12);
            run(msc, m, 12);
            uint32_t v = 0xFF;
            if (af) af->PropertyRead(1, 0x72B, &v), af->Core(1)->AbortFocus();
            groups.push_back(v);
        }
        msc.MsSyncSet(false);
    });
    ASSERT_EQ(groups.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(groups[i], cases[i].group) << i;
}

// Face authentication: enrolment runs at 20 frames a second, written back
// into the message; a kind above 3 is refused after the networks heard it
// and logged as invalid; the stop reaches the exposure filter and both
// networks.
TEST(StreamControllerRidezRows, FaceAuthenticationStartsByKindAndStops) {
    Camera c;
    std::vector<int> results;
    uint32_t enrolRate = 0, otherRate = 0;
    bool faceKind = false, attnKind = false, attnSession = false, faceStop = false, attnStop = false, aeStart = false,
         aeStop = false;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.Flow()->SetupAE();
            ASSERT_EQ(msc.ChannelSetup(3), 0);
            std::vector<uint8_t> enrol = command(0x3000, 3, {1, 7680, 77, 2}, 28);
            results.push_back(run(msc, enrol, 28));
            std::memcpy(&enrolRate, &enrol[16], 4);
            std::vector<uint8_t> bad = command(0x3000, 3, {4, 7680, 78, 0}, 28);
            results.push_back(run(msc, bad, 28));
            std::memcpy(&otherRate, &bad[16], 4);
            std::vector<uint8_t> stop = command(0x3001, 3, {}, 12);
            results.push_back(run(msc, stop, 12));
            const CFDDcnProcRidez* face = msc.Flow()->FaceNetworkGet();
            const CDcnAttnRidez* attn = msc.Flow()->AttentionGet();
            faceKind = face && face->Control().flowType == 4;
            attnKind = attn && attn->Control().flowType == 4 && Camera::count("Attn: FlowType 1 Reset Engagement") == 1;
            attnSession = Camera::count("Attn: RetryType 2") == 1;  // the retry type, not the session
            faceStop = Camera::count("FD: TAVI stopped") == 1;
            attnStop = Camera::count("Attn: TAVI stopped") == 1;
            if (CAEBase* ae = msc.ImageFlow()->AEGet(3)) {
                for (size_t i = 0; i < ae->NoteCount(); ++i) {
                    aeStart |= std::string(ae->NoteAt(i).op) == "TAVIStart" && ae->NoteAt(i).b == 1;
                    aeStop |= std::string(ae->NoteAt(i).op) == "TAVIStop";
                }
            }
            msc.ChannelTearDown(3);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(results, (std::vector<int>{0, -1, 0}));
    EXPECT_EQ(enrolRate, 5120u);
    EXPECT_EQ(otherRate, 7680u);
    EXPECT_TRUE(faceKind && attnKind && attnSession && faceStop && attnStop);
    EXPECT_TRUE(aeStart && aeStop);
    EXPECT_EQ(Camera::count("TAVI (ENROLLMENT), fps 20.000, sessionID 77, reTry 2"), 1u);
    EXPECT_EQ(Camera::count("TAVI (INVALID), fps 30.000, sessionID 78, reTry 0 --- FAILED!!!"), 1u);
}

// The depth engine's output configuration lays its type's pool (one
// plane, stride x height) and passes the options on; its rows are refused
// one byte short.
TEST(StreamControllerRidezRows, TheDepthOutputConfigurationLaysItsTypesPool) {
    struct Case {
        uint16_t type;
        uint32_t pool;
    };
    const Case cases[] = {{1, 13}, {4, 17}, {5, 16}, {9, 12}};
    Camera c;
    std::vector<unsigned long> sizes, strides;
    std::vector<int> results, shorts;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            ASSERT_EQ(msc.ChannelSetup(1), 0);
            uint16_t height = 100;
            for (const Case& k : cases) {
                std::vector<uint8_t> m = command(0x6002, 1, {}, 24);
                const uint16_t f[4] = {k.type, 640, height, 1280};
                std::memcpy(&m[12], f, sizeof f);
                const uint32_t options = 8;
                std::memcpy(&m[20], &options, 4);
                results.push_back(run(msc, m, 24));
                const CBufferPool* p = msc.Channel(1)->bufferPools[k.pool];
                sizes.push_back(p ? p->BlockSizeGet(0) : 0);
                strides.push_back(p ? p->BlockStrideGet(0) : 0);
                ++height;
            }
            for (uint16_t id : {0x245, 0x3000, 0x6002}) {
                const uint32_t bytes = id == 0x245 ? 16 : id == 0x3000 ? 28 : 24;
                std::vector<uint8_t> m = command(id, 1, {}, bytes);
                shorts.push_back(run(msc, m, bytes - 1));
            }
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(sizes, (std::vector<unsigned long>{128000, 129280, 130560, 131840}));
    EXPECT_EQ(strides, (std::vector<unsigned long>{1280, 1280, 1280, 1280}));
    EXPECT_EQ(shorts, (std::vector<int>{-1, -1, -1}));
}

// The depth calibration's get reaches the engine with the host's room
// and answers its validity byte at 12 (no calibration loaded: 0); the set
// reaches it with the request's length.
TEST(StreamControllerRidezRows, TheDepthCalibrationRowsReachTheEngineAsTheirIdsSay) {
    Camera c;
    bool got = false, set = false;
    int result = -1;
    uint32_t replied = 0;
    uint8_t valid = 0xFF;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            ASSERT_EQ(msc.ChannelSetup(1), 0);
            std::vector<uint8_t> get = command(0x6001, 1, {}, 1024), put = command(0x6005, 1, {}, 16);
            get[12] = 0xFF;
            uint32_t room = 1024;
            uint16_t status = 0;
            result = msc.ChannelCommand(get.data(), 12, room, status, false);
            replied = room, valid = get[12];
            run(msc, put, 16);
            got = noted(msc.Flow()->DepthProcGet(), "CalDataGet", 1, 1024);
            set = noted(msc.Flow()->DepthProcGet(), "CalDataSet", 1, 16);
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(got);
    EXPECT_TRUE(set);
    EXPECT_EQ(replied, 1024u);  // the room, as it came
    EXPECT_EQ(valid, 0u);
}

// The generation's groups answer 0 and reach their filters; the
// hijack tables keep their four entries each and log any other property
// of the group as wrong; the pyramid switch hands its low bit down and
// the whole value to the detection network; the neural-engine client's
// property reads back.
TEST(StreamControllerRidezRows, PropertyGroupsReachTheirFilters) {
    Camera c;
    std::vector<int> results;
    uint32_t wbg = 0, gain = 0, vekt = 0, untouched = 0xABCD;
    bool zerx = false, pde = false;
    std::vector<bool> noFocus;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            results.push_back(msc.PropertyWrite(0, 0x6801, 11));
            results.push_back(msc.PropertyWrite(0, 0x6808, 22));
            results.push_back(msc.PropertyWrite(0, 0x6810, 33));
            results.push_back(msc.PropertyWrite(0, 0x1420, 3));
            results.push_back(msc.PropertyWrite(0, 0x4005, 6));
            results.push_back(msc.PropertyWrite(0, 0x6301, 44));
            results.push_back(msc.PropertyWrite(0, 0x1703, 1));
            results.push_back(msc.PropertyRead(0, 0x6301, &vekt));
            results.push_back(msc.PropertyRead(0, 0x1284, &untouched));
            results.push_back(msc.PropertyWrite(0, 0x18B3, 1));  // the network self-test: no endpoint, nothing sent
            // Channel 5 has no focus filter: its two properties are refused.
            uint32_t af = 0;
            noFocus.push_back(msc.ImageFlow()->AFGet(5) == nullptr);
            noFocus.push_back(msc.PropertyWrite(5, 0x732, 1) == -1);
            noFocus.push_back(msc.PropertyRead(5, 0x733, &af) == -1);
            wbg = msc.HijackWbg(0);
            gain = msc.HijackGain(3);
            zerx = msc.Flow()->DetectionNetworkGet() != nullptr;
            pde = noted(msc.Flow()->DepthProcGet(), "PropertyWrite", 0x4005, 6);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(results, (std::vector<int>(10, 0)));
    EXPECT_NE(fwtest::gPrinted.find("Net self-test: failed"), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("vektclient not ready"), std::string::npos);
    EXPECT_EQ(wbg, 11u);
    EXPECT_EQ(gain, 22u);
    EXPECT_EQ(vekt, 1u);  // the client's bypass bit: a nonzero value sets it
    EXPECT_EQ(untouched, 0xABCDu);
    EXPECT_TRUE(zerx);
    // 0x1420 reaches the detection filter as 0x1B08: bit 2 clear, no offline test.
    EXPECT_EQ(Camera::count("\t enableAttrOfflineTest attrEn 0"), 1u);
    EXPECT_TRUE(pde);
    EXPECT_EQ(noFocus, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Camera::count("Got Hijack property write 0x6801 0xb"), 1u);
    EXPECT_EQ(Camera::count("wrong property write 0x6810 0x21"), 1u);
    EXPECT_EQ(Camera::count("wrong property write"), 1u);
}

// The rows that reach phase detection: the metadata field 14 switches its
// debug record with the section, the multi-camera behaviour follows the
// focus filter's (6 for 1, else 7), the focus-pixels control reaches it,
// a focus hint reaches it when none of its channels runs, and the
// tracking switch goes to it and then to the focus filter.
TEST(StreamControllerRidezRows, PhaseDetectionsRowsReachItsFilter) {
    Camera c;
    std::vector<uint32_t> debug;
    std::vector<int32_t> behaviour;
    std::vector<int> results;
    uint64_t hints[2] = {};
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            ASSERT_EQ(msc.ChannelSetup(1), 0);
            CPDAF* pdaf = msc.ImageFlow() ? msc.ImageFlow()->PDAFGet() : nullptr;
            ASSERT_NE(pdaf, nullptr);
            for (uint32_t field : {0x1000Eu, 0x1000Du, 0xEu}) {
                std::vector<uint8_t> m = command(0x126, 1, {field, 0}, 20);
                run(msc, m, 20);
                debug.push_back(pdaf->debugFlags(1));
            }
            for (uint32_t b : {1u, 2u, 0u}) {
                std::vector<uint8_t> m = command(0x841A, 1, {b}, 16);
                run(msc, m, 16);
                behaviour.push_back(pdaf->multiCamBehavior());
            }
            std::vector<uint8_t> control = command(0x8411, 1, {7}, 16), hint = command(0x8413, 1, {}, 12),
                                 tracking = command(0x8414, 1, {1}, 13);
            results.push_back(run(msc, control, 16));
            results.push_back(run(msc, hint, 12));
            results.push_back(run(msc, tracking, 13));
            ZIV_scheduler_pause(1000);
            hints[0] = pdaf->hintCount(0), hints[1] = pdaf->hintCount(1);
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(debug, (std::vector<uint32_t>{1, 1, 0}));
    EXPECT_EQ(behaviour, (std::vector<int32_t>{6, 7, 7}));
    EXPECT_EQ(hints[0], 0u);
    EXPECT_EQ(hints[1], 1u);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
}

// Phase detection not running, a focus hint starts what the channel's last
// focus-now asked for by its continuous-focus mode (u32 at 24): nothing
// before one came and for mode 0, peak tracking with the focus-now's
// direction and speed (u32 at 28 and 36) for 2, a one-shot scan for 1.
// Phase detection takes the hint after each.
TEST(StreamControllerRidezRows, FocusHintStartsWhatTheKeptFocusNowAsks) {
    Camera c;
    struct Seen {
        uint32_t direction, speed;
        bool tracking, scanning;
    };
    std::vector<Seen> seen;
    uint64_t hints = 0;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            ASSERT_EQ(msc.ChannelSetup(1), 0);
            msc.Channel(1)->configIndex = 0;
            auto* af = static_cast<CAFCorvane*>(static_cast<CAFBase*>(msc.Channel(1)->hAF));
            CPDAF* pdaf = msc.ImageFlow() ? msc.ImageFlow()->PDAFGet() : nullptr;
            ASSERT_NE(af, nullptr);
            ASSERT_NE(pdaf, nullptr);
            ASSERT_FALSE(pdaf->isEnabled(1));
            auto look = [&] {
                const affilter::sCAFCameraFocusState* st = af->State(1);
                seen.push_back({st->scanDirectionHint, st->stepSpeedSetting,
                                af->Core(1)->IsPeakTrackingFocusInProcess(), af->Core(1)->IsOneShotFocusInProcess()});
            };
            auto hint = [&] {
                std::vector<uint8_t> m = command(0x8413, 1, {}, 12);
                EXPECT_EQ(run(msc, m, 12), 0);
                ZIV_scheduler_pause(1000);
                look();
            };
            auto focusNow = [&](uint32_t mode) {
                // Words from byte 12: mode at 24, direction at 28, speed at 36.
                std::vector<uint8_t> m = command(0x8415, 1, {0, 0, 0, mode, 1, 0, 2}, 44);
                EXPECT_EQ(run(msc, m, 44), 0);
                ZIV_scheduler_pause(1000);
            };
            hint();
            focusNow(0);
            hint();
            focusNow(2);
            look();
            hint();
            af->Core(1)->AbortFocus();  // the tracking ends, as a new request would end it
            focusNow(1);
            look();
            hint();
            hints = pdaf->hintCount(1);
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    ASSERT_EQ(seen.size(), 6u);
    const uint32_t speed0 = seen[0].speed;
    EXPECT_FALSE(seen[0].tracking || seen[0].scanning) << "nothing kept";
    EXPECT_FALSE(seen[1].tracking || seen[1].scanning) << "mode 0";
    EXPECT_EQ(seen[2].direction, 0u) << "the focus-now alone starts no tracking";
    EXPECT_EQ(seen[2].speed, speed0);
    EXPECT_EQ(seen[3].direction, 1u);
    EXPECT_EQ(seen[3].speed, 2u);
    EXPECT_TRUE(seen[3].tracking);
    EXPECT_FALSE(seen[4].scanning) << "the focus-now alone starts no scan";
    EXPECT_TRUE(seen[5].scanning);
    EXPECT_EQ(hints, 4u);
}

// The statistics block's face-window switch, as a focus-now sets it.
struct FaceSwitchProbe : CFEStat {
    FaceSwitchProbe() : CFEStat("FaceSwitchProbe", nullptr, 40, 1, 0) {}
    int AF4FDEnableSet(bool on, bool) override { return switched.push_back(on), 0; }
    std::vector<bool> switched;
};

// A focus-now keeps its record with an intent of 2 taken as 1 (others as
// sent), and its face mode (u32 at 20; 2 on) switches the channel's face
// windows, and the partner's too while the channel's AF reads its pipe.
TEST(StreamControllerRidezRows, FocusNowTakesIntentTwoAsOneAndSwitchesTheFaceWindows) {
    struct Case {
        uint32_t faceMode, intent;
        bool dual;
        uint32_t keptIntent;
        std::vector<bool> own, partner;
    } cases[] = {
        {2, 2, false, 1, {true}, {}},
        {0, 3, true, 3, {false}, {false}},
        {2, 1, true, 1, {true}, {true}},
    };
    Camera c;
    std::vector<uint32_t> kept;
    std::vector<std::vector<bool>> own, partner;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            ASSERT_EQ(msc.ChannelSetup(1), 0);
            sDSCChannelInfo& r = *msc.Channel(1);
            r.configIndex = 0;
            CAlgoControlFEStat* const was[2] = {msc.RiloChannel(0)->algoFEStat, msc.RiloChannel(1)->algoFEStat};
            for (const Case& k : cases) {
                FaceSwitchProbe mine, theirs;
                CAlgoControlFEStat a{"AlgoCtrlFEStat01", nullptr, 255, 1, 0}, b{"AlgoCtrlFEStat00", nullptr, 255, 1, 0};
                a.InitHandle(nullptr, nullptr, &mine, 0, 0), b.InitHandle(nullptr, nullptr, &theirs, 0, 0);
                msc.RiloChannel(1)->algoFEStat = &a, msc.RiloChannel(0)->algoFEStat = &b;
                r.useSecondaryStatAF = k.dual;
                // Words from byte 12: face mode at 20, intent at 32.
                std::vector<uint8_t> m = command(0x8415, 1, {0, 0, k.faceMode, 0, 0, k.intent}, 44);
                EXPECT_EQ(run(msc, m, 44), 0);
                ZIV_scheduler_pause(1000);
                uint32_t intent = 0;
                std::memcpy(&intent, r.focusNowKept + 32, 4);
                kept.push_back(intent), own.push_back(mine.switched), partner.push_back(theirs.switched);
                msc.RiloChannel(0)->algoFEStat = was[0], msc.RiloChannel(1)->algoFEStat = was[1];
            }
            r.useSecondaryStatAF = false;
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    ASSERT_EQ(kept.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(kept[i], cases[i].keptIntent) << i;
        EXPECT_EQ(own[i], cases[i].own) << i;
        EXPECT_EQ(partner[i], cases[i].partner) << i;
    }
}

}  // namespace
}  // namespace camtest
