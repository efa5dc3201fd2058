// The controller's system, SPMI and session rows and the multi-channel
// form through the request ring: each answer's length, status and fields,
// requests too short for their fields, and the order a group's stop takes.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/isp_env_state.h"
#include "camera/control/controller/tests/isp_ring.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/engine/driver/isp_driver.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

struct Req {
    uint16_t id;
    std::vector<uint8_t> payload;  // from byte 8
    uint32_t length = 0;           // 0: the header and the payload
    uint32_t room = 64;
};

struct Got {
    uint64_t length;
    uint16_t status, id;
    std::vector<uint8_t> bytes;
    uint32_t u32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }
};

std::vector<uint8_t> words(std::initializer_list<uint32_t> w) {
    std::vector<uint8_t> b(w.size() * 4);
    size_t i = 0;
    for (uint32_t v : w) std::memcpy(&b[4 * i++], &v, 4);
    return b;
}

// SPMI: bus, slave, register and its length, data, data length, result.
std::vector<uint8_t> spmi(uint16_t bus, uint8_t slave, uint16_t reg, uint8_t regLength, uint32_t data,
                          uint8_t dataLength) {
    std::vector<uint8_t> b(20, 0);
    std::memcpy(&b[0], &bus, 2);
    b[2] = slave;
    std::memcpy(&b[4], &reg, 2);
    b[6] = regLength;
    std::memcpy(&b[8], &data, 4);
    b[12] = dataLength;
    const uint32_t unset = 0x77;
    std::memcpy(&b[16], &unset, 4);
    return b;
}

// A session: channels and mask, then groups {channels, mask, type} from 40.
std::vector<uint8_t> session(uint16_t channels, uint16_t mask, std::vector<std::array<uint32_t, 3>> groups) {
    std::vector<uint8_t> b(32 + 8 * groups.size(), 0);
    std::memcpy(&b[0], &channels, 2);
    std::memcpy(&b[2], &mask, 2);
    const uint16_t n = static_cast<uint16_t>(groups.size());
    std::memcpy(&b[28], &n, 2);
    for (size_t g = 0; g < groups.size(); ++g) {
        const uint16_t c = static_cast<uint16_t>(groups[g][0]), m = static_cast<uint16_t>(groups[g][1]);
        std::memcpy(&b[32 + 8 * g], &c, 2);
        std::memcpy(&b[34 + 8 * g], &m, 2);
        std::memcpy(&b[36 + 8 * g], &groups[g][2], 4);
    }
    return b;
}

// Serves the requests after the power-on; `during` runs on the test
// thread once they are answered, with the controller still alive. With
// `t2hInfo` a manager of its own stands for "BUF_T2H" and shows its state
// at the end.
std::vector<Got> serve(const std::vector<Req>& reqs, std::function<void(CIspController*)> before = nullptr,
                       std::function<void(CIspController*)> during = nullptr, bool t2hInfo = false) {
    std::vector<Got> got;
    Camera c;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        IspRing ring;
        ASSERT_TRUE(ring.start());
        for (uint32_t i = 0; i < reqs.size(); ++i) {
            uint8_t m[IspRing::kStride] = {};
            std::memcpy(m + 4, &reqs[i].id, 2);
            m[6] = m[7] = 0xEE;
            if (!reqs[i].payload.empty()) std::memcpy(m + 8, reqs[i].payload.data(), reqs[i].payload.size());
            const uint32_t length = reqs[i].length ? reqs[i].length : static_cast<uint32_t>(8 + reqs[i].payload.size());
            ring.post(i, m, length, reqs[i].room);
        }
        fwtest::TestManager bufT2H;
        const CIspController::sChannelRef t2h = {t2hInfo ? &bufT2H : nullptr, 0};
        auto* isp =
            new CIspController("ISP", nullptr, CIspController::kPriority, &ring.manager, 0, nullptr, 0, {}, t2h);
        CIspController::printEnabled = true;
        isp->PowerOn();
        if (before) before(isp);
        ASSERT_TRUE(ring.serve(isp, static_cast<uint32_t>(reqs.size() - 1)));
        for (uint32_t i = 0; i < reqs.size(); ++i) {
            const IspRing::Answer a = IspRing::answer(i);
            got.push_back({a.length, static_cast<uint16_t>(a.bytes[6] | a.bytes[7] << 8),
                           static_cast<uint16_t>(a.bytes[4] | a.bytes[5] << 8), a.bytes});
        }
        if (during) during(isp);
        if (t2hInfo) bufT2H.Info();
        delete isp;
        delete CConfigDrv::instance;
        delete registry;
    });
    return got;
}

