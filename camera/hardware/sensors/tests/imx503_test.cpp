// The IMX403 and IMX503 drivers against the family's chip model at 0x10:
// the probe, the link-rate choices of the two agile sets, the output
// level, the flash delay, the host's overrides, fast training, the
// IMX503's defect records and its split phase-detection side band.
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx403.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx503.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "sim/devices/imx343_family_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

struct Chip : sim::Imx343FamilySensor {
    explicit Chip(sim::Clock& clock) : Imx343FamilySensor(clock, kImx503) {}
};

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c, int32_t aux = -1, uint32_t orientation = 0)
        : SensorRig(c, 0x10, [aux, orientation](sConnectivity& k) {
              k.hsOutputVoltage = 300;
              k.inputClock = 2;
              k.AUX = aux;
              k.orientation = orientation;
              for (int i = 0; i < 3; ++i) k.lanes[i] = i;
          }) {}
};

void settle() { ZIV_scheduler_pause(2000); }

// An IMX403 on the rig's bus, powered (no probe of its own raises the
// rails), on virtual channel 0 and set to `mode`.
CImageSensorIMX403* Imx403InMode(Rig& r, CSMBusController* bus, uint32_t mode) {
    r.chip.set_powered(true);
    auto* s = new CImageSensorIMX403("IMX403", nullptr, bus, nullptr);
    s->SetVirtualChannel(0);
    s->ModuleInfoGet(nullptr);
    EXPECT_EQ(s->ConfigSet(mode), 0u) << mode;
    return s;
}

template <typename F>
void withImx503(Rig& r, F body) {
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX503* s = CImageSensorIMX503::IsAttached(bus, "IMX503", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        body(*s);
        settle();
        delete s;
    });
}

// 05 03 is taken; 00 00 only when 0x0510 echoes the 1 written (and is left
// at 0); any other identity is refused with the rails down again.
TEST(Imx503, TheProbeTakesItsIdentityOrAnUnloadedPartWhoseLinkRegisterEchoes) {
    struct Case {
        uint8_t id0, id1;
        bool echoes, kept;
    };
    const Case cases[] = {
        {0x05, 0x03, true, true}, {0x00, 0x00, true, true}, {0x00, 0x00, false, false}, {0x03, 0x56, true, false}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_reg(0, k.id0);
        r.chip.set_reg(1, k.id1);
        if (!k.echoes)
            r.chip.set_on_read([](uint16_t reg, uint8_t& v) {
                if (reg != 0x0510) return false;
                v = 0;
                return true;
            });
        bool kept = false;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX503* s = CImageSensorIMX503::IsAttached(bus, "IMX503", nullptr, nullptr, 0, 0);
            kept = s != nullptr;
            delete s;
        });
        EXPECT_EQ(kept, k.kept) << int{k.id0} << " " << int{k.id1} << " " << k.echoes;
        const std::vector<uint8_t> echo = r.chip.written_to(0x0510);
        if (k.id0 == 0 && k.echoes) {
            EXPECT_EQ(echo, (std::vector<uint8_t>{1, 0}));
        }
        if (k.id0 != 0) {
            EXPECT_TRUE(echo.empty());
        }
        const auto count = [&](char ch) { return std::count(r.lineLog.begin(), r.lineLog.end(), ch); };
        EXPECT_EQ(count('-'), k.kept ? 0 : count('+')) << r.lineLog;
    }
}

// Mode 13 streams mode 1's list (7616 lines, 59.99 frames a second) and
// starts at its own 29.97: 1.02 GHz / (2232 x 29.97), even, 15248 lines;
// mode 1 keeps its list's.
TEST(Imx503, AModeOnAnotherModesListStartsAtItsOwnFrameLength) {
    for (const auto& [mode, lines] : {std::pair<int16_t, uint32_t>{13, 15248}, {1, 7616}}) {
        Camera c;
        Rig r(c);
        withImx503(r, [&](CImageSensorIMX503& s) {
            ASSERT_EQ(s.ConfigSet(mode), 0u);
            EXPECT_EQ(r.chip.word(0x0156), lines) << mode;
        });
    }
}

// Mode 0 at 120 frames a second: the TN lists, the rate code of entry 0,
// the frame length; a mode past the table is refused and mode 0 kept.
TEST(Imx503, ModeZeroProgramsItsTimingAndAModePastTheTableIsRefused) {
    Camera c;
    Rig r(c);
    withImx503(r, [&](CImageSensorIMX503& s) {
        ASSERT_EQ(s.ConfigSet(0), 0u);
        EXPECT_EQ(r.chip.word(0x015A), 2u * 2232u);
        EXPECT_EQ(r.chip.word(0x0156), 3808u);
        EXPECT_EQ(r.chip.word(0x0528), 43000u);
        EXPECT_EQ(r.chip.word(0x0178), 4224u);
        EXPECT_EQ(s.LpdpFreqGet(), 43000ull * 200000);
        EXPECT_EQ(s.ConfigSet(21), 1u);
        EXPECT_EQ(s.ConfigSet(-2), 1u);
        sCImageSensorConfig row{};
        EXPECT_EQ(s.ConfigGet(21, &row), 1u);
        EXPECT_EQ(s.ConfigGet(-1, &row), 0u);
        EXPECT_EQ(row.width, 4224u);
        EXPECT_EQ(s.ConfigSet(7), 0u);  // mode 7 runs on the second agile set
        EXPECT_EQ(s.AgileFreqCurrent(), 1u);
        EXPECT_EQ(s.LpdpFreqGet(), 20750ull * 200000);
    });
}

// Each part hands out its own descriptor (the IMX503 6, the IMX403 3) in
// the current mode's description, with its unit, the mode's window on the
// array at its binning; a mode past the table is refused.
TEST(Imx503, ThePhaseDetectionDescriptionsCarryEachPartsDescriptor) {
    Camera c;
    Rig r(c);
    withImx503(r, [&](CImageSensorIMX503& s) {
        ASSERT_EQ(s.ConfigSet(0), 0u);
        PDAF::Sensor p{};
        ASSERT_EQ(s.PDAFInfoGet(0, &p), 0u);
        ASSERT_NE(p.descr, nullptr);
        EXPECT_EQ(p.descr->id, PDAF::ON_IMX503_1x1HVD);
        EXPECT_NE(p.unit, nullptr);
        sCImageSensorConfig row{};
        ASSERT_EQ(s.ConfigGet(0, &row), 0u);
        EXPECT_EQ(p.window.w, static_cast<int32_t>(row.width) * p.binX);
        EXPECT_EQ(p.window.h, static_cast<int32_t>(row.height) * p.binY);
        sSensorPDAFInfo info{};
        s.PDAFInfoGet(&info);
        EXPECT_EQ(memcmp(&info, &p, sizeof p), 0) << "the current mode's";
        EXPECT_EQ(s.PDAFInfoGet(21, &p), 1u);
        EXPECT_EQ(s.PDAFInfoGet(0, nullptr), 1u);
        ASSERT_EQ(s.PDAFInfoGet(1, &p), 0u);  // a second-readout mode: one frame's rows
        EXPECT_EQ(p.window.h, 3168);
    });
}

// A block-layout image (header revision 2) naming focus-pixel gain and
// crosstalk sections at 0x400 and 0x800.
std::vector<uint8_t> imx403BlockImage() {
    std::vector<uint8_t> n(6144, 0);
    n[0] = 0xFE, n[1] = 0, n[2] = 2;
    n[30] = 0x00, n[31] = 0x04;
    n[32] = 0x00, n[33] = 0x08;
    return n;
}

