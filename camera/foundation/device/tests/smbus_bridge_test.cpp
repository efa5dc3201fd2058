// The bridged SMBus master on the SPMI controller and the bridge chip's
// model: queued writes released by Trigger inside the FIFO's room and the
// blanking budget, asynchronous reads, NACKs, stuck blocks, error events,
// B0's chunked writes, bus speeds and pad drive.
#include "camera/foundation/device/smbus_bridge.h"
#include "camera/foundation/device/spmi_controller.h"
#include "camera/tests/camera_rig.h"
#include "ziv/semaphore.h"
#include "ziv/vm.h"

#include <algorithm>

namespace camtest {
namespace {

using Board = sim::ZizazozBoard;
using Bridge = CSMBusControllerVorodBridge;
// Selects the bridge block under test. Its registers are reached as 0x3000 + 0x100 * kSib, so
// block 3 starts at 0x3300.
constexpr unsigned kSib = 3;
// kBase and kB0 are the revision bytes that the rig puts in the chip model's register 0x0000.
constexpr uint8_t kSensor = 0x10, kBase = 0x81, kB0 = 0xC9;
// The same numbers serve as priorities for the driver, as indexes into the model's commands() and
// as the first member of each executed() entry.
constexpr uint32_t kLP = 0, kHP = 1;

// Holds the chip model, a sensor behind block 3 and the driver stack that run() builds around a
// test body. The models outlive run(), so tests inspect registers and sent commands after the
// drivers are gone.
struct BridgeRig {
    Camera c;
    sim::SmbusRegisterFile16 sensor;
    uint8_t revision;
    // The revision goes both into the chip model and into the member that picks the driver class
    // in run(), so the two agree.
    explicit BridgeRig(uint8_t rev = kBase) : revision(rev) {
        c.board.vorod(0).set_reg(0x0000, rev);
        c.board.vorod(0).sib(kSib).add_target(kSensor, &sensor);
    }
    sim::VorodSib& sib() { return c.board.vorod(0).sib(kSib); }
    // Builds the SPMI controller and the bridge, runs the body and tears them down. Tests with a
    // slow or stuck bus pass a larger us than the default.
    void run(std::function<void(Bridge&)> body, uint64_t us = 400000) {
        c.run(
            [&] {
                const uint64_t page = ZIV_mmu_page_for_address(Board::kSpmiCsrBase);
                // Maps the controller's 0x30000 bytes one to one as device memory, but only if the
                // first page has no translation yet.
                if (ZIV_mmu_virt_to_phys(page) == ~0ull)
                    ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(0x30000), ZIV_VM_ATTR_DEVICE);
                auto* spmi = new CSpmiControllerRidez("Spmi0", nullptr, Board::kSpmiCsrBase, Board::kSpmiBusBase[0], 0,
                                                      Board::kSpmiLine, 32);
                // Comes before the bridge exists, so interrupts are already on when the bridge
                // starts using the controller.
                spmi->EnableInterrupt();
                Bridge* b = revision == kB0 ? new CSMBusControllerVorodBridgeB0("Smb7", nullptr, kSib, spmi, 22)
                                            : new Bridge("Smb7", nullptr, kSib, spmi, 22);
                b->DbgLevelSet(10);
                b->SetSMBRegisters(0, false);
                body(*b);
                // The bridge holds a pointer to the SPMI controller, so it has to go first.
                delete b;
                delete spmi;
            },
            us);
    }
};

// A semaphore tied to a scope, with its handle for the driver to signal. It must outlive the
// request it is given to. Each successful waited() takes one signal, so one Waiter can serve
// several requests in turn.
struct Waiter {
    _ziv_semaphore s;
    Waiter() { ZIV_semaphore_init(&s); }
    ~Waiter() { ZIV_semaphore_uninit(&s); }
    volatile unsigned long* handle() { return SemaHandle(&s); }
    // False means that no signal came within the time, 20 ms unless the caller gives another.
    bool waited(int64_t us = 20000) { return ZIV_semaphore_wait_timeout(&s, us) == ZIV_ST_OK; }
};

// Shared by all tests through margin() and not reset between them, so a test that registers margin
// sets this first. The largest value acts as no limit.
uint32_t gLimit = 0xFFFFFFFF;
uint32_t margin(void*, eDeviceI2CUpdateType) { return gLimit; }

// Two quick two-byte writes (7 bytes each) and a one-byte write (6): 20.
void enqueue20(Bridge& b, uint32_t p) {
    // The value goes out high byte first: 0x01F4 puts 0x01 in register 0x0202 and 0xF4 in 0x0203.
    // The seven bytes are three of command overhead, two of sub-address and two of data.
    b.EnqueueQuickWrite(kSensor, 0x0202, 2, 0x01F4, 2, p);
    b.EnqueueQuickWrite(kSensor, 0x0204, 2, 0x0200, 2, p);
    // Static because the function returns before its caller triggers the batch, and the payload is
    // passed by pointer.
    static const uint8_t sub[2] = {0x02, 0x06}, one = 0x55;
    b.EnqueueWrite(kSensor, sub, 2, &one, 1, p);
}

// Checks that enqueueing alone sends nothing, then that one trigger sends the whole batch, signals
// its waiter and gives every request back to the pool of 64.
TEST(BridgedSmbus, QueuedWritesGoOutAtTriggerInBothRevisions) {
    for (uint8_t rev : {kBase, kB0}) {
        BridgeRig r(rev);
        uint32_t empty = 9, st = 9, status = 0;
        bool signalled = false;
        size_t sentBeforeTrigger = 9, poolAfter = 0;
        r.run([&](Bridge& b) {
            // Triggering an empty queue counts as success, not as an error.
            empty = b.Trigger(false, eDeviceI2CUpdateExposure, nullptr, nullptr, kLP);
            enqueue20(b, kLP);
            sentBeforeTrigger = r.sib().commands(0).size();
            Waiter w;
            st = b.Trigger(false, eDeviceI2CUpdateExposure, w.handle(), &status, kLP);
            signalled = w.waited();
            // Gives the driver time after the signal to return its requests before the pool is
            // counted.
            ZIV_scheduler_pause(500);
            poolAfter = b.PoolFree(kLP);
        });
        EXPECT_EQ(empty, 0u) << int{rev};
        EXPECT_EQ(sentBeforeTrigger, 0u) << int{rev};
        EXPECT_EQ(st, 0u) << int{rev};
        EXPECT_TRUE(signalled) << int{rev};
        EXPECT_EQ(status, 1u) << int{rev};
        EXPECT_EQ(poolAfter, 64u) << int{rev};
        EXPECT_EQ(r.sensor.reg(0x0202), 0x01);
        EXPECT_EQ(r.sensor.reg(0x0203), 0xF4);
        EXPECT_EQ(r.sensor.reg(0x0205), 0x00);
        EXPECT_EQ(r.sensor.reg(0x0206), 0x55);
        // One batch, ids 1-3; only the last asks for a completion interrupt
        // (the third LP command would ask anyway).
        const auto& lp = r.sib().commands(0);
        ASSERT_EQ(lp.size(), 20u);
        // Commands start at bytes 0, 7 and 14. The base chip keeps the id from bit 4, so 0x12,
        // 0x22 and 0x33 are ids 1 to 3; B0 keeps it from bit 2, giving 0x06, 0x0A and 0x0F. In
        // both, bit 0 asks for the completion interrupt and is set only on the third.
        EXPECT_EQ(lp[0], rev == kB0 ? 0x06 : 0x12) << int{rev};
        EXPECT_EQ(lp[7], rev == kB0 ? 0x0A : 0x22) << int{rev};
        EXPECT_EQ(lp[14], rev == kB0 ? 0x0F : 0x33) << int{rev};
    }
}

// A queued write's sub-address may live on its caller's stack: what goes
// out at the trigger is the address given at the enqueue.
TEST(BridgedSmbus, AQueuedWriteKeepsItsSubAddressPastItsCaller) {
    for (uint8_t rev : {kBase, kB0}) {
        BridgeRig r(rev);
        r.run([&](Bridge& b) {
            static const uint8_t value = 0x5A;
            {
                uint8_t sub[2] = {0x03, 0x40};
                b.EnqueueWrite(kSensor, sub, 2, &value, 1, kLP);
                // Overwrites the caller's array after the enqueue. A driver that had kept only the
                // pointer would write to 0x0777, which is checked to be untouched.
                sub[0] = 0x07;
                sub[1] = 0x77;
            }
            Waiter w;
            b.Trigger(false, eDeviceI2CUpdateExposure, w.handle(), nullptr, kLP);
            w.waited();
        });
        EXPECT_EQ(r.sensor.reg(0x0340), 0x5A) << int{rev};
        EXPECT_EQ(r.sensor.reg(0x0777), 0x00) << int{rev};
    }
}

// A quick write keeps its bytes only in its words: every one reaches the
// chip, up to four of data after a two-byte sub-address.
TEST(BridgedSmbus, AQuickWriteSendsEveryByteOfItsWords) {
    for (size_t length : {1u, 2u, 3u, 4u}) {
        BridgeRig r(kBase);
        uint32_t status = 0;
        r.run([&](Bridge& b) {
            b.EnqueueQuickWrite(kSensor, 0x0300, 2, 0x11223344u, length, kLP);
            Waiter w;
            b.Trigger(false, eDeviceI2CUpdateExposure, w.handle(), &status, kLP);
            w.waited();
        });
        EXPECT_EQ(status, 1u) << length;
        const auto& lp = r.sib().commands(0);
        ASSERT_EQ(lp.size(), 3u + 2u + length) << length;
        // Data comes from the low end of the word, high byte first: with length 3, 0x11223344 must
        // arrive as 0x22, 0x33, 0x44.
        for (size_t i = 0; i < length; ++i)
            EXPECT_EQ(r.sensor.reg(static_cast<uint16_t>(0x0300 + i)), (0x11223344u >> (8 * (length - 1 - i))) & 0xFF)
                << length << " byte " << i;
    }
}

TEST(BridgedSmbus, ABatchGoesOutWholeAtEverySpeed) {
    for (uint32_t hz : {100000u, 400000u, 1000000u}) {
        BridgeRig r;
        uint32_t st = 9, set = 9, speed = 0;
        bool signalled = false;
        r.run([&](Bridge& b) {
            set = b.SetOutputClockFrequency(hz);
            speed = r.sib().speed_hz();
            // Six writes of two bytes fill registers 0x0300 to 0x030B. The last value is 0x1105,
            // so finding 0x05 in 0x030B shows that the batch arrived to its end.
            for (uint16_t i = 0; i < 6; ++i) b.EnqueueQuickWrite(kSensor, 0x0300u + 2u * i, 2, 0x1100u + i, 2, kLP);
            Waiter w;
            st = b.Trigger(false, eDeviceI2CUpdateExposure, w.handle(), nullptr, kLP);
            // Waits longer than the default because the same batch also has to cross the bus at
            // 100 kHz.
            signalled = w.waited(100000);
        });
        EXPECT_EQ(set, 0u) << hz;
        EXPECT_EQ(speed, hz);
        EXPECT_EQ(st, 0u) << hz;
        EXPECT_TRUE(signalled) << hz;
        EXPECT_EQ(r.sib().executed().size(), 6u) << hz;
        EXPECT_EQ(r.sensor.reg(0x030B), 0x05) << hz;
        EXPECT_EQ(Camera::count("last LP CMD dropped!"), 0u) << hz;
    }
}

TEST(BridgedSmbus, TheBlankingBudgetHoldsABatchThatWouldArriveLate) {
    struct Case {
        uint32_t limit;
        bool check;
        uint32_t result;
    };
    // The 20-byte batch is estimated at 240 us on the 1 MHz bus. A limit of 239 holds it back with
    // result 4, and an equal limit lets it pass. In the last case the limit is 0 but check is
    // false, so the limit must not matter.
    const Case cases[] = {{239, true, 4}, {240, true, 0}, {0xFFFFFFFF, true, 0}, {0, false, 0}};
    for (const Case& k : cases) {
        BridgeRig r;
        uint32_t st = 9;
        size_t pool = 0;
        r.run([&](Bridge& b) {
            gLimit = k.limit;
            b.RegisterVBlankMargin(&margin, nullptr);
            enqueue20(b, kLP);
            st = b.Trigger(k.check, eDeviceI2CUpdateExposure, nullptr, nullptr, kLP);
            ZIV_scheduler_pause(1000);
            // No semaphore was given to the trigger, so Wait is what collects the completion
            // before the pool is counted.
            b.Wait(5, kLP);
            pool = b.PoolFree(kLP);
        });
        EXPECT_EQ(st, k.result) << k.limit;
        // Holds for the refused batch too: its requests are dropped and returned to the pool, not
        // kept for a later trigger.
        EXPECT_EQ(pool, 64u) << k.limit;
        EXPECT_EQ(r.sib().commands(0).size(), k.result ? 0u : 20u) << k.limit;
        if (k.result) {
            EXPECT_EQ(Camera::count("timeLimit 239 < txTimeUs 240"), 1u);
        }
    }
}

TEST(BridgedSmbus, BatchesAndQueuesThatCannotFitAreRefusedWhole) {
    BridgeRig r;
    uint32_t lp = 9, hp = 9, fits = 9, sixtyFifth = 0, badPrio = 0, longRead = 0;
    size_t poolLp = 0, poolHp = 0, sent = 9;
    r.run([&](Bridge& b) {
        static uint8_t data[200];
        const uint8_t sub = 0x10;
        // Three bytes of overhead, one of sub-address and 189 of data make 193, one more than the
        // 192 the LP FIFO can take.
        b.EnqueueWrite(kSensor, &sub, 1, data, 189, kLP);  // 193 bytes
        lp = b.Trigger(false, eDeviceI2CUpdateExposure, nullptr, nullptr, kLP);
        // The HP FIFO is smaller: 3 + 1 + 61 is 65, one over its 64.
        b.EnqueueWrite(kSensor, &sub, 1, data, 61, kHP);  // 65
        hp = b.Trigger(false, eDeviceI2CUpdateExposure, nullptr, nullptr, kHP);
        poolLp = b.PoolFree(kLP);
        poolHp = b.PoolFree(kHP);
        sent = r.sib().commands(0).size() + r.sib().commands(1).size();
        for (int i = 0; i < 64; ++i) b.EnqueueQuickWrite(kSensor, 0x3000, 2, 1, 1, kLP);
        // The 64 writes before it used up the LP request pool, so this one is refused at the
        // enqueue, before any trigger.
        sixtyFifth = b.EnqueueQuickWrite(kSensor, 0x3000, 2, 1, 1, kLP);
        fits = b.Trigger(false, eDeviceI2CUpdateExposure, nullptr, nullptr, 7);  // HP then LP
        // Returns 0 because the refused trigger just before it already emptied the LP queue.
        badPrio = b.Trigger(false, eDeviceI2CUpdateExposure, nullptr, nullptr, 2);
        uint8_t buf[129];
        longRead = b.Read(kSensor, &sub, 1, buf, sizeof buf, 10);
    });
    EXPECT_EQ(lp, 1u);
    EXPECT_EQ(hp, 1u);
    EXPECT_EQ(poolLp, 64u);
    EXPECT_EQ(poolHp, 64u);
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(sixtyFifth, 1u);
    EXPECT_EQ(fits, 1u);     // 64 x 6 bytes never fit 192
    EXPECT_EQ(badPrio, 0u);  // both queues already empty
    EXPECT_EQ(longRead, 1u);
    EXPECT_EQ(Camera::count("FIFO full fail need 193, last req WRITE (0x10, 0x10)"), 1u);
    EXPECT_EQ(Camera::count("FIFO full fail need 65"), 1u);
}

// The LP write is queued first on purpose, so the order seen on the bus can only come from the
// priority.
TEST(BridgedSmbus, PriorityTwoSendsTheHighBatchFirst) {
    BridgeRig r;
    uint32_t st = 9;
    r.run([&](Bridge& b) {
        b.EnqueueQuickWrite(kSensor, 0x0100, 2, 0xA, 1, kLP);
        b.EnqueueQuickWrite(kSensor, 0x0101, 2, 0xB, 1, kHP);
        Waiter w;
        st = b.Trigger(false, eDeviceI2CUpdateOther, w.handle(), nullptr, 2);
        // Each of the two batches signals the same semaphore, so two waits are needed before both
        // are known to be finished.
        w.waited();
        w.waited();
    });
    EXPECT_EQ(st, 0u);
    ASSERT_EQ(r.sib().executed().size(), 2u);
    EXPECT_EQ(r.sib().executed()[0].first, kHP);
    EXPECT_EQ(r.sib().executed()[1].first, kLP);
}

TEST(BridgedSmbus, AsynchronousReadsCompleteOrReportTheirNack) {
    BridgeRig r;
    r.sensor.set_reg(0x0016, 0x56);
    r.sensor.set_reg(0x0017, 0x78);
    uint32_t st[3] = {9, 9, 9}, status[2] = {};
    bool signalled[2] = {};
    uint8_t got[2] = {}, after[2] = {};
    r.run([&](Bridge& b) {
        const uint8_t sub[2] = {0x00, 0x16};
        Waiter w;
        // The driver fills got and the status after this call returns, so both must stay alive
        // until the semaphore is signalled.
        st[0] = b.ReadAsync(kSensor, sub, 2, got, 2, w.handle(), &status[0], kHP);
        signalled[0] = w.waited();
        // The read is accepted with 0 and fails only later, through status 2. The semaphore is
        // signalled all the same, so a waiter does not have to run into its timeout.
        st[1] = b.ReadAsync(0x33, sub, 2, got, 2, w.handle(), &status[1], kHP);  // nobody there
        signalled[1] = w.waited();
        // A normal read after the NACK shows that the failed command does not block the ones
        // behind it. It uses its own buffer, so the bytes of the first read can still be checked.
        st[2] = b.ReadWithPriority(kSensor, sub, 2, after, 2, 10, kHP);  // the FIFO goes on
    });
    EXPECT_EQ(st[0], 0u);
    EXPECT_TRUE(signalled[0]);
    EXPECT_EQ(status[0], 1u);
    EXPECT_EQ(got[0], 0x56);
    EXPECT_EQ(got[1], 0x78);
    EXPECT_EQ(st[1], 0u);
    EXPECT_TRUE(signalled[1]);
    EXPECT_EQ(status[1], 2u);
    EXPECT_EQ(st[2], 0u);
    EXPECT_EQ(after[1], 0x78);
    EXPECT_EQ(r.c.board.vorod(0).read(0x3400), 0u);
}

TEST(BridgedSmbus, ANackIsTheNamedSibsAndWaitRetiresWhatNobodyWaitsFor) {
    BridgeRig r;
    sim::SmbusRegisterFile16 other;
    // Puts a second sensor at the same address behind block 2, so only the block tells the two
    // devices apart.
    r.c.board.vorod(0).sib(2).add_target(kSensor, &other);
    uint32_t nacked = 9, neighbour = 9, waited = 9, nothing = 9;
    size_t inFlight = 9;
    r.run([&](Bridge& b) {
        auto* spmi = b.Spmi();
        // Shares the rig's SPMI controller, so it must be deleted inside the body, before the rig
        // deletes that controller.
        auto* two = new Bridge("Smb6", nullptr, 2, spmi, 22);
        two->DbgLevelSet(10);
        two->SetSMBRegisters(0, false);
        // Three queued writes without a semaphore: the third asks for its
        // completion, which Wait takes.
        for (uint16_t i = 0; i < 3; ++i) b.EnqueueQuickWrite(kSensor, 0x0200u + i, 2, i, 1, kLP);
        b.Trigger(false, eDeviceI2CUpdateOther, nullptr, nullptr, kLP);
        ZIV_scheduler_pause(1000);
        // Takes the completion that the third write asked for, after which nothing is in flight.
        // The Wait that follows has nothing to collect and returns 1.
        waited = b.Wait(5, kLP);
        inFlight = b.InFlight(kLP);
        nothing = b.Wait(2, kLP);
        const uint8_t sub[2] = {0x01, 0x00}, v = 7;
        nacked = b.Write(0x33, sub, 2, &v, 1, 10);  // nobody at 0x33 behind SIB 3
        // Sent right after the NACK on block 3: it must succeed, which shows that the error was
        // not charged to the other bridge.
        neighbour = two->Write(kSensor, sub, 2, &v, 1, 10);
        delete two;
    });
    EXPECT_EQ(nacked, 1u);
    EXPECT_EQ(neighbour, 0u);
    EXPECT_EQ(other.reg(0x0100), 7);
    EXPECT_EQ(r.c.board.vorod(0).read(0x3400), 0u);
    EXPECT_EQ(Camera::count("Invalid NACK!"), 0u);
    EXPECT_EQ(waited, 0u);
    EXPECT_EQ(inFlight, 0u);
    EXPECT_EQ(nothing, 1u);
    EXPECT_EQ(r.sensor.reg(0x0202), 2);
}

TEST(BridgedSmbus, AStuckBlockTimesOutFiveTimesEachWithAFlush) {
    struct Case {
        uint32_t timeout;
        const char* printed;
    };
    // A timeout of 0 is treated as 1 ms, while the default one prints as 10 ms.
    for (const Case& k : {Case{kSMBDefaultTimeout, "10ms TO"}, Case{0, "1ms TO"}}) {
        BridgeRig r;
        uint32_t st = 9;
        r.run(
            [&](Bridge& b) {
                r.sib().set_stuck(true);
                const uint8_t sub[2] = {0x00, 0x16};
                uint8_t got[2];
                st = b.Read(kSensor, sub, 2, got, 2, k.timeout);
            },
            1000000);
        // 2 reports the timeout, where a NACKed write or a refused request gives 1.
        EXPECT_EQ(st, 2u);
        EXPECT_EQ(Camera::count(k.printed), 5u) << k.printed;
        EXPECT_EQ(Camera::count("bridge busy 0x1 after 10 try, can't recover"), 5u);
        EXPECT_EQ(Camera::count("Over RETRYCOUNT"), 1u);
        EXPECT_EQ(r.c.board.vorod(0).read(0x3000 + 0x100 * kSib), 1);  // resumed after each flush
    }
}

// Writes queued and triggered back to back faster than a slow bus runs
// them, as a sensor's register list goes out: the chip falls behind by
// most of its ids and catches up; nothing is dropped.
TEST(BridgedSmbus, WritesQueuedFasterThanTheBusRunsThemAllArrive) {
    BridgeRig r;
    std::vector<uint32_t> results;
    r.run(
        [&](Bridge& b) {
            b.SetOutputClockFrequency(100000);
            // Forty single-command batches pass the base chip's 16 ids more than twice and, at 6
            // bytes each, make 240 bytes against a FIFO of 192. They all fit only because the chip
            // drains them meanwhile.
            for (uint16_t i = 0; i < 40; ++i) {
                b.EnqueueQuickWrite(kSensor, 0x3000u + 4u * i, 2, i + 1u, 1, kLP);
                results.push_back(b.Trigger(false, eDeviceI2CUpdateOther, nullptr, nullptr, kLP));
            }
            // Lets the commands still queued in the chip finish before the rig tears the bridge
            // down.
            ZIV_scheduler_pause(100000);
        },
        3000000);
    ASSERT_EQ(results.size(), 40u);
    for (uint32_t st : results) EXPECT_EQ(st, 0u);
    EXPECT_EQ(r.sensor.reg(0x3000), 1);
    EXPECT_EQ(r.sensor.reg(0x3000 + 4 * 39), 40);
    EXPECT_EQ(r.sib().executed().size(), 40u);
    EXPECT_EQ(Camera::count("last LP CMD dropped!"), 0u);
}

// A chip so far behind that the next id could alias a queued command: the
// LP command is dropped and the trigger says so (4, as B0 does), where a 0
// would report a write the device never got. (B0's 64 ids outlast the
// FIFO's room, which refuses first.)
TEST(BridgedSmbus, ADroppedLowPriorityCommandIsReportedNotDone) {
    BridgeRig r;
    std::vector<uint32_t> results;
    r.run(
        [&](Bridge& b) {
            r.sib().set_stuck(true);
            // Sixteen commands of 6 bytes are 96 bytes, well inside the 192-byte FIFO, so it is
            // the ids that run out here and not the room.
            for (uint32_t i = 0; i < 16; ++i) {
                b.EnqueueQuickWrite(kSensor, 0x0300, 2, i, 1, kLP);
                results.push_back(b.Trigger(false, eDeviceI2CUpdateOther, nullptr, nullptr, kLP));
            }
        },
        2000000);
    const auto first = std::find(results.begin(), results.end(), 4u);
    ASSERT_NE(first, results.end());
    // Every trigger before the first drop must have reported success, so 4 marks the exact point
    // where commands stop being accepted.
    for (auto it = results.begin(); it != first; ++it) EXPECT_EQ(*it, 0u);
    EXPECT_GE(first - results.begin(), 13);  // 13 of 16 ids still behind the chip
    EXPECT_GE(Camera::count("Dropping WRITE to (0x10) Reg: 0x300"), 1u);
    EXPECT_GE(Camera::count("last LP CMD dropped! Increae retries?"), 1u);
}

TEST(BridgedSmbus, B0SplitsLongWritesAndWaitsForTheLastChunk) {
    struct Case {
        size_t length;
        std::vector<uint8_t> lengths;  // length fields of the commands sent
    };
    // A command carries at most 62 data bytes after a two-byte sub-address, and its length field
    // holds the byte count less one. So 100 bytes become 62 + 2 (0x3F) and 38 + 2 (0x27), while 62
    // bytes still fit in one command.
    for (const Case& k : {Case{100, {0x3F, 0x27}}, Case{62, {0x3F}}}) {
        BridgeRig r(kB0);
        uint32_t st = 9;
        r.run([&](Bridge& b) {
            uint8_t data[100];
            // Each byte equals its offset from register 0x4000, so a chunk written to the wrong
            // place shows up in the register values.
            for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i);
            const uint8_t sub[2] = {0x40, 0x00};
            st = b.Write(kSensor, sub, 2, data, k.length, 10);
        });
        EXPECT_EQ(st, 0u);
        const auto& lp = r.sib().commands(0);
        std::vector<uint8_t> lengths;
        // Steps from command to command: three bytes of overhead plus the length field plus one. A
        // field of 0x3F gives 67, which is where the second command starts.
        for (size_t at = 0; at + 2 < lp.size(); at += 3 + (lp[at + 1] & 0x3F) + 1) lengths.push_back(lp[at + 1]);
        EXPECT_EQ(lengths, k.lengths) << k.length;
        // The second chunk's sub-address moved on by 62 registers; only the
        // last chunk asks for its completion.
        if (k.length == 100) {
            EXPECT_EQ(lp[0] & 1, 0);
            EXPECT_EQ(lp[67] & 1, 1);
            EXPECT_EQ(lp[70], 0x40);
            EXPECT_EQ(lp[71], 62);
        }
        EXPECT_EQ(r.sensor.reg(0x4000), 0);
        EXPECT_EQ(r.sensor.reg(static_cast<uint16_t>(0x4000 + k.length - 1)), k.length - 1);
    }
}

