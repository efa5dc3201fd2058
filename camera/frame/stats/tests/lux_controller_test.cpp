// The lux-adaptive controller: its log2 estimate, the table look-up with
// its biases, the refusals of tables it could not read, and its report.
#include "camera/frame/stats/lux_controller.h"

#include <vector>

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// Two points: level 100 gives knob 0 and level 200 gives knob 255. Between them the knob is
// interpolated and truncated, so 150 gives 127 (50 * 255 / 100 = 127.5).
sLATable ramp() { return sLATable{2, 0, {100, 200}, {0, 255}}; }

TEST(LuxController, EstimateLog2InFourFourFixedPoint) {
    // The high nibble is the whole part and the low nibble counts sixteenths, truncated: log2(10)
    // is about 3.32, times 16 is 53.15, so 53 or 0x35. Zero has no logarithm and shares the answer
    // 0 with one.
    const std::vector<std::pair<uint32_t, uint8_t>> cases = {
        {0, 0}, {1, 0}, {2, 0x10}, {3, 0x19}, {10, 0x35}, {100, 0x6a}, {1000, 0x9f}, {1024, 0xa0}, {65535, 0xff}};
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        for (const auto& t : cases) got.push_back(CLuxAdaptiveController::EstimateLog2(t.first));
    });
    // Checked before the loop, which indexes both lists together.
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].second) << cases[i].first;
}

TEST(LuxController, KnobFollowsTheTableAndItsBias) {
    struct Case {
        const char* what;
        uint16_t level;
        sLATableBias bias;
        uint8_t knob;
        uint16_t levelAfter;
    };
    // Types 1 and 2 change the level before the look-up and keep the result: 200 * 128 / 256 =
    // 100, which gives knob 0. Types 3 and 4 change only the knob, held within 0 to 255: level 190
    // gives 229, and 229 * 512 / 256 = 458 ends at 255. Another type changes nothing.
    const Case cases[] = {
        {"inside", 150, {0, 0}, 127, 150},
        {"below the first point", 50, {0, 0}, 0, 50},
        {"above the last point", 250, {0, 0}, 255, 250},
        {"lux raised, stored", 100, {1, 50}, 127, 150},
        {"lux scaled, stored", 200, {2, 128}, 0, 100},
        {"knob lowered below 0", 150, {3, static_cast<uint16_t>(-300)}, 0, 150},
        {"knob raised", 150, {3, 20}, 147, 150},
        {"knob scaled past 255", 190, {4, 512}, 255, 190},
        {"knob halved", 150, {4, 128}, 63, 150},
        {"unknown bias", 150, {9, 500}, 127, 150},
    };
    Camera c;
    std::vector<std::pair<uint32_t, uint32_t>> got;
    c.run([&] {
        CLuxAdaptiveController lux("LUX_CTRL0", nullptr);
        // On the log2 scale a level is converted as it is set, and would not meet the table's 100
        // to 200.
        lux.SetLuxScale(kLuxScaleLinear);
        const sLATable t = ramp();
        lux.SetLATable(kLATableDRC, &t);
        for (const Case& k : cases) {
            // Set anew for each case, because a lux bias leaves its changed level behind.
            lux.SetLuxLevel(k.level);
            lux.SetLABias(kLATableDRC, &k.bias);
            const uint8_t knob = lux.CalculateKnobFromCurrentLux(kLATableDRC);
            uint16_t level = 0;
            lux.GetLuxLevel(level);
            got.emplace_back(knob, level);
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].knob) << cases[i].what;
        EXPECT_EQ(got[i].second, cases[i].levelAfter) << cases[i].what;
    }
}

TEST(LuxController, RefusesTablesItCouldNotRead) {
    Camera c;
    std::vector<int> answers;
    // Starting values differ from the expected ones, so a call that wrote nothing would show.
    uint32_t knobAfter = 0, outOfRange = 1;
    uint16_t log2Zero = 9, log2One = 9;
    c.run([&] {
        CLuxAdaptiveController lux("LUX_CTRL1", nullptr);
        // The two bad tables differ from the good one only in their point count, so the count
        // alone causes the refusal.
        sLATable good = ramp(), none = ramp(), nine = ramp();
        none.points = 0;
        nine.points = 9;
        // Were this bias to land on the DRC table despite its refusal, the knob below would be
        // 128, not 127.
        const sLATableBias bias = {3, 1};
        answers = {lux.SetLATable(kLATableDRC, &good),
                   lux.SetLATable(kLATableDRC, &none),
                   lux.SetLATable(kLATableDRC, &nine),
                   lux.SetLATable(static_cast<eLATableID>(6), &good),
                   lux.SetLATable(kLATableDRC, nullptr),
                   lux.SetLABias(static_cast<eLATableID>(6), &bias),
                   lux.GetLATable(static_cast<eLATableID>(7), &good)};
        lux.SetLuxScale(kLuxScaleLinear);
        lux.SetLuxLevel(150);
        knobAfter = lux.CalculateKnobFromCurrentLux(kLATableDRC);  // the good table stayed
        outOfRange = lux.CalculateKnobFromCurrentLux(static_cast<eLATableID>(6));
        lux.SetLuxScale(kLuxScaleLog2);
        lux.SetLuxLevel(0);
        lux.GetLuxLevel(log2Zero);
        lux.SetLuxLevel(1);
        lux.GetLuxLevel(log2One);
    });
    EXPECT_EQ(answers, (std::vector<int>{0, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(knobAfter, 127u);
    EXPECT_EQ(outOfRange, 0u);
    EXPECT_EQ(log2Zero, 0);
    EXPECT_EQ(log2One, 0);
}

TEST(LuxController, InfoListsTablesModesAndPoints) {
    Camera c;
    std::string info;
    c.run([&] {
        CLuxAdaptiveController lux("LUX_CTRL2", nullptr);
        const sLATable t = ramp();
        lux.SetLATable(kLATableSharpness, &t);
        // This entry is reported under number 2, while the Sharpness table set above appears under
        // number 1.
        lux.control[1].mode = 1;
        lux.SetLuxLevel(1000);
        fwtest::gPrinted.clear();
        lux.Info();
        info = fwtest::gPrinted;
    });
    // No scale was chosen, so log2 is the default: 1000 is kept as 159 (9.97 * 16, truncated).
    EXPECT_NE(info.find("  TABLES: ColorSat (0), Sharpness (1), DRC (3)\n m_luxLevel=159, LuxScale=Log2\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("  TABEL 1: \n      Mode=AUTO, ManualLevel=128\n      BiasType=0, value=0\n"
                        "      #0, lightLevel (100) => knobLevel (0)\n      #1, lightLevel (200) => knobLevel (255)\n"
                        "  TABEL 2: \n      Mode=MANAUAL"),
              std::string::npos)
        << info;
    EXPECT_EQ(Camera::count("  TABEL "), 5u);
}

}  // namespace
}  // namespace camtest
