// The exposure core on a uniform grey scene of the simulated sensor's mode:
// each sent exposure reaches the statistics after its latency (gain two
// frames, integration three), the tiles average scene x EIT on the 8-bit
// scale. The core must settle, and follow brightness steps.
#include <deque>

#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

struct Loop {
    AEFrame f;
    CAEAFE ae{"AEDev00", nullptr, 0};
    aecore::EITUpdateParams sent{};
    std::deque<std::pair<uint32_t, aecore::EITUpdateParams>> pending;
    aecore::EITUpdateParams applied{};
    double scene = 50.0 / 240000;  // 8-bit average per EIT tick
    uint32_t frame = 0;
    std::vector<uint64_t> eit;  // exposure x gain applied per frame

    Loop() {
        const aecore::sEITParams p = SimMode();
        ae.SetEITBoundaries(0, &p);
        ae.UpdateEITBoundaries(0);
        ae.ExposureGainTableSet(0, 4, 3, kTable, 1);
        applied.exposure = 96000;  // 4 ms start-up
        applied.analogGain = applied.digitalGain = 256;
        applied.residualGain = 256;
        applied.currentEIT = 96000;
        sent = applied;
        ae.sentExposure = &sent;
    }
    void Step() {
        ++frame;
        while (!pending.empty() && pending.front().first <= frame) {
            applied = pending.front().second;
            pending.pop_front();
        }
        const uint64_t e = aecore::ComputeEIT(applied, 256);
        eit.push_back(e);
        const double avg = scene * e;
        const uint32_t v = static_cast<uint32_t>(avg > 255 ? 255 : avg);
        f.fill(v, v, v);
        f.applied.frameCounter = static_cast<uint16_t>(frame);
        f.applied.exposure = applied.exposure;
        f.applied.analogGain = applied.analogGain;
        f.applied.residualGain = applied.residualGain;
        f.applied.currentEIT = e;
        // As the channel has it: the frame meters with the core's factor.
        f.applied.finalEITFactor = static_cast<uint16_t>(ae.evMinusFactor);
        f.in.frameCounter = frame;
        ae.SetStats(&f.in, &f.st);
        ae.SetCurrentEITUpdateParam(&f.applied);
        ae.Process(60u << 16);
        aecore::sAEMetaData out{};
        ae.GetMetaData(&out, nullptr, nullptr);
        if (!out.updateFlags) return;
        const uint32_t latency = (out.updateFlags & aecore::kFlagLongLatency) ? ae.expLatency : ae.gainLatency;
        sent = ae.curExpParams;
        sent.currentEIT = out.currentEIT;
        ae.curCounter = static_cast<uint16_t>(frame + latency);
        pending.push_back({frame + latency, sent});
    }
    // The first frame from which five frames in a row apply the same EIT.
    int SettledAt(size_t from) const { return camtest::SettledAt(eit, from); }
};

TEST(AELoop, SettlesAndFollowsBrightnessSteps) {
    Camera c;
    c.run([&] {
        Loop l;
        for (int i = 0; i < 40; ++i) l.Step();
        const int settled = l.SettledAt(0);
        ASSERT_GE(settled, 0);
        EXPECT_LE(settled, 30);
        const double start = static_cast<double>(l.eit.back());
        EXPECT_NEAR(start, 240000, 240000 * 0.05);

        l.scene *= 2;
        for (int i = 0; i < 25; ++i) l.Step();
        EXPECT_LE(l.SettledAt(40), 20);
        EXPECT_NEAR(static_cast<double>(l.eit.back()), start / 2, start / 2 * 0.05);

        l.scene /= 8;  // a quarter of the first scene: beyond the 40 ms frame
        for (int i = 0; i < 30; ++i) l.Step();
        EXPECT_NEAR(static_cast<double>(l.eit.back()), start * 4, start * 4 * 0.05);
        EXPECT_GT(l.applied.analogGain, 256);
        EXPECT_LE(l.applied.exposure, 960000u);
    });
}

// A bright grey (1 ms at 1x, below the EV-minus range's 2083 us) with the
// EV-minus switch on: the factor is kept from the sensor only when the
// frame's tone map gives it back; otherwise the sensor takes the whole
// exposure, as with the switch off, and the metadata says 1.0.
TEST(AELoop, TheEvMinusFactorIsWithheldOnlyWhereItIsGivenBack) {
    const struct {
        const char* name;
        bool enable, returned;
        double ratio;  // settled EIT over the plain one
        uint32_t factor;
    } cases[] = {{"switch off", false, false, 1.0, 256},
                 {"nothing gives it back", true, false, 1.0, 256},
                 {"the tone map gives it back", true, true, 1 / 1.414, 362}};
    Camera c;
    c.run([&] {
        double plain = 0;
        for (const auto& t : cases) {
            Loop l;
            l.scene *= 10;
            l.ae.evMinusEnable = t.enable;
            l.f.in.evMinusReturned = t.returned;
            for (int i = 0; i < 50; ++i) l.Step();
            ASSERT_GE(l.SettledAt(0), 0) << t.name;
            const double eit = static_cast<double>(l.eit.back());
            if (!plain) plain = eit;
            EXPECT_NEAR(eit, plain * t.ratio, plain * t.ratio * 0.03) << t.name;
            aecore::sAEMetaData out{};
            l.ae.GetMetaData(&out, nullptr, nullptr);
            EXPECT_EQ(out.finalEITFactor, t.factor) << t.name;
        }
    });
}

}  // namespace
}  // namespace camtest
