// The I2C engine and raw I2C access against the board's SMBus masters and
// its register chip: what reaches the bus for register accesses, what is
// refused before any bus activity, retries, and the host's raw requests.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/hub/buses/i2c_controller.h"
#include "alwayson/hub/buses/raw_i2c.h"
#include "power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"
#include "testing/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kChip = sim::WakrelBoard::kRawChipAddress;
constexpr uint8_t kAbsent = 0x51;

class I2C : public ::testing::Test {
protected:
    void SetUp() override { board_ = std::make_unique<sim::WakrelBoard>(h.board()); }
    void TearDown() override { board_.reset(); }
    void run(std::function<void()> body) {
        h.run_as_thread(
            [body] {
                ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
                ASSERT_EQ(Qel_i2c_controller(0)->initialise(0), 0u);
                body();
            },
            2000000);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    sim::SmbusRegisterFile& chip() { return board_->raw_chip(); }
    std::unique_ptr<sim::WakrelBoard> board_;
    ziv_test::KernelHarness h;
};

TEST_F(I2C, RegisterAccessesPutTheirBytesOnTheBusInOrder) {
    chip().set_reg(0x12, 0xAB);
    chip().set_reg(0x13, 0xCD);
    uint8_t got[2] = {}, other = 0;
    uint32_t wide = 1, status[3] = {};
    run([&] {
        I2CSlaveDevice plain(Qel_i2c_controller(0), I2CController::kAnySlot, kChip << 1, 0);
        status[0] = plain.readRegister(0x12, got, 2);
        I2CSlaveDevice high(Qel_i2c_controller(0), I2CController::kAnySlot, kChip << 1, wide);
        status[1] = high.readRegister(0x0102, &other, 1);
        I2CSlaveDevice low(Qel_i2c_controller(0), I2CController::kAnySlot, kChip << 1, wide | 2);
        const uint8_t v = 0x77;
        status[2] = low.writeRegister(0x0102, &v, 1);
    });
    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(got[0], 0xAB);
    EXPECT_EQ(got[1], 0xCD);
    const auto& t = chip().transfers();
    ASSERT_EQ(t.size(), 3u);
    const uint8_t w = kChip << 1, r = w | 1;
    EXPECT_EQ(t[0], (Bytes{w, 0x12, r, 0xAB, 0xCD}));
    // High byte first (this chip takes one register byte: the second is data).
    EXPECT_EQ(t[1], (Bytes{w, 0x01, 0x02, r, 0x02}));
    EXPECT_EQ(t[2], (Bytes{w, 0x02, 0x01, 0x77}));  // low byte first on request
    EXPECT_EQ(status[1], 0u);
    EXPECT_EQ(status[2], 0u);
}

TEST_F(I2C, BadRequestsAreRefusedBeforeAnyBusActivity) {
    uint32_t tooLong = 0, badList = 0, badTop = 0;
    run([&] {
        I2CSlaveDevice d(Qel_i2c_controller(0), I2CController::kAnySlot, kChip << 1, 0);
        uint8_t buf[80];
        tooLong = d.readRegister(0, buf, 65);
        const uint32_t secondLacksStart[] = {(kChip << 1) | kI2CStart, 0x00 | kI2CStop, 0x01 | kI2CStop};
        badList = d.run(I2CCommandList{secondLacksStart, 0, 3}, buf, sizeof buf);
        const uint32_t topByte[] = {(kChip << 1) | kI2CStart, 0x01000000 | kI2CStop};
        badTop = d.run(I2CCommandList{topByte, 0, 2}, buf, sizeof buf);
    });
    EXPECT_EQ(tooLong, 0xE00002C2u);
    EXPECT_EQ(badList, 0xE00002C2u);
    EXPECT_EQ(badTop, 0xE00002C2u);
    EXPECT_TRUE(chip().transfers().empty());
}

TEST_F(I2C, AnAbsentChipIsTriedOnceOrTwiceWithRetry) {
    uint32_t once = 0, twice = 0, afterOnce = 0, afterTwice = 0;
    I2CSlaveStatistics stats{};
    run([&] {
        I2CController* c = Qel_i2c_controller(0);
        uint8_t b;
        I2CSlaveDevice plain(c, I2CController::kAnySlot, kAbsent << 1, 0);
        once = plain.readRegister(0, &b, 1);
        afterOnce = c->counters().transactions;
        I2CSlaveDevice retrying(c, I2CController::kAnySlot, kAbsent << 1, 0x100);
        twice = retrying.readRegister(0, &b, 1);
        afterTwice = c->counters().transactions;
        retrying.readStatistics(&stats);
    });
    EXPECT_EQ(once, 0xE00002C0u);  // no acknowledge
    EXPECT_EQ(twice, 0xE00002C0u);
    EXPECT_EQ(afterOnce, 1u);
    EXPECT_EQ(afterTwice, 3u);
    EXPECT_EQ(stats.reads, 1u);
    EXPECT_EQ(stats.readErrors, 1u);
}

TEST_F(I2C, SlotsAreReservedHighestFirstAndRefusedWhenTaken) {
    uint32_t taken = 99, again = 0, outside = 0;
    run([&] {
        I2CController* c = Qel_i2c_controller(0);
        EXPECT_EQ(c->reserveSlot(I2CController::kAnySlot, &taken), 0u);
        again = c->reserveSlot(taken, nullptr);
        outside = c->reserveSlot(16, nullptr);
        c->releaseSlot(taken);
    });
    EXPECT_EQ(taken, 15u);
    EXPECT_EQ(again, 0xE00002C9u);
    EXPECT_EQ(outside, 0xE00002DAu);
}

Bytes request(uint8_t bus, uint8_t address, uint16_t reg, uint8_t length, Bytes data = {}) {
    Bytes r(9);
    r[4] = bus, r[5] = address, r[8] = length;
    memcpy(&r[6], &reg, 2);
    for (uint8_t b : data) r.push_back(b);
    return r;
}

TEST_F(I2C, RawRequestsReadAndWriteTheChipAndAreCheckedFirst) {
    struct Result {
        uint32_t status;
        uint64_t length;
    };
    std::vector<Result> results;
    Bytes readBack(128), registerOnlyWire, wideWire, lowFirstWire;
    run([&] {
        static QelRawI2C raw;
        uint8_t out[200];
        auto call = [&](uint32_t code, const Bytes& in, uint64_t room = sizeof out) {
            QelAnswerLength length{room, 0};
            uint32_t s = raw.command(code, in.data(), in.size(), out, &length);
            results.push_back({s, length.produced});
        };
        Bytes data(128);
        for (unsigned i = 0; i < 128; ++i) data[i] = uint8_t(i * 3);
        call(33, request(0, kChip, 0x40, 128, data));  // 0: a 128-byte write
        call(32, request(0, kChip, 0x40, 128));        // 1: read back
        memcpy(readBack.data(), out, 128);
        call(32, request(0, kChip, 0, 129));           // 2: too long
        call(32, request(2, kChip, 0, 1));             // 3: no controller on bus 2
        call(32, request(0, 0x03, 0, 1));              // 4: reserved address
        call(33, request(0, kChip, 0x10, 4, {1, 2}));  // 5: data shorter than its length
        call(32, Bytes(5));                            // 6: short header
        call(32, request(0, kChip, 0, 8), 4);          // 7: answer too small
        call(33, request(0, kChip, 0x20, 0));          // 8: the register address only
        registerOnlyWire = chip().transfers().back();
        Bytes wide = request(0, kChip, 0x1234, 1, {0xAA});
        wide[0] = 1;     // a two-byte register, high byte first
        call(33, wide);  // 9
        wideWire = chip().transfers().back();
        wide[0] = 3;     // low byte first
        call(33, wide);  // 10
        lowFirstWire = chip().transfers().back();
    });
    ASSERT_EQ(results.size(), 11u);
    EXPECT_EQ(results[0].status, 0u);
    EXPECT_EQ(results[1].status, 0u);
    EXPECT_EQ(results[1].length, 128u);
    for (unsigned i = 0; i < 128; ++i) ASSERT_EQ(readBack[i], uint8_t(i * 3)) << i;
    EXPECT_EQ(chip().reg(0x40 + 127), uint8_t(127 * 3));
    EXPECT_EQ(results[2].status, 0xE00002C2u);
    EXPECT_EQ(results[3].status, 0xE00002BCu);
    EXPECT_EQ(results[4].status, 0xE00002C0u);
    EXPECT_EQ(results[5].status, 0xE00002C2u);
    EXPECT_EQ(results[6].status, 0xE00002C2u);
    EXPECT_EQ(results[7].status, 0xE00002C2u);
    EXPECT_EQ(results[8].status, 0u);
    EXPECT_EQ(registerOnlyWire, (Bytes{uint8_t(kChip << 1), 0x20}));
    EXPECT_EQ(results[9].status, 0u);
    EXPECT_EQ(wideWire, (Bytes{uint8_t(kChip << 1), 0x12, 0x34, 0xAA}));
    EXPECT_EQ(lowFirstWire, (Bytes{uint8_t(kChip << 1), 0x34, 0x12, 0xAA}));
    // Bus 0 is the sensor controller's "i2cm0": every access that reached
    // the bus (0, 1, 8, 9, 10) ran on its raw-access channel, 6.
    EXPECT_EQ(board_->scm(0).sequencer().runs(6), 5u);
}

}  // namespace