TEST(Imx403, ItsPhaseDetectionDescriptionCarriesItsDescriptor) {
    Camera c;
    Rig r403(c);
    r403.chip.set_nvm(imx403BlockImage());
    uint32_t hasPdaf = 9;
    r403.run([&](CSMBusController* bus) {
        r403.chip.set_powered(true);
        auto* s = new CImageSensorIMX403("IMX403", nullptr, bus, nullptr);
        s->NVMParserInit();
        s->ModuleInfoGet(nullptr);
        s->GetBasicModuleInfo(nullptr, nullptr, nullptr, &hasPdaf);
        PDAF::Sensor p{};
        ASSERT_EQ(s->PDAFInfoGet(0, &p), 0u);
        ASSERT_NE(p.descr, nullptr);
        EXPECT_EQ(p.descr->id, PDAF::TX_IMX403_1x1HVD);
        EXPECT_EQ(p.unit, &s->PdafUnit());
        EXPECT_EQ(p.window.h, 3176);
        // Taller than the descriptor's 3176 rows: a second readout's two frames, halved.
        for (auto [mode, rows] : {std::pair{1u, 3168}, std::pair{7u, 3024}}) {
            ASSERT_EQ(s->PDAFInfoGet(mode, &p), 0u);
            EXPECT_EQ(p.window.h, rows) << mode;
        }
        delete s;
    });
    EXPECT_EQ(hasPdaf, 1u);
}

// A flat image: the lens calibration read first, the AF limits as stored
// (a zero macro word is 2047), the camera build word not written; no
// focus-pixel sections, so no phase detection to describe. The colour
// filter type 3 at byte 6114 names process 5 in the record.
TEST(Imx403, AFlatModuleKeepsItsAFLimitsAndHasNoPhaseDetection) {
    Camera c;
    Rig r403(c);
    std::vector<uint8_t> n(6144, 0);
    n[0] = 0x43, n[1] = 36, n[3] = 0x11, n[4] = 0x2A, n[5] = 0x01;
    n[0x40] = 0x00, n[0x41] = 0x64;  // infinity 100, macro 0
    n[6114] = 3 << 3;                // colour filter type 3: process 5
    r403.chip.set_nvm(n);
    sCImageSensorModuleInfo m{};
    uint32_t hasPdaf = 9;
    PDAF::Sensor p{};
    r403.run([&](CSMBusController* bus) {
        r403.chip.set_powered(true);
        auto* s = new CImageSensorIMX403("IMX403", nullptr, bus, nullptr);
        s->NVMParserInit();
        s->ModuleInfoGet(nullptr);
        m = s->ModuleInfo();
        s->GetBasicModuleInfo(nullptr, nullptr, nullptr, &hasPdaf);
        p.binX = 9;
        EXPECT_EQ(s->PDAFInfoGet(0, &p), 0u);
        delete s;
    });
    EXPECT_EQ(m.afInfinity, 100);
    EXPECT_EQ(m.afMacro, 0x7FF);
    EXPECT_EQ(m.afAux, 0);
    EXPECT_EQ(m.cameraBuild, 0);
    EXPECT_EQ(m.config1, 2);
    EXPECT_EQ(m.processCode, 5);
    EXPECT_EQ(m.lscVersion, 2);  // no parser: the revision kept
    EXPECT_EQ(hasPdaf, 0u);
    EXPECT_EQ(p.descr, nullptr);
    EXPECT_EQ(p.binX, 0);
}

// A block-layout module (header revision 2): shading revision 3 at
// 0x1800 and the focus-pixel gain and crosstalk sections at 0x200 and
// 0xC00. The record takes the parser's revision and the unit is decoded
// from the module's sections.
TEST(Imx503, TheModuleRecordTakesTheShadingRevisionAndTheUnitItsSections) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> n(8192, 0);
    n[0] = 0xFE, n[1] = 0, n[2] = 2;
    n[10] = 0x00, n[11] = 0x18;
    n[30] = 0x00, n[31] = 0x02;
    n[32] = 0x00, n[33] = 0x0C;
    n[0x1800] = 3 << 2 | 1, n[0x1802] = 17, n[0x1803] = 13;
    const unsigned gainBytes = PDAF::SensorUnit::GainMapBytes(PDAF::ON_IMX503_1x1HVD);
    ASSERT_GT(gainBytes, 0u);
    ASSERT_LT(0x202 + gainBytes, 0xC02u);
    for (unsigned i = 0; i < gainBytes; ++i) n[0x202 + i] = static_cast<uint8_t>(0x40 + i % 7);
    r.chip.set_nvm(n);
    withImx503(r, [&](CImageSensorIMX503& s) {
        EXPECT_EQ(s.ModuleInfo().lscVersion, 3);
        EXPECT_EQ(s.LscRevision(), 3u);
        const auto& gain = s.PdafUnit().nvm.gain;
        EXPECT_TRUE(std::any_of(&gain[0][0][0], &gain[0][0][0] + sizeof gain / sizeof gain[0][0][0],
                                [](int16_t g) { return g != 0; }));
    });
}

// The IMX403's choices: an index of the active set (6 codes, 7 in set 1),
// a raw code above 4096 (5000: 1 GHz), 4096 refused; while stopped
// nothing is written until the next init applies the choice.
TEST(Imx403, RateRequestsTakeIndicesOfTheActiveSetOrRawCodesAndWaitForTheInit) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        auto* s = Imx403InMode(r, bus, 0);
        const size_t before = r.chip.written_to(0x0528).size();
        EXPECT_EQ(s->MipiFreqConfigSet(5000), 0u);
        EXPECT_EQ(s->LpdpFreqGet(), 1000000000ull);
        EXPECT_EQ(r.chip.written_to(0x0528).size(), before);  // stopped: only recorded
        EXPECT_EQ(s->MipiFreqConfigSet(4096), 1u);
        EXPECT_EQ(s->LpdpFreqGet(), 1000000000ull);
        s->InitSettingsSet(0u);
        EXPECT_EQ(r.chip.word(0x0528), 5000u);
        EXPECT_EQ(s->MipiFreqConfigSet(6), 1u);  // set 0 has six codes
        EXPECT_EQ(s->CurrAgileFreqArraySet(1), 0u);
        EXPECT_EQ(s->LpdpFreqGet(), 20730ull * 200000);  // entry 0 of the new set
        EXPECT_EQ(s->MipiFreqConfigSet(6), 0u);
        EXPECT_EQ(s->LpdpFreqGet(), 19910ull * 200000);
        EXPECT_EQ(s->CurrAgileFreqArraySet(2), 1u);
        EXPECT_EQ(s->MipiFreqConfigSet(0xFFFF), 0u);
        EXPECT_FALSE(s->AlpmEnabled());
        // Streaming, a choice is queued at once.
        s->StreamingStart();
        EXPECT_EQ(s->MipiFreqConfigSet(3), 0u);
        settle();
        EXPECT_EQ(r.chip.word(0x0528), 20380u);
        EXPECT_EQ(r.chip.reg(0x0550), 1u);
        s->StreamingStop();
        delete s;
    });
}

// The output level's code goes to 0x0518-0x0519 and the IMX403 also
// writes 0x051A-0x051B; a delay longer than the frame is reported and
// programmed in 21 bits.
TEST(Imx403, OutputLevelRegistersAndALongFlashDelay) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        auto* s = Imx403InMode(r, bus, 0);
        EXPECT_EQ(r.chip.reg(0x0518), 8u);
        EXPECT_EQ(r.chip.reg(0x0519), 8u);
        EXPECT_EQ(r.chip.reg(0x051A), 2u);
        EXPECT_EQ(r.chip.reg(0x051B), 2u);
        s->DbgLevelSet(10);
        const float line = s->LineTimeUs();
        const auto lines = static_cast<uint32_t>(7000 * 1.5);  // past the 6716-line frame
        s->FlashOutPulseConfig(static_cast<uint32_t>(lines * line) + 1, 20);
        settle();
        const uint32_t programmed = r.chip.triple(0x0365);
        EXPECT_GE(programmed, lines - 1);
        EXPECT_LE(programmed, lines + 1);
        EXPECT_EQ(Camera::count("Delay time too long"), 1u);
        s->FlashOutPulseConfig(static_cast<uint32_t>(0x300000 * line) + 1, 20);  // cut to 21 bits
        settle();
        EXPECT_NEAR(static_cast<double>(r.chip.triple(0x0365)), 0x100000, 2);
        delete s;
    });
}

