// The SPMI controller driver against the SoC SPMI block model: how reads and
// writes become command requests, responses matched to their requests,
// refusals, faults and the slaves' interrupts.
#include "camera/foundation/device/spmi_controller.h"
#include "camera/tests/camera_rig.h"
#include "ziv/semaphore.h"
#include "ziv/vm.h"

namespace camtest {
namespace {

using Board = sim::ZizazozBoard;
// In the request words expected below, the command is in the low 8 bits, the slave id starts at
// bit 8 and the address at bit 16; short register writes carry their data from bit 24. kHeaderFlag
// is set in every request, kNotify only in the last one of a transfer.
constexpr uint32_t kHeaderFlag = 1u << 14, kNotify = 1u << 15;
constexpr unsigned kMaster = 1;

// A slave made of plain registers. The map keeps the latest value of each address, while the list
// keeps every write in order, so repeated writes to one register can still be counted.
struct Registers : sim::SpmiTarget {
    // An address never written reads as 0, because the map creates the missing entry.
    uint8_t read(uint16_t a) override { return regs[a]; }
    void write(uint16_t a, uint8_t v) override {
        regs[a] = v;
        writes.emplace_back(a, v);
    }
    std::map<uint16_t, uint8_t> regs;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
};

// A controller of bus 1 with errors logged, its line live.
struct SpmiRig {
    Camera c;
    Registers slave;
    std::vector<uint32_t> sent;  // request words of this run
    SpmiRig() {
        // Each register holds its own address XOR 0x5A, so a byte read back tells where it came
        // from: 0x40 gives 0x1A. A shifted or swapped chunk cannot pass unnoticed.
        for (unsigned a = 0; a < 0x100; ++a) slave.regs[static_cast<uint16_t>(a)] = static_cast<uint8_t>(a ^ 0x5A);
        c.board.spmi(1).add_target(3, &slave);
    }
    void run(std::function<void(CSpmiController&)> body) {
        c.run([&] {
            const uint64_t page = ZIV_mmu_page_for_address(Board::kSpmiCsrBase);
            // ~0 means that the page has no translation yet. The registers are mapped one to one
            // as device memory, and a page that is already mapped is left alone.
            if (ZIV_mmu_virt_to_phys(page) == ~0ull)
                ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(0x30000), ZIV_VM_ATTR_DEVICE);
            // Lives on the stack of the run's body, so its destructor has finished when run()
            // returns. Register checks made after run() see what the teardown left behind.
            CSpmiControllerRidez s("Spmi1", nullptr, Board::kSpmiCsrBase, Board::kSpmiBusBase[1], 1, Board::kSpmiLine,
                                   32);
            s.DbgLevelSet(10);
            s.EnableInterrupt();
            // The model's request log keeps growing. Starting at this index leaves out whatever
            // was sent before the body, so `sent` holds the body's words alone.
            const size_t before = c.board.spmi(1).requests(kMaster).size();
            body(s);
            const auto& all = c.board.spmi(1).requests(kMaster);
            sent.assign(all.begin() + static_cast<long>(before), all.end());
        });
    }
};

TEST(SpmiController, AttachmentSetsTheMasterAndResetLeavesTheResponseVector) {
    SpmiRig r;
    uint32_t hwOk = 0;
    r.run([&](CSpmiController& s) { hwOk = s.SpmiHwOK(); });
    EXPECT_EQ(hwOk, 1u);
    EXPECT_EQ(r.c.board.spmi(1).reg(0x028), 1u);
    EXPECT_EQ(r.c.board.spmi(1).reg(0x090), 1u);
    EXPECT_EQ(r.c.board.spmi_csr().reg(0x4C + 4), 1u << (4 + 1));  // attachment 1, master 1
    // A lower bound, so the test does not depend on how many resets start-up and teardown make.
    EXPECT_GE(r.c.board.spmi(1).resets(kMaster), 1u);
}

TEST(SpmiController, A20ByteReadIsTwoExtendedReadsOf16And4Bytes) {
    SpmiRig r;
    uint8_t got[20] = {};
    uint32_t st = 9;
    r.run([&](CSpmiController& s) {
        const uint8_t addr = 0x40;
        st = s.Read(3, &addr, 1, got, sizeof got, 10);
    });
    EXPECT_EQ(st, 0u);
    ASSERT_EQ(r.sent.size(), 2u);
    // The low four bits of the command are the byte count less one: 0x20 + 15 = 0x2F for 16 bytes,
    // 0x20 + 3 = 0x23 for the other 4. The second request starts at 0x40 + 16 = 0x50 and alone
    // asks for notification, so the caller is woken once, at the end.
    EXPECT_EQ(r.sent[0], 0x2Fu | 3u << 8 | kHeaderFlag | 0x40u << 16);
    EXPECT_EQ(r.sent[1], 0x23u | 3u << 8 | kHeaderFlag | kNotify | 0x50u << 16);
    // Also proves where each response is stored: got[16] must be 0x50 ^ 0x5A = 0x0A, the first
    // byte of the second request.
    for (unsigned i = 0; i < sizeof got; ++i) EXPECT_EQ(got[i], (0x40 + i) ^ 0x5A) << i;
}

TEST(SpmiController, WritesPickTheirCommandByAddressAndValue) {
    struct Case {
        const char* what;
        std::vector<uint8_t> addr, data;
        // The request word, followed by a payload word for the extended and long forms. Payload
        // bytes are packed lowest first: {1, 2, 3} becomes 0x030201.
        std::vector<uint32_t> words;
    };
    const uint32_t base = 3u << 8 | kHeaderFlag | kNotify;
    // The cases sit on the borders of the choice. At address 0 a value with the top bit clear
    // (0x12) takes the register 0 form, and 0x92 does not. 0x1F is the last address for a register
    // write, and 0x20 needs the extended one. Two address bytes give the long form, with 0x30 + 2
    // = 0x32 for three bytes.
    const Case cases[] = {
        {"register 0 write", {0x00}, {0x12}, {0x80u | base | 0x12u << 24}},
        {"register write", {0x00}, {0x92}, {0x40u | base | 0x92u << 24}},
        {"register write at 0x1F", {0x1F}, {0x07}, {0x40u | base | 0x1Fu << 16 | 0x07u << 24}},
        {"extended write", {0x20}, {0x33}, {0x00u | base | 0x20u << 16, 0x33}},
        {"long write", {0x12, 0x34}, {1, 2, 3}, {0x32u | base | 0x1234u << 16, 0x030201}},
    };
    for (const Case& k : cases) {
        // A new rig for each case, so the slave's write list holds nothing from the case before.
        SpmiRig r;
        uint32_t st = 9;
        r.run([&](CSpmiController& s) {
            st = s.Write(3, k.addr.data(), k.addr.size(), k.data.data(), k.data.size(), 10);
        });
        EXPECT_EQ(st, 0u) << k.what;
        EXPECT_EQ(r.sent, k.words) << k.what;
        // Two address bytes are joined high byte first, {0x12, 0x34} to 0x1234, the same order as
        // in the request word.
        const uint16_t at = k.addr.size() == 2 ? static_cast<uint16_t>(k.addr[0] << 8 | k.addr[1]) : k.addr[0];
        ASSERT_EQ(r.slave.writes.size(), k.data.size()) << k.what;
        EXPECT_EQ(r.slave.writes[0], std::make_pair(at, k.data[0])) << k.what;
    }
}

TEST(SpmiController, RefusalsQueueNothing) {
    SpmiRig r;
    uint32_t st[6] = {};
    r.run([&](CSpmiController& s) {
        uint8_t b[600] = {};
        const uint8_t a1 = 0x10, a2[2] = {0x20, 0x00}, a3[3] = {};
        // Without a semaphore nobody could learn that the data has arrived, so the read is refused
        // at the start.
        st[0] = s.ReadInternal(1, nullptr, 10, 3, &a1, 1, b, 1, true);  // no semaphore
        st[1] = s.Read(3, &a1, 1, b, 0, 10);                            // nothing to read
        // A long read moves at most 8 bytes per request, so 64 requests cover 512 bytes and 513
        // would need a 65th.
        st[2] = s.Read(3, a2, 2, b, 64 * 8 + 1, 10);                    // past the 64 requests
        // 0x10 + 0xF1 = 0x101, so the last byte would lie at 0x100, one past what a single address
        // byte can name.
        st[3] = s.Read(3, &a1, 1, b, 0xF1, 10);                         // past the 8-bit space
        st[4] = s.Read(3, a3, 3, b, 1, 10);                             // no such address form
        st[5] = s.Read(16, &a1, 1, b, 1, 10);                           // no such slave
    });
    for (uint32_t v : st) EXPECT_EQ(v, 1u);
    // Refusal is all or nothing: not even the valid first part of a transfer that is too long gets
    // sent.
    EXPECT_TRUE(r.sent.empty());
    EXPECT_EQ(Camera::count("Read must have notification SEMA"), 1u);
    EXPECT_EQ(Camera::count("Invalid Slave Id param out of range 16"), 1u);
}

TEST(SpmiController, AFullRequestPoolRefusesTheNextTransferUntilResponsesReturnIt) {
    SpmiRig r;
    uint32_t first = 9, refused = 0, later = 9;
    size_t pending = 0, freeAfter = 0;
    r.run([&](CSpmiController& s) {
        // While the block is stalled no response comes back, so each request stays pending and
        // keeps its place in the pool.
        r.c.board.spmi(1).set_stalled(true);
        const uint8_t a = 0x05, v = 0x77;
        first = 0;
        // 63 of the 64 requests are taken, leaving one free. ORing the results keeps a failure of
        // any single write visible.
        for (int i = 0; i < 63; ++i) first |= s.WriteInternal(0, nullptr, 0, 3, &a, 1, &v, 1, true);  // not waited for
        pending = s.PendingRequests();
        const uint8_t wide[2] = {0x00, 0x40};
        uint8_t b[16];
        // Needs two requests with only one free. It is refused whole instead of sending half, and
        // succeeds later once the responses have returned the pool.
        refused = s.Read(3, wide, 2, b, sizeof b, 10);  // two requests
        r.c.board.spmi(1).set_stalled(false);
        ZIV_scheduler_pause(2000);
        freeAfter = s.FreeRequests();
        later = s.Read(3, wide, 2, b, sizeof b, 10);
    });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(pending, 63u);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(Camera::count("request list full, wait for pending requests"), 1u);
    EXPECT_EQ(freeAfter, 64u);
    EXPECT_EQ(later, 0u);
    EXPECT_EQ(r.slave.writes.size(), 63u);
}

TEST(SpmiController, StrayAndShortResponsesAndAbsentSlaves) {
    SpmiRig r;
    uint32_t absent = 0, shortRead = 0, faults = 0;
    size_t strayKept = 0;
    r.run([&](CSpmiController& s) {
        r.c.board.spmi(1).set_stalled(true);
        const uint8_t a[2] = {0x00, 0x10}, v = 1;
        s.WriteInternal(0, nullptr, 0, 4, a, 2, &v, 1, true);  // for slave 4
        // Same command as the pending write, 0x30, but from slave 3 instead of 4. The slave id
        // alone has to keep it from completing the wrong request.
        r.c.board.spmi(1).push_response(kMaster, 0x30u | 3u << 8);
        ZIV_scheduler_pause(500);
        strayKept = s.PendingRequests();
        r.c.board.spmi(1).set_stalled(false);
        ZIV_scheduler_pause(500);
        uint8_t b[8];
        absent = s.Read(7, a, 2, b, 1, 2);
        // Affects a single response, so it has to be set directly before the read it is meant for.
        r.c.board.spmi(1).truncate_next_response();
        shortRead = s.Read(3, a, 2, b, 8, 2);
        faults = s.FaultCount();
    });
    EXPECT_EQ(strayKept, 1u);
    EXPECT_EQ(Camera::count("Unexpected response! cmdId 0x30"), 1u);
    EXPECT_EQ(absent, 2u);
    EXPECT_EQ(Camera::count("FAULT! Type 0 cmdId 0x38 slaveId 0x7 addr 0x10 err 0x1"), 1u);
    // Slave 4 has no target in the model either, so its earlier write may add a fault of its own;
    // hence a lower bound.
    EXPECT_GE(faults, 1u);
    EXPECT_EQ(shortRead, 2u);
    EXPECT_EQ(Camera::count("ext word missing!"), 1u);
}

// A slave that answers after the read gave up: its answer has the command,
// slave and size of the next read and must not complete it.
TEST(SpmiController, ALateAnswerIsDroppedAndTheNextReadGetsItsOwnData) {
    SpmiRig r;
    uint32_t late = 0, next = 9, after = 9;
    uint8_t first[2] = {}, second[2] = {}, third[2] = {};
    size_t freeAfter = 0;
    r.run([&](CSpmiController& s) {
        const uint8_t a[2] = {0x00, 0x20}, b[2] = {0x00, 0x60};
        r.c.board.spmi(1).answer_next_late(15000);  // past the 10 ms time-out
        late = s.Read(3, a, 2, first, sizeof first, 10);
        // The first read gives up at 10 ms and its answer comes at 15 ms. This read starts at
        // about 10 ms and is answered at about 18 ms, before its own limit at 20 ms, so the old
        // answer arrives while this one is waiting.
        r.c.board.spmi(1).answer_next_late(8000);  // in time, after the first's late answer
        next = s.Read(3, b, 2, second, sizeof second, 10);
        ZIV_scheduler_pause(10000);  // the late answer arrives
        after = s.Read(3, b, 2, third, sizeof third, 10);
        freeAfter = s.FreeRequests();
    });
    EXPECT_EQ(late, 2u);
    EXPECT_EQ(next, 0u);
    EXPECT_EQ(after, 0u);
    for (unsigned i = 0; i < 2; ++i) {
        // Data from the first read's address would begin with 0x20 ^ 0x5A = 0x7A, where 0x3A is
        // expected, so a mix-up shows at once.
        EXPECT_EQ(second[i], (0x60 + i) ^ 0x5A) << i;
        EXPECT_EQ(third[i], (0x60 + i) ^ 0x5A) << i;
        EXPECT_EQ(first[i], 0u) << i;  // the abandoned buffer is never written
    }
    EXPECT_EQ(Camera::count("late answer dropped: cmd 0x38 slave 3 size 2"), 1u);
    // The late answer is recognised as that of an abandoned request and not treated as a stray.
    EXPECT_EQ(Camera::count("Unexpected response!"), 0u);
    // The abandoned request also returns to the pool, so time-outs do not use it up.
    EXPECT_EQ(freeAfter, 64u);
}

TEST(SpmiController, SlaveInterruptsSignalTheirSemaphores) {
    SpmiRig r;
    uint32_t dup = 9, fifth = 0, low = 9, high = 9, after = 9, gone = 0;
    r.run([&](CSpmiController& s) {
        _ziv_semaphore k[5];
        volatile unsigned long* sem[5];
        for (int i = 0; i < 5; ++i) {
            ZIV_semaphore_init(&k[i]);
            sem[i] = SemaHandle(&k[i]);
        }
        // Four semaphores fill the list of one interrupt; the fifth is turned away with 1 and a
        // message.
        for (int i = 0; i < 4; ++i) s.ExternalInterruptSemaRegister(9, 30, sem[i]);
        fifth = s.ExternalInterruptSemaRegister(9, 30, sem[4]);
        // Registering the same semaphore twice is reported but still returns 0, and it takes no
        // second place in the list.
        dup = s.ExternalInterruptSemaRegister(9, 200, sem[4]) | s.ExternalInterruptSemaRegister(9, 200, sem[4]);
        r.c.board.spmi(1).external_interrupt(30);
        r.c.board.spmi(1).external_interrupt(200);
        ZIV_scheduler_pause(100);
        // k[3] was the last of four to be registered, so its signal shows that the list is served
        // to its end. k[4] was refused for interrupt 30 and can only have been signalled by 200.
        low = ZIV_semaphore_try(&k[3]);
        high = ZIV_semaphore_try(&k[4]);
        after = ZIV_semaphore_try(&k[4]);  // one signal for one interrupt
        // The first removal succeeds and the second finds nothing, which confirms that the
        // duplicate registration added no entry.
        gone =
            s.ExternalInterruptSemaUnregister(200, sem[4]) == 0 && s.ExternalInterruptSemaUnregister(200, sem[4]) == 1;
        for (auto& x : k) ZIV_semaphore_uninit(&x);
    });
    EXPECT_EQ(fifth, 1u);
    EXPECT_EQ(Camera::count("IRQ 30 SEMA list full!"), 1u);
    EXPECT_EQ(dup, 0u);
    EXPECT_EQ(Camera::count("dup IRQ 200 idx 0"), 1u);
    EXPECT_EQ(low, ZIV_ST_OK);
    EXPECT_EQ(high, ZIV_ST_OK);
    EXPECT_NE(after, ZIV_ST_OK);
    EXPECT_TRUE(gone);
}

TEST(SpmiController, ControlOperationsReachTheirRegisters) {
    SpmiRig r;
    uint32_t enables[3] = {}, pause = 0, standby = 9, suspended = 9, masked = 0, unmasked = 9;
    unsigned resets = 0;
    uint64_t lastUs = 0;
    r.run([&](CSpmiController& s) {
        const unsigned before = r.c.board.spmi(1).resets(kMaster);
        // The flag selects one of two enable bits per interrupt: true sets bit 3, false bit 3 + 16
        // = 19. Disabling with true later clears bit 3 and leaves 19 set.
        s.ExternalInterruptEnable(3, true);
        s.ExternalInterruptEnable(3, false);
        enables[0] = r.c.board.spmi(1).reg(0x040);
        s.ExternalInterruptDisable(3, true);
        enables[1] = r.c.board.spmi(1).reg(0x040);
        // Bit 16 already belongs to the other half of the register, where it would stand for
        // interrupt 0, so the call must leave the register unchanged.
        s.ExternalInterruptEnable(16, true);  // no such bit
        enables[2] = r.c.board.spmi(1).reg(0x040);
        s.SetClockPause(9, 0x5A);
        pause = r.c.board.spmi(1).reg(0x050 + 4 * 9);
        s.Standby(true);
        standby = s.StandbyStateGet();
        suspended = s.Suspend();
        // Counted from `before`, so resets made during construction are not included.
        resets = r.c.board.spmi(1).resets(kMaster) - before;
        const uint8_t a = 0x10;
        uint8_t b;
        // With the line masked no response is handled, so the read runs into its 2 ms limit and
        // returns 2. EnableInterrupt alone is enough for the next read to work.
        masked = s.Read(3, &a, 1, &b, 1, 2);  // a suspended controller's line stays masked
        s.EnableInterrupt();
        unmasked = s.Read(3, &a, 1, &b, 1, 2);
        lastUs = s.LastInterruptTimeUs();
        s.Info();
        s.SpecialFn(0, 0, 0, 0);
    });
    EXPECT_EQ(enables[0], 1u << 3 | 1u << 19);
    EXPECT_EQ(enables[1], 1u << 19);
    EXPECT_EQ(enables[2], 1u << 19);
    EXPECT_EQ(pause, 0x5Au);
    EXPECT_EQ(standby, 1u);
    EXPECT_EQ(suspended, 0u);
    EXPECT_EQ(resets, 2u);
    EXPECT_EQ(masked, 2u);
    EXPECT_EQ(unmasked, 0u);
    EXPECT_GT(lastUs, 0u);
    // Gone, the controller raises nothing on the shared line.
    uint32_t enabled = 0;
    // Runs after run() has destroyed the controller. ORing the nine enable words lets a single bit
    // left set in any of them fail the check.
    for (unsigned w = 0; w < 9; ++w)
        enabled |= static_cast<uint32_t>(r.c.board.spmi(1).read(0x1000 + 0x100 * kMaster + 0x20 + 4 * w, 4));
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(Camera::count("  line = 30\n"), 1u);
    // The read that timed out behind the masked line is not counted as a fault.
    EXPECT_EQ(Camera::count("  m_faultCount = 0\n"), 1u);
    EXPECT_EQ(Camera::count("  spmiDumpAddrs = 0, 10\n"), 1u);
}

}  // namespace
}  // namespace camtest
