// The controller family by identifier: names, the fixed members' first
// output, the observer members' gain schedule, sag and fixed models, the
// architecture codes, Y5X's corner switching and inner-loop gain, and the
// on-chip descriptors' images.
#include "camera/hardware/actuators/aps_controllers.h"

#include <math.h>

#include <memory>

#include <gtest/gtest.h>

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// Takes ownership of the raw pointer the factory hands back. An identifier with no class gives an
// empty pointer, which the first test relies on, so a new caller must check it before use.
std::unique_ptr<CApsController> make(uint32_t id) { return std::unique_ptr<CApsController>(ApsCreateController(id)); }

TEST(ApsMembers, IdentifiersCreateTheirNamedClasses) {
    Camera c;
    c.run([&] {
        const struct {
            uint32_t id;
            const char* name;
        } rows[] = {{0, "ApsControllerNV"},
                    {3, "ApsControllerUT"},
                    {4, "ApsControllerUTv04"},
                    {5, "APS_NV_HighFreq"},
                    {6, "75hz notch 145 160"},
                    {7, "85hz notch 150 190"},
                    {8, "WY controller 01"},
                    {11, "TN controller 01"},
                    {12, "Y4x Controller: MTM"},
                    {16, "Y4x Controller ALPS+MTM: C4.1 w/ inner-loop"},
                    {17, "Y4x Controller MT-P: C4.1 w/ inner-loop"},
                    {18, "IDOL Controller"},
                    {21, "Y5x Controller AB w/ inner-loop"},
                    {22, "Y5x Controller ON w/ inner-loop"},
                    {23, "Y6x C41 AF Controller AR (A0)"},
                    {28, "IDOL Controller"},
                    {29, "Y6x C41 AF Controller AR"},
                    {30, "Y7x AF Controller PT"},
                    {31, "IDOL Controller"},
                    {32, "Y7x AF Controller DB C4a"}};
        for (const auto& r : rows) {
            // This `c` is the controller and hides the Camera `c` that runs the lambda; the same
            // shadowing recurs in the tests below. A failed ASSERT leaves only the lambda, so the
            // remaining rows are skipped.
            auto c = make(r.id);
            ASSERT_TRUE(c) << r.id;
            EXPECT_STREQ(c->getName(), r.name) << r.id;
        }
        // Gaps in the numbering (1, 2), the number past the last one (33) and the largest value
        // must all give no object rather than a default controller.
        for (uint32_t id : {1u, 2u, 33u, 0xFFFFFFFFu}) EXPECT_FALSE(make(id)) << id;
        // The temporary owner lives to the end of the full expression, so the borrowed pointer is
        // still valid while sampleTime() reads it. Identifiers 18 and 27 are told apart by their
        // sample period, 1 ms against 0.2 ms.
        EXPECT_EQ(static_cast<CApsControllerIDOL*>(make(18).get())->sampleTime(), 0.001f);
        EXPECT_EQ(static_cast<CApsControllerIDOL*>(make(27).get())->sampleTime(), 0.0002f);
    });
}

// A fresh member answers D·u; the next sample sees the state it stepped.
TEST(ApsMembers, FreshStateSpaceMemberReturnsDTimesU) {
    Camera c;
    c.run([&] {
        const struct {
            uint32_t id;
            const float* D;
            const float* C;
            const float* B;
            // The number of states, needed to index B: its first n entries weigh the target and
            // the next n the measured position.
            int n;
        } rows[] = {{0, aps_tables::kv01.D, aps_tables::kv01.C, aps_tables::kv01.B, 8},
                    {3, aps_tables::kv03.D, aps_tables::kv03.C, aps_tables::kv03.B, 8},
                    {4, aps_tables::kv04.D, aps_tables::kv04.C, aps_tables::kv04.B, 4},
                    {5, aps_tables::kHighFreq.D, aps_tables::kHighFreq.C, aps_tables::kHighFreq.B, 4},
                    {6, aps_tables::kNotch75.D, aps_tables::kNotch75.C, aps_tables::kNotch75.B, 8},
                    {7, aps_tables::kNotch85.D, aps_tables::kNotch85.C, aps_tables::kNotch85.B, 8}};
        for (const auto& r : rows) {
            auto c = make(r.id);
            const float t = 25600, m = -700;
            EXPECT_FLOAT_EQ(c->run(t, m), r.D[0] * t + r.D[1] * m) << r.id;
            // Guards the check above: with D[0] at 0 the large target would add nothing to the
            // expected value.
            EXPECT_NE(r.D[0], 0) << r.id;
            // The second sample's expected output, starting with the direct terms of the new
            // inputs 10 and 4. The state's share is added next.
            float y = r.D[0] * 10 + r.D[1] * 4;
            // The state was zero before the first sample, so after it the state is just B times
            // the first inputs. The A matrix has nothing to act on yet and does not appear here.
            for (int i = 0; i < r.n; ++i) y += r.C[i] * (r.B[i] * t + r.B[r.n + i] * m);
            EXPECT_NEAR(c->run(10, 4), y, 1e-4f * fabsf(y) + 1e-6f) << r.id;
            // After a reset the first answer must again be D·u alone; any state left over from the
            // two samples would show up in it.
            c->reset();
            EXPECT_FLOAT_EQ(c->run(t, m), r.D[0] * t + r.D[1] * m) << r.id;
        }
    });
}