TEST(IspSystemRows, EachRowAnswersItsLengthAndRefusesARequestShortOfItsFields) {
    const std::vector<Req> reqs = {
        {0x000B, words({0x89ABCDEF, 0x01234567})},         // CLOCK_SET
        {0x000B, words({1}), 12},                          // without its high word
        {0x000C, words({1, 0, 2, 0})},                     // the first pair: slot 0
        {0x000C, words({3, 0, 4, 0})},                     // the second: slot 1
        {0x000C, words({5, 0}), 16},                       // short
        {0x000F, {}, 0, 16},                               // GET_BES_PARA
        {0x000F, {}, 0, 12},                               // without room
        {0x0016, {}, 0, 48},                               // PLATFORM_INFO
        {0x001A, words({3}), 0, 12},                       // POWER_DEVICE_ON
        {0x001B, {}, 0, 12},                               // without its device
        {0x001C, words({0, 0, 0, 0, 0, 0, 0, 0, 0}), 44},  // Zura descriptors, 4 bytes short
        {0x001E, words({1}), 12},                          // STATS_MASTER_SET without its mode
        {0x0014, words({7, 50})},                          // FLICKER with no channel streaming
        {0x3200, spmi(0, 5, 0x10, 3, 0x33, 1)},            // 3-byte address
        {0x3201, spmi(0, 5, 0x10, 1, 0x33, 5)},            // 5 data bytes
        {0x3200, spmi(0, 5, 0x10, 1, 0x33, 1)},            // no SPMI bus here
        {0x3200, spmi(0, 5, 0x10, 1, 0x33, 1), 21},        // to its data length: the result in the room
        {0x3400, session(4, 0xF, {{1, 1, 1}, {1, 2, 1}, {1, 4, 1}, {1, 8, 1}})},  // four groups
        {0x3400, session(2, 0x3, {{2, 0x5, 1}})},                                 // a group outside the session
        {0x3400, session(2, 0x3, {{2, 0x3, 1}, {0, 0, 0}}), 48},                  // its second group cut off
        {0x3400, session(7, 0x7F, {{2, 0x3, 1}})},                                // channel 6 named
        {0x3403, {}, 0, 176},                                                     // status without its record's room
        {0x0012, words({5})},                                                     // the RPC check: answered first
        {0x0012, words({1})},                                                     // procedure 1: no call
        {0x0012, {}},                                                             // without its procedure
        {0x0015, words({0x1E00, 1}), 15},                                         // PREVIEW_FRAME_RATE, its pool id cut
        {0x0019, {}, 0, 1056},  // CONFIG_GET_EXT, the ring's last entry
    };
    sCispClockStore clock = {};
    uint64_t envClock = 0;
    const auto got = serve(
        reqs,
        [](CIspController*) {
            CispClockStore() = {{{0, 0}, {0, 0}}, 0, 0xFF, 0};
        },
        [&](CIspController*) {
            clock = CispClockStore();
            envClock = CispEnvClock();
        });
    ASSERT_EQ(got.size(), reqs.size());
    struct Want {
        uint64_t length;
        uint16_t status;
    };
    // Refusals too come back in the host's room.
    const Want want[] = {{64, 0}, {64, 2}, {64, 0}, {64, 0},  {64, 2}, {16, 0}, {12, 2}, {48, 0}, {12, 0},
                         {12, 2}, {64, 2}, {64, 2}, {64, 0},  {64, 0}, {64, 0}, {64, 0}, {64, 0}, {64, 1},
                         {64, 1}, {64, 1}, {64, 1}, {176, 2}, {64, 0}, {64, 0}, {64, 2}, {64, 2}, {1056, 0}};
    for (size_t i = 0; i < reqs.size(); ++i) {
        EXPECT_EQ(got[i].length, want[i].length) << i;
        EXPECT_EQ(got[i].status, want[i].status) << i;
    }
    EXPECT_EQ(envClock, 0x0123456789ABCDEFull);
    EXPECT_EQ(clock.slots[0][0], 1u);
    EXPECT_EQ(clock.slots[1][0], 3u);
    EXPECT_EQ(clock.currentIndex, 1);
    EXPECT_EQ(clock.writeIndex, 0);
    EXPECT_EQ(got[5].u32(8), 0u);   // not chip 4 or 5
    EXPECT_EQ(got[12].id, 0x0014);  // unchanged without streaming channels
    EXPECT_EQ(got[12].u32(8), 7u);
    EXPECT_EQ(got[13].u32(24), 0xFFFFFFFFu);  // refused, nothing sent
    EXPECT_EQ(got[13].u32(16), 0x33u);
    EXPECT_EQ(got[14].u32(24), 0xFFFFFFFFu);
    EXPECT_EQ(got[15].u32(24), 1u);  // no configurator, no bus
    EXPECT_EQ(got[16].u32(24), 1u);
    EXPECT_EQ(got[26].u32(8), 24000000u);
    EXPECT_EQ(got[26].u32(12), 6u);
    EXPECT_EQ(got[26].u32(24), 1u);
    EXPECT_EQ(got[26].u32(28), 103u);  // the always-on interrupt line
    EXPECT_EQ(Camera::count("SPMI read: address length 3 (at most 2)"), 1u);
    EXPECT_EQ(Camera::count("No CSystemConfigurator is created yet!"), 2u);
    EXPECT_EQ(Camera::count("RPC Id is 0x5"), 1u);
    EXPECT_EQ(Camera::count("no host-shared block"), 0u);
}

