// The generation's configuration driver on the ISP windows: made once by
// CConfigDrv::Instance, its reset sequence, the timer frequency, the
// sensor-clock and queue-chain words, the interrupt dispatch against the
// simulated configuration block, the data-source routing and go, the DMA
// chains and the overrides.
#include <vector>

#include "camera/foundation/device/camera_utils.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"

namespace camtest {
namespace {

// One callback as a dispatch delivered it: the source, then the status bits handed over with it.
// Tests compare whole vectors of these, so the number, the order and the bits of the calls are
// checked in one step, which is what the defaulted equality is for.
struct Call {
    uint32_t source, bits;
    bool operator==(const Call&) const = default;
};
// Lives as long as the process, so a test that compares it clears it first; calls left by an
// earlier test would otherwise be counted too.
std::vector<Call> gCalls;

// A callback receives the bits before the source, while Call stores the source first. Both are
// uint32_t, so a mix-up here would compile and only show as failed comparisons.
void Record(void*, uint32_t bits, uint32_t source) { gCalls.push_back({source, bits}); }

// The tests need members such as RoutingWord and Descriptor through the derived type. The cast is
// unchecked and holds only while Instance makes a CConfigDrvRidez. Instance keeps handing out the
// same object, so each test deletes it before its run ends.
CConfigDrvRidez* Driver() { return static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr)); }

TEST(ConfigDrvRidez, InstanceMakesTheDriverOnceAndResetsTheBlock) {
    Camera c;
    bool same = false;
    std::string name;
    uint32_t frequency = 0, chip = 0, timer = 0;
    uint64_t t0 = 0, t1 = 0;
    c.run([&] {
        CConfigDrv* drv = CConfigDrv::Instance(nullptr);
        same = CConfigDrv::Instance(nullptr) == drv;
        name = drv->Name();
        frequency = IspTimestampFrequency();
        chip = ChipIDGet();
        // The timer word has to be copied while the driver lives, because the destructor clears
        // bit 31. The checks below therefore see 1 in this copy and 0 in the register after the
        // run.
        timer = c.board.isp().reg(0x0F0);
        t0 = IspTimeCodeGet();
        // 1000 microseconds at 24 ticks each make 24000 ticks. The check asks for at least that
        // many, since a pause may end late.
        ZIV_scheduler_pause(1000);
        t1 = IspTimeCodeGet();
        delete drv;
    });
    EXPECT_TRUE(same);
    EXPECT_EQ(name, "RidezConfigDrv");
    EXPECT_EQ(frequency, 24000000u);
    EXPECT_EQ(CConfigDrv::tick_per_sec, 24000000u);
    EXPECT_EQ(chip, 13u);
    EXPECT_GE(t1 - t0, 24000u);  // the processor's counter, 24 MHz
    // The reset pulse, then the mode bits; the enable and settings words.
    EXPECT_EQ(c.board.control().writes(0x41A0), (std::vector<uint32_t>{0x6FFFF000u, 0}));
    EXPECT_EQ(c.board.control().reg(0x41A8) & 3u, 2u);
    EXPECT_EQ(c.board.isp().reg(0x008) & 1u, 1u);
    EXPECT_EQ(c.board.isp().reg(0x10020), 0x1Fu);
    EXPECT_EQ(timer >> 31, 1u);
    EXPECT_EQ(c.board.isp().reg(0x0F0) >> 31, 0u);  // the destructor stops the timer
}

