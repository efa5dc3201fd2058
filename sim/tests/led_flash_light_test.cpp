// The current the flash chips drive, which the board turns into the
// flash's light on the frames: torch and flash light at once, a flash armed
// on the strobe input only while the input is high, nothing once off.
#include <gtest/gtest.h>

#include <vector>

#include "sim/devices/led_flash_chips.h"

namespace sim {
namespace {

void write(SmbusRegisterFile& chip, uint8_t address, std::vector<uint8_t> bytes) {
    ASSERT_TRUE(chip.start(static_cast<uint8_t>(address << 1)));
    for (uint8_t b : bytes) chip.write(b);
    chip.stop();
}

TEST(LedFlashLight, Lm3566DrivesTorchAndFlashAndArmedOnlyOnTheStrobe) {
    struct Case {
        const char* what;
        std::vector<uint8_t> codes;  // 0x03-0x06: flash cool, warm, torch cool, warm
        uint8_t mode;
        unsigned low, high;  // mA with the strobe input low, high
    };
    // Torch codes 34: 1.4 x 34 + 0.977 = 49 mA; flash codes 80 and 0:
    // 11.725 x 80 + 10.9 = 949 mA and 11 mA.
    const Case cases[] = {
        {"torch, cool LED", {80, 0, 34, 34}, 0x19, 49, 49},
        {"torch, both LEDs", {80, 0, 34, 34}, 0x1B, 98, 98},
        {"flash now", {80, 0, 34, 34}, 0xA3, 960, 960},
        {"flash armed on the strobe", {80, 0, 34, 34}, 0x33, 0, 960},
        {"off", {80, 0, 34, 34}, 0x00, 0, 0},
    };
    for (const Case& c : cases) {
        Lm3566Chip chip("LM3566 1");
        std::vector<uint8_t> codes = {0x03};
        codes.insert(codes.end(), c.codes.begin(), c.codes.end());
        write(chip, Lm3566Chip::kAddress, codes);
        write(chip, Lm3566Chip::kAddress, {0x01, c.mode});
        EXPECT_EQ(chip.driven_ma(false), c.low) << c.what;
        EXPECT_EQ(chip.driven_ma(true), c.high) << c.what;
        write(chip, Lm3566Chip::kAddress, {0x01, 0x00});
        EXPECT_EQ(chip.driven_ma(true), 0u) << c.what << ", then off";
    }
}

TEST(LedFlashLight, Lm3567DrivesItsEnabledLedsOnlyWithTheOutputs) {
    Lm3567Chip chip;
    write(chip, Lm3567Chip::kAddress, {0x09, 10, 10, 10, 10});  // torch codes: 1.41 x 10 + 0.525 = 15 mA
    write(chip, Lm3567Chip::kAddress, {0x02, 0xAA});
    write(chip, Lm3567Chip::kAddress, {0x01, 0x03});  // LED1 and LED2 without the outputs' bit
    EXPECT_EQ(chip.driven_ma(true), 0u);
    write(chip, Lm3567Chip::kAddress, {0x01, 0x13});
    EXPECT_EQ(chip.driven_ma(false), 30u);
    write(chip, Lm3567Chip::kAddress, {0x01, 0x1F});
    EXPECT_EQ(chip.driven_ma(false), 60u);
    write(chip, Lm3567Chip::kAddress, {0x02, 0x00});
    EXPECT_EQ(chip.driven_ma(false), 0u);
}

}  // namespace
}  // namespace sim
