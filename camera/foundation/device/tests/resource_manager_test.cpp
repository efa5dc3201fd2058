// The real-time resource manager: SIF queues handed out and back, the
// session assignment of positions and statistics banks, the statistics
// mode of a channel's configuration, and host values that would index
// past its tables.
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// Queue-chain words of SIF unit u, bank b (from the ISP register window).
constexpr uint64_t sifChainLow(uint64_t u, uint64_t b) { return 0x40000 + 0x10000 * u + 0x8000 * b + 0x0C; }

// Builds a create command with every other field zero. A negative m2mChannel means no request; a
// non-negative one indexes m2mRequest unchecked, so callers keep it in range. The count and mask
// are passed separately so that a test can make them disagree.
sCIspCmdMultiCamSessionCreate session(uint16_t numCh, uint16_t mask, int m2mChannel) {
    sCIspCmdMultiCamSessionCreate cmd{};
    cmd.numCh = numCh;
    cmd.chMask = mask;
    if (m2mChannel >= 0) cmd.m2mRequest[m2mChannel] = 1;
    return cmd;
}

// Follows the queue masks bit by bit: owner 0 gets bits 0-2 (0x7), owner 1 bits 3-4 (0x18), then
// owner 0 bit 5 (0x20).
TEST(ResourceManager, SifQueuesAreHandedOutInOrderAndOnlyHeldOnesComeBack) {
    Camera c;
    uint64_t first = 0, second = 0, third = 0, owner0 = 0, owner1 = 0, freeAfter = 0, afterReset = 1;
    uint32_t used = 0, usedAfter = 0;
    c.run([&] {
        CIspRTResourceManagerRidez m("MSCResourceMgr", nullptr);
        first = m.SIFQueueObtain(0, 3);
        used = m.SifQueuesUsed();
        second = m.SIFQueueObtain(1, 2);
        third = m.SIFQueueObtain(0, 1);  // the owner keeps what it held
        owner0 = m.SIFQueueGet(0);
        // Must leave both owners as they were: the queues in 0x7 belong to owner 0, and owner 1 is
        // still expected to hold 0x18 afterwards.
        m.SIFQueueReturn(1, 0x7);  // owner 1 holds none of 0x7
        m.SIFQueueReturn(0, 0x7);
        // Packs two readings into one value: 0x27 from before the return moves up eight bits, and
        // the 0x20 left after it fills the low byte.
        owner0 = owner0 << 8 | m.SIFQueueGet(0);
        owner1 = m.SIFQueueGet(1);
        freeAfter = m.SifQueueFree();
        usedAfter = m.SifQueuesUsed();
        EXPECT_EQ(m.SIFQueueObtain(20, 1), 0u);  // no such owner
        m.DestroySession(nullptr);
        // Zero only if owner 1 holds nothing and the free mask is full again, so one check covers
        // both halves of the reset.
        afterReset = m.SIFQueueGet(1) | (m.SifQueueFree() ^ 0x3FFFFFFFFFFFFull);
    });
    EXPECT_EQ(first, 0x7u);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(second, 0x18u);
    EXPECT_EQ(third, 0x20u);
    EXPECT_EQ(owner0, (0x27ull << 8) | 0x20u);
    EXPECT_EQ(owner1, 0x18u);
    // Bits 3-5 are still out: 0x18 with owner 1 and 0x20 with owner 0, which together make 0x38
    // and the three used queues.
    EXPECT_EQ(freeAfter, 0x3FFFFFFFFFFFFull & ~0x38ull);
    EXPECT_EQ(usedAfter, 3u);
    EXPECT_EQ(afterReset, 0u);
}

// One session request and what the manager should answer. A negative m2m means no request;
// statsIndex has one entry for each mask bit, in ascending channel order.
struct SessionCase {
    const char* what;
    uint16_t numCh, mask;
    int m2m;
    std::vector<int32_t> positions;    // session list, first entries
    std::vector<uint32_t> statsIndex;  // of the masked channels in order
    uint32_t mode0, mode1, channels;
};

// Banks follow a channel's place in the session, not its number: mask 0x23 selects channels 0, 1
// and 5, and channel 5, being third, gets bank 0. In the last case numCh is 60 but the mask has
// two bits, so two channels are expected.
TEST(ResourceManager, SessionsAssignPositionsAndStatisticsBanks) {
    const SessionCase cases[] = {
        {"three with a request", 3, 0x7, 1, {0, 1, 2}, {0, 1, 0}, 1, 0, 3},
        {"two without", 2, 0x5, -1, {0, 2}, {0, 1}, 0, 0, 2},
        {"four alternate", 4, 0x1B, -1, {0, 1, 3, 4}, {0, 1, 0, 1}, 1, 1, 4},
        {"channel five last", 3, 0x23, -1, {0, 1, 5}, {0, 1, 0}, 0, 0, 3},
        {"a count beyond the mask", 60, 0x3, -1, {0, 1}, {0, 1}, 0, 0, 2},
    };
    for (const SessionCase& k : cases) {
        Camera c;
        std::vector<int32_t> positions;
        std::vector<uint32_t> banks;
        // Starting values differ from the expected ones, so a result that is never assigned fails
        // its check.
        uint32_t mode0 = 9, mode1 = 9, channels = 0, legacy = 1;
        c.run([&] {
            CIspRTResourceManagerRidez m("MSCResourceMgr", nullptr);
            const auto cmd = session(k.numCh, k.mask, k.m2m);
            m.CreateSession(&cmd, nullptr);
            // Stops at the first negative entry or after six, so the collected list has the length
            // of the session and can be compared whole.
            for (uint32_t i = 0; i < 6 && m.SessionChannel(i) >= 0; ++i) positions.push_back(m.SessionChannel(i));
            for (uint32_t ch = 0; ch < 6; ++ch)
                if (k.mask & (1u << ch)) banks.push_back(m.GetStatsIndex(ch));
            mode0 = m.GetStatsMode(0);
            mode1 = m.GetStatsMode(1);
            channels = m.SessionChannels();
            legacy = m.Legacy();
        });
        EXPECT_EQ(positions, k.positions) << k.what;
        EXPECT_EQ(banks, k.statsIndex) << k.what;
        EXPECT_EQ(mode0, k.mode0) << k.what;
        EXPECT_EQ(mode1, k.mode1) << k.what;
        EXPECT_EQ(channels, k.channels) << k.what;
        EXPECT_EQ(legacy, 0u) << k.what;
    }
}

