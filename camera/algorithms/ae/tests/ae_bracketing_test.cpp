// The exposure core's brackets of a burst: EV steps around the EIT before
// it, every frame at it, per-frame codes, the host's manual list, and the
// types that compute nothing.
#include <math.h>

#include <algorithm>

#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using aecore::CAEAFE;
using aecore::sAEBracketingParams;
using aecore::sAEMetaDataExt;

// A core on the simulated sensor's mode and the three-entry table that has
// seen one frame.
struct BracketCore {
    AEFrame f;
    CAEAFE ae{"AEDev00", nullptr, 0};
    BracketCore() {
        const aecore::sEITParams m = SimMode();
        EXPECT_EQ(ae.SetEITBoundaries(0, &m), 0);
        EXPECT_EQ(ae.UpdateEITBoundaries(0), 0);
        EXPECT_EQ(ae.ExposureGainTableSet(0, aecore::kTypeCustomAE, 3, kTable, 1), 0);
        ae.SetStats(&f.in, &f.st);
        ae.Process(CAEAFE::kDefaultFlicker);
    }
    sAEMetaDataExt Run(const sAEBracketingParams& p, uint64_t base, uint8_t first, uint8_t end,
                       float partnerRatio = 0) {
        sAEMetaDataExt ext{};
        aecore::SensorConfigParams own{}, partner{};
        own.aeRatio = 1.0f;
        partner.aeRatio = partnerRatio;
        ae.GetMetaDataBracketing(base, first, end, &p, &ext, nullptr, nullptr, partnerRatio ? &own : nullptr,
                                 partnerRatio ? &partner : nullptr);
        return ext;
    }
};

constexpr uint64_t kBase = 1920000;  // 40 ms at 2x

TEST(AEBracketing, EVStepsAroundTheBase) {
    Camera c;
    c.run([&] {
        BracketCore k;
        sAEBracketingParams p{};
        p.type = 0;
        p.tag = 9;
        p.frames = 3;
        p.first.ev[0] = -512;
        p.first.ev[1] = 0;
        p.first.ev[2] = 512;
        p.first.ev[3] = 384;  // past the frames: the code byte's low byte below
        p.frames = 4;
        const sAEMetaDataExt ext = k.Run(p, kBase, 0, 4);
        EXPECT_EQ(ext.bracketingActive, 1);
        EXPECT_EQ(ext.bracketKind, 0);
        EXPECT_EQ(ext.bracketCount, 4);
        EXPECT_EQ(ext.bracketRecords[3].bracketByte, 0x80);  // the EV's low byte
        EXPECT_EQ(ext.bracketRecords[3].bracketEVOffset, 384);
        EXPECT_EQ(ext.bracketTag, 9);
        const double want[3] = {0.25, 1.0, 4.0};
        for (int i = 0; i < 3; ++i) {
            const aecore::EITUpdateParams& r = ext.bracketRecords[i];
            EXPECT_NEAR(static_cast<double>(r.currentEIT) / kBase, want[i], 0.05 * want[i]) << i;
            EXPECT_EQ(r.bracketEVOffset, p.first.ev[i]) << i;
            EXPECT_EQ(r.updateFlags, aecore::kFlagsFull);
            EXPECT_EQ(r.bracketBytes[0], i);
            EXPECT_EQ(r.bracketBytes[1], i == 0);
            EXPECT_EQ(r.bracketBytes[2], 0);
            EXPECT_NEAR(r.bracketEITRatio, 256.0 / want[i], 0.06 * 256.0 / want[i]) << i;
        }
        // Past the longest integration at the gain cap: held there, the
        // ratio no longer the step's.
        p.first.ev[0] = 8 * 256;
        p.frames = 1;
        const sAEMetaDataExt far = k.Run(p, kBase, 0, 1);
        const uint64_t most = (((k.ae.maxIntegration * k.ae.maxHighAGC) >> 8) * k.ae.gainCapRemainder) >> 8;
        EXPECT_LE(far.bracketRecords[0].currentEIT, most);
        EXPECT_GT(far.bracketRecords[0].bracketEITRatio, 256u / 256u);
        EXPECT_LT(static_cast<double>(far.bracketRecords[0].currentEIT) / kBase, 256.0);
    });
}