// The host's doorbell cadence is held between 1 ms and 1 s: a tick each
// microsecond would leave the core no time for its frames, and past a
// second the timer's period in nanoseconds would wrap. 0 rings at once.
TEST(IspSystemRows, TheDoorbellCadenceIsHeldWithinWhatTheCoreCanKeep) {
    struct Case {
        uint32_t asked, kept;
        bool logged;
    };
    const Case cases[] = {{0, 0, false},
                          {1, 1000, true},
                          {999, 1000, true},
                          {1000, 1000, false},
                          {33333, 33333, false},
                          {1000000, 1000000, false},
                          {1000001, 1000000, true},
                          {4294968, 1000000, true},
                          {0xFFFFFFFF, 1000000, true}};
    for (const Case& k : cases) {
        fwtest::gPrinted.clear();
        const auto got = serve({{0x000D, words({k.asked})}}, nullptr, nullptr, true);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].status, 0u) << k.asked;
        EXPECT_EQ(Camera::count("Doorbell cadence = " + std::to_string(k.kept) + " us"), 1u) << k.asked;
        EXPECT_EQ(Camera::count("doorbell cadence of " + std::to_string(k.asked) + " us kept at " +
                                std::to_string(k.kept) + " us (1000 to 1000000 us)"),
                  k.logged ? 1u : 0u)
            << k.asked;
    }
}

