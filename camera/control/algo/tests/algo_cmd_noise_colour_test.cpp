// The noise and colour commands through algorithm control's facades and
// task. Expected values are worked by hand from the commands' rules: the
// TF and averaging restarts, the per-use-case knobs, the HITH buffer's
// 20992 bytes (128-byte header; 10608 from 128 ends at 10736, 6144 from
// 10752 ends at 16896, 4096 from 16896 ends at 20992) and the
// colour-processing output's schedule.
#include <string.h>

#include <string>

#include "camera/control/algo/algo_ridez.h"
#include "camera/control/algo/tests/stat_unit_rig.h"
#include "camera/frame/blocksetup/tests/bundle_probe.h"
#include "camera/frame/stats/lux_controller.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using sNC = CAlgoControl::sNoiseColour;

// Lets the tests read a channel's stored state directly, with no getter command in between. Both
// accessors dereference what the lookup returns without a null check, so they fit only kCh, the
// channel the rig sets up. They return references to live state: a value read after a command
// shows what that command left behind.
struct NcAlgo : GeoAlgo {
    using GeoAlgo::GeoAlgo;
    // The lookup hands out const state, which is why Frames below has to cast the const away
    // before a test can plant counter values.
    const sNC& N() const { return *NoiseColour(kCh); }
    // The frame counters as the per-frame processing advances them.
    sNC& Frames() { return const_cast<sNC&>(N()); }
    // The channel descriptor is separate from the noise and colour state. The TF enable and the
    // colour output's schedule (clrPending, clrDue, clrEnable, clrChanged) live here, while the
    // counters and knobs live in N().
    const algoctl::sAlgoControlChDescr& D() const { return *Descriptor(kCh); }
};

// Runs the body on a fresh NcAlgo and drops the register image the rig also passes. A test that
// has to read registers calls WithAlgo itself, as the ClrAlgo tests do.
template <typename Body>
void WithNc(Body body) {
    WithAlgo<NcAlgo>([&](NcAlgo& a, CIspHWRegConfigRidez*) { body(a); });
}

// The restart hangs on the change from off to on, not on the enable command itself. The second
// flag and the fusion type are taken from each enabling call, even when the filter is already
// running.
TEST(NoiseColourCommands, TemporalFilterRestartsItsCountersOnlyFromOff) {
    WithNc([](NcAlgo& a) {
        EXPECT_EQ(a.TFEnable(kCh, true, true, 2, false), 0);
        EXPECT_TRUE(a.D().tfEnabled);
        EXPECT_TRUE(a.N().tfSecond);
        EXPECT_EQ(a.N().fusionType, 2u);
        // Counters start at 0, so without planted non-zero values a restart would look the same as
        // no restart.
        a.Frames().tfFrames = 9, a.Frames().sharedFrames = 4;
        a.TFEnable(kCh, true, false, 1, false);  // already on: keeps running
        EXPECT_EQ(a.N().tfFrames, 9u);
        EXPECT_EQ(a.N().sharedFrames, 4u);
        EXPECT_FALSE(a.N().tfSecond);
        EXPECT_EQ(a.N().fusionType, 1u);
        // Switching off leaves the counter at 9. The clearing belongs to the next enable, which is
        // what the last two checks tell apart.
        a.TFEnable(kCh, false, false, 1, false);
        EXPECT_FALSE(a.D().tfEnabled);
        EXPECT_EQ(a.N().tfFrames, 9u);
        a.TFEnable(kCh, true, false, 1, false);  // off to on: restarts
        EXPECT_EQ(a.N().tfFrames, 0u);
        EXPECT_EQ(a.N().sharedFrames, 0u);
    });
}