TEST(AEBracketing, TheBaseTypeRepeatsOneExposure) {
    Camera c;
    c.run([&] {
        BracketCore k;
        sAEBracketingParams p{};
        p.type = 2;
        p.frames = 3;
        const sAEMetaDataExt ext = k.Run(p, kBase, 0, 3);
        for (int i = 0; i < 3; ++i) {
            const aecore::EITUpdateParams& r = ext.bracketRecords[i];
            EXPECT_EQ(r.exposure, ext.bracketRecords[0].exposure);
            EXPECT_EQ(r.analogGain, ext.bracketRecords[0].analogGain);
            EXPECT_EQ(r.bracketBytes[0], i);
            EXPECT_EQ(r.bracketBytes[2], i == 2);
            EXPECT_NEAR(static_cast<double>(r.currentEIT) / kBase, 1.0, 0.05);
        }
        // Types 4 and 10 compute nothing, yet count their frames.
        for (uint32_t t : {4u, 10u}) {
            p.type = t;
            const sAEMetaDataExt none = k.Run(p, kBase, 0, 3);
            EXPECT_EQ(none.bracketCount, 3);
            EXPECT_EQ(none.bracketRecords[0].exposure, 0u) << t;
        }
    });
}

// Code 2 exposes for the target under the host's bias: 4.0 EV-bias
// multiplies the target by 2.85.
TEST(AEBracketing, TheTargetCodeFollowsTheBias) {
    Camera c;
    uint64_t eit[2] = {};
    c.run([&] {
        for (int b = 0; b < 2; ++b) {
            BracketCore k;
            k.ae.exposureBias = b ? 1024 : 256;
            sAEBracketingParams p{};
            p.type = 3;
            p.frames = 2;
            p.first.ev[0] = 2;
            p.first.ev[1] = 0;
            const sAEMetaDataExt ext = k.Run(p, kBase / 8, 0, 2);
            eit[b] = ext.bracketRecords[0].currentEIT;
            EXPECT_EQ(ext.bracketRecords[0].bracketByte, 2);
            EXPECT_NEAR(static_cast<double>(ext.bracketRecords[1].currentEIT) / (kBase / 8), 1.0, 0.05);
        }
    });
    ASSERT_GT(eit[0], 0u);
    EXPECT_NEAR(static_cast<double>(eit[1]) / eit[0], 2.85, 0.15);
}

TEST(AEBracketing, TheManualListSetsEachFrame) {
    Camera c;
    c.run([&] {
        BracketCore k;
        sAEBracketingParams p{};
        p.type = 0;
        p.manual = 1;
        p.frames = 2;
        p.first.us[0] = 10000;
        p.first.us[1] = 0;  // at least the least exposure
        p.gains[0] = 512;
        p.gains[1] = 0;  // taken as 1x
        const sAEMetaDataExt ext = k.Run(p, kBase, 0, 2);
        const aecore::EITUpdateParams& a = ext.bracketRecords[0];
        EXPECT_EQ(a.exposure, 240000u);
        EXPECT_EQ(a.analogGain, 512);
        EXPECT_EQ(a.digitalGain, 256);
        EXPECT_EQ(a.currentEIT, 480000u);
        EXPECT_EQ(a.bracketEITRatio, static_cast<uint32_t>(kBase * 256 / 480000));
        EXPECT_EQ(a.bracketEVOffset, static_cast<int16_t>(log2(480000.0 / kBase) * 256));
        EXPECT_GE(a.vFrameSize, 500u);
        const aecore::EITUpdateParams& b = ext.bracketRecords[1];
        EXPECT_EQ(b.exposure, k.ae.minExposure);
        EXPECT_EQ(b.analogGain, 256);
        EXPECT_EQ(b.bracketBytes[2], 1);
        EXPECT_GE(b.bracketEITRatio, 1u);
        // A frame past the lists takes none.
        EXPECT_TRUE(aecore::BracketReadsList(p));
        const sAEMetaDataExt past = k.Run(p, kBase, 12, 14);
        EXPECT_EQ(past.bracketRecords[0].exposure, 0u);
    });
}