// A suspend ends the session the host made: no group, no channel's
// multi-camera bit, the session off; the resume after it leaves it so.
TEST(IspSystemRows, ASuspendEndsTheMultiCameraSession) {
    const std::vector<Req> reqs = {
        {0x3400, session(5, 0x1B, {{2, 0x3, 1}, {1, 0x8, 0}, {2, 0x18, 1}})},
    };
    bool before = false, after = true, resumed = true;
    uint32_t masks = 0xFFFF, bits = 0xFF;
    const auto got = serve(reqs, nullptr, [&](CIspController* isp) {
        CDSControllerRidez* msc = isp->StreamController();
        ASSERT_NE(msc, nullptr);
        before = msc->MultiCamSession();
        msc->SuspendHook(false);
        after = msc->MultiCamSession();
        masks = msc->SyncGroupMaskGet(0) | msc->SyncGroupMaskGet(2) << 8;
        bits = 0;
        for (uint64_t c = 0; c < 6; ++c) bits |= static_cast<uint32_t>(msc->Channel(c)->multiCamBit != 0) << c;
        msc->SuspendHook(true);
        resumed = msc->MultiCamSession();
    });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(before);
    EXPECT_FALSE(after);
    EXPECT_EQ(masks, 0u);
    EXPECT_EQ(bits, 0u);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(Camera::count("[MSC] Destroy Session"), 1u);
}

std::string gPipeHooks;

// The processing pipes' installed hooks: the multi-scale pipe's before the
// back end's, at the suspend and again at the resume; the front-end
// statistics driver's resume before both.
TEST(IspSystemRows, SuspendAndResumeRunThePipesInstalledHooks) {
    const auto saved = std::array{CISPMSProcDrv::suspendFunc, CISPMSProcDrv::resumeFunc, CISPBESProcDrv::suspendFunc,
                                  CISPBESProcDrv::resumeFunc};
    const auto savedStats = CFEStatsDrv::resumeFunc;
    gPipeHooks.clear();
    serve({{0x0003, {}, 0, 28}}, nullptr, [&](CIspController* isp) {
        CDSControllerRidez* msc = isp->StreamController();
        ASSERT_NE(msc, nullptr);
        CISPMSProcDrv::suspendFunc = [] { gPipeHooks += "ms-suspend "; };
        CISPMSProcDrv::resumeFunc = [] { gPipeHooks += "ms-resume "; };
        CISPBESProcDrv::suspendFunc = [] { gPipeHooks += "bes-suspend "; };
        CISPBESProcDrv::resumeFunc = [] { gPipeHooks += "bes-resume "; };
        CFEStatsDrv::resumeFunc = [] { gPipeHooks += "fe-resume "; };
        msc->SuspendHook(false);
        gPipeHooks += "| ";
        msc->SuspendHook(true);
        CISPMSProcDrv::suspendFunc = CISPBESProcDrv::resumeFunc = nullptr;  // a pipe without hooks is skipped
        CISPMSProcDrv::resumeFunc = CISPBESProcDrv::suspendFunc = nullptr;
        CFEStatsDrv::resumeFunc = nullptr;
        msc->SuspendHook(false);
        msc->SuspendHook(true);
    });
    CISPMSProcDrv::suspendFunc = saved[0], CISPMSProcDrv::resumeFunc = saved[1];
    CISPBESProcDrv::suspendFunc = saved[2], CISPBESProcDrv::resumeFunc = saved[3];
    CFEStatsDrv::resumeFunc = savedStats;
    EXPECT_EQ(gPipeHooks, "ms-suspend bes-suspend | fe-resume ms-resume bes-resume ");
}