// The two counters follow different rules: tnrFrames restarts only when averaging was off, while
// sharedFrames goes to 0 even when averaging was already running. The temporal filter shares that
// second counter but leaves it alone on a repeated enable.
TEST(NoiseColourCommands, AveragingRestartsFromOffAndAlwaysClearsTheSharedCounter) {
    WithNc([](NcAlgo& a) {
        a.TFTNRAverageEnable(kCh, 7, 3);  // any non-zero enables
        EXPECT_TRUE(a.N().tnrAverage);
        EXPECT_EQ(a.N().tnrMode, 3u);
        a.Frames().tnrFrames = 6, a.Frames().sharedFrames = 5;
        // Already on, so 6 stays in tnrFrames while the shared 5 is cleared and the mode moves
        // from 3 to 2.
        a.TFTNRAverageEnable(kCh, 1, 2);
        EXPECT_EQ(a.N().tnrFrames, 6u);
        EXPECT_EQ(a.N().sharedFrames, 0u);
        EXPECT_EQ(a.N().tnrMode, 2u);
        a.TFTNRAverageEnable(kCh, 0, 2);
        EXPECT_FALSE(a.N().tnrAverage);
        a.TFTNRAverageEnable(kCh, 1, 2);
        EXPECT_EQ(a.N().tnrFrames, 0u);
        // Four different bytes show that the whole 32-bit count is kept, in the right byte order.
        a.TFTNRAverageFrameCountSet(kCh, 0x12345678);
        EXPECT_EQ(a.N().tnrFrameCount, 0x12345678u);
    });
}

TEST(NoiseColourCommands, KnobsAreKeptPerUseCaseAndReadBack) {
    WithNc([](NcAlgo& a) {
        // Each use case gets its own value, 10 to 12 and 200 to 202, and all are written before
        // any is read back. A knob stored in one common place would return the last value for
        // every use case.
        for (uint32_t u = 0; u < 3; ++u) {
            a.SHKnobSet(kCh, static_cast<uint8_t>(10 + u), u);
            a.LCEKnobSet(kCh, static_cast<uint8_t>(200 + u), u);
        }
        a.NFKnobSet(kCh, 77);
        for (uint32_t u = 0; u < 3; ++u) {
            // Cleared on every pass, so a getter that wrote nothing could not pass on the value
            // left by the pass before.
            uint8_t sh = 0, lce = 0;
            EXPECT_EQ(a.SHKnobGet(kCh, &sh, u), 0);
            EXPECT_EQ(a.LCEKnobGet(kCh, &lce, u), 0);
            EXPECT_EQ(sh, 10 + u);
            EXPECT_EQ(lce, 200 + u);
        }
        uint8_t nf = 0;
        a.NFKnobGet(kCh, &nf);
        EXPECT_EQ(nf, 77);
        // The first call sets entry 1 alone. The next two leave the entries the other way round,
        // which shows that each is switched without touching its neighbour.
        a.CNFEnable(kCh, true, true);
        EXPECT_FALSE(a.N().cnfEnable[0]);
        EXPECT_TRUE(a.N().cnfEnable[1]);
        a.CNFEnable(kCh, true, false), a.CNFEnable(kCh, false, true);
        EXPECT_TRUE(a.N().cnfEnable[0]);
        EXPECT_FALSE(a.N().cnfEnable[1]);
        // Entries 4 and 0 are suspended and only 0 is resumed, so entry 4 must be the one left.
        // Comparing all five flags also catches a stray write to entries 1 to 3.
        a.LuxAdaptationSuspend(kCh, 4), a.LuxAdaptationSuspend(kCh, 0), a.LuxAdaptationResume(kCh, 0);
        const bool suspended[5] = {false, false, false, false, true};
        EXPECT_EQ(memcmp(a.N().laSuspend, suspended, sizeof suspended), 0);
    });
}