TEST(BridgedSmbus, SpeedsAndDriveStrengthsGoThroughTestMode) {
    BridgeRig r;
    uint32_t bad = 9, fast = 9, ds = 9, odd = 9, need = 0;
    uint8_t pads[2] = {};
    uint32_t speedAfterBad = 0, speed = 0;
    r.run([&](Bridge& b) {
        // An unsupported speed is refused and leaves the bus at its previous 1 MHz.
        bad = b.SetOutputClockFrequency(200000);
        speedAfterBad = r.sib().speed_hz();
        fast = b.SetOutputClockFrequency(400000);
        speed = r.sib().speed_hz();
        ds = b.SetOutputDriveStrength(4000);
        // Read before the next drive strength is tried, because the unsupported value leaves
        // register 0x3309 at 0.
        pads[0] = r.c.board.vorod(0).read(0x3309);
        pads[1] = r.c.board.vorod(0).read(0x330A);
        // An unsupported strength is logged, twice for this one call, yet the call still returns
        // 0, so the return value does not reveal it.
        odd = b.SetOutputDriveStrength(3000);
        // The estimate follows the bus clock: the batch that took 240 us at 1 MHz needs 600 at 400
        // kHz, so 599 is just too little.
        gLimit = 599;
        b.RegisterVBlankMargin(&margin, nullptr);
        enqueue20(b, kLP);
        need = b.Trigger(true, eDeviceI2CUpdateExposure, nullptr, nullptr, kLP);  // 400 + 200 us at 400 kHz
    });
    EXPECT_EQ(bad, 1u);
    EXPECT_EQ(speedAfterBad, 1000000u);
    EXPECT_EQ(fast, 0u);
    EXPECT_EQ(speed, 400000u);
    EXPECT_FALSE(r.c.board.vorod(0).test_mode());
    EXPECT_EQ(ds, 0u);
    EXPECT_EQ(pads[0], 3 << 2);
    EXPECT_EQ(pads[1], 1 << 2);
    EXPECT_EQ(odd, 0u);
    EXPECT_EQ(Camera::count("Unsupported DS 3000"), 2u);
    EXPECT_EQ(r.c.board.vorod(0).read(0x3309), 0);
    EXPECT_EQ(need, 4u);
    EXPECT_EQ(Camera::count("timeLimit 599 < txTimeUs 600"), 1u);
}