// Type 9: each camera of the pair from its own list, both frames as long
// as the longer exposure needs. SIFR is the core's low-light check at the
// frame's EIT: only with an HDR readout, on below the turn-off EIT (or
// while it was on, up to it), off above. With it the short readout takes
// a quarter of the exposure at most the fixed offset's lines, and the
// frame reserves the offset and one line more.
TEST(AEBracketing, TheDualManualListSetsBothCameras) {
    struct Case {
        const char* name;
        uint32_t readoutMode;
        uint64_t turnoffEIT;
        bool sentSifr, sifr;
    };
    const Case cases[] = {
        {"no HDR readout, SIFR in flight", 0, 100000000, true, false},
        {"HDR readout, above the turn-off, SIFR in flight", 1, 100000, true, false},
        {"HDR readout, below the turn-off, none in flight", 1, 100000000, false, true},
        {"HDR readout, below the turn-off, SIFR in flight", 1, 100000000, true, true},
        {"no HDR readout, none in flight", 0, 100000000, false, false},
    };
    for (const Case& c9 : cases) {
        Camera c;
        sAEMetaDataExt ext{};
        uint32_t margin = 0;
        c.run([&] {
            BracketCore k;
            aecore::EITUpdateParams sent{};
            sent.sifrEnable = c9.sentSifr;
            k.ae.sentExposure = &sent;
            k.ae.SetFixedSifrRDOffset(20);
            k.ae.readoutMode = c9.readoutMode;
            k.ae.sifrTurnoffEIT = c9.turnoffEIT;
            margin = k.ae.exposureMarginLines;
            sAEBracketingParams p{};
            p.type = 9;
            p.frames = 2;
            p.first.us[0] = 10000;
            p.gains[0] = 512;
            p.us2[0] = 60000;
            p.gains2[0] = 256;
            p.first.us[1] = 90000;
            p.us2[1] = 5000;
            p.gains2[1] = 1024;
            ext = k.Run(p, kBase, 0, 2);
            k.ae.sentExposure = nullptr;
        });
        const uint32_t lines = margin + (c9.sifr ? 21 : 0);
        const aecore::EITUpdateParams &a = ext.bracketRecords[0], &b = ext.partnerRecords[0];
        EXPECT_EQ(a.exposure, 240000u) << c9.name;
        EXPECT_EQ(b.exposure, 1440000u) << c9.name;
        EXPECT_EQ(b.analogGain, 256) << c9.name;
        EXPECT_EQ(a.vFrameSize, 3000u + lines) << c9.name;
        EXPECT_EQ(b.vFrameSize, a.vFrameSize) << c9.name;
        EXPECT_EQ(ext.bracketRecords[1].vFrameSize, 4500u + lines) << c9.name;
        EXPECT_EQ(ext.partnerRecords[1].analogGain, 1024) << c9.name;
        EXPECT_EQ(ext.partnerRecords[1].bracketBytes[2], 1) << c9.name;
        EXPECT_EQ(a.sifrEnable, c9.sifr ? 1u : 0u) << c9.name;
        EXPECT_EQ(b.sifrEnable, c9.sifr ? 1u : 0u) << c9.name;
        EXPECT_EQ(a.sifrExposure, c9.sifr ? 20u * 480 : 0u) << c9.name;
        EXPECT_EQ(b.sifrExposure, c9.sifr ? 20u * 480 : 0u) << c9.name;
        EXPECT_EQ(a.sifrAnalogGain, c9.sifr ? 512 : 0) << c9.name;
    }
}