TEST(NoiseColourCommands, ColourConversionsAndOptionsAreStoredPerFlow) {
    WithNc([](NcAlgo& a) {
        // The forward matrix holds both ends of the signed 16-bit range, so a clamp or a narrower
        // store would show. It goes to flow 1 and the inverse to flow 0; the check that csc[0][0]
        // is still 0 proves the other flow was not written, since the matrix begins with -1.
        const int16_t csc[9] = {-1, 2, -32768, 32767, 5, 6, 7, 8, -9}, inv[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
        uint8_t settings[48];
        // The bytes run from 0xA0 to 0xCF with none repeated, so a shifted or shortened copy fails
        // the comparison.
        for (uint32_t i = 0; i < 48; ++i) settings[i] = static_cast<uint8_t>(0xA0 + i);
        a.CSCCoefficientsSet(kCh, csc, 1, false);
        a.InvCSCCoefficientsSet(kCh, inv, 0, false);
        a.CSCConfigSet(kCh, settings, 1, true);
        EXPECT_EQ(memcmp(a.N().csc[1], csc, sizeof csc), 0);
        EXPECT_EQ(a.N().csc[0][0], 0);
        EXPECT_EQ(memcmp(a.N().invCsc[0], inv, sizeof inv), 0);
        EXPECT_EQ(memcmp(a.N().cscSettings[1], settings, 48), 0);
        const sBTRect crop{16, 8, 1920, 1080};
        a.ClrProcCropSet(kCh, &crop, 2);
        EXPECT_EQ(a.N().clrCrop[2].width, 1920u);
        EXPECT_EQ(a.N().clrCrop[2].y, 8u);
        a.ClrProcOutputFormatSet(kCh, 0x80000001, true);
        EXPECT_EQ(a.N().clrFormat, 0x80000001u);
        EXPECT_TRUE(a.N().clrFormatFlag);
        a.LTMProcModeSet(kCh, 2), a.SqrtToneCurveEnable(kCh, true), a.HDRCEnable(kCh, true);
        a.ClrProcDoViMetaData(kCh, true), a.LTMMetaDataConfig(kCh, true);
        EXPECT_EQ(a.N().ltmProcMode, 2u);
        EXPECT_TRUE(a.N().sqrtToneCurve && a.N().hdrc && a.N().doViMetaData && a.N().ltmMetaData);
        EXPECT_EQ(a.TFConfig(kCh, 1, 2, true, true), 0);
        EXPECT_EQ(a.SubBlockLock(kCh, 3, true, true), 0);
        uint32_t size = 0;
        EXPECT_EQ(a.HITHBufferSizeGet(kCh, &size), 0);
        EXPECT_EQ(size, 20992u);
    });
}

// Enabling schedules the output from the given frame; the per-frame
// schedule makes it active; disabling ends it at once and marks the change.
TEST(NoiseColourCommands, ColourProcessingOutputEnableIsScheduledAndDisableIsImmediate) {
    WithNc([](NcAlgo& a) {
        a.ClrProcOutputEnable(kCh, true, 40);
        EXPECT_TRUE(a.D().clrPending);
        EXPECT_EQ(a.D().clrDue, 40u);
        EXPECT_FALSE(a.D().clrEnable);
        // The schedule runs on a copy, so the channel itself stays pending and not yet enabled.
        // Frame 39 must do nothing and frame 40 must switch the output on: the due frame itself
        // counts.
        algoctl::sAlgoControlChDescr d = a.D();
        algoctl::OutputEnableControl(d, 39);
        EXPECT_FALSE(d.clrEnable);
        algoctl::OutputEnableControl(d, 40);
        EXPECT_TRUE(d.clrEnable);
        // Only the copy became active, so the channel's own flag is raised by hand to give the
        // disable something to end. The request for frame 40 is still pending here, and the
        // disable has to drop that too, or the output would come back on later.
        const_cast<algoctl::sAlgoControlChDescr&>(a.D()).clrEnable = true;
        a.ClrProcOutputEnable(kCh, false, 0);
        EXPECT_FALSE(a.D().clrEnable);
        EXPECT_FALSE(a.D().clrPending);
        EXPECT_TRUE(a.D().clrChanged);
    });
}

// Tables and biases go to the channel's lux-adaptive controller by value
// and come back whole; a table it refuses (no points) keeps the old one
// and its bias; table 5 and scale 2 are past their tables.
TEST(NoiseColourCommands, LuxAdaptationTablesAndScaleRoundTripThroughTheController) {
    WithNc([](NcAlgo& a) {
        // Three points are in use and the remaining entries are zero. The comparison below covers
        // the whole structure, unused entries included.
        const sLATable t{3, 0, {10, 100, 1000, 0, 0, 0, 0, 0}, {20, 120, 250, 0, 0, 0, 0, 0}};
        // 0xFFF6 is -10 as a signed 16-bit number. It has to come back as the same unsigned bit
        // pattern, not sign-extended.
        const sLATableBias bias{kLABiasKnobAdd, 0xFFF6};
        EXPECT_EQ(a.LuxAdaptationTableSet(kCh, 4, &t, &bias), 0);
        sLATable back{};
        sLATableBias backBias{};
        EXPECT_EQ(a.LuxAdaptationTableGet(kCh, 4, &back, &backBias), 0);
        EXPECT_EQ(memcmp(&back, &t, sizeof t), 0);
        EXPECT_EQ(backBias.type, kLABiasKnobAdd);
        EXPECT_EQ(backBias.value, 0xFFF6);
        const sLATable none{0, 0, {}, {}};
        // Differs from the stored bias in both type and value, so a refusal that dropped the table
        // but still took the bias would be seen.
        const sLATableBias other{kLABiasLuxAdd, 7};
        fwtest::gPrinted.clear();
        a.LuxAdaptationTableSet(kCh, 4, &none, &other);
        EXPECT_NE(fwtest::gPrinted.find("ALGO ERR: lux-adaptation table 4 refused"), std::string::npos);
        a.LuxAdaptationTableGet(kCh, 4, &back, &backBias);
        EXPECT_EQ(back.points, 3);
        EXPECT_EQ(backBias.type, kLABiasKnobAdd);
        fwtest::gPrinted.clear();
        a.LuxAdaptationTableSet(kCh, 5, &t, &bias);
        EXPECT_NE(fwtest::gPrinted.find("command 58 refused (index past its table"), std::string::npos);
        // Starts at a value that is not an accepted scale, so the first read-back must really have
        // written it.
        uint32_t scale = 9;
        a.LuxAdaptationInputModeSet(kCh, kLuxScaleLinear);
        a.LuxAdaptationInputModeGet(kCh, &scale);
        EXPECT_EQ(scale, uint32_t{kLuxScaleLinear});
        a.LuxAdaptationInputModeSet(kCh, 2);
        a.LuxAdaptationInputModeGet(kCh, &scale);
        EXPECT_EQ(scale, uint32_t{kLuxScaleLinear});
        fwtest::gPrinted.clear();
        a.LuxAdaptationOpModeSet(kCh, 5, 1);
        EXPECT_NE(fwtest::gPrinted.find("command 62 refused"), std::string::npos);
        EXPECT_EQ(a.LuxAdaptationOpModeSet(kCh, 1, 1), 0);
    });
}

// The averaging's enable and frame count reach the block state the
// statistics completion reads; its frame counter restarts only from off.
TEST(NoiseColourCommands, AveragingReachesTheGenerationsBlockState) {
    Camera c;
    c.run([&] {
        BundleProbe p;
        p.Start();
        // A reference into the running block state, so each check below sees the effect of the
        // command just before it without fetching the state again.
        ridez::sBlockState& b = *p.Blocks(4);
        // The frame count is stored while averaging is off and must not switch it on.
        p.TFTNRAverageFrameCountSet(4, 4);
        EXPECT_FALSE(b.tnrAverage);
        EXPECT_EQ(b.tnrFrames, 4u);
        // Planted while averaging is off. The enable that follows must bring it to 0, whereas the
        // 2 planted next must survive an enable that only changes the mode.
        b.tnrCount = 3;
        p.TFTNRAverageEnable(4, 1, 0);
        EXPECT_TRUE(b.tnrAverage);
        EXPECT_EQ(b.tnrCount, 0u);
        b.tnrCount = 2;
        p.TFTNRAverageEnable(4, 1, 1);
        EXPECT_EQ(b.tnrCount, 2u);
        p.TFTNRAverageEnable(4, 0, 1);
        EXPECT_FALSE(b.tnrAverage);
        p.Stop();
    });
}

// Adds a real colour-processing driver built on the same register image the test receives, so
// whatever a command programs can be read back from img. Every channel but kCh gets no driver.
struct ClrAlgo : NcAlgo {
    explicit ClrAlgo(CIspHWRegConfigRidez* img) : NcAlgo(img), clr("ClrProc", nullptr, img) {}
    CISPCLRProcDrvRidez* ClrProcDriver(uint64_t ch) const override {
        return ch == kCh ? const_cast<CISPCLRProcDrvRidez*>(&clr) : nullptr;
    }
    CISPCLRProcDrvRidez clr;
};

// The compensation gains go to the colour-processing block at once as
// 2^32 / g: 256 gives 2^24, 3 gives 1431655765, 0 gives 0, 1 saturates.
TEST(NoiseColourCommands, CompensationGainsProgramTheirReciprocals) {
    WithAlgo<ClrAlgo>([](ClrAlgo& a, CIspHWRegConfigRidez* img) {
        struct sCase {
            uint16_t ga, gb;
            uint32_t ra, rb;
        };
        // The fraction is dropped: 2^32 / 65535 is just over 65537 and is stored as 65537. The
        // case with that value must stay last, because the short-payload check after the loop
        // expects to find it still in the second register.
        for (const sCase& c :
             {sCase{256, 3, 16777216, 1431655765}, sCase{1, 2, 0xFFFFFFFF, 0x80000000}, sCase{0, 65535, 0, 65537}}) {
            Payload p = Payload(kCh).v(c.ga).v(c.gb);
            a.Raw(70, p.bytes, p.length);
            EXPECT_EQ(img->ReadRawReg(0x240224), c.ra);
            EXPECT_EQ(img->ReadRawReg(0x240228), c.rb);
        }
        // Carries only the first of the two gains. It goes through Raw because the facade always
        // sends both.
        Payload shortOne = Payload(kCh).v(uint16_t{9});
        fwtest::gPrinted.clear();
        a.Raw(70, shortOne.bytes, shortOne.length);
        EXPECT_NE(fwtest::gPrinted.find("command 70 refused (short payload"), std::string::npos);
        EXPECT_EQ(img->ReadRawReg(0x240228), 65537u);
    });
}

// Enabling thumbnail 2 twice counts it once; the block's slot takes the
// enable (bit 0) and the selections: generation 1, input 5 gives 0x10501.
TEST(NoiseColourCommands, ThumbnailsAreCountedOnceAndProgramTheirSlot) {
    WithAlgo<ClrAlgo>([](ClrAlgo& a, CIspHWRegConfigRidez* img) {
        using sThumb = CAlgoControl::sCLRProcHITHThumbnailConfig;
        // The fields are index, enable, generation and input. The slot word is enable + (input <<
        // 8) + (generation << 16), and slots lie 4 bytes apart, so index 2 is at +8 and index 5 at
        // +20.
        const sThumb on{2, 1, 1, 5}, off{2, 0, 2, 3}, other{5, 1, 0, 7};
        a.ThumbnailConfigSet(kCh, &on, true), a.ThumbnailConfigSet(kCh, &on, true);
        EXPECT_EQ(a.N().thumbnailsEnabled, 1u);
        EXPECT_EQ(img->ReadRawReg(0x2402E4 + 8), 0x10501u);
        a.ThumbnailConfigSet(kCh, &other, true);
        EXPECT_EQ(a.N().thumbnailsEnabled, 2u);
        EXPECT_EQ(img->ReadRawReg(0x2402E4 + 20), 0x00701u);
        // Disabling clears bit 0 but still writes the new selections: generation 2 and input 3
        // give 0x20300. The count falls back to 1 because thumbnail 5 stays on.
        a.ThumbnailConfigSet(kCh, &off, true);
        EXPECT_EQ(a.N().thumbnailsEnabled, 1u);
        EXPECT_FALSE(a.N().thumbnailEnable[2]);
        EXPECT_EQ(img->ReadRawReg(0x2402E4 + 8), 0x20300u);
        const sThumb past{6, 1, 1, 1};
        fwtest::gPrinted.clear();
        a.ThumbnailConfigSet(kCh, &past, true);
        EXPECT_NE(fwtest::gPrinted.find("command 68 refused (index past its table"), std::string::npos);
        EXPECT_EQ(a.N().thumbnailsEnabled, 1u);
    });
}

TEST(NoiseColourCommands, ShortPayloadsMissingChannelsAndIndicesPastTheirTablesChangeNothing) {
    WithNc([](NcAlgo& a) {
        // A non-zero knob for use case 0 makes the short command 49 below visible: if its cut-off
        // index were read as 0, the 9 it carries would replace this 5.
        a.SHKnobSet(kCh, 5, 0);
        struct sCase {
            uint32_t op;
            Payload p;
        };
        auto with = [](uint64_t ch) { return Payload(ch); };
        // Each payload follows its command's layout after the channel: nine 16-bit coefficients
        // make pad(18), the settings block pad(48), the crop pad(16), and the index comes next.
        // The first ten are long enough but carry an index past the table; the next nine stop
        // short. The last two name channels that do not exist.
        sCase cases[] = {
            {49, with(kCh).v<uint8_t>(9).v<uint32_t>(3)},  // use case 3
            {50, with(kCh).v<uint8_t>(0).v<uint32_t>(0xFFFFFFFF)},
            {75, with(kCh).v<uint8_t>(9).v<uint32_t>(3)},
            {76, with(kCh).v<uint8_t>(0).v<uint32_t>(4)},
            {56, with(kCh).v<uint32_t>(5)},  // table 5
            {57, with(kCh).v<uint32_t>(5)},
            {65, with(kCh).pad(18).v<uint32_t>(2).v<uint8_t>(0)},  // flow 2
            {66, with(kCh).pad(18).v<uint32_t>(2).v<uint8_t>(0)},
            {67, with(kCh).pad(48).v<uint32_t>(2).v<uint8_t>(0)},
            {79, with(kCh).pad(16).v<uint32_t>(3)},        // crop flow 3
            {49, with(kCh).v<uint8_t>(9).v<uint16_t>(0)},  // short
            {46, with(kCh).v<uint8_t>(1).v<uint8_t>(1).v<uint16_t>(0)},
            {47, with(kCh).v<uint32_t>(1)},
            {65, with(kCh).pad(18).v<uint32_t>(0)},
            {67, with(kCh).pad(40)},
            {80, with(kCh).v<uint8_t>(1)},
            {72, with(kCh).v<uint16_t>(0)},
            {81, with(kCh)},
            {75, with(kCh).v<uint32_t>(3)},  // the use case's byte missing
            {194, with(7).v<uint8_t>(1)},    // no channel
            {46, with(2).v<uint8_t>(1).v<uint8_t>(1).v<uint32_t>(1).v<uint8_t>(0)},
        };
        // Byte copies of both states, so one comparison after all the cases catches a change in
        // any field, including those no case was aimed at.
        uint8_t before[sizeof(sNC)], descr[sizeof(algoctl::sAlgoControlChDescr)];
        memcpy(before, &a.N(), sizeof before), memcpy(descr, &a.D(), sizeof descr);
        for (sCase& c : cases) {
            // Cleared for every case, so a line printed by an earlier command with the same number
            // cannot satisfy this one.
            fwtest::gPrinted.clear();
            a.Raw(c.op, c.p.bytes, c.p.length);
            EXPECT_NE(fwtest::gPrinted.find("ALGO ERR: noise and colour command " + std::to_string(c.op) + " refused"),
                      std::string::npos)
                << c.op << ": " << fwtest::gPrinted;
        }
        fwtest::gPrinted.clear();
        // With no bytes at all, not even the channel can be read, so the length has to be checked
        // before the payload is touched.
        a.Raw(51, nullptr, 0);
        EXPECT_NE(fwtest::gPrinted.find("refused (short payload"), std::string::npos);
        EXPECT_EQ(memcmp(before, &a.N(), sizeof before), 0);
        EXPECT_EQ(memcmp(descr, &a.D(), sizeof descr), 0);
        uint8_t knob = 0;
        a.SHKnobGet(kCh, &knob, 0);
        EXPECT_EQ(knob, 5);
    });
}

// Under side-by-side binning the curve's every fourth entry goes to the
// raw block's post-LTM table, which only a whole curve fills: a partial
// write still reaches the gamma copy but skips the mirror with its line
// instead of reading past the host's table; without binning it is silent.
TEST(NoiseColourCommands, TheBinningMirrorOfTheGammaCurveTakesOnlyAWholeCurve) {
    WithNc([](NcAlgo& a) {
        static uint16_t curve[sNC::kGammaEntries];
        for (uint32_t i = 0; i < sNC::kGammaEntries; ++i) curve[i] = static_cast<uint16_t>(i * 3);
        const std::string line = "post-LTM mirror skipped: 100 gamma entries, 257 needed";
        fwtest::gPrinted.clear();
        a.GammaMemAccess(kCh, curve, 0, 0, 100, false, false);
        EXPECT_EQ(fwtest::gPrinted.find("mirror"), std::string::npos) << fwtest::gPrinted;
        // The assertion leaves the body at once if binning cannot be switched on, since everything
        // after it depends on the mirror being active.
        ASSERT_EQ(a.SBSEnable(kCh, true), 0);
        // Starts one entry later than the first write, so entry 99 becomes 100 * 3 = 300. The
        // earlier write left 297 there, which proves that this one reached the gamma copy although
        // the mirror was skipped.
        a.GammaMemAccess(kCh, curve + 1, 0, 0, 100, false, false);
        EXPECT_NE(fwtest::gPrinted.find(line), std::string::npos) << fwtest::gPrinted;
        EXPECT_EQ(a.N().gamma[99], 300u);
        fwtest::gPrinted.clear();
        // All 257 entries from offset 0 satisfy the mirror, so no line is printed. The last entry,
        // 256 * 3 = 768, shows that the copy was filled to its end.
        a.GammaMemAccess(kCh, curve, 0, 0, sNC::kGammaEntries, false, false);
        EXPECT_EQ(fwtest::gPrinted.find("mirror"), std::string::npos) << fwtest::gPrinted;
        EXPECT_EQ(a.N().gamma[256], 768u);
    });
}

}  // namespace
}  // namespace camtest