// Each setter gets its own index so that the address steps show. Sensor clock n has its word at
// 0x4190 + 4n: clock 1 at 0x4194, clock 2 at 0x4198. Clock 4 would fall on 0x41A0, the reset word,
// which is why it must be refused and why that word's writes are counted.
TEST(ConfigDrvRidez, SensorClocksAndQueueChainsLandInTheirWords) {
    Camera c;
    c.run([&] {
        CConfigDrv* drv = CConfigDrv::Instance(nullptr);
        drv->SensorClockEnable(1, true, 24000000);
        drv->SensorClockEnable(2, false, 0);
        drv->SensorClockEnable(4, true, 0);  // past the last clock: refused
        // Interface 2 adds two steps of 0x10000 to 0x40000 and the second argument, 1, adds 0x8000
        // for the other bank. The 64-bit value is split with the low half at 0x0C and the high
        // half at 0x10; all its bytes differ, so swapped halves would fail.
        drv->SensorInterfaceQChainSet(2, 1, 0x1122334455667788ull);
        drv->SidebandQChainSet(4, 0, 0xAABBCCDD00000001ull);
        drv->SIFLatencyToleranceFactorSet(1, 0, 3);
        drv->SIFLatencyToleranceFactorSet(2, 0, 0);
        delete drv;
    });
    // The word works the other way round from the argument: switching a clock on writes 0 and
    // switching it off writes 1.
    EXPECT_EQ(c.board.control().writes(0x4194), (std::vector<uint32_t>{0}));
    EXPECT_EQ(c.board.control().writes(0x4198), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(c.board.control().writes(0x41A0 + 0x10).empty());
    EXPECT_EQ(c.board.control().writes(0x41A0).size(), 2u);  // the reset pulse only
    EXPECT_EQ(c.board.isp().reg(0x40000 + 0x20000 + 0x8000 + 0x0C), 0x55667788u);
    EXPECT_EQ(c.board.isp().reg(0x40000 + 0x20000 + 0x8000 + 0x10), 0x11223344u);
    EXPECT_EQ(c.board.isp().reg(0xD0000 + 0x40000 + 0x04), 0x00000001u);
    EXPECT_EQ(c.board.isp().reg(0xD0000 + 0x40000 + 0x08), 0xAABBCCDDu);
    EXPECT_EQ(c.board.isp().reg(0x50018), 0x5555u);
    // The list of writes is compared, not the register, because a register nobody wrote could read
    // 0 as well. Factor 3 gives 0x5555 for interface 1, and factor 0 must really write 0 for
    // interface 2.
    EXPECT_EQ(c.board.isp().writes(0x60018), (std::vector<uint32_t>{0}));
    EXPECT_NE(fwtest::gPrinted.find("no sensor clock 4"), std::string::npos);
}

// Sources 58 and 80 share line 81 and one status register: each is
// dispatched with its own bits, 58 first, and acknowledges only those.
TEST(ConfigDrvRidez, LineDispatchRunsSourcesInTableOrderAndAcknowledgesTheirBits) {
    Camera c;
    gCalls.clear();
    uint32_t after = 1;
    c.run([&] {
        CConfigDrvRidez* drv = Driver();
        // Source 80 is registered before 58 on purpose: the calls must still come with 58 first,
        // so the order comes from the table and not from registration.
        drv->InterruptRegister(80, &Record, nullptr);
        drv->InterruptRegister(58, &Record, nullptr);
        drv->Unmask(58);
        drv->Unmask(80);
        drv->Unmask(61);  // source done: pending, enabled, no callback
        // Drops the writes made while setting up, so that the log of 0x07C holds acknowledgements
        // only.
        c.board.isp().clear_log();
        // 0x60000 belongs to source 58 and 0x100 to source 80. Writing a one clears that bit, so
        // each source may write back only its own bits. An acknowledgement with the whole status
        // word would also wipe bit 25, which has to survive as 0x2000000.
        c.board.fe_config().raise(0x07C, 0x60000 | 0x100 | 0x2000000);  // bit 25 is no source's
        c.board.fe_config().raise(0x09C, 0x3);
        ZIV_scheduler_pause(100);
        after = c.board.fe_config().status(0x07C);
        delete drv;
    });
    EXPECT_EQ(gCalls, (std::vector<Call>{{58, 0x60000}, {80, 0x100}}));
    EXPECT_EQ(c.board.isp().writes(0x07C), (std::vector<uint32_t>{0x60000, 0x100}));
    EXPECT_EQ(after, 0x2000000u);
    EXPECT_EQ(c.board.fe_config().status(0x09C), 0u);  // cleared without a callback
}

// Every source of the table against the simulated block's own table: its
// mask bits raised in its status register reach its callback, and only its.
TEST(ConfigDrvRidez, EverySourceOfTheLineTableReachesItsCallback) {
    Camera c;
    std::vector<uint32_t> missed;
    c.run([&] {
        CConfigDrvRidez* drv = Driver();
        for (unsigned row = 0; row < sim::FeConfigBlock::kRows; ++row) {
            for (const auto& e : c.board.fe_config().row(row)) {
                gCalls.clear();
                // The simulated block's table has no source numbers, so the number is looked up by
                // line, status register and mask together. Sources can share a line or a status
                // register, so fewer than all three could pick the wrong one.
                uint32_t source = 0;
                for (uint32_t s = 0; s < kAispSources; ++s) {
                    const sAispInterruptSourceDesc& d = drv->Descriptor(s);
                    if (d.line == 32 + row && d.status == e.status && d.mask == e.mask) source = s;
                }
                const uint32_t key = drv->InterruptRegister(source, &Record, nullptr);
                drv->Unmask(source);
                c.board.fe_config().raise(e.status, e.mask);
                ZIV_scheduler_pause(50);
                // The comparison wants exactly one call with exactly this mask; a second call, a
                // wrong source or extra bits count as a miss as well. What is kept is the
                // interrupt line, 32 plus the row, not the source.
                if (gCalls != std::vector<Call>{{source, e.mask}}) missed.push_back(32 + row);
                // Masking and unregistering after every entry keeps this source out of later
                // raises on a shared line, and stops the registrations from piling up towards
                // their limit.
                drv->Mask(source);
                drv->InterruptUnregister(key);
            }
        }
        delete drv;
    });
    EXPECT_TRUE(missed.empty()) << "first line missed: " << (missed.empty() ? 0 : missed[0]);
}

// Unmask and Mask count; the last Mask disables the source. A line shared
// with a source still unmasked stays unmasked.
TEST(ConfigDrvRidez, MaskCountsKeepASourceOnUntilTheLastMask) {
    Camera c;
    gCalls.clear();
    uint32_t enableAfterOne = 0, enableAfterTwo = 1, shared = 0;
    c.run([&] {
        CConfigDrvRidez* drv = Driver();
        drv->InterruptRegister(2, &Record, nullptr);
        drv->Unmask(2);
        drv->Unmask(2);
        drv->Mask(2);
        // Two unmasks and one mask leave a count of one, so the enable bits must still be set here
        // and the raise that follows must still reach the callback. The second Mask brings the
        // count to zero and clears them.
        enableAfterOne = c.board.isp().reg(0x720);
        c.board.fe_config().raise(0x724, 0x4);
        ZIV_scheduler_pause(100);
        drv->Mask(2);
        enableAfterTwo = c.board.isp().reg(0x720);
        // Line 86: SIF 0's DMA-done bit and its DMA status word.
        drv->InterruptRegister(67, &Record, nullptr);
        drv->Unmask(66);
        drv->Unmask(67);
        // Takes source 66 to a count of zero while 67, on the same line, is still at one. If Mask
        // closed the line without looking at its other sources, the raise of 0x5 would never be
        // delivered.
        drv->Mask(66);
        c.board.fe_config().raise(0x8AC, 0x5);
        ZIV_scheduler_pause(100);
        shared = c.board.fe_config().status(0x8AC);
        delete drv;
    });
    // 0x3FEF covers bits 0 to 3 and 5 to 13; bit 4 and the bits above 13 are left out of both
    // comparisons.
    EXPECT_EQ(enableAfterOne & 0x3FEF, 0x3FEFu);
    EXPECT_EQ(enableAfterTwo & 0x3FEF, 0u);
    EXPECT_EQ(gCalls, (std::vector<Call>{{2, 0x4}, {67, 0x5}}));
    EXPECT_EQ(shared, 0u);
}

TEST(ConfigDrvRidez, UnregisteringTheLastCallbackDisablesTheSource) {
    Camera c;
    // Each starting value is a wrong answer for its check, so a run that stops before the reading
    // fails instead of passing by chance.
    uint32_t withOne = 0, withNone = 1, keyFull = 1;
    c.run([&] {
        CConfigDrvRidez* drv = Driver();
        drv->IRQEnable(7, 0xFFFFFFFF);
        const uint32_t a = drv->InterruptRegister(7, &Record, nullptr);
        // The same function and context registered twice on one source still give two records with
        // separate keys. Removing the first must leave the enable word alone; removing the second
        // leaves the source without a callback and clears it.
        const uint32_t b = drv->InterruptRegister(7, &Record, nullptr);
        drv->InterruptUnregister(a);
        withOne = c.board.isp().reg(0x06C);
        drv->InterruptUnregister(b);
        withNone = c.board.isp().reg(0x06C);
        // Sixteen registrations fit on a source. The seventeenth answers 0, so 0 means failure and
        // a caller must check for it before using the result as a key.
        for (int i = 0; i < 16; ++i) drv->InterruptRegister(9, &Record, nullptr);
        keyFull = drv->InterruptRegister(9, &Record, nullptr);
        delete drv;
    });
    EXPECT_EQ(withOne, 0xFFFFFFFFu);
    EXPECT_EQ(withNone, 0u);
    EXPECT_EQ(keyFull, 0u);
}

// A dispatch running on another context while its record is unregistered:
// the unregistration returns only once the callback has ended.
struct SlowDispatch {
    // Static because the callback is a plain function registered with a null context, so it has no
    // other place to leave its time.
    static inline uint64_t callbackEnd = 0;
    static void Callback(void*, uint32_t, uint32_t) {
        // Unregistering starts about 500 microseconds into this pause of 3000, so some 2500 remain
        // in which it has to wait.
        ZIV_scheduler_pause(3000);
        callbackEnd = IspTimeCodeGet();
    }
};

TEST(ConfigDrvRidez, UnregisterWaitsOutARunningDispatch) {
    Camera c;
    uint64_t unregistered = 0;
    c.run([&] {
        // The thread's entry is a lambda turned into a function pointer, which cannot capture, so
        // the driver has to be reachable as a static.
        static CConfigDrvRidez* drv;
        drv = Driver();
        const uint32_t key = drv->InterruptRegister(7, &SlowDispatch::Callback, nullptr);
        drv->IRQEnable(7, 0xFFFFFFFF);
        c.board.fe_config().raise(0x070, 1);
        ZIV_thread_create(
            "dispatch", [](void*) { drv->ServiceRoutine(38); }, nullptr, nullptr, 4096, 40);
        // Lets the thread get into the callback first. If the unregistration won the race, the
        // callback would not run and its end time would stay 0, which the first check below
        // catches.
        ZIV_scheduler_pause(500);
        drv->InterruptUnregister(key);
        unregistered = IspTimeCodeGet();
        delete drv;
    });
    EXPECT_NE(SlowDispatch::callbackEnd, 0u);
    EXPECT_GE(unregistered, SlowDispatch::callbackEnd);
}

// SourceGo writes the extended word (consumed by the go), the second-bank
// words and the go word, and answers the busy bit read back: the simulated
// sensor interfaces (sources 0..4) take a go at once, others stay busy.
TEST(ConfigDrvRidez, SourceGoProgramsBanksAndAnswersTheBusyBit) {
    Camera c;
    uint32_t sifBusy = 9, otherBusy = 9, extendedAfter = 9;
    c.run([&] {
        CConfigDrvRidez* drv = Driver();
        drv->DataDestinationConfig(1, 540, 0);
        // The two destinations go to different words. 540 is bit 540 - 535 = 5 of the routing
        // word, and 562 is bit 562 - 560 = 2 of the extended word.
        drv->DataDestinationConfig(1, 562, 0);
        sifBusy = drv->SourceGo(1, 1, 255);
        extendedAfter = drv->ExtendedWord(1);
        drv->DataDestinationConfig(20, 4, 0);
        otherBusy = drv->SourceGo(20, 0, 255);
        delete drv;
    });
    const uint32_t set = 1u << (540 - 535);
    EXPECT_EQ(sifBusy, 0u);
    EXPECT_EQ(otherBusy, 1u);
    EXPECT_EQ(extendedAfter, 0u);
    EXPECT_EQ(c.board.isp().writes(0x14C + 4), (std::vector<uint32_t>{1u << 2}));
    EXPECT_EQ(c.board.isp().writes(0x1E0 + 4), (std::vector<uint32_t>{1u << 2}));
    EXPECT_EQ(c.board.isp().writes(0x274 + 4), (std::vector<uint32_t>{set}));
    // In the go word bit 0 is the go itself, bit 1 the bank and the destinations start at bit 4.
    // Destination 540 gives 0x20, so the word is 0x200 | 2 | 1 = 0x203.
    EXPECT_EQ(c.board.isp().writes(0x308 + 4), (std::vector<uint32_t>{set << 4 | 2 | 1}));
    // Source 20 goes with bank 0: both of its second-bank words are still written, but as 0, and
    // bit 1 of its go word stays clear. The list of writes shows this, where a register reading 0
    // would not.
    EXPECT_EQ(c.board.isp().writes(0x1E0 + 80), (std::vector<uint32_t>{0}));
    EXPECT_EQ(c.board.isp().writes(0x274 + 80), (std::vector<uint32_t>{0}));
    EXPECT_EQ(c.board.isp().writes(0x308 + 80), (std::vector<uint32_t>{0x2800u << 4 | 1}));
}

TEST(ConfigDrvRidez, DestinationsAddRemoveAndClear) {
    Camera c;
    uint32_t pair = 0, removed = 0, cleared = 1, extended = 0, clearedExt = 1;
    c.run([&] {
        CConfigDrvRidez* drv = Driver();
        drv->DataDestinationConfig(3, 4, 1);
        pair = drv->RoutingWord(3);
        // Destination 4 stands for 546 and 548, bits 11 and 13, together 0x2800. Taking out 548
        // alone must leave 0x0800 and the bank bit.
        drv->DataDestinationSet(3, 548, false);
        removed = drv->RoutingWord(3);
        drv->DataDestinationConfig(3, 578, 1);
        extended = drv->ExtendedWord(3);
        drv->DataDestinationConfig(3, 0, 0);
        cleared = drv->RoutingWord(3);
        clearedExt = drv->ExtendedWord(3);
        // Routing to these destinations also writes input selects as a side effect. The stored
        // value need not be the source's number: source 11 is routed to 561 and 6 is what the
        // register holds.
        drv->DataDestinationConfig(7, 560, 0);
        drv->DataDestinationConfig(11, 561, 0);
        drv->DataDestinationConfig(6, 547, 0);
        delete drv;
    });
    EXPECT_EQ(pair, 0x2800u << 4 | 2);
    EXPECT_EQ(removed, 0x0800u << 4 | 2);
    EXPECT_EQ(extended, 1u << 18);
    EXPECT_EQ(cleared, 0u);
    EXPECT_EQ(clearedExt, 0u);
    EXPECT_EQ(c.board.isp().reg(0x6D4), 7u);
    EXPECT_EQ(c.board.isp().reg(0x6D8), 6u);
    EXPECT_EQ(c.board.isp().reg(0x6E8), 6u);
    EXPECT_EQ(c.board.isp().reg(0x10038), 6u);
}

TEST(ConfigDrvRidez, InputSelectsTakeOnlyTheirValues) {
    struct Case {
        uint32_t select, destination;
        uint64_t reg;
        uint32_t value;
    };
    // Which selects are accepted depends on the destination: 49 is refused for 548 and taken for
    // 549, and 4 is refused for 549 but taken for 545.
    const Case cases[] = {
        {50, 548, 0x6E4, 50}, {49, 548, 0x6E4, 0}, {49, 549, 0x6EC, 49}, {7, 549, 0x6EC, 7},
        {10, 548, 0x6E4, 10}, {11, 549, 0x6EC, 0}, {5, 548, 0x6E4, 5},   {4, 549, 0x6EC, 0},
        {10, 537, 0xAF0, 10}, {11, 537, 0xAF0, 0}, {3, 541, 0x6C8, 3},   {4, 545, 0xAE4, 4},
        {14, 4, 0x6E0, 14},   {4, 4, 0x6E0, 0},    {14, 8, 0x10038, 14}, {15, 546, 0x6E0, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        c.run([&] {
            CConfigDrvRidez* drv = Driver();
            // A refused select writes 0 instead of leaving the register alone, and the marker
            // makes that visible. It is poked after the driver is made, so that nothing done at
            // start-up can overwrite it.
            c.board.isp().poke(k.reg, 0xDEAD);
            drv->InSel(k.select, k.destination);
            delete drv;
        });
        EXPECT_EQ(c.board.isp().reg(k.reg), k.value) << k.select << " -> " << k.destination;
    }
}

TEST(ConfigDrvRidez, DmaChainsTakeEightSlotsAndOverridesKeepOtherBits) {
    Camera c;
    uint32_t slots[9] = {};
    uint64_t divided = 0;
    c.run([&] {
        CConfigDrvRidez* drv = Driver();
        // With all bits set beforehand, the first write shows what a chain set-up keeps: 0xFC0C,
        // that is bits 2, 3 and 10 to 15. The three arguments land at bits 24, 16 and 4, and bits
        // 0 and 1 are set.
        c.board.isp().poke(0x948, 0xFFFFFFFF);
        for (uint32_t& s : slots) s = drv->SetupDmaChain(5, 2, 6);
        drv->ClearDmaChain(3);
        drv->ClearDmaChain(3);
        c.board.control().poke(0x72B0, 0x7F807F80);
        // Each half of the word holds a seven-bit value with its flag in the top bit. 0x85 is cut
        // to 5, and with the flag and the kept 0x7F80 it makes 0xFF85. The other half has no flag:
        // 0x7F80 | 0x12 = 0x7F92.
        drv->SispBWROverride(true, 0x85, false, 0x12);
        drv->SRAMBypassConfig(1, 0, 1, 2, 0);  // revision 0: refused, left disabled
        drv->TimerConfig(true, 2);
        IspTimestampFrequency();
        divided = CConfigDrv::tick_per_sec;
        delete drv;
    });
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(slots[i], i);
    // The ninth request finds no free slot and answers all ones, which cannot be mistaken for a
    // slot number from 0 to 7.
    EXPECT_EQ(slots[8], 0xFFFFFFFFu);
    EXPECT_EQ(c.board.isp().writes(0x948).front(), (5u << 24 | 2u << 16 | 6u << 4 | 0xFC0C | 3));
    EXPECT_EQ(c.board.isp().reg(0x948 + 12), 0x40u);
    EXPECT_EQ(Camera::count("DMA_CHAIN: All chain configs in use"), 1u);
    EXPECT_EQ(Camera::count("DMA_CHAIN: index 3 already disabled"), 1u);
    EXPECT_EQ(c.board.control().reg(0x72B0), 0x7F92FF85u);  // 7 bits each, bits 7-14 and 23-30 kept
    EXPECT_EQ(Camera::count("SRAM not supported"), 1u);
    EXPECT_EQ(c.board.control().reg(0x7334) & 1u, 0u);
    EXPECT_EQ(divided, 6000000u);
    EXPECT_EQ(Camera::count("Isp TimerConfig invalid! 2"), 1u);
}

// The SRAM bypass by chip revision (boot argument 32: bit 0, revision in
// bits 24-31): revision 2 is refused and left disabled, revision 3 enabled.
TEST(ConfigDrvRidez, SramBypassNeedsRevisionThree) {
    struct Case {
        uint32_t revision, source, r0, r1, r2;
    };
    const Case cases[] = {
        {2, 2, 0, 0xC0000003u, 0},
        {3, 2, 3, 0xC0000003u | (64u * 13) << 2 | 12u << 22, 1},
        {3, 6, 1, 0xC0000003u | (64u * 21) << 2, 1},
    };
    for (const Case& k : cases) {
        Camera c;
        // Filling the word first shows which bits survive: only 0, 1, 30 and 31. For revision 3
        // and source 2, 64 * 13 << 2 is 0xD00 and 12 << 22 is 0x3000000, giving 0xC3000D03. The
        // refused revision 2 clears the same fields and fills in nothing.
        c.board.control().poke(0x7334 + 20 + 4, 0xFFFFFFFF);
        c.run([&] {
            // The boot argument with the revision has to be in place before the driver is made and
            // asked for the bypass, and the environment is deleted only after the driver.
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgs()[32] = k.revision << 24 | 1;
            env->BootArgsCopied(64);
            CConfigDrvRidez* drv = Driver();
            drv->SRAMBypassConfig(1, 1, 1, static_cast<uint16_t>(k.source), 0);
            delete drv;
            delete env;
        });
        EXPECT_EQ(c.board.control().reg(0x7334 + 20) & 3u, k.r0) << k.revision << "/" << k.source;
        EXPECT_EQ(c.board.control().reg(0x7334 + 20 + 4), k.r1) << k.revision << "/" << k.source;
        EXPECT_EQ(c.board.control().reg(0x7334 + 20 + 8) & 1u, k.r2) << k.revision << "/" << k.source;
    }
}

TEST(ConfigDrvRidez, ErrorWordsAreReadAndClearedAndDestinationsPolled) {
    Camera c;
    uint32_t rfe = 0, wbe2 = 0, busy = 0, idle = 1;
    c.run([&] {
        CConfigDrvRidez* drv = Driver();
        c.board.isp().poke(0x01C, 0x11);
        c.board.isp().poke(0xA18, 0x22);
        // Reading an error word also writes the value read back to it, which clears just the bits
        // that were reported. The log of 0x01C shows that write of 0x11.
        rfe = drv->AXIRFEError();
        wbe2 = drv->AXIWBEError2();
        // 0x800 is bit 11, which counts as busy; the second poke sets bits 0 to 10 instead, and
        // the answer has to be 0.
        c.board.isp().poke(0x718, 0x800);
        busy = drv->CheckProcessingDestinations(3);
        c.board.isp().poke(0x718, 0x7FF);  // bits the poll leaves out
        idle = drv->CheckProcessingDestinations(3);
        delete drv;
    });
    EXPECT_EQ(rfe, 0x11u);
    EXPECT_EQ(wbe2, 0x22u);
    EXPECT_EQ(c.board.isp().writes(0x01C), (std::vector<uint32_t>{0x11}));
    EXPECT_EQ(busy, 1u);
    EXPECT_EQ(idle, 0u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(ConfigDrvRidez, RoutingWordsCollectDestinationsAndAGoProgramsTheSecondBankOnce) {
    Camera c;
    uint32_t pair = 0, cleared = 1, extendedAfterGo = 1, direct = 0, kept = 0;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        drv->DataDestinationConfig(30, 4, 0);  // destinations 546 and 548 at once
        pair = drv->RoutingWord(30);
        drv->DataDestinationConfig(30, 570, 1);
        // 535 is the first destination, bit 0. With the pair it gives 0x28000 | 0x10, and the bank
        // argument of 1 adds 2, so the word is 0x28012. 570 shows only in the extended word.
        drv->DataDestinationConfig(30, 535, 1);
        direct = drv->RoutingWord(30);
        drv->SourceGo(30, 1, 255);
        extendedAfterGo = drv->ExtendedWord(30);  // consumed by the go
        kept = drv->RoutingWord(30);
        drv->DataDestinationConfig(30, 0, 0);
        // The two words are joined by OR, so one 0 proves that destination 0 emptied both.
        cleared = drv->RoutingWord(30) | drv->ExtendedWord(30);
        drv->DataDestinationConfig(30, 9999, 0);  // no such destination: nothing
        delete drv;
    });
    EXPECT_EQ(pair, 0x2800u << 4);
    EXPECT_EQ(direct, (0x2800u << 4) | 1u << 4 | 2u);
    EXPECT_EQ(c.board.isp().reg(0x14C + 4 * 30), 1u << (570 - 560));
    EXPECT_EQ(c.board.isp().reg(0x1E0 + 4 * 30), 1u << (570 - 560));  // second bank 1
    EXPECT_EQ(c.board.isp().reg(0x274 + 4 * 30), (0x2800u | 1u));
    EXPECT_EQ(extendedAfterGo, 0u);
    EXPECT_EQ(kept, direct);
    EXPECT_EQ(cleared, 0u);
    EXPECT_EQ(Camera::count("DataDestinationConfig: no destination 9999"), 1u);
}

std::vector<std::pair<uint32_t, uint32_t>> g_dones;
// Like Record, this turns the arguments round: the status arrives first, the source is stored
// first.
void noteDone(void*, uint32_t status, uint32_t source) { g_dones.push_back({source, status}); }

// A go takes its bank from the go, not from the routing's last bank; the
// input selects of 560 and 561; line 82 stays open for front-end done
// while only back-end done is masked.
TEST(ConfigDrvRidez, GoBanksInputSelectsAndTheSharedDoneLine) {
    Camera c;
    g_dones.clear();
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        drv->DataDestinationConfig(24, 563, 1);
        // The routing was last set up with bank 1 and the go asks for bank 0; the simulated source
        // must have seen 0.
        drv->SourceGo(24, 0, 255);
        drv->DataDestinationConfig(7, 560, 0);
        drv->DataDestinationConfig(11, 561, 0);
        const uint32_t h61 = drv->InterruptRegister(61, &noteDone, nullptr);
        drv->Unmask(61);
        drv->Unmask(62);
        // Source 62 drops to a count of zero while 61 keeps its own on the same line, so the raise
        // below must still arrive.
        drv->Mask(62);
        c.board.fe_config().raise(0x09C, 1u << 3);
        ZIV_scheduler_pause(1000);
        drv->Mask(61);
        drv->InterruptUnregister(h61);
        delete drv;
    });
    EXPECT_EQ(c.board.sources().last_bank(24), 0u);
    EXPECT_EQ(c.board.isp().reg(0x6D4), 7u);
    EXPECT_EQ(c.board.isp().reg(0x6D8), 6u);
    EXPECT_EQ(g_dones, (std::vector<std::pair<uint32_t, uint32_t>>{{61, 1u << 3}}));
}

}  // namespace
}  // namespace camtest