// A session of three groups lays its synchronised groups out (each one's
// first member its master); destroying it clears them.
TEST(IspSystemRows, ASessionLaysOutItsSynchronisedGroups) {
    const std::vector<Req> reqs = {
        {0x3400, session(5, 0x1B, {{2, 0x3, 1}, {1, 0x8, 0}, {2, 0x18, 1}})},
    };
    uint32_t masks[3] = {}, masters[3] = {}, inSync = 0, destroyed = 0;
    uint8_t groups[6] = {};
    const auto got = serve(reqs, nullptr, [&](CIspController* isp) {
        CDSControllerRidez* msc = isp->StreamController();
        ASSERT_NE(msc, nullptr);
        for (uint32_t g = 0; g < 3; ++g) {
            masks[g] = msc->SyncGroupMaskGet(g);
            masters[g] = msc->SyncGroupMasterGet(g);
        }
        for (uint32_t c = 0; c < 6; ++c) groups[c] = msc->SyncGroupGet(c);
        inSync = msc->GetNumberOfChannelsInSync(3);
        msc->EnableMultiCamSession(false, nullptr);
        destroyed = msc->SyncGroupMaskGet(0) | msc->SyncGroupGet(0) << 8;
    });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 0);
    EXPECT_EQ(masks[0], 0x3u);
    EXPECT_EQ(masks[1], 0u);  // not synchronised
    EXPECT_EQ(masks[2], 0x18u);
    EXPECT_EQ(masters[0], 0u);
    EXPECT_EQ(masters[2], 3u);
    const uint8_t wantGroups[6] = {0, 0, 0xFF, 2, 2, 0xFF};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(groups[c], wantGroups[c]) << c;
    EXPECT_EQ(inSync, 2u);
    EXPECT_EQ(destroyed, 0xFFu << 8);
}

// The channels each channel word addresses, as the stream controller lists
// them.
TEST(IspSystemRows, TheChannelWordAddressesItsChannelsOrItsGroup) {
    struct Case {
        uint16_t id;
        uint32_t word;
        bool msSync;
        std::vector<uint32_t> list;
    };
    const Case cases[] = {
        {0x107, 0x80000003u, false, {3}},    // group form without synchronisation: the channel
        {0x107, 2, true, {2}},               // single form
        {0x101, 0x80000000u, true, {0, 1}},  // a group-wide command, no mask: channels 0 and 1
        {0x101, 0x80000000u | 0x5u << 16, true, {0, 2}},
        {0x107, 0x80000001u | 0x3u << 16, true, {0}},  // not group-wide: the master alone
        {0x101, 0x80000002u, true, {2, 3}},            // the front pair
        {0x101, 0x80000003u, true, {3, 2}},
        {0x101, 0x80000005u, true, {5, 2}},
        {0x101, 0x80000000u | 0x7FC1u << 16, true, {0}},  // channels past 5 name nothing
        {0x101, 9, true, {}},                             // no such channel
        {0x30F, 0x80000000u, true, {}},                   // white balance: no channel has the filter
    };
    std::vector<std::vector<uint32_t>> lists;
    serve({{0x0003, {}, 0, 28}}, nullptr, [&](CIspController* isp) {
        CDSControllerRidez* msc = isp->StreamController();
        ASSERT_NE(msc, nullptr);
        for (const Case& k : cases) {
            uint8_t m[16] = {};
            std::memcpy(m + 4, &k.id, 2);
            std::memcpy(m + 8, &k.word, 4);
            msc->MsSyncSet(k.msSync);
            CCispChannelList list;
            const uint32_t n = msc->MultiChannelCommandCheck(m, sizeof m, list);
            std::vector<uint32_t> v;
            for (uint32_t i = 0; i < list.Count(); ++i) v.push_back(list[i]);
            EXPECT_EQ(n, v.size());
            lists.push_back(v);
        }
    });
    ASSERT_EQ(lists.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lists[i], cases[i].list) << i;
}

size_t at(const std::string& text) { return fwtest::gPrinted.find(text); }