// A manual frame with SIFR whose quarter exposure fits in the fixed
// readout offset's lines takes that quarter, at the frame's gain, and its
// frame the exposure's lines and the offset's.
TEST(AEBracketing, AManualSifrFrameTakesAQuarterOfItsExposure) {
    Camera c;
    aecore::EITUpdateParams a{};
    uint32_t floor = 0;
    c.run([&] {
        BracketCore k;
        k.ae.SetFixedSifrRDOffset(200);  // 96,000 ticks
        k.ae.readoutMode = 1;
        k.ae.sifrTurnoffEIT = 100000000;
        floor = k.ae.virtFrmHeight;
        sAEBracketingParams p{};
        p.manual = 1;
        p.frames = 1;
        p.first.us[0] = 10000;  // 240,000 ticks, 500 lines
        p.gains[0] = 512;
        a = k.Run(p, kBase, 0, 1).bracketRecords[0];
    });
    EXPECT_EQ(a.sifrEnable, 1u);
    EXPECT_EQ(a.sifrExposure, 60000u);
    EXPECT_EQ(a.sifrAnalogGain, 512);
    EXPECT_EQ(a.sifrDigitalGain, 256);
    EXPECT_EQ(a.vFrameSize, std::max(700u, floor));
}

// Around a burst the longest exposure and the gain cap narrow (20 ms at
// 24 MHz: 480,000 ticks; a 4x cap) and come back after it; 0 keeps each,
// and the restore asks a new step either way.
TEST(AEBracketing, TheBurstsLimitsNarrowAndComeBack) {
    Camera c;
    uint64_t during[2] = {}, before[2] = {}, after[2] = {}, kept = 0;
    uint32_t gains[3] = {};
    bool recompute = false;
    c.run([&] {
        BracketCore k;
        before[0] = k.ae.maxEITOfOneFrame, before[1] = k.ae.maxIntegration;
        const uint32_t cap = k.ae.maxHighAGC;
        k.ae.SetBracketingConstraints(20000, 1024);
        during[0] = k.ae.maxEITOfOneFrame, during[1] = k.ae.maxIntegration;
        gains[0] = k.ae.maxAGC, gains[1] = k.ae.maxHighAGC;
        k.ae.recomputeRequest = false;
        k.ae.RestoreBracketingConstraints();
        recompute = k.ae.recomputeRequest;
        after[0] = k.ae.maxEITOfOneFrame, after[1] = k.ae.maxIntegration;
        gains[2] = k.ae.maxHighAGC == cap;
        k.ae.SetBracketingConstraints(0, -5);
        kept = k.ae.maxIntegration;
        gains[1] = gains[1] && k.ae.maxHighAGC == cap;
        k.ae.RestoreBracketingConstraints();
    });
    EXPECT_EQ(during[0], 480000u);
    EXPECT_EQ(during[1], 480000u);
    EXPECT_EQ(gains[0], 1024u);
    EXPECT_EQ(gains[1], 1u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(gains[2], 1u);
    EXPECT_EQ(kept, before[1]);
    EXPECT_TRUE(recompute);
}

// RGB+IR: the RGB camera's EV steps, the infrared partner's fixed frame
// and its pattern per frame; a type the pair has no form for logs and
// prepares nothing, the metadata still written.
TEST(AEBracketing, AnRGBIRPairsInfraredFramesAreFixed) {
    Camera c;
    sAEMetaDataExt ext{}, wrong{};
    c.run([&] {
        BracketCore k;
        sAEBracketingParams p{};
        p.type = 5;
        p.frames = 2;
        p.first.ev[0] = -256;
        p.first.ev[1] = 256;
        p.irPattern[0] = 7;
        p.irPattern[1] = 9;
        k.ae.GetMetaDataRGBIRBracketing(kBase, 0, 2, &p, &ext, nullptr, nullptr);
        p.type = 3;
        k.ae.DbgLevelSet(kDbgLevelError);
        k.ae.GetMetaDataRGBIRBracketing(kBase, 0, 2, &p, &wrong, nullptr, nullptr);
    });
    EXPECT_NEAR(static_cast<double>(ext.bracketRecords[1].currentEIT) / ext.bracketRecords[0].currentEIT, 4.0, 0.3);
    for (int i = 0; i < 2; ++i) {
        const aecore::EITUpdateParams& ir = ext.partnerRecords[i];
        EXPECT_EQ(ir.updateFlags, 0x45E) << i;
        EXPECT_EQ(ir.vFrameSize, 348u) << i;
        EXPECT_EQ(ir.exposure, 476280u) << i;
        EXPECT_EQ(ir.analogGain, 256) << i;
        EXPECT_EQ(ir.bracketEITRatio, 256u) << i;
        EXPECT_EQ(ir.bracketBytes[0], i) << i;
        EXPECT_EQ(ext.bracketRecords[i].sifrEnable, 0u) << i;
    }
    EXPECT_EQ(ext.irPattern[0], 7u);
    EXPECT_EQ(ext.irPattern[1], 9u);
    EXPECT_EQ(ext.irExposure, 476280u);
    EXPECT_EQ(ext.irModeWord, 0xFFFFFFFFu);
    EXPECT_EQ(wrong.bracketingActive, 1);
    EXPECT_EQ(wrong.bracketCount, 2);
    EXPECT_EQ(wrong.bracketRecords[0].exposure, 0u);
    EXPECT_EQ(wrong.partnerRecords[0].exposure, 0u);
    EXPECT_EQ(wrong.irModeWord, 0xFFFFFFFFu);
    EXPECT_EQ(Camera::count("Wrong type of bracketing mode (3) go to RGB+IR"), 1u);
}

// The paired EV types: the own camera on its list, the partner on the
// second at the base times the sensitivity ratio (2.0), each with its
// list's offset and a ratio against its own base, both frames as long as
// the longer; the frame naming this camera the pair's second swaps the
// lists.
TEST(AEBracketing, APairedBracketScalesThePartnerBySensitivity) {
    Camera c;
    c.run([&] {
        BracketCore k;
        sAEBracketingParams p{};
        p.type = 5;
        p.frames = 3;
        const int16_t own[3] = {-256, 0, 256}, second[3] = {0, 256, -256};
        for (int i = 0; i < 3; ++i) p.first.lists[0][i] = own[i], p.first.lists[1][i] = second[i];
        const uint64_t base = kBase / 8;
        const sAEMetaDataExt ext = k.Run(p, base, 0, 3, 2.0f);
        for (int i = 0; i < 3; ++i) {
            const aecore::EITUpdateParams& a = ext.bracketRecords[i];
            const aecore::EITUpdateParams& b = ext.partnerRecords[i];
            const double wantOwn = exp2(own[i] / 256.0), wantPartner = 2.0 * exp2(second[i] / 256.0);
            EXPECT_NEAR(static_cast<double>(a.currentEIT) / base, wantOwn, 0.05 * wantOwn) << i;
            EXPECT_NEAR(static_cast<double>(b.currentEIT) / base, wantPartner, 0.05 * wantPartner) << i;
            EXPECT_EQ(a.bracketEVOffset, own[i]) << i;
            EXPECT_EQ(b.bracketEVOffset, second[i]) << i;
            EXPECT_NEAR(b.bracketEITRatio, 256.0 / exp2(second[i] / 256.0), 0.06 * 256.0 / exp2(second[i] / 256.0))
                << i;
            EXPECT_EQ(a.vFrameSize, b.vFrameSize) << i;
            EXPECT_EQ(b.bracketBytes[0], i);
            EXPECT_EQ(b.bracketBytes[2], i == 2);
            EXPECT_EQ(b.bracketType, 5);
        }
        // Without sensitivities the partner runs at the own target.
        const sAEMetaDataExt plain = k.Run(p, base, 0, 1);
        EXPECT_NEAR(static_cast<double>(plain.partnerRecords[0].currentEIT) / base, 1.0, 0.05);
        // This camera the pair's second: its own frames take the second list.
        k.f.in.masterChannel = 1;
        const sAEMetaDataExt swapped = k.Run(p, base, 0, 3, 2.0f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(swapped.bracketRecords[i].bracketEVOffset, second[i]) << i;
            EXPECT_EQ(swapped.partnerRecords[i].bracketEVOffset, own[i]) << i;
        }
        // Type 8's code 2 frames: the partner at the own biased target
        // times the ratio; code 0 at the base times it.
        p.type = 8;
        p.frames = 2;
        p.first.lists[0][0] = 2, p.first.lists[0][1] = 0;
        p.first.lists[1][0] = 2, p.first.lists[1][1] = 0;
        k.ae.exposureBias = 512;
        const sAEMetaDataExt coded = k.Run(p, base, 0, 2, 2.0f);
        EXPECT_NEAR(static_cast<double>(coded.partnerRecords[0].currentEIT) / coded.bracketRecords[0].currentEIT, 2.0,
                    0.1);
        EXPECT_NEAR(static_cast<double>(coded.partnerRecords[1].currentEIT) / base, 2.0, 0.1);
        EXPECT_EQ(coded.partnerRecords[0].bracketByte, 2);
        EXPECT_EQ(coded.partnerRecords[0].sifrEnable, 0u);
        // The single-camera types have no partner.
        p.type = 0;
        k.f.in.masterChannel = 0;
        EXPECT_EQ(k.Run(p, base, 0, 3, 2.0f).partnerRecords[0].exposure, 0u);
    });
}

// A tuning whose AE tables the test gives: the entry list (type, selector
// 0) of an 8 ms and a 33 ms entry, a SIFR list on request.
class PartnerTuning : public CSensorTuningParam {
public:
    PartnerTuning() : CSensorTuningParam("Tuning", nullptr) {}
    sAETableDescr AETables(uint8_t selector, eCAETableType type) override {
        asked = type;
        sAETableDescr d{};
        d.type = 2;
        d.first = list;
        d.firstCount = count;
        d.second = withSecond ? list : nullptr;
        d.secondCount = withSecond ? 1 : 0;
        d.word = selector;
        return d;
    }
    sAETableEntry list[2] = {{8000000, 256, 0}, {33000000, 1024, 0}};
    uint16_t count = 2;
    bool withSecond = false;
    eCAETableType asked = 99;
};

// The partner's table in type 15: its main list from the channel's tuning
// (its own kind), its second as the SIFR table; refused (nothing stored)
// without the service, the channel's tuning, or with a list the lookup
// cannot walk (none, too long, a zero time or gain, times falling).
TEST(AEBracketing, ThePartnersTuningTableIsTypeFifteen) {
    Camera c;
    c.run([&] {
        BracketCore k;
        EXPECT_EQ(k.ae.ExposureGainTableSetForSlave(1, 1, 0), -1);  // no service
        CTuningParamService service("tuning", nullptr);
        PartnerTuning t;
        EXPECT_EQ(k.ae.ExposureGainTableSetForSlave(1, 1, 0), -1);  // no tuning for channel 1
        service.TuningParamRegister(1, &t);
        EXPECT_EQ(k.ae.ExposureGainTableSetForSlave(1, 1, 0), 0);
        EXPECT_EQ(t.asked, 1u);
        const aecore::sExposureGainLUT& lut = *k.ae.expGainTable[15];
        EXPECT_EQ(lut.count, 2);
        EXPECT_EQ(lut.kind, 2);
        EXPECT_EQ(lut.entries[1].gain, 1024u);
        EXPECT_EQ(k.ae.sifrExpGainTable[15], k.ae.expGainTable[15]);
        t.withSecond = true;
        EXPECT_EQ(k.ae.ExposureGainTableSetForSlave(1, 0, 3), 0);
        EXPECT_NE(k.ae.sifrExpGainTable[15], k.ae.expGainTable[15]);
        EXPECT_EQ(k.ae.sifrExpGainTable[15]->count, 1);
        EXPECT_EQ(k.ae.sifrExpGainTable[15]->kind, 3);  // the selector
        const struct {
            const char* what;
            uint16_t count;
            sAETableEntry first, second;
        } bad[] = {
            {"none", 0, {8000000, 256, 0}, {33000000, 1024, 0}},
            {"past 16", 17, {8000000, 256, 0}, {33000000, 1024, 0}},
            {"a zero time", 2, {0, 256, 0}, {33000000, 1024, 0}},
            {"a zero gain", 2, {8000000, 0, 0}, {33000000, 1024, 0}},
            {"falling", 2, {33000000, 256, 0}, {8000000, 1024, 0}},
        };
        t.withSecond = false;
        for (const auto& b : bad) {
            t.count = b.count;
            t.list[0] = b.first;
            t.list[1] = b.second;
            EXPECT_EQ(k.ae.ExposureGainTableSetForSlave(1, 0, 0), -1) << b.what;
            EXPECT_EQ(k.ae.expGainTable[15]->count, 2) << b.what;  // the earlier one kept
        }
        service.TuningParamUnregister(1);
    });
}

// Lens moves between bracket frames: a frame whose lens position differs
// from the next one's is lengthened by 16 ms and the next frame's exposure
// in whole lines, the last one (lens off 0) by 16 ms and the exposure
// before the burst; positions that change set update bit 8; the frame
// after a lengthened one and a first frame off position 0 are marked.
TEST(AEBracketing, BracketFramesMakeRoomForTheLensMoves) {
    Camera c;
    c.run([&] {
        BracketCore k;
        sAEBracketingParams p{};
        p.type = 2;
        p.frames = 3;
        sAEMetaDataExt ext = k.Run(p, kBase / 8, 0, 3);
        const uint32_t before = ext.bracketRecords[0].vFrameSize;
        const uint64_t line = k.ae.virtFrmWidth;
        const uint64_t move = (static_cast<uint64_t>(k.ae.pixelClock) * 16000 / 1000000 + line - 1) / line;
        const uint64_t exposureLines = (ext.bracketRecords[1].exposure + line - 1) / line;
        const int16_t lens[3] = {0, 40, 40};
        for (int i = 0; i < 3; ++i) p.lens[0][i] = lens[i];
        k.ae.AdjustBracketingVsizeForFocus(0, 3, &p, &ext);
        EXPECT_EQ(ext.bracketRecords[0].vFrameSize, before + move + exposureLines);
        EXPECT_EQ(ext.bracketRecords[1].vFrameSize, before);
        const uint64_t regular = k.ae.sentExposure ? k.ae.sentExposure->exposure : k.ae.curExpParams.exposure;
        EXPECT_EQ(ext.bracketRecords[2].vFrameSize, before + move + (regular + line - 1) / line);
        EXPECT_EQ(ext.bracketRecords[0].updateFlags & 0x100, 0);
        EXPECT_EQ(ext.bracketRecords[1].updateFlags & 0x100, 0x100);
        EXPECT_EQ(ext.bracketRecords[2].updateFlags & 0x100, 0);
        EXPECT_EQ(ext.bracketRecords[1].bracketWord16, 40);
        EXPECT_EQ(ext.bracketRecords[0].lensMove, 0);
        EXPECT_EQ(ext.bracketRecords[1].lensMove, 1);
        EXPECT_EQ(ext.bracketRecords[2].lensMove, 0);
        EXPECT_EQ(ext.lensMoveCount, 1);
        EXPECT_EQ(ext.partnerRecords[0].vFrameSize, 0u);  // no pair: untouched
        // A paired bracket: both cameras' frames as long as the longer; a
        // first frame off position 0 is marked.
        p.type = 5;
        for (int i = 0; i < 3; ++i) p.lens[0][i] = 0, p.lens[1][i] = i == 0 ? 10 : 0;
        ext = k.Run(p, kBase / 8, 0, 3, 2.0f);
        const uint32_t own0 = ext.bracketRecords[0].vFrameSize;
        k.ae.AdjustBracketingVsizeForFocus(0, 3, &p, &ext);
        EXPECT_GT(ext.bracketRecords[0].vFrameSize, own0);
        EXPECT_EQ(ext.bracketRecords[0].vFrameSize, ext.partnerRecords[0].vFrameSize);
        EXPECT_EQ(ext.bracketRecords[0].lensMove, 1);
        EXPECT_EQ(ext.partnerRecords[0].lensMove, 1);
        EXPECT_EQ(ext.bracketRecords[1].lensMove, 1);
        EXPECT_EQ(ext.lensMoveCount, 2);
        // No lens anywhere: nothing changes.
        sAEBracketingParams still{};
        still.type = 2;
        still.frames = 3;
        sAEMetaDataExt quiet = k.Run(still, kBase / 8, 0, 3);
        const sAEMetaDataExt copy = quiet;
        k.ae.AdjustBracketingVsizeForFocus(0, 3, &still, &quiet);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(quiet.bracketRecords[i].vFrameSize, copy.bracketRecords[i].vFrameSize);
        EXPECT_EQ(quiet.lensMoveCount, 0);
    });
}

}  // namespace
}  // namespace camtest
