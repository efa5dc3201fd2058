// The PMU telemetry device behind the SPMI block: a read command answers,
// byte for byte, what reading each of its registers on its own gives, where
// the command lies inside one row, spans two, or runs past the rails.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/spmi_controller.h"
#include "sim/devices/zura/pmu_map.h"
#include "sim/devices/zura/telemetry_pmu.h"

namespace {

using sim::SpmiController;
namespace pc = sim::pmu_chip;

constexpr unsigned kQueue = 1;
constexpr uint32_t kReadLong = 0x38, kExtRead = 0x20;

struct Rig {
    sim::Clock clock{24000000};
    sim::PmuTelemetry pmu{clock, nullptr};
    SpmiController spmi{clock};

    Rig() {
        spmi.add_target(pc::kSlaveId, &pmu);
        // Both rows sample channels into their sums; a latch fills the
        // snapshot registers the host reads.
        for (unsigned row = 0; row < pc::kRows; ++row) {
            uint16_t base = static_cast<uint16_t>(pc::kRowBase + pc::kRowStride * row);
            for (unsigned slot = 0; slot < 4; ++slot) {
                pmu.set_reading(row, slot, static_cast<int32_t>(0x01020304u * (slot + 1) + row * 0x10000));
                pmu.write(static_cast<uint16_t>(base + pc::kRowSelect + slot), static_cast<uint8_t>(slot));
            }
            pmu.write(static_cast<uint16_t>(base + pc::kRowPeriod), 100);
            pmu.write(static_cast<uint16_t>(base + pc::kRowControl), pc::kControlRun | pc::kControlIrq);
        }
        for (unsigned rail = 0; rail < pc::kRails; ++rail) pmu.set_rail_code(rail, static_cast<uint8_t>(0x30 + rail));
        clock.advance_to(clock.us_to_ticks(350));
        clock.fire_due();
        for (unsigned row = 0; row < pc::kRows; ++row)
            pmu.write(static_cast<uint16_t>(pc::kRowBase + pc::kRowStride * row + pc::kRowLatch), 1);
    }

    // One read command of `count` bytes from `address` (`code` its family),
    // and the data bytes of its answer.
    std::vector<uint8_t> command(uint32_t code, uint16_t address, unsigned count) {
        uint64_t q = SpmiController::queue_base(kQueue);
        uint32_t word = (code + count - 1) | pc::kSlaveId << 8 | SpmiController::kLast | uint32_t{address} << 16;
        spmi.write(q + SpmiController::kRequest, 4, word);
        uint32_t response = static_cast<uint32_t>(spmi.read(q + SpmiController::kResponse, 4));
        EXPECT_TRUE(response & SpmiController::kAck);
        std::vector<uint8_t> bytes;
        for (unsigned i = 0; i < count; i += 4) {
            uint32_t data = static_cast<uint32_t>(spmi.read(q + SpmiController::kResponse, 4));
            for (unsigned b = 0; b < 4 && i + b < count; ++b) bytes.push_back(static_cast<uint8_t>(data >> (8 * b)));
        }
        return bytes;
    }
};

TEST(PmuTelemetry, ReadCommandsAnswerWhatEachRegisterReadsAlone) {
    struct Case {
        const char* what;
        uint32_t code;
        uint16_t address;
        unsigned count;
    };
    const Case cases[] = {
        {"a row's sample count and first sum", kReadLong, pc::kRowBase + pc::kRowCount, 8},
        {"the second row's sums", kReadLong, pc::kRowBase + pc::kRowStride + pc::kRowReadings + 4, 8},
        {"the end of one row and the start of the next", kReadLong, pc::kRowBase + pc::kRowStride - 4, 8},
        {"the rails", kReadLong, pc::kRegRailCode, 8},
        {"the last rails and the byte after them", kReadLong, pc::kRegRailCode + pc::kRails - 7, 8},
        {"the last rails and past them", kReadLong, pc::kRegRailCode + pc::kRails - 3, 8},
        {"the identity and the status", kExtRead, pc::kRegId, 16},
        {"the top of the address space and round", kReadLong, 0xFFFC, 8},
    };
    Rig rig;
    for (const Case& c : cases) {
        std::vector<uint8_t> want;
        for (unsigned i = 0; i < c.count; ++i) want.push_back(rig.pmu.read(static_cast<uint16_t>(c.address + i)));
        EXPECT_EQ(rig.command(c.code, c.address, c.count), want) << c.what;
    }
    // The rows did sample: the sums read are not all zero.
    std::vector<uint8_t> sums = rig.command(kReadLong, pc::kRowBase + pc::kRowReadings, 8);
    EXPECT_NE(sums, std::vector<uint8_t>(8, 0));
}

}  // namespace