// init(x0) puts the states where they hold a drive of x0 with no error;
// the offset is the integrator's share.
TEST(ApsMembers, NotchMemberInitHoldsItsDrive) {
    Camera c;
    c.run([&] {
        // Built directly instead of through make(), because init(), offset() and state() are
        // called on the concrete class.
        CApsControllerPositionStabilization85HzNotch150_190 c;
        c.init(300);
        EXPECT_FLOAT_EQ(c.offset(), aps_tables::kNotch85.C[0] * 300 * aps_tables::kNotch85Init[0][0]);
        float full = 0;
        // Summed over all eight states, C·x must give back the whole 300 passed to init(),
        // including the share that offset() reports.
        for (int i = 0; i < 8; ++i) full += aps_tables::kNotch85.C[i] * c.state()[i];
        EXPECT_NEAR(full, 300, 0.01f);
        const float first = c.run(0, 0);
        // Zero inputs remove the direct terms, and run() answers with the state's output less the
        // offset: 300 - offset(), not 300.
        EXPECT_NEAR(first, 300 - c.offset(), 0.01f);
        // Staying at the first value for 50 samples shows that init() chose an equilibrium. States
        // that merely summed to 300 would drift away from it.
        for (int n = 0; n < 50; ++n) EXPECT_NEAR(c.run(0, 0), first, 0.05f) << n;
        c.reset();
        EXPECT_EQ(c.offset(), 0);
    });
}

// Below the first breakpoint the 55 Hz row, above the last the last row,
// between them the straight line.
TEST(ApsMembers, ObserverGainsFollowTheResonance) {
    Camera c;
    c.run([&] {
        auto c = make(8);
        // The cast is unchecked, so the identifier must belong to the observer family. The
        // unique_ptr keeps ownership, and y3 is only a view of it.
        auto* y3 = static_cast<CApsObserverMember*>(c.get());
        const struct {
            float f0;
            float ka, kd;
        } rows[] = {{40, -2.22209382f, 480.212494f},  // at 55.1 Hz
                    {55, -2.22209382f, 480.212494f},  {75, -0.27509743f, 263.823395f},
                    {120, 0.495758066f, 168.929202f},  // at 94.9 Hz
                    {65, -1.25348747f, 372.561646f},  {77.5f, -0.178256f, 251.902016f}};
        // The 65 Hz row shows the interpolation between 55.1 and 75 Hz: (65 - 55.1) / (75 - 55.1)
        // = 0.4975, and -2.2221 + 0.4975 * 1.9470 = -1.2535. The same fraction takes the last gain
        // from 480.21 to 372.56.
        for (const auto& r : rows) {
            y3->setF0(r.f0);
            EXPECT_NEAR(y3->feedbackRow()[0], r.ka, 1e-5f) << r.f0;
            EXPECT_NEAR(y3->feedbackRow()[3], r.kd, 1e-3f) << r.f0;
        }
        auto y4 = make(12);
        auto* o4 = static_cast<CApsObserverMember*>(y4.get());
        o4->setF0(120);
        // At 120 Hz this member's schedule is still interpolating, where identifier 8 already
        // holds its last row: 2 % of the way from 144.61 to 168.45 is about 145.09.
        EXPECT_NEAR(o4->feedbackRow()[3], 144.609589f + (168.452347f - 144.609589f) * 0.02f, 0.05f);
    });
}

