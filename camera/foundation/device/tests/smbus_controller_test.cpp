// The SMBus controller against the ISP master's model: transfers on the
// sensor model, the FIFO and blanking budgets of Trigger, failed batches,
// retries, the reset's pin check and the probe's error count.
#include <algorithm>
#include <cstring>
#include <vector>

#include "camera/tests/camera_rig.h"
#include "arch/cpu.h"

namespace camtest {
namespace {

// The sensor model answers at kSensor; nothing answers at kAbsent, so transfers to it fail. kSub
// is sent high byte first: {0x30, 0x00} selects register 0x3000.
constexpr uint16_t kSensor = 0x10, kAbsent = 0x11;
const uint8_t kSub[2] = {0x30, 0x00};

TEST(SMBusController, WritesAndReadsBackOnTheSensorModel) {
    Camera c;
    // Results start at 9, which no check expects, so a call that is never reached fails the test
    // instead of passing by chance.
    uint32_t write = 9, read = 9, big = 9;
    uint8_t back[2] = {};
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        const uint8_t data[2] = {0xBE, 0xEF};
        write = smb->Write(kSensor, kSub, 2, data, 2, kSMBDefaultTimeout);
        read = smb->Read(kSensor, kSub, 2, back, 2, kSMBDefaultTimeout);
        // Taken just before the oversized read and compared right after it: the 128-byte length
        // has to be refused before anything is queued for the bus, not fail part-way through.
        const size_t commands = c.board.smbus(0).commands().size();
        uint8_t buffer[128];
        big = smb->Read(kSensor, kSub, 2, buffer, 128, kSMBDefaultTimeout);
        EXPECT_EQ(c.board.smbus(0).commands().size(), commands);  // no bus traffic
        delete smb;
    });
    EXPECT_EQ(write, 0u);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(back[0], 0xBE);
    EXPECT_EQ(back[1], 0xEF);
    EXPECT_EQ(c.board.sensor().reg(0x3000), 0xBE);
    EXPECT_EQ(c.board.sensor().reg(0x3001), 0xEF);
    EXPECT_EQ(big, 1u);
}

TEST(SMBusController, TheDummyAnswersZerosWithoutTouchingABus) {
    Camera c;
    uint32_t read = 9, write = 9, ok = 0;
    // 300 bytes is well over the 128 that the real controller refuses above. The 0x5A fill makes
    // the later check for zeros prove that the dummy cleared the whole buffer.
    uint8_t buffer[300];
    std::memset(buffer, 0x5A, sizeof buffer);
    c.run([&] {
        CSMBusControllerDummy dummy("SmbDummy", nullptr, nullptr, 0, 22);
        read = dummy.Read(kSensor, kSub, 2, buffer, sizeof buffer, kSMBDefaultTimeout);  // any length
        const uint8_t data[2] = {1, 2};
        write = dummy.Write(kSensor, kSub, 2, data, 2, kSMBDefaultTimeout);
        ok = dummy.SmbHwOK();
    });
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(write, 0u);
    EXPECT_EQ(ok, 1u);
    EXPECT_TRUE(std::all_of(buffer, buffer + sizeof buffer, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(c.board.sensor().writes().empty());
    EXPECT_TRUE(c.board.smbus(0).commands().empty());
}

TEST(SMBusController, AnAbsentDeviceIsRetriedFourTimesThenFails) {
    Camera c;
    uint32_t result = 0, errors = 0, free = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        uint8_t buffer[2];
        result = smb->Read(kAbsent, kSub, 2, buffer, 2, kSMBDefaultTimeout);
        errors = smb->ErrorsDetected();
        free = static_cast<uint32_t>(smb->FreeRequests());
        delete smb;
    });
    EXPECT_EQ(result, 2u);
    // The first attempt and four retries make five failures. Each one prints the retry message and
    // adds one to ErrorsDetected, while giving up is reported once for the whole call.
    EXPECT_EQ(Camera::count("Smb0: I2C read failed, retry"), 5u) << fwtest::gPrinted;
    EXPECT_EQ(Camera::count("Over RETRYCOUNT"), 1u);
    EXPECT_EQ(errors, 5u);
    // A read that fails for good must still hand its request back, or repeated failures would
    // drain the pool.
    EXPECT_EQ(free, CSMBusController::kRequests);
}

// Two writes of `data` bytes each after a 2-byte sub-address: 2 + data + 2
// FIFO entries counted per write.
uint32_t triggerTwo(CSMBusController* smb, size_t first, size_t second) {
    // Static storage stays valid after this helper returns, so the asynchronous sending does not
    // depend on the enqueue calls having copied the bytes.
    static uint8_t bytes[64];
    smb->EnqueueWrite(kSensor, kSub, 2, bytes, first, 0);
    smb->EnqueueWrite(kSensor, kSub, 2, bytes, second, 0);
    return smb->Trigger(false, eDeviceI2CUpdateExposure, nullptr, nullptr, 0);
}