// A receiver whose polls pass, counting them.
class PassingReceiver : public CLPDP {
public:
    PassingReceiver() : CLPDP("Rx", nullptr, nullptr) {}
    uint32_t DPRXCLaneClockRecoveryDonePoll(uint64_t, uint8_t lanes, uint32_t) const override {
        ++polls;
        seenLanes = lanes;
        return 0;
    }
    uint32_t DPRXCLaneLinkTrainDonePoll(uint64_t, uint8_t, uint32_t) const override {
        ++polls;
        return 0;
    }
    uint32_t DPRXCInterLaneAlignDonePoll(uint64_t, uint32_t) const override {
        ++polls;
        return 0;
    }
    mutable int polls = 0;
    mutable uint8_t seenLanes = 0;
};

// Without AUX the training touches no DPCD register (no AUX request) and
// passes on the receiver's polls; the receiver's default answer fails it.
TEST(Imx503, FastTrainingWithoutAuxUsesOnlyTheReceiversPolls) {
    for (const int32_t aux : {-2, -1}) {
        Camera c;
        Rig r(c, aux);
        r.chip.set_reg(0x05C4, 0x4D);
        uint32_t passed = 9, refused = 9;
        int polls = 0;
        uint8_t lanes = 0;
        withImx503(r, [&](CImageSensorIMX503& s) {
            EXPECT_EQ(s.AuxLess(), aux == -2);
            PassingReceiver rx;
            passed = s.FastLinkTraining(&rx);
            polls = rx.polls;
            lanes = rx.seenLanes;
            CLPDP plain("Plain", nullptr, nullptr);
            refused = s.FastLinkTraining(&plain);
        });
        EXPECT_EQ(passed, 0u) << aux;
        EXPECT_EQ(polls, 3) << aux;
        EXPECT_EQ(lanes, 3u) << aux;
        EXPECT_NE(refused, 0u) << aux;
        EXPECT_EQ(r.chip.reg(0x0511), 0x83u);
        if (aux == -2) {
            EXPECT_EQ(r.chip.aux_requests(), 0u);
            EXPECT_TRUE(r.chip.written_to(0x05E0).empty());
            EXPECT_EQ(r.chip.reg(0x05ED), 0x3Cu);  // the AUX-less list
        } else {
            EXPECT_GT(r.chip.aux_requests(), 0u);
        }
    }
}

// Host records {register, value, unused} in the shared region: one record
// and a zero register make a one-entry list, sent after every init; a
// range outside the region, of part records or of more than 128 is
// refused and the list before stays.
TEST(Imx503, HostOverridesAreWholeRecordsInTheSharedRegionAndFollowEveryInit) {
    struct Case {
        uint64_t offset;
        uint32_t records, extraBytes, zeroAt;
        bool taken;
        uint32_t count;
    };
    const Case cases[] = {
        {0, 2, 0, 1, true, 1},       {0, 3, 0, 99, true, 3},
        {0, 2, 4, 1, false, 0},      {0, 129, 0, 999, false, 0},
        {0, 128, 0, 999, true, 128}, {kSharedBytes - 24, 4, 0, 99, false, 0},  // runs past the region
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        uint32_t count = 99, kept = 99;
        withImx503(r, [&](CImageSensorIMX503& s) {
            mapShared();
            const uint64_t at = kShared + k.offset;
            auto* w = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(at));
            for (uint32_t i = 0; i < k.records && at + 12ull * (i + 1) <= kShared + kSharedBytes; ++i) {
                w[3 * i] = i == k.zeroAt ? 0 : 0x3E00 + i;
                w[3 * i + 1] = 0x40 + (i & 0x3F);
                w[3 * i + 2] = 0;
            }
            s.SpecialFn(CImageSensorIMX503::kOverrideCode, at, at + 12ull * k.records + k.extraBytes, 0);
            count = s.OverrideCount();
            if (k.taken) {
                s.ConfigSet(0);
                EXPECT_EQ(r.chip.reg(0x3E00), 0x40u);
                r.chip.set_reg(0x3E00, 0);
                s.ConfigSet(1);
                EXPECT_EQ(r.chip.reg(0x3E00), 0x40u);
            }
            // A refused range later leaves the list in force.
            s.SpecialFn(CImageSensorIMX503::kOverrideCode, 0, 12, 0);
            kept = s.OverrideCount();
        });
        EXPECT_EQ(count, k.count) << k.records << " " << k.extraBytes;
        EXPECT_EQ(kept, k.count);
        EXPECT_EQ(Camera::count("invalid override data!"), k.taken ? 1u : 2u) << k.records;
    }
}

// The luminance region in whole row pairs and 16-column blocks; the
// full-array sizes of RAW12 and RAW10 (the construction's capacity).
TEST(Imx503, SplitPdRegionAndSizes) {
    Camera c;
    Rig r(c);
    withImx503(r, [&](CImageSensorIMX503& s) {
        EXPECT_EQ(s.SplitPd().size, 2642448u);
        EXPECT_GT(s.SplitPDCfgUpdate(3, 1, 1, 100, 100), 0u);
        const sSplitPDConfig& p = s.SplitPd();
        EXPECT_EQ(p.roiY0, 2u);
        EXPECT_EQ(p.roiY1, 99u);
        EXPECT_EQ(p.roiX0, 16u);
        EXPECT_EQ(p.roiX1, 95u);
        EXPECT_EQ(s.SplitPDCfgUpdate(3, 0, 0, 4224, 3176), 2642448u);
        EXPECT_EQ(p.lumaWidth, 528u);
        EXPECT_EQ(p.lumaWidthBytes, 792u);
        EXPECT_EQ(p.lumaWidthPadded, 832u);
        EXPECT_EQ(p.lumaHeight, 1588u);
        EXPECT_EQ(p.packetSize, 384u);
        const uint32_t packets = (p.lumaWidthPadded * p.lumaHeight * 2 + 383) / 384;
        EXPECT_EQ(packets, 6882u);
        EXPECT_EQ(p.packedSize + 16 * packets, 2752560u);
        const_cast<sSplitPDConfig&>(p).lumaFormat = 1;  // the RAW10 side band
        EXPECT_EQ(s.GetSplitPDSize(3, true), 2235920u);
        EXPECT_EQ(p.lumaWidthBytes, 660u);
        EXPECT_EQ(p.lumaWidthPadded, 704u);
        EXPECT_EQ(Camera::count("   NumberofPackets 5823\n"), 1u);
        EXPECT_EQ(s.SplitPDCfgUpdate(0, 0, 0, 4224, 3176), 0u);  // mode 0 has no side band
        EXPECT_EQ(p.configured, 0u);
        EXPECT_EQ(s.SplitPDCfgUpdate(3, 0, 0, 8, 100), 0u);  // narrower than a block
        EXPECT_EQ(s.ConfigSplitPDSupported(3), 1u);
        EXPECT_EQ(s.ConfigSplitPDSupported(9), 0u);
        EXPECT_EQ(s.ConfigSplitPDSupported(21), 1u);
    });
}

// The capture names its configuration through the sensor interface at
// its start: that call, not only the mode's own update, turns the side
// band's record on (its size known by then) and off for a mode without.
TEST(Imx503, TheCapturesStreamCallReportsTheSideBand) {
    Camera c;
    Rig r(c);
    withImx503(r, [&](CImageSensorIMX503& s) {
        CImageSensor& sensor = s;
        const sSensorDataTypeInfo& pd = sensor.StreamInfoGet()->type[3];
        ASSERT_EQ(s.ConfigUpdate(3), 0u);
        EXPECT_EQ(pd.enable, 0u);  // no size before this mode's
        struct Case {
            uint32_t config, enable, size, width;
        };
        for (const Case& k : {Case{3, 1, 2642448, 528}, Case{0, 0, 2642448, 528}, Case{99, 0, 2642448, 528},
                              Case{4, 1, 2642448, 528}}) {
            sensor.StreamInfoSet(&k.config);
            EXPECT_EQ(pd.enable, k.enable) << k.config;
            EXPECT_EQ(pd.size, k.size) << k.config;
            EXPECT_EQ(pd.width, k.width) << k.config;
        }
        sensor.StreamInfoSet(nullptr);
        EXPECT_EQ(pd.enable, 1u);
        EXPECT_EQ(Camera::count("StreamInfoSet 3 SPD 528 x 1588, 2642448\n"), 1u);
    });
}

