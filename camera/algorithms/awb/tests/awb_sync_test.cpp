// A synchronised camera pair's white balance: a master frame behind the
// group's newest tag keeps its gains (with its warning unless the frame
// asks for the hold), and a switch of master hands the old master's
// state to the new one; the way back from a flash restores the state
// from before it.
#include <string.h>

#include <vector>

#include "camera/algorithms/ae/tests/ae_filter_rig.h"
#include "camera/algorithms/awb/awb_filter.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"

namespace camtest {
namespace {

using namespace aerig;

// A pair's white balance (use case 3: channels 0 and 1) with both
// channels' statistics and results wired, under hardware sync.
struct SyncedPair {
    CEnvironment* env = new CEnvironment("env", 64, true);
    uint32_t platform = FW_platformID;
    CSystemConfiguratorRidez* sc;
    CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
    const unsigned long bytes = 1024;
    CBufferPoolStatic out{"AWBMETADATA1", nullptr, 8, 1, &bytes, &kAlign, &kZero};
    CPipe stat[2] = {{"Stat2AWB", nullptr, 8}, {"Stat2AWB", nullptr, 8}};
    CPipe ic[2] = {{"AWB2IC", nullptr, 8}, {"AWB2IC", nullptr, 8}};
    bool keep0;  // channel 0's results kept for the test to read
    Sink sink0{&ic[0], keep0}, sink1{&ic[1], false};
    Inputs in;
    CAWBCorvane* awb;
    explicit SyncedPair(bool synced, bool keep = false) : keep0(keep) {
        FW_platformID = 0x100E3;
        sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        for (uint32_t ch = 0; ch < 2; ++ch) sc->MSSyncSet(synced, ch);
        awb = new CAWBCorvane("AWBBRGB0", nullptr, 40, 3);
        for (uint32_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(awb->BindInput(ch, 0, 0, &stat[ch]), 0);
            EXPECT_EQ(awb->BindOutput(ch, 0, 0, &ic[ch]), 0);
            EXPECT_EQ(awb->BindBufferPool(ch, 0, 0, &out), 0);
            EXPECT_EQ(awb->ChannelStart(ch), 0);
        }
    }
    ~SyncedPair() {
        for (uint32_t ch = 0; ch < 2; ++ch) awb->ChannelStop(ch, -1);
        delete awb;
        delete sc;
        delete registry;
        delete env;
        FW_platformID = platform;
    }
    // A master frame of channel ch with the tag; the gains the core leaves.
    uint32_t Frame(uint32_t ch, uint32_t frame, uint32_t tag, uint8_t bracket = 0) {
        CAWBAFERidez& core = awb->Channel(ch)->core;
        core.wbGain[0] = 1234;  // a step writes its own
        in.syncTag = 0x80000000u | tag;
        in.Post(stat[ch], frame, 80, 200, 256, bracket);
        ZIV_scheduler_pause(3000);
        return core.wbGain[0];
    }
};

// Tags 5, 6, then 4 (behind), 4 with the bracketing entry (a bracket's
// frame is never held), 7, and on to the 24-bit wrap and past it: the
// held frames keep the gains and say so.
TEST(AWBSync, AMasterFrameBehindTheNewestTagKeepsItsGains) {
    Camera c;
    std::vector<bool> held;
    size_t warned = 0;
    c.run([&] {
        SyncedPair p(true);
        const struct {
            uint32_t tag;
            uint8_t bracket;
        } frames[] = {{5, 0}, {6, 0}, {4, 0}, {4, 1}, {7, 0}, {0x7FFFFF, 0}, {0xFFFFFE, 0}, {0xFFFFFD, 0}, {1, 0}};
        uint32_t n = 0;
        for (const auto& f : frames) held.push_back(p.Frame(0, ++n, f.tag, f.bracket) == 1234);
        warned = Camera::count("ch=0 fn=3 syncTag=4 < 6 mS=1 mP=0 mChPrev=0");
    });
    const std::vector<bool> want = {false, false, true, false, false, false, false, true, false};
    EXPECT_EQ(held, want);
    EXPECT_EQ(warned, 1u);
}

TEST(AWBSync, TheHoldHintSilencesTheWarningAndNoSyncHoldsNothing) {
    Camera c;
    std::vector<bool> held;
    c.run([&] {
        for (bool synced : {true, false}) {
            SyncedPair p(synced);
            p.Frame(0, 1, 9);
            p.in.awbHoldHint = 1;
            held.push_back(p.Frame(0, 2, 3) == 1234);
            p.in.awbHoldHint = 0;
            held.push_back(p.Frame(0, 3, 8) == 1234);
        }
    });
    EXPECT_EQ(held, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(Camera::count("syncTag=3 < 9"), 0u);
    EXPECT_EQ(Camera::count("syncTag=8 < 9"), 1u);
}

// The result's sync flag is the sync word's, but 0 on the frames of the
// stream that leads its group; a held frame's warning names its roles.
TEST(AWBSync, TheLeadingStreamsResultsCarryNoSyncFlag) {
    Camera c;
    std::vector<int> flags;
    c.run([&] {
        SyncedPair p(true, true);
        p.in.primaryStream = 1;
        p.Frame(0, 1, 5);
        p.Frame(0, 2, 4);
        p.in.primaryStream = 0;
        p.Frame(0, 3, 6);
        for (uint32_t n = 0; n < 3; ++n) {
            CBuffer* b = Take(p.sink0, n);
            if (!b) break;
            const auto* base = static_cast<const uint8_t*>(b->BlockAddress(0));
            awbfilter::sAWBResultTail t;
            memcpy(&t, base + awbfilter::ResultTailOffset(), sizeof t);
            flags.push_back(t.syncFlag);
            b->Release(false, false);
        }
    });
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(Camera::count("ch=0 fn=2 syncTag=4 < 5 mS=1 mP=1 mChPrev=0"), 1u);
}

// Algorithm control matches a multi-pass still to its white balance by
// the frame number at byte 908 of the result, its sync tag and flag right
// after it; the core's own digital-flash colour temperature and matrix
// follow and stay its own.
TEST(AWBSync, TheResultNamesItsFrameWhereAlgorithmControlReadsIt) {
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        SyncedPair p(true, true);
        p.in.primaryStream = 0;
        p.Frame(0, 4321, 0x123456);
        if (CBuffer* b = Take(p.sink0, 0)) {
            const auto* base = static_cast<const uint8_t*>(b->BlockAddress(0));
            uint32_t frame, tag;
            memcpy(&frame, base + 908, 4), memcpy(&tag, base + 912, 4);
            got = {frame, tag, base[916], base[924]};
            b->Release(false, false);
        }
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{4321, 0x123456, 1, 0}));
}

// The frame's host white-balance section says whether its gains held: a
// bracket's frame always, any other as its hold hint says.
TEST(AWBSync, TheHostSectionSaysWhetherTheGainsHeld) {
    Camera c;
    const struct {
        uint8_t hint, bracketing;
        uint32_t held;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {0, 2, 1}};
    std::vector<uint32_t> got;
    c.run(
        [&] {
            static uint8_t host[Inputs::kHostBytes];
            constexpr uint32_t kSectionAt = 1024;
            for (const auto& k : cases) {
                memset(host, 0, sizeof host);
                memcpy(host + 36, &kSectionAt, 4);
                memset(host + kSectionAt + 72, 0xA5, 4);
                SyncedPair p(false);
                p.in.host = host;
                p.in.awbHoldHint = k.hint;
                p.in.aeBracketing = k.bracketing;
                p.Frame(0, 1, 1);
                // The pool's other buffer was never used: its header is zero.
                CBuffer* b[2] = {p.in.hostPool.Get(0), p.in.hostPool.Get(0)};
                uint32_t held = 0xFFFFFFFF;
                for (CBuffer* x : b) {
                    if (!x) continue;
                    const auto* h = static_cast<const uint8_t*>(x->BlockAddress(0));
                    uint32_t at;
                    memcpy(&at, h + 36, 4);
                    if (at == kSectionAt) memcpy(&held, h + at + 72, 4);
                    x->Release(false, false);
                }
                got.push_back(held);
            }
        },
        2000000);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].held) << i;
}