// A stop of a group gets one answer after every channel stopped, the
// group's master last.
TEST(IspSystemRows, AGroupStopEndsWithItsMasterAndAnswersOnce) {
    const std::vector<Req> reqs = {
        {0x3400, session(2, 0x3, {{2, 0x3, 1}})},     // master 0
        {0x0101, words({0x80000000u | 0x3u << 16})},  // before START: both refused, one answer
        {0x0000, words({0x31})},                      // START of channels 0 and 1
        {0x0101, words({0x80000000u | 0x3u << 16})},
        {0x0003, {}, 0, 28},  // the next answer in its own entry
    };
    fwtest::gPrinted.clear();
    const auto got = serve(reqs, [](CIspController* isp) {
        if (isp->StreamController()) isp->StreamController()->MsSyncSet(true);
    });
    ASSERT_EQ(got.size(), reqs.size());
    EXPECT_EQ(got[1].length, 64u);
    EXPECT_EQ(got[1].status, 2);
    EXPECT_EQ(got[3].length, 64u);
    EXPECT_EQ(got[3].status, 0);
    EXPECT_EQ(got[4].length, 28u);
    // The stop after START (the one before it is refused channel by channel).
    const size_t started = at("[CISP_CMD_START], mode 1");
    ASSERT_NE(started, std::string::npos);
    const auto after = [started](const char* text) { return fwtest::gPrinted.find(text, started); };
    EXPECT_LT(after("[MSC]Init ch 1 LensController asynctop"), after("[MSC]Init ch 0 LensController asynctop"));
    EXPECT_LT(after("[ISP] Channel 1 Stop takes"), after("[ISP] Channel 0 Stop takes"));
    EXPECT_LT(after("[ISP] Channel 0 Stop takes"), after("[MSC]Ch 1 Turnoff Power"));
    EXPECT_NE(after("Multi-Channels: CH = 0x80030000 CMD CISP_CMD_CH_STOP"), std::string::npos);
    // Each channel of the group's stop names itself a single channel's.
    EXPECT_LT(after("[ISP] Sending stop to single channel CH = 0x1 CMD = 0x101 [CISP_CMD_CH_STOP]"),
              after("[ISP] Channel 1 Stop takes"));
    EXPECT_NE(after("[ISP] Sending stop to single channel CH = 0x0 CMD = 0x101"), std::string::npos);
    EXPECT_EQ(after("] CH = 0x1 CMD = 0x101 [CISP_CMD_CH_STOP]"), std::string::npos);  // no timed line instead
}