// A first enable sends the mode's list, the two control entries and the
// luminance registers; a second with the region unchanged only the list
// and the two; the off list restores the line; the queued values land.
TEST(Imx503, SplitPdEnableSendsTheRegionOnlyWhenItChanged) {
    Camera c;
    Rig r(c);
    withImx503(r, [&](CImageSensorIMX503& s) {
        ASSERT_EQ(s.ConfigSet(3), 0u);
        s.StreamingStart();
        const uint32_t list = static_cast<uint32_t>(imx503cfg::SplitPdEnable(3).count);
        EXPECT_EQ(s.SplitPDEnable(true), 0u);
        EXPECT_EQ(s.SpdSent(), list + 14);
        settle();
        EXPECT_EQ(r.chip.reg(0x0169), 1u);
        EXPECT_EQ(r.chip.reg(0x0254), 0u);
        EXPECT_EQ(r.chip.word(0x05B2), 832u);
        EXPECT_EQ(r.chip.word(0x025C), 4223u);
        EXPECT_EQ(r.chip.word(0x025E), 3175u);
        EXPECT_EQ(s.TotalHSizeSPDGet(), 0x1A40u / 2);
        EXPECT_EQ(s.SplitPDOnGet(), 1u);
        EXPECT_EQ(s.SplitPDEnable(true), 0u);
        EXPECT_EQ(s.SpdSent(), list + 2);
        const size_t lumaWrites = r.chip.written_to(0x0254).size();
        EXPECT_EQ(s.SplitPDLumiOutEnable(true), 0u);  // already on: nothing
        EXPECT_EQ(r.chip.written_to(0x0254).size(), lumaWrites);
        EXPECT_EQ(s.GetCITLossForSPD(3), 0u);  // mode 3's own line is the long one
        s.StreamingStop();
        settle();
        EXPECT_EQ(s.SplitPDOnGet(), 0u);
        EXPECT_EQ(r.chip.reg(0x0169), 0u);
        EXPECT_EQ(r.chip.reg(0x0254), 3u);
        EXPECT_EQ(s.IntegrationTimeQuery(5), 6u);
    });
}

// What the enable writes is what the part sends: the full array's side
// band in RAW12 and RAW10, a wrong interleave flagged, and none once off.
TEST(Imx503, ThePartSendsTheSideBandTheEnableProgrammed) {
    Camera c;
    Rig r(c);
    withImx503(r, [&](CImageSensorIMX503& s) {
        ASSERT_EQ(s.ConfigSet(3), 0u);
        s.StreamingStart();
        struct Case {
            uint8_t format;
            uint32_t columns, width, height, bytes, packets, withHeaders;
        };
        // 336 columns: a 63-byte line padded to one 64-byte step.
        for (const Case& k :
             {Case{0, 4224, 528, 1588, 2642448, 6882, 2752560}, Case{1, 4224, 528, 1588, 2235920, 5823, 2329088},
              Case{0, 336, 42, 1588, 203280, 530, 211760}}) {
            const_cast<sSplitPDConfig&>(s.SplitPd()).lumaFormat = k.format;
            s.SplitPDCfgUpdate(3, 0, 0, k.columns, 3176);
            s.SplitPDCfgUpdate(3, 0, 0, k.columns, 3170);  // a region changed: the luminance registers go out
            s.SplitPDCfgUpdate(3, 0, 0, k.columns, 3176);
            EXPECT_EQ(s.SplitPDEnable(true), 0u);
            settle();
            const sim::Imx343FamilySensor::SideBand b = r.chip.side_band();
            EXPECT_EQ(b.width, k.width);
            EXPECT_EQ(b.height, k.height);
            EXPECT_EQ(b.bytes, k.bytes);
            EXPECT_EQ(b.bytes, s.SplitPd().packedSize);
            EXPECT_EQ(b.packets, k.packets);
            EXPECT_EQ(b.with_headers, k.withHeaders);
            EXPECT_TRUE(b.interleave_named);
        }
        r.chip.set_reg(0x05B3, 0);  // an interleave that is not the padded line shows
        EXPECT_FALSE(r.chip.side_band().interleave_named);
        EXPECT_EQ(s.SplitPDEnable(false), 0u);
        settle();
        EXPECT_EQ(r.chip.side_band().bytes, 0u);
        s.StreamingStop();
    });
}

// A region past the mode's output is reported and cut to the output
// before it is written.
TEST(Imx503, ARegionPastTheOutputIsReportedAndCut) {
    Camera c;
    Rig r(c);
    withImx503(r, [&](CImageSensorIMX503& s) {
        s.DbgLevelSet(10);
        ASSERT_EQ(s.ConfigSet(1), 0u);  // SIFR: 3168 lines an image
        s.SplitPDCfgUpdate(1, 0, 0, 4224, 6336);
        s.StreamingStart();
        s.SplitPDEnable(true);
        settle();
        EXPECT_EQ(Camera::count("invalid luminance ROI!"), 1u);
        EXPECT_EQ(s.SplitPd().roiY1, 3167u);
        EXPECT_EQ(r.chip.word(0x025E), 3167u);
        EXPECT_EQ(s.IntegrationTimeQuery(5), 8u);
        EXPECT_GT(s.GetCITLossForSPD(1), 0u);
        s.StreamingStop();
    });
}