// Channel 0 leads, then channel 1 takes over: its first master frame
// starts from channel 0's state after its last step; the first frame of
// all and a switch without sync hand nothing over.
TEST(AWBSync, ANewMasterTakesTheGroupsState) {
    Camera c;
    uint32_t handed[2][2] = {};
    bool shared = false;
    c.run([&] {
        for (bool synced : {true, false}) {
            SyncedPair p(synced);
            p.Frame(0, 1, 1);
            p.Frame(0, 2, 2);
            sAWBInternalParams master{};
            p.awb->Channel(0)->core.GetInternalAWBMetaData(&master);
            if (synced) shared = memcmp(&p.awb->Record(1)->sharedInternal, &master, sizeof master) == 0;
            p.Frame(1, 3, 3);
            p.Frame(1, 4, 4);
            handed[synced][0] = p.awb->HandedOver(0);
            handed[synced][1] = p.awb->HandedOver(1);
        }
    });
    EXPECT_TRUE(shared);
    EXPECT_EQ(handed[1][0], 0u);
    EXPECT_EQ(handed[1][1], 1u);
    EXPECT_EQ(handed[0][0], 0u);
    EXPECT_EQ(handed[0][1], 0u);
}

// A main flash, then a normal frame: the way back gives the core its
// white point and colour temperature from before the flash (whatever the
// flash left) and puts the host section of the last record before it
// back into the frame's.
TEST(AWBSync, TheWayBackFromAFlashRestoresThePreFlashEstimate) {
    Camera c;
    float saved[2] = {}, after[2] = {};
    uint32_t cctBefore = 0, cctAfter = 0;
    uint16_t stateAfter = 0;
    bool sectionBack = false;
    c.run(
        [&] {
            static uint8_t host[Inputs::kHostBytes];
            constexpr uint32_t kSectionAt = 1024;
            memset(host, 0, sizeof host);
            memcpy(host + 36, &kSectionAt, 4);
            SyncedPair p(false);
            p.in.host = host;
            CAWBAFERidez& core = p.awb->Channel(0)->core;
            for (uint32_t f = 1; f <= 20; ++f) {
                p.in.Post(p.stat[0], f, 80);
                ZIV_scheduler_pause(3000);
            }
            // Both host buffers now hold the steady section.
            uint8_t section[CAWBAFE::kSharedAWBBytes];
            CBuffer* b = p.in.hostPool.Get(0);
            ASSERT_NE(b, nullptr);
            memcpy(section, static_cast<const uint8_t*>(b->BlockAddress(0)) + kSectionAt, sizeof section);
            b->Release(false, false);
            // The estimate the grey frames would have saved.
            core.internal.savedWhitePoint[0] = saved[0] = 14.0f;
            core.internal.savedWhitePoint[1] = saved[1] = 15.0f;
            cctBefore = core.GetCCTFromColorRatio(14.0f, core.x2CctLut);
            p.in.frameType = 6;
            p.in.Post(p.stat[0], 21, 80);
            ZIV_scheduler_pause(3000);
            core.smoothedWhitePoint[0] += 3.0f, core.smoothedWhitePoint[1] -= 2.0f;
            core.cct = 9999;
            p.in.frameType = 0;
            p.in.Post(p.stat[0], 22, 80);
            ZIV_scheduler_pause(3000);
            after[0] = core.smoothedWhitePoint[0], after[1] = core.smoothedWhitePoint[1];
            cctAfter = core.cct;
            stateAfter = core.flashState;
            CBuffer* h[2] = {p.in.hostPool.Get(0), p.in.hostPool.Get(0)};
            for (CBuffer* x : h) {
                if (!x) continue;
                const auto* at = static_cast<const uint8_t*>(x->BlockAddress(0)) + kSectionAt;
                sectionBack = sectionBack || !memcmp(at, section, sizeof section);
                x->Release(false, false);
            }
        },
        2000000);
    EXPECT_EQ(stateAfter, 2);  // the flash has just ended
    EXPECT_FLOAT_EQ(after[0], saved[0]);
    EXPECT_FLOAT_EQ(after[1], saved[1]);
    EXPECT_EQ(cctAfter, cctBefore);
    EXPECT_TRUE(sectionBack);
}

}  // namespace
}  // namespace camtest