// The quoted gains close a stable loop around the resonance they model (a
// drive of 1 holding a position of 1): a step settles on the target.
TEST(ApsMembers, ObserverGainsCloseTheLoopTheyModel) {
    Camera c;
    c.run([&] {
        for (float f0 : {55.0f, 75.0f, 95.0f}) {
            auto ctl = make(8);
            ctl->setF0(f0);
            sStateSpace2nd p;
            C2dReso2ndOrderModel(f0, 0.5f / 20, 0.001f, &p);
            double z = 0, v = 0, peak = 0;
            for (int n = 0; n < 400; ++n) {
                // The controller sees the position from before this sample's plant step, so the
                // loop closes with the drive acting on the next position.
                const double u = ctl->run(1000, static_cast<float>(z));
                // The position's input gain is written as 1 - a11 so that a resting lens stays
                // put: with z = u and v = 0, a11·u + (1 - a11)·u = u.
                const double zn = p.a11 * z + p.a12 * v + (1 - p.a11) * u, vn = p.a21 * z + p.a22 * v + p.b2 * u;
                // Both new values are computed before either is stored; updating z first would
                // feed the new position into the velocity equation.
                z = zn, v = vn;
                peak = fmax(peak, z);
            }
            // This also catches a loop that ends in NaN, which the peak check would miss because
            // fmax ignores a NaN operand.
            EXPECT_NEAR(z, 1000, 1) << f0;
            EXPECT_LT(peak, 1500) << f0;
        }
    });
}

TEST(ApsMembers, FixedModelIgnoresSetF0AndSagKeepsItsMagnitude) {
    Camera c;
    c.run([&] {
        auto c = make(14);
        auto* y4 = static_cast<CApsObserverMember*>(c.get());
        float before[4];
        for (int i = 0; i < 4; ++i) before[i] = y4->feedbackRow()[i];
        // Without this, an all-zero row would pass the comparison below while proving nothing.
        EXPECT_NE(before[3], 0);
        y4->setF0(60);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(y4->feedbackRow()[i], before[i]);
        EXPECT_EQ(y4->sag(), 40);
        // A sag of 0 is taken as no value and leaves the 40 in place; a negative one is stored as
        // its magnitude, as the -12.5 below shows.
        y4->setGravitySag(0);
        EXPECT_EQ(y4->sag(), 40);
        y4->setGravitySag(-12.5f);
        EXPECT_EQ(y4->sag(), 12.5f);
        // The gravity term reaches the model through the sag column.
        auto m = make(12);
        m->setF0(80);
        // Gravity 1 is the reference level: with zero target and position the output stays exactly
        // 0 over repeated samples, so the term follows the departure from 1.
        m->setGravity(1);
        float still = 0;
        for (int i = 0; i < 3; ++i) still = m->run(0, 0);
        EXPECT_EQ(still, 0);
        m->reset();
        m->setGravity(1.5f);
        // The first answer is dropped, since the gravity term may reach the output only through
        // the state stepped here. The second answer is the one that must differ from 0.
        m->run(0, 0);
        EXPECT_NE(m->run(0, 0), 0);
        sInnerLoopParams il{};
        make(16)->getInnerLoopParams(&il);
        EXPECT_EQ(il.enable, 1);
        EXPECT_FLOAT_EQ(il.gain, 3.7738f);
        EXPECT_FLOAT_EQ(il.pole, -0.5095f);
        EXPECT_EQ(il.notch[0].enable, 0);
        EXPECT_EQ(il.notch[1].values[0], 1.0f);
        EXPECT_FLOAT_EQ(make(17)->getILGain(100), 3.7738f);
        // Poisons the field, so the 0 expected below proves that a member without an inner loop
        // writes the structure instead of leaving it alone.
        il.enable = 9;
        make(12)->getInnerLoopParams(&il);
        EXPECT_EQ(il.enable, 0);
        EXPECT_EQ(make(12)->getILGain(100), 0);
    });
}