TEST(SMBusController, TriggerWritesAFullFifoAndDiscardsOneEntryMoreAfterFiveLooks) {
    Camera c;
    uint32_t exact = 9, over = 9;
    uint64_t waited = 0;
    size_t written = 0, queued = 9, free = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        exact = triggerTwo(smb, 56, 56);  // 60 + 60 = 120
        // The first batch has to drain before the command count is taken and the second batch is
        // tried. Entries left in the FIFO would reduce its room and blur the limit between 120 and
        // 121.
        smb->Wait(100, 0);
        written = c.board.smbus(0).commands().size();
        const uint64_t t0 = ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0);
        over = triggerTwo(smb, 56, 57);  // 121
        waited = ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0) - t0;
        queued = smb->QueuedRequests();
        free = smb->FreeRequests();
        EXPECT_EQ(c.board.smbus(0).commands().size(), written);  // nothing of it on the bus
        delete smb;
    });
    EXPECT_EQ(exact, 0u);
    // Each write shows up as one entry ahead of the sub-address, 2 sub-address bytes and 56 data
    // bytes: 59, or 118 for both. The budget counts 60 a write, so it is one entry stricter than
    // the traffic seen here.
    EXPECT_EQ(written, 2u * (1 + 2 + 56));
    EXPECT_EQ(over, 3u);
    EXPECT_GE(waited, 4u * 24000);  // four pauses of 1 ms between the five looks
    // The counter runs at 24 ticks per microsecond, so the bounds are 96000 and 144000 ticks, or 4
    // and 6 ms. The upper one leaves slack for the looks themselves.
    EXPECT_LT(waited, 6u * 24000);
    EXPECT_EQ(Camera::count("(Trigger) FIFO full."), 1u);
    // A refused batch does not stay queued: its requests are back in the pool, so a caller that
    // wants to try again must enqueue the writes anew.
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(free, CSMBusController::kRequests);
}

// Microseconds of blanking that the callback below reports, whatever the update type. Trigger
// compares this figure with its estimate of the transfer time.
uint32_t sBlankingUs = 300;
uint32_t blanking(void*, eDeviceI2CUpdateType) { return sBlankingUs; }

TEST(SMBusController, TriggerSendsOnlyWhatFitsTheBlankingWithHalfAgainAsMargin) {
    Camera c;
    uint32_t ten = 9, eleven = 9;
    size_t afterTen = 0, afterEleven = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);  // 400 kHz
        smb->RegisterVBlankMargin(&blanking, nullptr);
        smb->EnqueueQuickWrite(kSensor, 0x0202, 2, 0x1234, 2, 0);  // 6 entries
        smb->EnqueueQuickWrite(kSensor, 0x0204, 2, 0, 0, 0);       // 4
        // The message checked below gives 330 us for eleven entries, so one entry is reckoned at
        // 30 us: 20 us and half again. Ten entries need exactly 300 us, and a batch is refused
        // only when the limit is below the need, so this one still goes out.
        ten = smb->Trigger(true, eDeviceI2CUpdateExposure, nullptr, nullptr, 0);
        smb->Wait(100, 0);
        afterTen = c.board.smbus(0).commands().size();
        smb->EnqueueQuickWrite(kSensor, 0x0202, 2, 0x123456, 3, 0);  // 7
        smb->EnqueueQuickWrite(kSensor, 0x0204, 2, 0, 0, 0);         // 4
        eleven = smb->Trigger(true, eDeviceI2CUpdateExposure, nullptr, nullptr, 0);
        afterEleven = c.board.smbus(0).commands().size();
        delete smb;
    });
    EXPECT_EQ(ten, 0u);
    // One leading entry, two sub-address bytes and the data: 1 + 2 + 2 = 5 for the first write, 1
    // + 2 + 0 = 3 for the one without data.
    EXPECT_EQ(afterTen, 5u + 3u);
    // Quick writes go most significant byte first.
    EXPECT_EQ(c.board.sensor().reg(0x0202), 0x12);
    EXPECT_EQ(c.board.sensor().reg(0x0203), 0x34);
    EXPECT_EQ(eleven, 4u);
    // Neither write of the refused batch went out, although each alone would have fitted: the time
    // limit applies to the batch as a whole.
    EXPECT_EQ(afterEleven, afterTen);
    EXPECT_EQ(Camera::count("timeLimit 300 < txTimeUs 330"), 1u) << fwtest::gPrinted;
}

TEST(SMBusController, AFailedAsynchronousBatchIsDiscardedWhole) {
    Camera c;
    uint32_t trigger = 9, completion = 0;
    size_t free = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        // The failing write comes first, followed by two that the sensor would accept. Registers
        // still at 0 therefore show that these two were dropped, not that they failed themselves.
        smb->EnqueueQuickWrite(kAbsent, 0x0100, 2, 0x1, 1, 0);
        smb->EnqueueQuickWrite(kSensor, 0x0101, 2, 0x2, 1, 0);
        smb->EnqueueQuickWrite(kSensor, 0x0102, 2, 0x3, 1, 0);
        // Returns 0 because it only starts the batch. The failure turns up later, in the log and
        // in the missing completion, hence the pause before the pool is counted.
        trigger = smb->Trigger(false, eDeviceI2CUpdateExposure, nullptr, &completion, 0);
        ZIV_scheduler_pause(5000);
        free = smb->FreeRequests();
        delete smb;
    });
    EXPECT_EQ(trigger, 0u);
    EXPECT_EQ(Camera::count("Async transaction failed ((0x11) @ 0x100) !"), 1u) << fwtest::gPrinted;
    // Of the three requests, the failed one has its own message and the two behind it are reported
    // as discarded.
    EXPECT_EQ(Camera::count("Discard #"), 2u);
    EXPECT_EQ(c.board.sensor().reg(0x0101), 0);  // flushed with the rest
    EXPECT_EQ(c.board.sensor().reg(0x0102), 0);
    EXPECT_EQ(completion, 0u);  // the batch's completion never came
    EXPECT_EQ(free, CSMBusController::kRequests);
}