// Creates the same session before and after forcing legacy. Index 1 holds the unforced result and
// index 0 the forced one; each starts at the opposite of its expected value.
TEST(ResourceManager, ForcedLegacyCarriesIntoTheSession) {
    Camera c;
    bool legacy[2] = {false, true};
    c.run([&] {
        CIspRTResourceManagerRidez m("MSCResourceMgr", nullptr);
        const auto cmd = session(2, 0x3, -1);
        m.CreateSession(&cmd, nullptr);
        legacy[1] = m.Legacy();
        m.DestroySession(nullptr);
        // Written between the two sessions, because the check is that the next CreateSession picks
        // the setting up.
        m.PropertyWrite(0, CIspRTResourceManager::kPropertyForceLegacy, 1);
        m.CreateSession(&cmd, nullptr);
        legacy[0] = m.Legacy();
    });
    EXPECT_TRUE(legacy[0]);
    EXPECT_FALSE(legacy[1]);
}

// Owner 0's queues must be obtained before the session is created, since their mask, 0x7, is what
// the chain words are expected to hold afterwards.
TEST(ResourceManager, SessionChannelsGetTheirQueueChains) {
    Camera c;
    c.run([&] {
        CConfigDrv* drv = CConfigDrv::Instance(nullptr);
        CConnectivityTable table("ConnectivityTable", nullptr);
        sVirtualChannel list[2] = {EmptyVirtualChannel(0), EmptyVirtualChannel(1)};
        list[0].connectivity.sif = 0;
        list[1].connectivity.sif = 9;  // past the chain table: refused, no fatal stop
        table.ConnectivityTableUpdate(list, sizeof list, nullptr, 0);
        CIspRTResourceManagerRidez m("MSCResourceMgr", nullptr);
        m.SIFQueueObtain(0, 3);
        const auto cmd = session(2, 0x3, -1);
        m.CreateSession(&cmd, nullptr);
        delete drv;
    });
    // Both banks of unit 0 carry the same mask, at window offsets 0x4000C and 0x4800C.
    EXPECT_EQ(c.board.isp().reg(sifChainLow(0, 0)), 0x7u);
    EXPECT_EQ(c.board.isp().reg(sifChainLow(0, 1)), 0x7u);
    EXPECT_EQ(Camera::count("queue chain unit 9 out of range"), 1u);
}

TEST(ResourceManager, StatisticsModeOfAConfigurationAndRefusedChannels) {
    Camera c;
    uint32_t noSif = 0, forced = 0, bank = 9, refused = 0, unforced = 0;
    uint64_t read = 7;
    c.run([&] {
        CConnectivityTable table("ConnectivityTable", nullptr);
        sVirtualChannel list[3] = {EmptyVirtualChannel(0), EmptyVirtualChannel(1), EmptyVirtualChannel(2)};
        list[1].connectivity.sif = 1;
        list[2].connectivity.sif = 2;
        table.ConnectivityTableUpdate(list, sizeof list, nullptr, 0);
        CIspRTResourceManagerRidez m("MSCResourceMgr", nullptr);
        // Channel 0 keeps the connectivity EmptyVirtualChannel gave it, with no SIF set here, and
        // is expected to yield mode 2.
        noSif = m.GenerateStatsModeForConfigIndex(0, 0);
        m.PropertyWrite(1, 1, 3);  // force M2M on channel 1
        forced = m.GenerateStatsModeForConfigIndex(1, 0);
        bank = m.GetStatsIndex(1);
        // The property was written as 3 but must read back as 1, so a reader learns only that it
        // is on.
        m.PropertyRead(1, 1, &read);
        // Each refusal returns 1, so the sum is 2 only if both are refused. Channel 6 is the first
        // past the six channels, and 0xFFFFFFFF would be -1 if taken as signed.
        refused = m.PropertyWrite(6, 1, 3) + m.PropertyWrite(0xFFFFFFFF, 1, 3);
        // Turns mode 2 into 9, which no bank matches, so the single check on the result covers
        // both the mode and the bank.
        unforced = m.GenerateStatsModeForConfigIndex(2, 0) == 2 ? 9u : m.GetStatsIndex(2);
    });
    EXPECT_EQ(noSif, 2u);
    EXPECT_EQ(forced, 1u);
    EXPECT_EQ(bank, 0u);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(refused, 2u);
    EXPECT_EQ(unforced, 1u);  // legacy: channel 2 on statistics bank 1
    EXPECT_EQ(Camera::count("Invalid channelId 6"), 1u);
}

}  // namespace
}  // namespace camtest