TEST(ApsMembers, ArchitectureCodesComposeFeedbackAndFeedForward) {
    Camera c;
    c.run([&] {
        for (uint32_t id : {8u, 21u}) {
            auto c = make(id);
            c->setF0(80);
            CNVMAPSControllerParam p{};
            p.f0 = 80, p.q = 5;
            c->setNVMParameters(&p);
            // The damping 0.1 is 0.5 / 5, so this model describes the same 80 Hz resonance as the
            // parameters with q = 5 above.
            idolModel_t m{80, 0.1f, 1, 0, 0, 0, 0, 100, 70, 0.9f};
            c->setPlantModel(&m);
            const struct {
                uint32_t code;
                bool ff, fbZero, ffIsTarget;
            } rows[] = {{0, false, false, false}, {1, false, false, false}, {2, true, false, false},
                        {3, true, false, false},  {4, true, true, false},   {5, true, true, true},
                        {9, false, false, false}, {0x25, true, true, true}};
            // The table agrees with the low three bits deciding alone: 9 behaves as 1, and 0x25
            // behaves as 5.
            for (const auto& r : rows) {
                // One object serves all the rows, so the filter and observer memories of the
                // previous code must go before the next is judged.
                c->reset();
                c->setControlArch(static_cast<APSControlArchTypes>(r.code));
                EXPECT_EQ(c->isFeedForwardEnabled(), r.ff) << id << " " << r.code;
                // Starting ff at -1 makes the 0 expected without feed-forward evidence that run()
                // wrote it.
                float ff = -1, fb = 0;
                for (int n = 0; n < 5; ++n) fb = c->run(2560, 100, &ff);
                EXPECT_EQ(fb == 0, r.fbZero) << id << " " << r.code;
                // Only pass-through hands the target on bit for bit. The filtered feed-forward
                // codes must still differ from 2560 after five samples.
                EXPECT_EQ(ff == 2560, r.ffIsTarget) << id << " " << r.code;
                EXPECT_EQ(ff == 0, !r.ff) << id << " " << r.code;
            }
        }
        // Y4X runs feedback only whatever it is told.
        auto y4 = make(13);
        y4->setControlArch(eApsArchPassThrough);
        EXPECT_FALSE(y4->isFeedForwardEnabled());
    });
}

// The FF low-pass of Y3X passes a held target at unit gain and the
// inverse plant with it leaves the target's level as the drive.
TEST(ApsMembers, Y3xFeedForwardHasUnitDcGain) {
    Camera c;
    c.run([&] {
        auto c = make(9);
        CNVMAPSControllerParam p{};
        p.f0 = 75, p.q = 5;
        c->setNVMParameters(&p);
        c->setControlArch(eApsArchFfOnly);
        float ff = 0;
        // The feed-forward leaves through the third argument, so the return value is ignored. The
        // 400 samples let the filters' transients die out before the level is compared.
        for (int n = 0; n < 400; ++n) c->run(1000, 0, &ff);
        EXPECT_NEAR(ff, 1000, 0.5f);
    });
}

// With feed-forward (code 2) Y3X's observer sees the target through the
// 80 Hz (damping 0.9) low-pass one sample late: it answers as the plain
// feedback member (code 0) given that delayed, filtered target.
TEST(ApsMembers, Y3xObserverTakesTheFilteredTargetOneSampleLate) {
    Camera c;
    c.run([&] {
        auto a = make(9), b = make(9);
        CNVMAPSControllerParam p{};
        p.f0 = 75, p.q = 5;
        // Both members get identical settings and a reset, so the control architecture chosen
        // afterwards is the only difference between them.
        for (auto* m : {a.get(), b.get()}) {
            m->setF0(75);
            m->setNVMParameters(&p);
            m->reset();
        }
        a->setControlArch(eApsArchFeedbackFf);
        b->setControlArch(eApsArchFeedback);
        sBiquadPoles r;
        // The second argument is a Q, not a damping: 0.5 / 0.9 = 0.556 stands for damping 0.9.
        GetPlantRootsZOH(80, 0.5f / 0.9f, 0.001f, &r);
        sBiquadFilter lpf{};
        lpf.b0 = static_cast<float>(r.gain);
        // Expands gain·(1 - z0·q)(1 - z1·q) over (1 - p0·q)(1 - p1·q), q being one sample of
        // delay. The roots are real or conjugate, so sums and products have no imaginary part. a1
        // and a2 carry the signs of past outputs added back, hence the minus on a2.
        lpf.b1 = static_cast<float>(-r.gain * (r.zero[0] + r.zero[1]).re);
        lpf.b2 = static_cast<float>(r.gain * (r.zero[0] * r.zero[1]).re);
        lpf.a1 = static_cast<float>((r.pole[0] + r.pole[1]).re);
        lpf.a2 = static_cast<float>(-(r.pole[0] * r.pole[1]).re);
        float late = 0;
        for (int k = 0; k < 60; ++k) {
            // The target drops back to 0 halfway, so both step directions are compared, while the
            // ramping position keeps the observers' measurement input busy.
            const float target = k < 30 ? 25600 : 0, measured = 40.0f * static_cast<float>(k);
            float ff = 0;
            const float fa = a->run(target, measured, &ff);
            const float fb = b->run(late, measured, &ff);
            EXPECT_NEAR(fa, fb, 1e-3f * (1 + fabsf(fb))) << k;
            // Must stay after both runs: at sample k member b then receives the filter's output
            // for sample k - 1, and 0 at the first. Moved ahead of them, it would lose the
            // one-sample delay under test.
            late = CalculateBiquadFilter(target, &lpf);
        }
    });
}

