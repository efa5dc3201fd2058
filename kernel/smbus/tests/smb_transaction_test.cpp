// SMBus transactions against the controller model and its devices: the
// command words on the bus, data in and out, PEC sent and checked, block
// reads (over capacity drained), block writes collected by the next
// transaction, the limits, and the failures (no power, address and data
// not acknowledged, time-out).
#include "smbus/tests/smb_fixture.h"
#include "time/timebase.h"

namespace smb_test {
namespace {

using W = std::vector<uint32_t>;

TEST_F(Smb, Crc8IsThePolynomial07CheckValue) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc8_update(0, check, sizeof check), 0xF4);
    EXPECT_EQ(crc8_update(crc8_update(0, check, 4), check + 4, 5), 0xF4);
    EXPECT_EQ(sim::smbus_crc8(std::vector<uint8_t>(check, check + 9)), 0xF4);
}

TEST_F(Smb, WriteAndReadWithCommandPutTheirWordsOnTheBus) {
    static uint8_t got[3];
    run([] {
        start();
        const uint8_t data[] = {0x11, 0x22, 0x33};
        note(hex(write_command(kRegs, 0x10, data, 3)));
        note(hex(read_command(kRegs, 0x10, got, 3)));
        note(std::to_string(g_m->board->intc().line_masked(kLine)));  // the handler disabled it
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0", "1"}));
    EXPECT_EQ(words(), (W{0x1A0, 0x10, 0x11, 0x22, 0x233, 0x1A0, 0x10, 0x1A1, 0x603}));
    EXPECT_EQ(bytes_text(got, 3), "0x11 0x22 0x33");
    ASSERT_EQ(models.regs.transfers().size(), 2u);
    EXPECT_EQ(bytes_text(models.regs.transfers()[1]), "0xa0 0x10 0xa1 0x11 0x22 0x33");
    EXPECT_EQ(models.ctl->receive_count(), 0u);
}

TEST_F(Smb, TheOtherTransactionsOfTheSet) {
    static uint8_t received[2], read_back[2];
    static uint16_t result;
    models.regs.set_reg(0x00, 0x5A);
    models.regs.set_reg(0x01, 0xA5);
    run([] {
        start();
        const uint8_t bytes[] = {0x20, 0x7E, 0x7F};
        const uint8_t pointer[] = {0x20};
        note(hex(quick(kRegs, 1)));
        note(hex(receive(kRegs, received, 2)));  // from the register pointer 0
        note(hex(write_bytes(kRegs, bytes, 3)));
        note(hex(write_read(kRegs, pointer, 1, read_back, 2)));
        note(hex(read_command(kRegs, 0x21, read_back + 1, 1, ZIV_SMB_READ_COMMAND_ALIAS)));
        note(hex(process_call(kRegs, 0x30, 0xBEEF, &result)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0", "0x0", "0x0", "0x0", "0x0"}));
    EXPECT_EQ(words(), (W{0x3A1,                                        // quick: START A+r STOP
                          0x1A1, 0x602,                                 // receive
                          0x1A0, 0x20,  0x7E,  0x27F,                   // write bytes
                          0x1A0, 0x20,  0x1A1, 0x602,                   // write then read
                          0x1A0, 0x21,  0x1A1, 0x601,                   // read with command (slot 6)
                          0x1A0, 0x30,  0xEF,  0xBE,  0x1A1, 0x602}));  // process call
    EXPECT_EQ(bytes_text(received, 2), "0x5a 0xa5");
    EXPECT_EQ(bytes_text(read_back, 2), "0x7e 0x7f");
    EXPECT_EQ(hex(result), "0xbeef");  // the register file echoes what the call wrote
}

TEST_F(Smb, WriteWithCommandAndZeroCountSendsTheCommandWithStopAndNoPec) {
    run([] {
        start();
        dev().pec = 1;
        note(hex(write_command(kPec, 0x42, nullptr, 0)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0"}));
    EXPECT_EQ(words(), (W{0x1A2, 0x242}));
    EXPECT_EQ(models.pec.pec_checked(), 0u);
}

// ---- PEC ----

TEST_F(Smb, PecIsSentWithWritesAndCheckedOnReads) {
    static uint8_t got[4];
    models.pec.set_read_length(4);
    for (uint8_t i = 0; i < 4; ++i) models.pec.set_reg(i, static_cast<uint8_t>(0x10 + i));
    run([] {
        start();
        dev().pec = 1;
        const uint8_t data[] = {0xC0, 0xDE};
        note(hex(receive(kPec, got, 4)));
        note(hex(write_command(kPec, 0x40, data, 2)));
        g_m->pec.corrupt_next_pec();
        uint8_t scratch[4];
        note(hex(receive(kPec, scratch, 4)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0", "0x80000014"}));
    // The receive queues a read of 5; the fifth byte is the CRC of the
    // address with the read bit and the four data bytes.
    EXPECT_EQ(words()[1], 0x605u);
    const std::vector<uint8_t> covered{0xA3, 0x10, 0x11, 0x12, 0x13};
    EXPECT_EQ(models.pec.transfers()[0].back(), sim::smbus_crc8(covered));
    EXPECT_EQ(bytes_text(got, 4), "0x10 0x11 0x12 0x13");
    // The write ends with its PEC and STOP, and the device accepted it.
    const std::vector<uint8_t> written{0xA2, 0x40, 0xC0, 0xDE};
    EXPECT_EQ(words()[6], 0x200u | sim::smbus_crc8(written));
    EXPECT_EQ(models.pec.pec_checked(), 1u);
    EXPECT_EQ(models.pec.pec_failures(), 0u);
    EXPECT_EQ(models.pec.reg(0x41), 0xDE);
    EXPECT_EQ(models.ctl->receive_count(), 0u);
}

TEST_F(Smb, PecOfBlockReadProcessCallAndBlockWrite) {
    static uint8_t block[8];
    static uint32_t capacity = sizeof block;
    static uint16_t result;
    models.pec.set_block(0x60, {1, 2, 3});
    models.pec.set_read_length(2);
    run([] {
        start();
        dev().pec = 1;
        note(hex(block_read(kPec, 0x60, block, &capacity)));
        note(hex(process_call(kPec, 0x70, 0x1234, &result)));
        const uint8_t data[] = {9, 8};
        note(hex(block_write(kPec, 0x50, data, 2)));
        note(hex(quick(kRegs, 0)));  // collects the block write
        g_m->pec.corrupt_next_pec();
        uint32_t cap = sizeof block;
        note(hex(block_read(kPec, 0x60, block, &cap)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0", "0x0", "0x0", "0x80000014"}));
    EXPECT_EQ(capacity, 4u);  // N + PEC
    EXPECT_EQ(bytes_text(block, 3), "0x1 0x2 0x3");
    EXPECT_EQ(hex(result), "0x1234");
    EXPECT_EQ(models.pec.pec_checked(), 1u);
    EXPECT_EQ(models.pec.pec_failures(), 0u);
    EXPECT_EQ(bytes_text(models.pec.last_write()), "0x2 0x9 0x8");  // count, then the data
}

// ---- blocks ----

TEST_F(Smb, BlockReadStoresTheAnnouncedBytesAndGivesTheirCount) {
    static uint8_t block[4];
    static uint32_t capacity = sizeof block;
    models.regs.set_block(0x80, {0xAA, 0xBB, 0xCC});
    run([] {
        start();
        note(hex(block_read(kRegs, 0x80, block, &capacity)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0"}));
    EXPECT_EQ(capacity, 3u);
    EXPECT_EQ(bytes_text(block, 3), "0xaa 0xbb 0xcc");
    // The handler queued the rest once the count byte had arrived.
    EXPECT_EQ(words(), (W{0x1A0, 0x80, 0x1A1, 0x401, 0x403}));
}

TEST_F(Smb, BlockReadOverCapacityAnswersBufferTooSmallAndDrainsTheFifo) {
    static uint8_t block[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    static uint32_t capacity = sizeof block;
    static uint8_t after[1];
    models.regs.set_block(0x80, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    models.regs.set_reg(0x90, 0x77);
    run([] {
        start();
        note(hex(block_read(kRegs, 0x80, block, &capacity)));
        note(std::to_string(g_m->ctl->receive_count()));
        note(hex(read_command(kRegs, 0x90, after, 1)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x80000004", "0", "0x0"}));
    EXPECT_EQ(bytes_text(block, 4), "0xee 0xee 0xee 0xee");  // nothing stored
    EXPECT_EQ(capacity, 4u);
    EXPECT_EQ(after[0], 0x77);
}

// A device announcing more than the receive FIFO holds is read as far as
// it holds and refused, rather than overrunning the FIFO or the count field.
TEST_F(Smb, BlockLongerThanTheReceiveFifoIsRefusedAndDrained) {
    static uint8_t block[255];
    static uint32_t capacity = sizeof block;
    models.regs.set_block(0x80, std::vector<uint8_t>(200, 0x42));
    run([] {
        start();
        note(hex(block_read(kRegs, 0x80, block, &capacity)));
        note(std::to_string(g_m->ctl->receive_count()));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x80000004", "0"}));
    EXPECT_EQ(words().back(), 0x400u | 128);
}

TEST_F(Smb, BlockProcessCallWritesItsBlockAndReadsTheAnswer) {
    static uint8_t answer[8];
    static uint32_t capacity = sizeof answer;
    models.regs.set_block(0x33, {0x0D, 0x0E});
    run([] {
        start();
        const uint8_t w[] = {0x01, 0x02, 0x03};
        note(hex(block_process_call(kRegs, 0x33, w, 3, answer, &capacity)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0"}));
    EXPECT_EQ(words(), (W{0x1A0, 0x33, 0x03, 0x01, 0x02, 0x03, 0x1A1, 0x401, 0x402}));
    EXPECT_EQ(capacity, 2u);
    EXPECT_EQ(bytes_text(answer, 2), "0xd 0xe");
}

// The block write returns before its bytes are on the bus; the next
// transaction waits for them instead of flushing them away, and the domain
// stays on meanwhile.
TEST_F(Smb, BlockWriteReturnsAtOnceAndTheNextTransactionCollectsIt) {
    static std::string during;
    run([] {
        start();
        std::vector<uint8_t> data(20, 0x5C);
        note(hex(block_write(kRegs, 0x44, data.data(), 20)));
        note(std::to_string(g_m->ctl->command_count() > 0));
        during = hex(g_m->board->power_manager().reg(kDomainRegister) & 0xF);
        note(hex(quick(kFaulty, 0)));
        note(std::to_string(dev().power_refs));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "1", "0x0", "0"}));
    EXPECT_EQ(during, "0xf");  // requested on while the write is on the bus
    ASSERT_EQ(models.regs.transfers().size(), 1u);
    EXPECT_EQ(models.regs.transfers()[0].size(), 23u);  // address, command, count, 20 bytes
    EXPECT_EQ(models.regs.reg(0x44), 20);
    EXPECT_EQ(models.regs.reg(0x44 + 20), 0x5C);
}

TEST_F(Smb, BlockWriteRefusedByTheDeviceIsFlushedByTheNextBegin) {
    models.faulty.nak_write_at(3);
    run([] {
        start();
        const uint8_t data[] = {1, 2, 3, 4};
        note(hex(block_write(kFaulty, 0x10, data, 4)));
        note(std::to_string(g_m->ctl->command_count()));
        note(hex(quick(kRegs, 0)));
        note(std::to_string(g_m->ctl->command_count()));
    });
    // Words queued, the device refuses the fourth byte and the engine stops
    // with two words left; the quick command flushes them and runs.
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "7", "0x0", "0"}));
    EXPECT_EQ(models.faulty.transfers().size(), 1u);
    EXPECT_EQ(models.regs.transfers().size(), 1u);
}

// ---- limits ----

TEST_F(Smb, CountsBeyondTheLimitsAreRefusedBeforeAnythingIsQueued) {
    run([] {
        start();
        uint8_t buf[200] = {};
        uint32_t cap_big = 30, cap_zero = 0, cap_one = 1;
        dev().pec = 1;
        note(hex(receive(kRegs, buf, 128)));           // 128 + PEC > 128
        note(hex(write_command(kRegs, 0, buf, 126)));  // 126 + PEC + 2 > 128
        note(hex(read_command(kRegs, 0, buf, 128)));
        note(hex(write_read(kRegs, buf, 128, buf, 1)));  // write count not < 128
        note(hex(write_read(kRegs, buf, 1, buf, 128)));
        note(hex(block_write(kRegs, 0, buf, 0)));
        note(hex(block_write(kRegs, 0, buf, 127)));  // 127 + PEC not < 128
        note(hex(block_process_call(kRegs, 0, buf, 0, buf, &cap_one)));
        note(hex(block_process_call(kRegs, 0, buf, 1, buf, &cap_zero)));
        note(hex(block_process_call(kRegs, 0, buf, 3, buf, &cap_big)));  // 3 + 30 > 32
        note(hex(write_bytes(kRegs, buf, 0)));
        dev().pec = 0;
        note(hex(receive(kRegs, buf, 128)));  // fits without PEC
    });
    std::vector<std::string> refused(11, "0x80000001");
    refused.push_back("0x0");
    EXPECT_EQ(g_out, refused);
    EXPECT_EQ(words(), (W{0x1A1, 0x600 | 128}));
}

// ---- failures ----

TEST_F(Smb, UnpoweredWithoutAutoPowerAnswersNotActiveAndReleasesTheLock) {
    run([] {
        start();
        dev().auto_power = 0;
        uint8_t b = 0;
        note(hex(read_command(kRegs, 0, &b, 1)));
        note(std::to_string(ZIV_lock_owner(&dev().lock) == nullptr));
        note(std::to_string(dev().power_refs));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x80000007", "1", "0"}));
    EXPECT_TRUE(words().empty());
}

TEST_F(Smb, AddressAndDataNotAcknowledgedLeaveTheControllerFlushedAndClear) {
    models.faulty.nak_write_at(1);
    run([] {
        start();
        uint8_t b = 0;
        const uint8_t data[] = {1, 2, 3};
        note(hex(read_command(kAbsent, 0, &b, 1)));
        note(hex(write_command(kFaulty, 0x10, data, 3)));
        note(hex(g_m->ctl->reg(sim::SmbusController::kStatus)) + " " + std::to_string(g_m->ctl->command_count()));
        note(hex(read_command(kRegs, 0, &b, 1)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x8000000c", "0x8000000a", "0x0 0", "0x0"}));
}

TEST_F(Smb, ResetOnErrorPulsesTheDomainResetInsteadOfFlushing) {
    static uint8_t b;
    models.regs.set_reg(0x03, 0x3C);
    run([] {
        start();
        dev().reset_on_error = 1;
        note(hex(read_command(kAbsent, 0, &b, 1)));
        note(std::to_string(g_m->ctl->resets()) + " " + std::to_string(g_m->ctl->command_count()));
        note(hex(read_command(kRegs, 0x03, &b, 1)));
    });
    // The reset emptied the controller and the driver programmed it again.
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x8000000c", "1 0", "0x0"}));
    EXPECT_EQ(b, 0x3C);
    EXPECT_EQ(models.ctl->reg(sim::SmbusController::kEnable), 0x80000000u);
}

TEST_F(Smb, TimeOutLeavesTheLineDisabledAndNoSignalPending) {
    models.faulty.stretch_from(1, 24000ull * 100);  // 100 ms before the second byte
    static uint64_t waited_us;
    static ziv_status_t pending;
    run([] {
        start();
        uint8_t b[2] = {};
        uint64_t t0 = ziv_timebase_ticks();
        note(hex(read_command(kFaulty, 0, b, 2)));
        waited_us = ziv_timebase_ticks_to_us(ziv_timebase_ticks() - t0);
        pending = ZIV_semaphore_status(&dev().done);
        note(std::to_string(g_m->board->intc().line_masked(kLine)));
        g_m->faulty.stretch_from(~0u, 0);
        note(hex(read_command(kFaulty, 0, b, 2)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x8000000f", "1", "0x0"}));
    EXPECT_GE(waited_us, 50000u);
    EXPECT_LT(waited_us, 60000u);
    EXPECT_EQ(pending, ZIV_ST_NOTHING_TO_DO);
}

TEST_F(Smb, PollingModeRunsTransactionsAndContinuesBlockReads) {
    static uint8_t block[4], b;
    static uint32_t capacity = sizeof block;
    models.regs.set_block(0x80, {7, 8});
    models.regs.set_reg(0x05, 0x99);
    run([] {
        dev().poll_interval_us = 20;
        start();
        note(hex(read_command(kRegs, 0x05, &b, 1)));
        note(hex(block_read(kRegs, 0x80, block, &capacity)));
        g_m->faulty.stretch_from(0, 24000ull * 100);
        note(hex(quick(kFaulty, 0)));
        note(hex(write_command(kFaulty, 1, &b, 1)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0", "0x0", "0x8000000f"}));
    EXPECT_EQ(b, 0x99);
    EXPECT_EQ(capacity, 2u);
    EXPECT_EQ(bytes_text(block, 2), "0x7 0x8");
}

}  // namespace
}  // namespace smb_test