TEST(SMBusController, ResetWithTheClockHeldLowReportsThePinError) {
    Camera c;
    uint32_t reset = 9;
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        // The clock is held low around Reset alone and let go before the delete, so the teardown
        // runs on a free bus.
        c.board.smbus(0).hold_scl_low(true);
        reset = smb->Reset();
        c.board.smbus(0).hold_scl_low(false);
        delete smb;
    });
    EXPECT_EQ(reset, 1u);
    EXPECT_EQ(Camera::count("Smb0: SMB Pin Error:  SCL: Low, SDA: High"), 1u) << fwtest::gPrinted;
    EXPECT_EQ(Camera::count("SMB   SCL stuck Low"), 1u);
}

TEST(SMBusController, AProbeOfAnAbsentDeviceLeavesTheErrorCountAtZero) {
    Camera c;
    uint32_t absent = 9, present = 9, mismatch = 9, count = 9;
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        // The sensor model holds 0x03, 0x56 at sub-address 0. The other pair differs in its last
        // byte only, so a comparison that stopped after the first byte would wrongly match.
        const uint8_t id[2] = {0x03, 0x56}, other[2] = {0x03, 0x57}, sub[2] = {0, 0};
        absent = smb->ScanBusExpect(kAbsent, sub, 2, id, 2, nullptr);
        // Read straight after the absent probe, before the later probes can influence it.
        count = smb->ErrorCountGet();
        present = smb->ScanBusExpect(kSensor, sub, 2, id, 2, nullptr);
        mismatch = smb->ScanBusExpect(kSensor, sub, 2, other, 2, nullptr);
        delete smb;
    });
    EXPECT_EQ(absent, 0u);
    EXPECT_EQ(count, 0u);
    // Here 1 means found, the reverse of Read and Write, where 0 is success. No answer and a wrong
    // id both give 0.
    EXPECT_EQ(present, 1u);
    EXPECT_EQ(mismatch, 0u);
}

TEST(SMBusController, BytesTakeTheTimeOfTheSetSpeed) {
    Camera c;
    uint64_t fast = 0, slow = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        const uint8_t data[8] = {};
        // Measures one blocking write in counter ticks. Both calls send the same bytes, so only
        // the clock setting between them can explain a large difference.
        auto timed = [&] {
            const uint64_t t0 = ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0);
            smb->Write(kSensor, kSub, 2, data, 8, kSMBDefaultTimeout);
            return ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0) - t0;
        };
        fast = timed();
        smb->SetOutputClockFrequency(100000);
        slow = timed();
        delete smb;
    });
    // 11 bytes of 9 clocks: about 250 us at 400 kHz, four times that at 100 kHz.
    EXPECT_GT(fast, 24u * 200);
    // 99 clocks at 400 kHz are 247.5 us, or 5940 ticks, between the bounds of 4800 and 9600.
    EXPECT_LT(fast, 24u * 400);
    // A factor of 3 is asked for, not the full 4, because the fixed cost of a call does not grow
    // with the slower clock.
    EXPECT_GT(slow, 3 * fast);
}

TEST(SMBusController, SubAddressOffsetsCarryAndRefuseLongAddresses) {
    Camera c;
    uint8_t out[4] = {};
    uint32_t ok = 9, tooLong = 9, missing = 9;
    c.run([&] {
        CSMBusController smb("Smb", nullptr);
        const uint8_t in[3] = {0x12, 0xFF, 0xFE};
        // 0x12FFFE + 3 = 0x130001: the last byte becomes 0x01 and carries, 0xFF turns to 0x00 and
        // carries again, and 0x12 becomes 0x13.
        ok = smb.SubAddrOffset(in, out, 3, 3);
        uint8_t five[5] = {};
        tooLong = smb.SubAddrOffset(five, out + 3, 5, 1);
        // Shares its output with the first call, so the checks of out[0] to out[2] also show that
        // a refused null input leaves the output alone.
        missing = smb.SubAddrOffset(nullptr, out, 2, 1);
    });
    EXPECT_EQ(ok, 0u);
    EXPECT_EQ(out[0], 0x13);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(out[2], 0x01);
    EXPECT_EQ(out[3], 0x00);
    EXPECT_EQ(tooLong, 1u);
    EXPECT_EQ(missing, 1u);
}

}  // namespace
}  // namespace camtest