TEST(BridgedSmbus, ErrorEventsSkipOrFlushTheNamedFifos) {
    BridgeRig r;
    uint8_t e0 = 9, e1 = 9;
    r.run([&](Bridge& b) {
        r.sib().raise_error0(0x04);
        // Gives the driver time to handle the first event before the second is raised, so each is
        // logged on its own.
        ZIV_scheduler_pause(2000);
        r.sib().raise_fifo_error(0x05);  // LP command and LP read FIFOs
        ZIV_scheduler_pause(2000);
        // Both event registers of the block must read 0 again, which shows that the driver cleared
        // what was raised.
        e0 = r.c.board.vorod(0).read(0x301F + 0x100 * kSib - 0x0000);
        e1 = r.c.board.vorod(0).read(0x3020 + 0x100 * kSib);
    });
    EXPECT_EQ(Camera::count("Got an ERROR_0 event 0x4"), 1u);
    EXPECT_EQ(Camera::count("Got an ERROR_1 event 0x5"), 1u);
    EXPECT_EQ(e0, 0);
    EXPECT_EQ(e1, 0);
    // The empty LP command FIFO is skipped, the LP read FIFO flushed.
    const auto w = r.c.board.vorod(0).written(0x3017 + 0x100 * kSib);
    EXPECT_NE(std::find(w.begin(), w.end(), 0x1D), w.end());
    EXPECT_NE(std::find(w.begin(), w.end(), 0x2D), w.end());
}

TEST(BridgedSmbus, DebugCommandsAndReport) {
    BridgeRig r;
    uint64_t dump = 0;
    r.run([&](Bridge& b) {
        // The second argument comes back as the top byte of DumpAddresses: 0x10 becomes 0x10 <<
        // 56.
        b.SpecialFn(0, 0x10, 0, 0);
        dump = b.DumpAddresses();
        b.SpecialFn(0, 0, 0, 0);
        b.Info();
    });
    EXPECT_EQ(dump, 0x1000000000000000ull);
    EXPECT_EQ(Camera::count("    [0] [0] [0] [0]: Print help\n"), 2u);
    // No request is outstanding in this test, so the report shows the whole pool of 64 as free.
    EXPECT_EQ(Camera::count("  LP Request pool avalibility = 64\n"), 1u);
    EXPECT_EQ(Camera::count("  Default priority = LP\n"), 1u);
}

}  // namespace
}  // namespace camtest
