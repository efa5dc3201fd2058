// The GPIO-fired flash and the display flash: the platforms that carry the
// module, the white point of its colour range, the luminance ratio with and
// without an external flash, and the ISP line that fires it.
#include "camera/foundation/device/gpio_drivers.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/power_strobe/strobe_duvo.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// External flash enable in byte 1, the auxiliary ratio in bytes 6-7.
sExternalFlashParams external(bool on, uint16_t ratio) {
    sExternalFlashParams p{};
    // Bit 0 is set whatever the arguments, so external(true, 0x0180) gives 0x0180000000000101. The
    // ratio is widened to 64 bits before the shift, since shifting a promoted int by 48 would be
    // undefined.
    p.word0 = 1 | (on ? 1ull << 8 : 0) | uint64_t{ratio} << 48;
    return p;
}

TEST(StrobeDuvo, PlatformsWhitePointRatiosAndTheFlashLine) {
    Camera c;
    bool none = false, made = false;
    std::vector<float> shares;
    uint32_t internal = 0, auxZero = 0, aux = 0, display = 0, displayOff = 0;
    // Both flags start at the value the test rejects, so a body that returns early cannot pass.
    bool fired = false, lowered = true;
    c.run([&] {
        const uint32_t saved = FW_platformID;
        FW_platformID = 162;
        none = CStrobeDuvo::IsAttached(nullptr, "Duvo", nullptr, 0) == nullptr;
        FW_platformID = 13;
        auto* isp = new CGPIODriverISP("GPIODrvISP", nullptr);
        CStrobeDuvo* d = CStrobeDuvo::IsAttached(nullptr, "Duvo", nullptr, 0);
        made = d != nullptr;
        // The global platform number is put back before the assertion, whose failure returns from
        // the lambda and would otherwise leave 13 set for later tests.
        FW_platformID = saved;
        ASSERT_NE(d, nullptr);
        for (uint16_t cct : {2000, 4750, 9000}) {
            d->SetCCT(cct, 0);
            // The warm share starts at -1, outside the expected 0 to 1, so an output left
            // unwritten shows up.
            float fraction = 0, warm = -1;
            d->GetWhitePointProjector(0, &fraction, &warm, nullptr, nullptr);
            shares.push_back(warm);
        }
        internal = d->gStrLookup(0, 0);
        sExternalFlashParams p = external(true, 0);
        d->SetExtFlashParams(&p);
        auxZero = d->gStrLookup(0, 0);
        p = external(true, 0x0180);
        d->SetExtFlashParams(&p);
        aux = d->gStrLookup(0, 0);
        // The external flash is switched off again before the line is fired.
        p = external(false, 0);
        d->SetExtFlashParams(&p);
        d->SetStrobeRegister(0x1234);
        fired = c.board.isp_gpio().high(6);
        d->Reset();
        lowered = c.board.isp_gpio().high(6);
        auto* s = CStrobeDisplay::IsAttached(nullptr, "Display", nullptr, 0);
        p = external(true, 0);
        s->SetExtFlashParams(&p);
        display = s->gStrLookup(0, 0);
        // A ratio with the enable bit clear must be ignored: the lookup is expected to give 0x100,
        // not 0x0180.
        p = external(false, 0x0180);
        s->SetExtFlashParams(&p);
        displayOff = s->gStrLookup(0, 0);
        delete s;
        delete d;
        delete isp;
    });
    EXPECT_TRUE(none);
    EXPECT_TRUE(made);
    // A fatal check, because the indexing below needs all three shares.
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_FLOAT_EQ(shares[0], 1.0f);
    EXPECT_FLOAT_EQ(shares[1], 0.5f);
    EXPECT_FLOAT_EQ(shares[2], 0.0f);
    EXPECT_EQ(internal, 0x100u);
    EXPECT_EQ(auxZero, 0x4000u);
    EXPECT_EQ(aux, 0x0180u);
    EXPECT_TRUE(fired);
    EXPECT_FALSE(lowered);
    EXPECT_EQ(display, 0x4000u);
    EXPECT_EQ(displayOff, 0x100u);
    // Two lookups return 0x4000, auxZero and display, yet this exact text is expected once.
    EXPECT_EQ(Camera::count("Aux Flash Ratio:gStrLookup:L:96 R:0x4000"), 1u);
}

}  // namespace
}  // namespace camtest