// A master the stopped channels do not name is stopped after them, not in
// place of the last of them.
TEST(IspSystemRows, AGroupStopWithoutItsMasterStopsEveryListedChannel) {
    const std::vector<Req> reqs = {
        {0x3400, session(3, 0x32, {{2, 0x12, 1}})},  // channels 1 and 4 synchronised, master 1
        {0x0000, words({0x11})},
        {0x0101, words({0x80000004u | 0x30u << 16})},  // channels 4 and 5
    };
    fwtest::gPrinted.clear();
    const auto got = serve(reqs, [](CIspController* isp) {
        if (isp->StreamController()) isp->StreamController()->MsSyncSet(true);
    });
    ASSERT_EQ(got.size(), reqs.size());
    EXPECT_EQ(got[2].length, 64u);
    EXPECT_LT(at("[MSC]Init ch 4 LensController"), at("[MSC]Init ch 5 LensController"));
    EXPECT_LT(at("[MSC]Init ch 5 LensController"), at("[MSC]Init ch 1 LensController"));
    EXPECT_NE(at("[ISP] Channel 5 Stop takes"), std::string::npos);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// An unset ends the client's endpoint before the rings are unwired, even
// when its rings lie outside the shared region (then answered 1): the
// client never keeps rings the host took back.
TEST(IspSystemRows, AnIpcUnsetEndsTheEndpointEvenWithRingsOutsideTheRegion) {
    bool setBefore = false, setAfter = true;
    const std::vector<Got> got = serve(
        {{0x300D, words({0, 0x1000, 0, 0x100, 0x2000, 0, 0x100, 0, 0, 0})}},
        [&](CIspController*) {
            ASSERT_NE(CVektClient::instance, nullptr);
            alignas(64) static uint8_t rings[2][192 + 1024];
            CVektClient::instance->IpcEndpointSet(0, reinterpret_cast<uintptr_t>(rings[0]), sizeof rings[0],
                                                  reinterpret_cast<uintptr_t>(rings[1]), sizeof rings[1], 0, 0,
                                                  0xFFFFFFFFu, 0, 0);
            setBefore = CVektClient::inited[0] != 0;
        },
        [&](CIspController*) { setAfter = CVektClient::instance && CVektClient::inited[0]; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 1);
    EXPECT_TRUE(setBefore);
    EXPECT_FALSE(setAfter);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

std::vector<uint8_t> zoom(uint16_t count, std::vector<std::array<uint16_t, 4>> entries) {
    std::vector<uint8_t> b(2 + 8 * entries.size(), 0);
    std::memcpy(&b[0], &count, 2);
    for (size_t k = 0; k < entries.size(); ++k) std::memcpy(&b[2 + 8 * k], entries[k].data(), 8);
    return b;
}

// The multi-camera zoom takes at most six entries and only those the
// request holds whole; factors below 1.0 come back raised to it.
TEST(IspSystemRows, AMultiCameraZoomTakesSixEntriesAtMostAndNoneOutsideTheRequest) {
    fwtest::gPrinted.clear();
    std::vector<std::array<uint16_t, 4>> eight;
    for (uint16_t k = 0; k < 8; ++k) eight.push_back({static_cast<uint16_t>(k % 6), 512, 2048, 1024});
    const std::vector<Got> got = serve(
        {{0x3402, zoom(8, eight), 0, 128}, {0x3402, zoom(3, {{0, 1024, 1024, 1024}, {1, 1024, 1024, 1024}}), 0, 64}});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].status, 0);
    uint16_t raised;
    std::memcpy(&raised, &got[0].bytes[12], 2);  // entry 0's BES factor
    EXPECT_EQ(raised, 1024);
    std::memcpy(&raised, &got[0].bytes[10 + 8 * 6 + 2], 2);  // entry 6, past the six
    EXPECT_EQ(raised, 512);
    EXPECT_EQ(got[1].status, 0);
    EXPECT_EQ(Camera::count("BES = 0.500000x [512]"), 6u);
    EXPECT_EQ(Camera::count("ch 1 BES = 1.000000x [1024]"), 1u);  // the second request's two held entries
}

// A zoom the groups cannot carry changes nothing: a channel past 5, or
// five channels of the group outside channels 2 and 3.
TEST(IspSystemRows, AMultiCameraZoomPastItsGroupsIsRefusedWhole) {
    const std::vector<std::array<uint16_t, 4>> pastFive = {{0, 512, 512, 512}, {7, 512, 512, 512}};
    const std::vector<std::array<uint16_t, 4>> fiveInOne = {
        {0, 512, 512, 512}, {1, 512, 512, 512}, {4, 512, 512, 512}, {5, 512, 512, 512}, {0, 512, 512, 512}};
    const std::vector<std::array<uint16_t, 4>> fourAndPair = {{0, 512, 512, 512}, {1, 512, 512, 512},
                                                              {4, 512, 512, 512}, {5, 512, 512, 512},
                                                              {2, 512, 512, 512}, {3, 512, 512, 512}};
    const std::vector<Got> got = serve({{0x3402, zoom(2, pastFive), 0, 64},
                                        {0x3402, zoom(5, fiveInOne), 0, 64},
                                        {0x3402, zoom(6, fourAndPair), 0, 64}});
    ASSERT_EQ(got.size(), 3u);
    const uint16_t want[] = {512, 512, 1024}, status[] = {1, 1, 0};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].status, status[i]) << i;
        uint16_t first;
        std::memcpy(&first, &got[i].bytes[12], 2);  // entry 0's BES factor
        EXPECT_EQ(first, want[i]) << i;
    }
}

}  // namespace
}  // namespace camtest