TEST(ApsMembers, Y5xSwitchesItsCornerOnLargeMoves) {
    Camera c;
    c.run([&] {
        auto c = make(21);
        auto* y5 = static_cast<CApsControllerPositionStabilizationY5X*>(c.get());
        EXPECT_EQ(y5->ffCorner(), 70);
        y5->setZTarget(100);  // from -200
        EXPECT_EQ(y5->ffCorner(), 70);
        // The size of the move from the previous target decides, not the target itself: 100 to 171
        // is 71 and gives 70, as the move of 300 did. The next moves, 10 to 181 and then 70 to
        // 251, give 150, so the switch lies between 70 and 71.
        y5->setZTarget(171);
        EXPECT_EQ(y5->ffCorner(), 70);
        y5->setZTarget(181);
        EXPECT_EQ(y5->ffCorner(), 150);
        y5->setZTarget(251);
        EXPECT_EQ(y5->ffCorner(), 150);
        y5->reset();
        EXPECT_EQ(y5->ffCorner(), 70);
        // Selecting this architecture sets the corner to 150 by itself, straight after a reset and
        // without any move.
        y5->setControlArch(eApsArchFfDob);
        EXPECT_EQ(y5->ffCorner(), 150);
        // The inner-loop gain over the resonance's Q: 5.25 to 6.5 over 0.6-1.0.
        const struct {
            uint32_t id;
            float q, gain;
        } rows[] = {{21, 0.3f, 5.25f}, {21, 0.6f, 5.25f}, {21, 0.8f, 5.875f}, {21, 1.0f, 6.5f},
                    {21, 4.0f, 6.5f},  {22, 0.5f, 5.5f},  {22, 0.875f, 6.0f}};
        // For identifier 21 the gain is linear between the ends and held outside them: q = 0.8 is
        // halfway, 5.25 + 0.5 * 1.25 = 5.875, while 0.3 and 4.0 give the end values.
        for (const auto& r : rows) {
            auto m = make(r.id);
            CNVMAPSControllerParam p{};
            p.q = r.q;
            m->setNVMParameters(&p);
            EXPECT_FLOAT_EQ(m->getILGain(0), r.gain) << r.id << " " << r.q;
        }
        sInnerLoopParams il{};
        c->getInnerLoopParams(&il);
        EXPECT_EQ(il.enable, 1);
        // This member never received NVM parameters, so 6.0 is its gain before any Q is known.
        EXPECT_EQ(il.gain, 6.0f);
    });
}

TEST(ApsMembers, OnChipMembersHandOutTheirImage) {
    Camera c;
    c.run([&] {
        for (uint32_t id : {23u, 24u, 25u, 29u, 30u, 32u}) {
            auto c = make(id);
            // The host-side run() answers 0 whatever its inputs; what these members supply is the
            // register image read below.
            EXPECT_EQ(c->run(1000, 5), 0);
            onChipAFControllerParam_t out{};
            c->getOnChipControllerRegisters(&out);
            EXPECT_NE(out.registers[0] | out.registers[1], 0) << id;
            EXPECT_EQ(out.registers[101], 0) << id;
            EXPECT_EQ(out.scale, id == 30 ? 2.0f : 1.0f) << id;
            EXPECT_EQ(out.flag, id == 30 ? 1 : 0) << id;
            // A null destination must be accepted; reaching the next identifier is the check.
            c->getOnChipControllerRegisters(nullptr);
        }
        // The DB image: its four Q2.13 words, most significant byte first.
        onChipAFControllerParam_t db{};
        make(32)->getOnChipControllerRegisters(&db);
        const uint8_t words[8] = {0x07, 0x00, 0x00, 0x58, 0x12, 0x00, 0x1A, 0x66};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(db.registers[i], words[i]) << i;
        // The rest of the 102 registers must be 0, so the DB image occupies the first eight bytes
        // only.
        for (int i = 8; i < 102; ++i) EXPECT_EQ(db.registers[i], 0) << i;
        auto c = make(23);
        auto* oc = static_cast<CApsOnChipMember*>(c.get());
        EXPECT_EQ(oc->zTarget(), -200);
        oc->setZTarget(42);
        EXPECT_EQ(oc->zTarget(), 42);
        // The target is kept although run() gives no drive, and a reset returns it to the starting
        // -200 rather than to 0.
        oc->reset();
        EXPECT_EQ(oc->zTarget(), -200);
    });
}

}  // namespace
}  // namespace camtest
