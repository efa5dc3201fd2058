// The Bayer-domain commands through algorithm control's facades and task,
// on a real raw-processing and multi-scale driver over one working image.
// Expected values are worked by hand from the commands' rules and the raw
// drivers' register tables: raw scaler 0 at 0x1A0000 (zero bias +0x008,
// PDC control +0x2A8, black level +0x220 with gains +20, offsets +36 and
// +52), raw scaler 1 at 0x1B0000, the RNF control 0x1C003C, centre
// 0x1C0058 and binning 0x1C0064, the MBNR centre 0x2006F0.
#include <string.h>

#include <string>

#include "camera/control/algo/tests/stat_unit_rig.h"

namespace camtest {
namespace {

constexpr uint32_t kRscl0 = 0x1A0000, kRscl1 = 0x1B0000, kBlc = 0x220, kGain = 20, kOffIn = 36, kOffOut = 52;
constexpr uint32_t kZeroBias = 0x008, kPdc = 0x2A8, kRnfControl = 0x1C003C, kRnfCenter = 0x1C0058,
                   kRnfBinning = 0x1C0064, kMbnrCenter = 0x2006F0;
using sBayer = CAlgoControl::sBayerSettings;

struct BayerAlgo : GeoAlgo {
    explicit BayerAlgo(CIspHWRegConfigRidez* img)
        : GeoAlgo(img), raw("RawProc", nullptr, img), ms("MsProc", nullptr, img) {}
    sBayerDrivers BayerDrivers(uint64_t ch) const override {
        if (ch != kCh) return {};
        return {const_cast<CISPRawProcDrvRidez*>(&raw), const_cast<CISPMSProcDrvRidez*>(&ms), bothPaths};
    }
    const sBayer& B() const { return *Bayer(kCh); }
    CISPRawProcDrvRidez raw;
    CISPMSProcDrvRidez ms;
    bool bothPaths = false;
};

struct Rig {
    BayerAlgo& a;
    CIspHWRegConfigRidez* img;
    uint32_t reg(uint32_t at) const { return img->ReadRawReg(at); }
};

template <typename Body>
void WithRig(Body body) {
    WithAlgo<BayerAlgo>([&](BayerAlgo& a, CIspHWRegConfigRidez* img) { body(Rig{a, img}); });
}

struct Snapshot {
    explicit Snapshot(const sBayer& b) { memcpy(bytes, &b, sizeof bytes); }
    bool Same(const sBayer& b) const { return memcmp(bytes, &b, sizeof bytes) == 0; }
    uint8_t bytes[sizeof(sBayer)];
};

// The black level at a bit depth, applied at 16 bits: the stored gain is
// g x 2^32 / range >> 12, the block's g x 2^32 / range >> 16, the offsets
// the negated 16-bit levels in 17 bits; on raw scaler 1 too when the
// channel runs both paths. A product past 32 bits saturates.
TEST(BayerCommands, BlackLevelIsScaledToSixteenBitsOnEachRawPath) {
    struct sCase {
        uint32_t colour, depth, clip, o0, o1;
        uint16_t gain;
        bool both;
        uint16_t stored0, stored1;
        uint32_t storedGain, blockGain, off0, off1;
    };
    const sCase cases[] = {
        // The worked example: s 6, M 65535, r 61440, n 69905.
        {0, 10, 1023, 64, 64, 4096, false, 4096, 4096, 69905, 4369, 0x1f000, 0x1f000},
        // s 4: M = 65520 | 15, r 61440, G = 8192 x 69905 = 572661760.
        {3, 12, 4095, 256, 128, 8192, true, 4096, 2048, 139810, 8738, 126976, 129024},
        // 16 bits: s 0, M = clip, r 65536, n 65536, G = 4096 x 65536.
        {1, 16, 65535, 0, 0, 4096, false, 0, 0, 65536, 4096, 0, 0},
        // 65535 x 69905 passes 2^32: the gain saturates rather than wrap to 4367.
        {2, 10, 1023, 64, 64, 65535, false, 4096, 4096, 0xFFFFF, 0xFFFF, 0x1f000, 0x1f000},
    };
    WithRig([&](Rig r) {
        for (const sCase& c : cases) {
            r.a.bothPaths = c.both;
            ASSERT_EQ(r.a.BLCConfig(kCh, c.colour, c.gain, c.o0, c.o1, 0xFFFFFFFFu, c.clip, c.depth), 0);
            EXPECT_EQ(r.a.B().blcOffset[c.colour][0], c.stored0) << c.depth;
            EXPECT_EQ(r.a.B().blcOffset[c.colour][1], c.stored1) << c.depth;
            EXPECT_EQ(r.a.B().blcGain[c.colour], c.storedGain) << c.depth;
            for (uint32_t base : {kRscl0, kRscl1}) {
                const bool programmed = base == kRscl0 || c.both;
                const uint32_t at = base + kBlc + 4 * c.colour;
                EXPECT_EQ(r.reg(at + kGain), programmed ? c.blockGain : 0) << c.depth << " " << std::hex << base;
                EXPECT_EQ(r.reg(at + kOffIn), programmed ? c.off0 : 0) << c.depth;
                EXPECT_EQ(r.reg(at + kOffOut), programmed ? c.off1 : 0) << c.depth;
            }
        }
    });
}

// The enables, the zero bias and the RNF geometry reach the raw drivers at
// once; the zero bias both raw scalers when the channel runs both paths.
TEST(BayerCommands, EnablesZeroBiasAndRnfGeometryProgramTheDrivers) {
    WithRig([&](Rig r) {
        EXPECT_EQ(r.a.DPCEnable(kCh, false, true), 0);
        EXPECT_EQ(r.reg(kRscl0 + kPdc) & 1, 1u);  // bypassed
        EXPECT_EQ(r.a.DPCEnable(kCh, true, true), 0);
        EXPECT_EQ(r.reg(kRscl0 + kPdc) & 1, 0u);
        EXPECT_TRUE(r.a.B().dpcEnable);

        EXPECT_EQ(r.a.RNFEnable(kCh, false, true), 0);
        EXPECT_EQ(r.reg(kRnfControl) & 1, 1u);
        EXPECT_FALSE(r.a.B().rnfEnable);
        // Bits 10..8 take scale & 7; bit 0 stays; the binning resets.
        EXPECT_EQ(r.a.RNFRadiusScaleSet(kCh, 13), 0);
        EXPECT_EQ(r.reg(kRnfControl), 0x501u);
        EXPECT_EQ(r.reg(kRnfBinning), 0x3F003Fu);
        EXPECT_EQ(r.a.B().rnfRadiusScale, 13);
        EXPECT_EQ(r.a.RNFEnable(kCh, true, true), 0);
        EXPECT_EQ(r.reg(kRnfControl), 0x500u);

        EXPECT_EQ(r.a.RNFOptCenterSet(kCh, 960, 540), 0);
        EXPECT_EQ(r.reg(kRnfCenter), 960u | 540u << 16);
        EXPECT_EQ(r.reg(kMbnrCenter), 960u | 540u << 16);
        // 14 bits each: the rest of the word is kept.
        EXPECT_EQ(r.a.RNFOptCenterSet(kCh, 0xFFFF, 1), 0);
        EXPECT_EQ(r.reg(kRnfCenter), 0x3FFFu | 1u << 16);

        // The zero bias has no facade: a caller's payload straight in.
        Payload p(kCh);
        p.v<uint16_t>(0x1234);
        r.a.Raw(9, p.bytes, p.length);
        EXPECT_EQ(r.reg(kRscl0 + kZeroBias), 0x1234u);
        EXPECT_EQ(r.reg(kRscl1 + kZeroBias), 0x2100u);  // scaler 1 keeps its reset value
        r.a.bothPaths = true;
        Payload q(kCh);
        q.v<uint16_t>(0x0777);
        r.a.Raw(9, q.bytes, q.length);
        EXPECT_EQ(r.reg(kRscl0 + kZeroBias), 0x0777u);
        EXPECT_EQ(r.reg(kRscl1 + kZeroBias), 0x0777u);
        EXPECT_EQ(r.a.B().zeroBias, 0x0777);
    });
}

// Table 1 is capture type 3's, table 0 every other; a null table or a
// zero length empties the table but the parameter is stored.
TEST(BayerCommands, DefectTablesAreCopiedPerCaptureTypeAndEmptiedByNull) {
    WithRig([&](Rig r) {
        EXPECT_EQ(r.a.B().dpcParam[0], 0xffffu);
        EXPECT_EQ(r.a.B().dpcParam[1], 0xffffu);
        uint8_t table[sBayer::kDpcTableBytes];
        for (uint32_t i = 0; i < sizeof table; ++i) table[i] = static_cast<uint8_t>(i * 7 + 1);
        EXPECT_EQ(r.a.DefectivePixelTableConfig(kCh, table, sizeof table, 3, 0x42), 0);
        EXPECT_EQ(r.a.B().dpcLength[1], sBayer::kDpcTableBytes);
        EXPECT_EQ(memcmp(r.a.B().dpcTable[1], table, sizeof table), 0);
        EXPECT_EQ(r.a.B().dpcParam[1], 0x42u);
        EXPECT_EQ(r.a.B().dpcLength[0], 0u);
        EXPECT_EQ(r.a.DefectivePixelTableConfig(kCh, table, 12, 5, 7), 0);
        EXPECT_EQ(r.a.B().dpcLength[0], 12u);
        EXPECT_EQ(r.a.B().dpcParam[0], 7u);
        EXPECT_EQ(r.a.DefectivePixelTableConfig(kCh, nullptr, 12, 3, 9), 0);
        EXPECT_EQ(r.a.B().dpcLength[1], 0u);
        EXPECT_EQ(r.a.B().dpcParam[1], 9u);
        EXPECT_EQ(r.a.DefectivePixelTableConfig(kCh, table, 0, 0, 11), 0);
        EXPECT_EQ(r.a.B().dpcLength[0], 0u);
        EXPECT_EQ(r.a.B().dpcParam[0], 11u);
    });
}

// The RNF knob, strengths, gain adaptation and radial gains are kept and
// read back as set.
TEST(BayerCommands, RnfSettingsAreKeptAndReadBack) {
    WithRig([&](Rig r) {
        EXPECT_EQ(r.a.RNFKnobSet(kCh, 77), 0);
        uint8_t knob = 0;
        EXPECT_EQ(r.a.RNFKnobGet(kCh, &knob), 0);
        EXPECT_EQ(knob, 77);
        EXPECT_EQ(r.a.B().rnfKnobWorking, 77);
        for (uint32_t u = 0; u < 3; ++u) EXPECT_EQ(r.a.RNFStrengthSet(kCh, static_cast<uint8_t>(10 + u), u), 0);
        for (uint32_t u = 0; u < 3; ++u) {
            uint8_t s = 0;
            EXPECT_EQ(r.a.RNFStrengthGet(kCh, &s, u), 0);
            EXPECT_EQ(s, 10 + u);
        }
        const uint16_t gains[8] = {1, 2, 3, 4, 5, 6, 7, 0xFFFF};
        const uint8_t knobs[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        EXPECT_EQ(r.a.RNFKnobGainAdaptationEnable(kCh, true), 0);
        EXPECT_EQ(r.a.RNFKnobGainAdaptationTableSet(kCh, 12, gains, knobs), 0);
        uint16_t count = 0, outGains[8] = {};
        uint8_t outKnobs[8] = {};
        EXPECT_EQ(r.a.RNFKnobGainAdaptationTableGet(kCh, &count, outGains, outKnobs), 0);
        EXPECT_EQ(count, 8);
        EXPECT_EQ(memcmp(outGains, gains, sizeof gains), 0);
        EXPECT_EQ(memcmp(outKnobs, knobs, sizeof knobs), 0);
        EXPECT_TRUE(r.a.B().gainAdaptEnable);
        // A caller's count past 8 straight in is stored as 8 too.
        Payload p(kCh);
        p.v<uint16_t>(300);
        p.length += 24;
        r.a.Raw(16, p.bytes, p.length);
        EXPECT_EQ(r.a.B().gainAdaptCount, 8);

        uint16_t radial[257];
        for (uint32_t i = 0; i < 257; ++i) radial[i] = static_cast<uint16_t>(4096 - i);
        EXPECT_EQ(r.a.RNFRadialGainsInit(kCh, radial), 0);
        EXPECT_EQ(memcmp(r.a.B().radialGains, radial, sizeof radial), 0);
    });
}

// MBNR per use case: mode 2 marks the use case inactive; a level pair
// marks the configuration changed; the record reads back as 16 bytes.
TEST(BayerCommands, MbnrRecordsPerUseCase) {
    WithRig([&](Rig r) {
        EXPECT_EQ(r.a.MBNREnable(kCh, 1, true, 0), 0);
        EXPECT_EQ(r.a.MBNREnable(kCh, 2, true, 2), 0);
        EXPECT_TRUE(r.a.B().mbnrActive[0]);
        EXPECT_FALSE(r.a.B().mbnrActive[2]);
        EXPECT_FALSE(r.a.B().mbnrChanged);
        EXPECT_EQ(r.a.MBNRConfig(kCh, 0x11, 0x22, 4, 0), 0);
        EXPECT_EQ(r.a.MBNRConfig(kCh, 0x33, 0x44, 0, 0), 0);
        EXPECT_TRUE(r.a.B().mbnrChanged);
        CAlgoControl::sIspMBNRConfigInfo info{};
        memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(r.a.MBNRConfigGet(kCh, 0, &info), 0);
        const uint8_t want[16] = {1, 0, 0, 0, 1, 0x33, 0x44, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0};
        EXPECT_EQ(memcmp(&info, want, 16), 0);
        EXPECT_EQ(r.a.MBNRConfigGet(kCh, 2, &info), 0);
        EXPECT_EQ(info.mode, 2u);
        EXPECT_EQ(info.enable, 1);
    });
}

// The settings that are only stored for the per-frame set-ups.
TEST(BayerCommands, StoredSettings) {
    WithRig([&](Rig r) {
        EXPECT_EQ(r.a.HREnable(kCh, true, 1), 0);
        const sBTRect crop{8, 4, 1904, 1072};
        EXPECT_EQ(r.a.FSCLCropSet(kCh, &crop), 0);
        EXPECT_EQ(r.a.FSCLOutputSizeSet(kCh, 1280, 720), 0);
        sPDAFSensor sensor{};
        for (uint32_t i = 0; i < sizeof sensor; ++i)
            reinterpret_cast<uint8_t*>(&sensor)[i] = static_cast<uint8_t>(i + 1);
        EXPECT_EQ(r.a.PDAFSensorSet(kCh, sensor), 0);
        uint8_t cropped[64];
        for (uint32_t i = 0; i < 64; ++i) cropped[i] = static_cast<uint8_t>(200 - i);
        EXPECT_EQ(r.a.LSParamsCroppedImageSet(kCh, cropped), 0);
        const int flashConfig = 5;
        EXPECT_EQ(r.a.FlashLsParamsFullImageSet(kCh, &flashConfig), 0);
        EXPECT_EQ(r.a.LensShadingModeSet(kCh, 1), 0);
        EXPECT_EQ(r.a.SBSEnable(kCh, true), 0);
        EXPECT_EQ(r.a.DualRsclEnable(kCh, false, true), 0);
        EXPECT_EQ(r.a.PDCRawEnable(kCh, false, true), 0);
        EXPECT_EQ(r.a.FPCDataEnable(kCh, false, true), 0);
        EXPECT_EQ(r.a.CAREnable(kCh, true), 0);
        const sBayer& b = r.a.B();
        EXPECT_FALSE(b.hrEnable[0]);
        EXPECT_TRUE(b.hrEnable[1]);
        EXPECT_EQ(memcmp(&b.fsclCrop, &crop, sizeof crop), 0);
        EXPECT_EQ(b.fsclWidth, 1280);
        EXPECT_EQ(b.fsclHeight, 720);
        EXPECT_TRUE(b.fsclSizeSet);
        EXPECT_EQ(memcmp(b.pdafSensor, &sensor, 40), 0);
        EXPECT_EQ(memcmp(b.lsCropped, cropped, 64), 0);
        EXPECT_TRUE(b.lsCroppedSet);
        EXPECT_EQ(b.flashLsConfig, &flashConfig);
        EXPECT_TRUE(b.flashLsSet);
        EXPECT_EQ(b.lsMode, 1u);
        EXPECT_TRUE(b.lsModeIs1);
        EXPECT_EQ(r.a.LensShadingModeSet(kCh, 2), 0);
        EXPECT_FALSE(b.lsModeIs1);
        EXPECT_TRUE(b.sbsEnable);
        EXPECT_FALSE(b.dualRscl[0]);
        EXPECT_TRUE(b.dualRscl[1]);
        EXPECT_FALSE(b.pdcRaw[0]);
        EXPECT_TRUE(b.pdcRaw[1]);
        EXPECT_FALSE(b.fpcData[0]);
        EXPECT_TRUE(b.fpcData[1]);
        EXPECT_TRUE(b.carEnable);
        // Accepted, no effect.
        const Snapshot before(b);
        EXPECT_EQ(r.a.RNFBinningModeSet(kCh, 1, 1), 0);
        Payload p(kCh);
        r.a.Raw(10, p.bytes, p.length);
        EXPECT_TRUE(before.Same(b));
    });
}

// Host input: a short payload, no channel, an index past its table, a
// table longer than its buffer: an "ALGO ERR: " line, nothing changed,
// no register written.
TEST(BayerCommands, BadInputIsRefusedAndChangesNothing) {
    WithRig([&](Rig r) {
        uint8_t table[sBayer::kDpcTableBytes + 1] = {};
        struct sCase {
            uint32_t op;
            Payload p;
        };
        auto with = [](uint64_t ch) { return Payload(ch); };
        sCase cases[] = {
            {8, with(kCh)
                    .v<uint32_t>(4)
                    .v<uint16_t>(4096)
                    .v<uint32_t>(64)
                    .v<uint32_t>(64)
                    .v<uint32_t>(0)
                    .v<uint32_t>(1023)
                    .v<uint32_t>(10)},
            {8, with(kCh)
                    .v<uint32_t>(0)
                    .v<uint16_t>(4096)
                    .v<uint32_t>(64)
                    .v<uint32_t>(64)
                    .v<uint32_t>(0)
                    .v<uint32_t>(1023)
                    .v<uint32_t>(7)},
            {8, with(kCh)
                    .v<uint32_t>(0)
                    .v<uint16_t>(4096)
                    .v<uint32_t>(64)
                    .v<uint32_t>(64)
                    .v<uint32_t>(0)
                    .v<uint32_t>(1023)
                    .v<uint32_t>(17)},
            {8, with(kCh).v<uint32_t>(0).v<uint16_t>(4096).v<uint32_t>(64)},  // short
            {7, with(kCh)
                    .v<uint64_t>(reinterpret_cast<uintptr_t>(table))
                    .v<uint32_t>(sizeof table)
                    .v<uint32_t>(0)
                    .v<uint32_t>(1)},
            {21, with(kCh).v<uint8_t>(5).v<uint32_t>(3)},
            {22, with(kCh).v<uint8_t>(0).v<uint32_t>(99)},
            {23, with(kCh).v<uint8_t>(1).v<uint32_t>(3)},
            {40, with(kCh).v<uint32_t>(1).v<uint8_t>(1).v<uint32_t>(3)},
            {41, with(kCh).v<uint8_t>(1).v<uint8_t>(2).v<uint8_t>(5).v<uint32_t>(0)},
            {41, with(kCh).v<uint8_t>(1).v<uint8_t>(2).v<uint8_t>(0).v<uint32_t>(3)},
            {42, with(kCh).v<uint32_t>(3)},
            {18, with(kCh).v<uint64_t>(0)},
            {6, with(kCh)},                             // short
            {9, with(kCh).v<uint8_t>(1)},               // short
            {11, with(7).v<uint8_t>(0).v<uint8_t>(0)},  // no channel
            {219, with(2).v<uint8_t>(1)},               // past the two channels
        };
        const Snapshot before(r.a.B());
        for (sCase& c : cases) {
            fwtest::gPrinted.clear();
            r.a.Raw(c.op, c.p.bytes, c.p.length);
            EXPECT_NE(fwtest::gPrinted.find("ALGO ERR: Bayer command " + std::to_string(c.op) + " refused"),
                      std::string::npos)
                << c.op << ": " << fwtest::gPrinted;
        }
        r.a.Raw(13, nullptr, 0);
        EXPECT_TRUE(before.Same(r.a.B()));
        // The registers as the raw section's reset left them.
        const uint32_t reset[][2] = {
            {kRscl0 + kPdc, 0x38}, {kRscl0 + kZeroBias, 0x2100}, {kRscl0 + kBlc + kGain, 0}, {kRnfControl, 0}};
        for (const auto& at : reset) EXPECT_EQ(r.reg(at[0]), at[1]) << std::hex << at[0];
    });
}

}  // namespace
}  // namespace camtest