// The IMX503's defect records, written bit by bit: a category-0 record
// names four rows, a category-1 type-3 record at column 1 only its own
// pixel, two categories naming one pixel one entry; all counts 0 give an
// empty list and no table.
TEST(Imx503, DefectRecordsBecomePixelsOncePerPlace) {
    struct Image {
        std::vector<uint8_t> bytes = std::vector<uint8_t>(8192, 0);
        uint32_t bit = 0;
        void put(uint32_t value, uint32_t bits) {
            for (uint32_t i = bits; i-- > 0; ++bit)
                if ((value >> i) & 1) bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
        void align() { bit = (bit + 7) / 8 * 8; }
    };
    Camera c;
    Rig r(c);
    Image n;
    n.bytes[0x14C1] = 1;  // category 0
    n.bytes[0x14C2] = 1;  // category 1
    n.bytes[0x14C5] = 1;  // category 4
    n.bytes[0x14C8] = 1;  // category 6
    n.bit = 0x14CB * 8;
    n.put((100 + 8) << 12 | (200 + 36), 25);  // column 100, row 200: rows 200-203
    n.align();
    n.put((1 + 8) << 14 | (50 + 36) << 2 | 3, 27);  // column 1, row 50, type 3: partner at column -1
    n.align();
    n.put((300 + 8) << 12 | (10 + 36), 25);  // column 300, row 10
    n.align();
    n.put((300 + 8) << 12 | (10 + 36), 25);  // the same pixel again
    r.chip.set_nvm(n.bytes);
    std::vector<std::pair<uint16_t, uint16_t>> got;
    bool table = true;
    withImx503(r, [&](CImageSensorIMX503& s) {
        for (uint32_t i = 0; i < s.DefectCount503(); ++i)
            got.emplace_back(s.DefectAt503(i).row, s.DefectAt503(i).column);
        sSensorStaticDefectTable info{};
        uint32_t count = 0;
        s.StaticDefectTableGet(0, &info, &count, nullptr);
        EXPECT_EQ(count, 6u);
        std::vector<uint8_t> none(8192, 0);
        r.chip.set_nvm(none);
        memset(const_cast<uint8_t*>(s.Nvm()), 0, s.NvmSize());
        s.LoadDefectTable503(0, 8, 36);
        table = s.DefectTableAllocated();
        EXPECT_EQ(s.DefectCount503(), 0u);
    });
    const std::vector<std::pair<uint16_t, uint16_t>> want = {{10, 300},  {50, 1},    {200, 100},
                                                             {201, 100}, {202, 100}, {203, 100}};
    EXPECT_EQ(got, want);
    EXPECT_FALSE(table);
}

// The module's counts are its own: past 600 places the list stops, and a
// category running past the image stops there; both are logged.
TEST(Imx503, TheDefectListStopsAtItsPlacesAndTheImagesEnd) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> n(8192, 0);
    n[0x14C1] = 200;   // 800 pixels of category 0
    n[0x14C6] = 0xFF;  // category 5: far more records than the image holds
    n[0x14C7] = 0xFF;
    for (uint32_t i = 0; i < 200; ++i) {
        const uint32_t record = (8 + 4 * i) << 12 | 36;
        for (uint32_t b = 0; b < 25; ++b) {
            const uint32_t bit = 0x14CB * 8 + 25 * i + b;
            if ((record >> (24 - b)) & 1) n[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
    }
    r.chip.set_nvm(n);
    uint32_t count = 0;
    withImx503(r, [&](CImageSensorIMX503& s) { count = s.DefectCount503(); });
    EXPECT_EQ(count, 600u);
    EXPECT_EQ(Camera::count("defect records dropped"), 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The fake probe takes a host record of the IMX503 (or none named) with
// an image, whatever its channel: the driver is channel 1's, off the bus,
// and has no simulated core (its frames come through the interface).
TEST(Imx503, TheFakeProbeNeedsARecordWithAnImageAndTakesChannelOne) {
    struct Case {
        uint32_t id, size;
        bool made;
    };
    const Case cases[] = {{0x503, 64, true}, {0, 64, true}, {0x356, 64, false}, {0x503, 0, false}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        std::vector<uint8_t> module(36 + 64, 0);
        memcpy(module.data(), &k.id, 4);
        memcpy(module.data() + 32, &k.size, 4);
        bool made = false, cored = true;
        uint64_t channel = 0;
        r.run([&](CSMBusController*) {
            CImageSensorIMX503* s = CImageSensorIMX503::IsFakeAttached(nullptr, "Fake", nullptr, module.data(), 0, 4);
            made = s != nullptr;
            if (s) {
                channel = s->VirtualChannelGet();
                cored = s->Core() != nullptr;
            }
            delete s;
        });
        EXPECT_EQ(made, k.made) << std::hex << k.id << " " << k.size;
        if (k.made) {
            EXPECT_EQ(channel, 1u);
            EXPECT_FALSE(cored);
        }
        EXPECT_TRUE(r.chip.writes().empty());
    }
}

// Patterns from 10 on are the part's own: off restores the output
// registers without the family's pattern word; the lost integration of a
// mode whose line the side band lengthens, in pixel clocks.
TEST(Imx503, OwnTestPatternsAndTheSideBandsLineTime) {
    Camera c;
    Rig r(c);
    withImx503(r, [&](CImageSensorIMX503& s) {
        ASSERT_EQ(s.ConfigSet(1), 0u);
        s.TestPatternSet(13, true);
        EXPECT_EQ(r.chip.word(0x062A), 1023u);
        EXPECT_EQ(r.chip.word(0x0640), 0u);
        EXPECT_EQ(r.chip.word(0x0628), 1u);
        EXPECT_EQ(r.chip.reg(0xD60E), 0u);
        EXPECT_EQ(s.TestPattern(), 13u);
        s.TestPatternSet(12, false);
        EXPECT_EQ(r.chip.word(0x0664), 512u);
        EXPECT_EQ(r.chip.word(0x0668), 512u);
        EXPECT_EQ(r.chip.word(0x0628), 0u);
        EXPECT_EQ(r.chip.reg(0xD60E), 1u);
        EXPECT_TRUE(r.chip.written_to(0x0600).empty());
        // Mode 1: 3168 lines a readout from row 4, 112 more: 3288 lines at
        // 3360 clocks in place of 3320 at 2232.
        EXPECT_EQ(s.GetCITLossForSPD(1), 3288u * 3360u - 3320u * 2232u);
        EXPECT_EQ(s.GetCITLossForSPD(0), 0u);
        EXPECT_NEAR(s.SidebandGetTotalLineTime(), 3360.0 / 1020.0, 1e-3);
        EXPECT_EQ(r.chip.reg(0x7F26), 1u);  // no sync: the IMX503's own register
        EXPECT_EQ(r.chip.reg(0x0304), 2u);  // the channel's 24 MHz
        // Without a container LSC revision 2 is taken: the 17 x 13 grid.
        uint32_t columns = 0, rows = 0, bytes = 0;
        s.PerModuleLSCInfoGet(&columns, &rows, &bytes);
        EXPECT_EQ(columns, 17u);
        EXPECT_EQ(rows, 13u);
        EXPECT_EQ(bytes, 884u);
        float xs[19] = {}, ys[15] = {};
        uint8_t valid = 9;
        s.PerModuleLSCGet(&valid, nullptr, xs, ys);
        EXPECT_EQ(valid, 0u);
        EXPECT_FLOAT_EQ(xs[16], 0.99f);
        EXPECT_FLOAT_EQ(ys[12], 0.99f);
        EXPECT_FLOAT_EQ(ys[1], 0.04f);
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The tables as the parts' descriptions give them: each mode's size and
// timing, and the lengths of the register-setting lists.
TEST(Imx503, TablesHaveTheModesAndListLengthsOfTheParts) {
    struct Mode {
        uint32_t mode;
        uint16_t width, height;
        uint32_t totalH, totalV;
    };
    const Mode modes403[] = {{0, 4224, 3176, 2532, 6716},
                             {3, 4224, 3176, 5936, 5728},
                             {6, 2112, 1588, 2476, 6868},
                             {8, 4032, 3024, 2532, 6716}};
    for (const Mode& m : modes403) {
        const sCImageSensorConfig& c = imx403cfg::ModeTable()[m.mode].config;
        EXPECT_EQ(c.width, m.width) << m.mode;
        EXPECT_EQ(c.height, m.height) << m.mode;
        EXPECT_EQ(c.minIntegration, m.totalH) << m.mode;
        EXPECT_EQ(c.frameLength, m.totalV) << m.mode;
        EXPECT_EQ(c.sensorId, 0x403u);
    }
    // Every row of the part's table (modes 6, 13, 16 and 20 at the frame
    // lengths that hold their rates).
    struct Row {
        uint16_t width, height;
        uint8_t bin;
        uint32_t totalH, totalV;
        uint16_t x, y;
    };
    const Row modes503[imx503cfg::kModes] = {
        {4224, 3176, 0, 2232, 3808, 0, 0},   {4224, 6336, 0, 2232, 7616, 0, 4},   {4224, 3176, 0, 2232, 7616, 0, 0},
        {4224, 3176, 0, 3360, 5060, 0, 0},   {4224, 3176, 0, 3360, 5060, 0, 0},   {4224, 6336, 0, 3360, 10116, 0, 4},
        {4224, 3176, 0, 3360, 10116, 0, 0},  {2112, 1188, 1, 2380, 1784, 0, 400}, {2112, 1188, 1, 2232, 3808, 0, 400},
        {4224, 3176, 0, 3976, 8548, 0, 0},   {2112, 1188, 1, 3616, 2348, 0, 400}, {4224, 2376, 0, 2232, 3808, 0, 400},
        {4224, 6048, 0, 2232, 7616, 0, 76},  {4224, 6048, 0, 2232, 15248, 0, 76}, {4224, 2376, 0, 2232, 7616, 0, 400},
        {4224, 4768, 0, 2232, 7616, 0, 396}, {2112, 1512, 1, 2380, 7144, 0, 76},  {4224, 6336, 0, 3328, 10216, 0, 4},
        {4224, 6336, 0, 3520, 9656, 0, 4},   {4224, 6352, 0, 6720, 5060, 0, 0},   {4032, 3024, 0, 2232, 3808, 96, 80},
    };
    for (uint32_t m = 0; m < imx503cfg::kModes; ++m) {
        const Row& r = modes503[m];
        const sCImageSensorConfig& c = imx503cfg::ModeTable()[m].config;
        EXPECT_EQ(c.width, r.width) << m;
        EXPECT_EQ(c.height, r.height) << m;
        EXPECT_EQ(c.binH, r.bin) << m;
        EXPECT_EQ(c.binV, r.bin) << m;
        EXPECT_EQ(c.minIntegration, r.totalH) << m;
        EXPECT_EQ(c.frameLength, r.totalV) << m;
        EXPECT_EQ(c.readout[0], r.x) << m;
        EXPECT_EQ(c.readout[1], r.y) << m;
    }
    EXPECT_EQ(imx503cfg::ModeTable()[13].config.index, 1u);
    EXPECT_EQ(imx503cfg::ModeTable()[9].config.pixelFormat, 2u);
    using imx403cfg::eTable;
    struct Lengths {
        const imx343cfg::sList* table;
        size_t mode, last, common;
    };
    const Lengths lengths[] = {{imx403cfg::Table(eTable::Es1), 49, 51, 475},
                               {imx403cfg::Table(eTable::Tn), 44, 46, 240},
                               {imx403cfg::Table(eTable::Ty), 53, 55, 231}};
    for (const Lengths& l : lengths) {
        EXPECT_EQ(l.table[0].count, l.mode);
        EXPECT_EQ(l.table[8].count, l.last);
        EXPECT_EQ(l.table[imx403cfg::kCommon].count, l.common);
    }
    EXPECT_EQ(imx403cfg::Es1Pre().count, 466u);
    EXPECT_EQ(imx503cfg::Table(false)[imx503cfg::kCommon].count, 457u);
    EXPECT_EQ(imx503cfg::Table(true)[imx503cfg::kCommon].count, 461u);
    EXPECT_EQ(imx503cfg::Table(false)[0].count, 125u);
    EXPECT_EQ(imx503cfg::Table(true)[0].count, 121u);
    EXPECT_EQ(imx503cfg::StartFirst().count, 34u);
    EXPECT_EQ(imx503cfg::StartSecond().count, 454u);
    EXPECT_STREQ(imx503cfg::Table(true)[1].name, "Corlune_TY_0_mode2_13m60_sifrs_10b_raw10_1x_9_3l_b0111_fw");
}

// Every mode's frame, its lines of its line length at the pixel clock, runs
// at the rate its row states (within 0.5 %): the sensor frames at what the
// row's frame length says, and the host streams at the row's rate.
TEST(Imx503, EveryModeFramesAtItsStatedRate) {
    for (uint32_t m = 0; m < imx503cfg::kModes; ++m) {
        const sCImageSensorConfig& c = imx503cfg::ModeTable()[m].config;
        const double framed =
            static_cast<double>(c.pixelClock) / (static_cast<double>(c.minIntegration) * c.frameLength);
        const double stated = c.maxFrameRate / 256.0;
        EXPECT_NEAR(framed, stated, stated * 0.005) << "mode " << m;
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

uint32_t u24(const Chip& chip, uint16_t reg) {
    return (chip.word(reg) >> 8) << 16 | chip.word(static_cast<uint16_t>(reg + 1));
}

// The mode's readout window in 16-row blocks (a binned mode's rows doubled,
// a second-readout mode's halved) and, at the capture's next per-frame
// call only, the quiet windows it gives: the first readout's at 0x03B1 and
// 0x03C1, a second readout's shifted by the line offset at 0x03B9 and
// 0x03C9.
TEST(Imx503, EachModesReadoutWindowAndItsQuietWindows) {
    struct Case {
        int16_t mode;
        uint32_t start, end, offset, rows;
        uint32_t quiet[4];  // A start, A end, B start, B end (the second readout's less the offset)
        bool second;
    };
    const Case cases[] = {{0, 0, 3175, 0, 3176, {4, 212, 4, 3432}, false},
                          {7, 400, 2775, 0, 1188, {4, 204, 4, 1364}, false},
                          {1, 0, 3175, 4, 3168, {4, 4, 4, 3432}, true}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        withImx503(r, [&](CImageSensorIMX503& s) {
            ASSERT_EQ(s.ConfigSet(k.mode), 0u);
            EXPECT_EQ(r.chip.word(0x0160), k.start) << k.mode;
            EXPECT_EQ(r.chip.word(0x0162), k.end) << k.mode;
            EXPECT_EQ(r.chip.word(0x0164), k.start) << k.mode;
            EXPECT_EQ(r.chip.word(0x0166), k.end) << k.mode;
            EXPECT_EQ(r.chip.word(0x0176), k.offset) << k.mode;
            EXPECT_EQ(s.ReadoutHeight(), k.end - k.start + 1) << k.mode;
            EXPECT_TRUE(s.QuietTimeDirty());
            s.UpdateQuietTime(0);
            settle();
            EXPECT_FALSE(s.QuietTimeDirty());
            const uint32_t f = k.second ? s.SifrLineOffset() : 0;
            const uint16_t a = k.second ? 0x03B9 : 0x03B1, b = k.second ? 0x03C9 : 0x03C1;
            EXPECT_EQ(u24(r.chip, a), f + k.quiet[0]) << k.mode;
            EXPECT_EQ(u24(r.chip, static_cast<uint16_t>(a + 4)), f + k.quiet[1]) << k.mode;
            EXPECT_EQ(u24(r.chip, b), f + k.quiet[2]) << k.mode;
            EXPECT_EQ(u24(r.chip, static_cast<uint16_t>(b + 4)), f + k.quiet[3]) << k.mode;
            const size_t sent = r.chip.written_to(a).size();
            s.UpdateQuietTime(0);  // nothing moved: nothing sent
            settle();
            EXPECT_EQ(r.chip.written_to(a).size(), sent) << k.mode;
            if (!k.second) return;
            EXPECT_EQ(s.QuietWindow(7), f + 3176 + 256);
            // The second readout skipped: the first readout's windows again.
            s.SifrSkipRatioSet(0);
            const size_t first = r.chip.written_to(0x03B1).size();
            s.UpdateQuietTime(0);
            settle();
            EXPECT_GT(r.chip.written_to(0x03B1).size(), first);
            EXPECT_EQ(s.QuietWindow(6), 4u);
            EXPECT_EQ(s.QuietWindow(7), 4u);
        });
    }
}

// The IMX403's windows: the mode's readout (a binned mode's rows doubled,
// a second readout's halved, the offset in its first block) and, at the
// capture's next per-frame call, the eight quiet values from 0x03B1 (the
// second readout's from 0x03B9 shifted by its line offset, else 8, 8, 4,
// 4); a capture window moves only the second window and the quiet B pair.
TEST(Imx403, EachModesReadoutAndItsEightQuietWindows) {
    struct Case {
        int16_t mode;
        uint32_t start, end, offset;
        uint32_t first[4], second[4];
        bool shifted;
    };
    const Case cases[] = {{0, 0, 3175, 0, {8, 164, 4, 3384}, {8, 8, 4, 4}, false},
                          {4, 400, 2775, 0, {8, 184, 4, 1396}, {8, 8, 4, 4}, false},
                          {7, 64, 3111, 12, {8, 164, 4, 3256}, {8, 164, 4, 3256}, true}};
    static constexpr uint16_t kQuiet[8] = {0x03B1, 0x03B5, 0x03C1, 0x03C5, 0x03B9, 0x03BD, 0x03C9, 0x03CD};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.run([&](CSMBusController* bus) {
            auto* s = Imx403InMode(r, bus, k.mode);
            s->UpdateQuietTime(0);
            settle();
            EXPECT_EQ(r.chip.word(0x0160), k.start) << k.mode;
            EXPECT_EQ(r.chip.word(0x0162), k.end) << k.mode;
            EXPECT_EQ(r.chip.word(0x0166), k.end) << k.mode;
            EXPECT_EQ(r.chip.word(0x0176), k.offset) << k.mode;
            const uint32_t f = k.shifted ? s->SifrLineOffset() : 0;
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(u24(r.chip, kQuiet[i]), k.first[i]) << k.mode << " " << i;
                EXPECT_EQ(u24(r.chip, kQuiet[4 + i]), f + k.second[i]) << k.mode << " " << i;
            }
            if (k.mode == 7) {  // the second-readout height's margin: 169 with a binning factor, else 185
                s->InverseBinningGainFactorSet(256);
                EXPECT_EQ(s->OffsetForSifrRDHeightGet(-1), 3047u + 169u);
            }
            if (k.mode == 0) {
                s->ReadOutSizeSet(true, 0, 0, 100, 2000, 1900, false);
                s->UpdateQuietTime(0);
                settle();
                EXPECT_EQ(r.chip.word(0x0160), 0u);
                EXPECT_EQ(r.chip.word(0x0164), 96u);
                EXPECT_EQ(r.chip.word(0x0166), 2007u);
                EXPECT_EQ(u24(r.chip, 0x03C1), 640u);   // 632 down to fours, + 8
                EXPECT_EQ(u24(r.chip, 0x03C5), 2752u);  // 632 + 1912 + 211 down to fours
                EXPECT_EQ(s->SifrReadoutOffsetQuery(17), 32u);
                EXPECT_EQ(s->GetMinVSizeForBracketing(1), 13428u);  // mode 1's own frame length
                // The information record: the orientation's first pixel (2: B first,
                // code 3), 1,000,000 for the longest frame, 358 in the tail.
                s->OrientationSet(2);
                std::vector<uint8_t> info(512, 0xEE);
                ASSERT_EQ(s->InfoGet(info.data()), 0u);
                uint32_t w[6];
                memcpy(w, info.data(), sizeof w);
                EXPECT_EQ(w[0], 0x10u);
                EXPECT_EQ(w[3], 3u);
                EXPECT_EQ(w[5], 1000000u);
                uint16_t tail[2];
                memcpy(tail, info.data() + 24 + sizeof(sCImageSensorModuleInfo), sizeof tail);
                EXPECT_EQ(tail[0], 376u);
                EXPECT_EQ(tail[1], 358u);
            }
            delete s;
        });
    }
}

// The channel's board entry names the orientation: the init writes its
// register value (3 for orientation 3) to 0x016E and the information record
// names its first pixel (2); the channel says so. Without an entry: 0.
TEST(Imx403, TheBoardsOrientationReachesTheReadoutAndTheFirstPixel) {
    for (const uint32_t orientation : {3u, 0u}) {
        Camera c;
        Rig r(c, -1, orientation);
        uint32_t written = 9, first = 9;
        r.run([&](CSMBusController* bus) {
            auto* s = Imx403InMode(r, bus, 0);
            settle();
            written = r.chip.word(0x016E) >> 8;
            std::vector<uint8_t> info(512, 0);
            ASSERT_EQ(s->InfoGet(info.data()), 0u);
            memcpy(&first, info.data() + 12, 4);
            delete s;
        });
        EXPECT_EQ(written, orientation) << orientation;
        EXPECT_EQ(first, orientation == 3 ? 2u : 1u) << orientation;
        const std::string line = "IMX403: SetVirtualChannel: Sensor orientation " + std::to_string(orientation) + "\n";
        EXPECT_EQ(Camera::count(line), 1u) << line;
    }
}

// The module record's sensor-version word: 0x0002's byte high, 0x0008's
// low nibble low, on the IMX403 and on the IMX503 outside fake mode.
TEST(Imx403, TheModuleRecordCarriesTheSensorsVersionWord) {
    Camera c;
    Rig r(c);
    r.chip.set_reg(0x0002, 0x41);
    r.chip.set_reg(0x0008, 0xA2);
    uint32_t imx403 = 0, imx503 = 0;
    r.run([&](CSMBusController* bus) {
        auto* s = Imx403InMode(r, bus, 0);
        imx403 = s->ModuleInfo().nvmRevision;
        delete s;
        CImageSensorIMX503* t = CImageSensorIMX503::IsAttached(bus, "IMX503", nullptr, nullptr, 0, 0);
        ASSERT_NE(t, nullptr);
        t->ModuleInfoGet(nullptr);
        imx503 = t->ModuleInfo().nvmRevision;
        delete t;
    });
    EXPECT_EQ(imx403, 0x4102u);
    EXPECT_EQ(imx503, 0x4102u);
}

// A two-readout mode's exposure with its frame length writes the length as
// the part rounds it (fours on the IMX403: 13430 goes out as 13428) and
// keeps the length asked for; the plain form keeps its even mask.
TEST(Imx403, ASecondReadoutsFrameLengthGoesOutInTheFoursThePartTakes) {
    Camera c;
    Rig r(c);
    uint32_t sifr = 0, plain = 0, kept = 0;
    r.run([&](CSMBusController* bus) {
        auto* s = Imx403InMode(r, bus, 1);
        ASSERT_EQ(s->ExposureWithTotalVUpdate(13430, 3200, 2532 * 5000, 2532 * 1000), 0u);
        settle();
        sifr = u24(r.chip, 0x0155);
        kept = s->TotalVSizeGet();
        delete s;
        s = Imx403InMode(r, bus, 0);
        ASSERT_EQ(s->ExposureWithTotalVUpdate(2532 * 5000, 6718), 0u);
        settle();
        plain = u24(r.chip, 0x0155);
        delete s;
    });
    EXPECT_EQ(sifr, 13428u);
    EXPECT_EQ(kept, 13430u);
    EXPECT_EQ(plain, 6718u);
}

// Starting the stream marks the quiet windows for rewriting in a
// two-readout mode with its skip ratio (mode 1), never in a plain mode.
TEST(Imx403, AStreamStartMarksTheQuietWindowsOfASecondReadoutOnly) {
    for (const int16_t mode : {1, 0}) {
        Camera c;
        Rig r(c);
        bool marked = !mode;
        r.run([&](CSMBusController* bus) {
            auto* s = Imx403InMode(r, bus, mode);
            s->UpdateQuietTime(0);
            settle();
            ASSERT_FALSE(s->QuietTimeDirty());
            s->StreamingStart();
            marked = s->QuietTimeDirty();
            delete s;
        });
        EXPECT_EQ(marked, mode == 1) << mode;
    }
}

// Mode 0's readout holds 3176 lines: more lines than that count as the
// whole readout (the windows of 3176), never a wrapped difference.
TEST(Imx403, QuietWindowsOfMoreLinesThanTheReadoutAreTheWholeReadouts) {
    const struct {
        uint32_t lines, window[4];
    } kRows[] = {{2800, {8, 164, 196, 3196}},  // 376 lines short: B starts at 188 + 8
                 {3175, {8, 164, 4, 3384}},
                 {3176, {8, 164, 4, 3384}},
                 {3177, {8, 164, 4, 3384}},
                 {0xFFFFFFFFu, {8, 164, 4, 3384}}};
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        auto* s = Imx403InMode(r, bus, 0);
        for (const auto& row : kRows) {
            s->ComputeQuietTime(row.lines, false);
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(s->QuietWindow(i), row.window[i]) << row.lines << " " << i;
                EXPECT_EQ(s->QuietWindow(4 + i), i < 2 ? 8u : 4u) << row.lines << " " << i;
            }
        }
        delete s;
    });
}

// The IMX403's temperature: stopped, asked for at once and read 2 ms
// later (then asked for again); streaming, read and asked for again.
TEST(Imx403, TheTemperatureWordIsAskedForAtOnceWhileStopped) {
    for (bool streaming : {false, true}) {
        Camera c;
        Rig r(c);
        r.chip.set_reg(0x012A, 0x07);
        r.chip.set_reg(0x012B, 0xFF);  // 2047: 95 degrees
        float t = 0;
        r.run([&](CSMBusController* bus) {
            auto* s = Imx403InMode(r, bus, 0);
            if (streaming) s->StreamingStart();
            const size_t before = r.chip.written_to(0x0129).size();
            t = s->SensorTemperatureReadTrigger();
            const std::vector<uint8_t> asked = r.chip.written_to(0x0129);
            EXPECT_EQ(asked.size() - before, streaming ? 1u : 2u);
            EXPECT_TRUE(
                std::all_of(asked.begin() + static_cast<long>(before), asked.end(), [](uint8_t v) { return v == 1; }));
            if (streaming) s->StreamingStop();
            settle();
            delete s;
        });
        EXPECT_FLOAT_EQ(t, 95.0f) << streaming;
    }
}

// The IMX403's thumbnail factors go out only while its first output is
// on; the records follow every call, a zero factor giving no size.
TEST(Imx403, ThumbnailFactorsWaitForTheFirstOutput) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        auto* s = Imx403InMode(r, bus, 0);
        settle();
        EXPECT_TRUE(r.chip.written_to(0x01D1).empty());
        s->ThumbnailEnable(1, true);
        s->ThumbnailSet(4, 2);
        settle();
        EXPECT_EQ(r.chip.word(0x01D1), 0x0402u);
        EXPECT_EQ(r.chip.word(0x01DD), 0x0402u);
        const sSensorDataTypeInfo& t = s->StreamInfoGet()->type[1];
        EXPECT_EQ(t.width, 4224u / 4 / 2);
        EXPECT_EQ(t.height, 3176u / 2 / 2);
        s->ThumbnailSet(0, 4);
        EXPECT_EQ(s->StreamInfoGet()->type[1].width, 0u);
        EXPECT_EQ(s->StreamInfoGet()->type[1].size, 0u);
        delete s;
    });
}

// The part's own strobe: the pulse's width in fours of lines (at least
// four), its delay masked to fours (a delay past the frame reported and
// still written), the request's width at 0x034C; the temperature word
// once asked for (1023: 42.47 degrees); no thumbnail factors.
TEST(Imx503, ItsStrobeAndTemperatureRegisters) {
    Camera c;
    Rig r(c);
    r.chip.set_reg(0x012A, 0x03);
    r.chip.set_reg(0x012B, 0xFF);
    withImx503(r, [&](CImageSensorIMX503& s) {
        ASSERT_EQ(s.ConfigSet(0), 0u);
        s.DbgLevelSet(10);
        const float line = s.LineTimeUs();
        struct Case {
            uint32_t delayLines, widthLines, width, delay;
        };
        for (const Case& k : {Case{45, 13, 12, 44}, Case{45, 1, 4, 44}, Case{4569, 13, 12, 4568}}) {
            s.FlashOutPulseConfig(static_cast<uint32_t>((k.delayLines + 0.5f) * line),
                                  static_cast<uint32_t>((k.widthLines + 0.5f) * line));
            settle();
            EXPECT_EQ(r.chip.triple(0x034D), k.width) << k.delayLines;
            EXPECT_EQ(r.chip.triple(0x0345), k.delay) << k.delayLines;
            EXPECT_EQ(r.chip.reg(0x0340), 1u);
        }
        EXPECT_EQ(Camera::count("Delay time too long 4569 > 3808"), 1u);
        s.FlashOutRequest(true);
        settle();
        EXPECT_EQ(r.chip.triple(0x034C),
                  static_cast<uint32_t>(3808 * 1.2 * static_cast<double>(CStrobeDriver::strobe_hi_period_frames)));
        EXPECT_EQ(r.chip.triple(0x0345), 0u);
        EXPECT_EQ(r.chip.reg(0x012F), 1u);
        s.FlashOutRequest(false);
        settle();
        EXPECT_EQ(r.chip.reg(0x0340), 0u);
        EXPECT_EQ(r.chip.reg(0x012F), 0u);
        EXPECT_NEAR(s.SensorTemperatureReadTrigger(), 1023 * 105.0 / 2047 - 10, 1e-4);
        EXPECT_EQ(r.chip.written_to(0x0129), (std::vector<uint8_t>{1}));
        ASSERT_EQ(s.ConfigSet(1), 0u);
        EXPECT_EQ(s.OffsetForSifrRDHeightGet(-1), 3175u + 189u);
        s.OrientationSet(2);
        std::vector<uint8_t> info(512, 0xEE);
        ASSERT_EQ(s.InfoGet(info.data()), 0u);
        uint32_t first = 0;
        memcpy(&first, info.data() + 12, 4);
        EXPECT_EQ(first, 1u);  // the IMX503's first pixel whatever the orientation
        const size_t factors = r.chip.written_to(0x01D1).size();
        s.ThumbnailSet(4, 4);  // the part has no thumbnails
        settle();
        EXPECT_EQ(r.chip.written_to(0x01D1).size(), factors);
        EXPECT_EQ(Camera::count("ThumbnailSet Not supported on IMX503"), 1u);
    });
}

// A capture window goes to the second window only (and moves the quiet
// windows), the same window again sends nothing, a binned mode takes
// none; readout lines past the window count as the window.
TEST(Imx503, CaptureWindowsAndTheQuietWindowsBounds) {
    Camera c;
    Rig r(c);
    withImx503(r, [&](CImageSensorIMX503& s) {
        ASSERT_EQ(s.ConfigSet(0), 0u);
        s.UpdateQuietTime(0);
        settle();
        const size_t mode = r.chip.written_to(0x0176).size() + r.chip.written_to(0x0160).size();
        s.ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);  // the mode's window again
        s.FlashOutRequest(false);                       // a commit: nothing of the window in it
        settle();
        EXPECT_EQ(r.chip.written_to(0x0176).size() + r.chip.written_to(0x0160).size(), mode);
        s.ReadOutSizeSet(true, 0, 0, 100, 2000, 1900, false);
        settle();
        EXPECT_EQ(r.chip.word(0x0164), 96u);
        EXPECT_EQ(r.chip.word(0x0166), 2007u);
        EXPECT_EQ(r.chip.word(0x017A), 1900u);
        EXPECT_EQ(r.chip.word(0x0160), 0u);
        EXPECT_EQ(r.chip.word(0x0162), 3175u);
        s.UpdateQuietTime(0);
        settle();
        EXPECT_EQ(u24(r.chip, 0x03C1), 640u);   // (3176 - 1912) / 2 + 8
        EXPECT_EQ(u24(r.chip, 0x03C5), 2800u);  // 256 + 632 + 1912
        const size_t sent = r.chip.written_to(0x0164).size();
        s.ReadOutSizeSet(true, 0, 0, 100, 2000, 1900, false);
        settle();
        EXPECT_EQ(r.chip.written_to(0x0164).size(), sent);
        EXPECT_FALSE(s.QuietTimeDirty());
        s.ComputeQuietTime(5000, false);
        EXPECT_EQ(s.QuietWindow(2), 4u);
        EXPECT_EQ(s.QuietWindow(3), 3432u);
        EXPECT_EQ(s.SifrReadoutOffsetQuery(5), 8u);
        ASSERT_EQ(s.ConfigSet(7), 0u);
        const size_t binned = r.chip.written_to(0x0164).size();
        s.ReadOutSizeSet(true, 0, 0, 100, 2000, 1900, false);
        settle();
        EXPECT_EQ(r.chip.written_to(0x0164).size(), binned);
        EXPECT_EQ(s.SifrReadoutOffsetQuery(5), 16u);
    });
}

}  // namespace
}  // namespace camtest
