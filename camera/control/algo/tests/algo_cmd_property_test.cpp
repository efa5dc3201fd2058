// Algorithm control's properties and lens-shading commands through the
// facades and the filter's task, and the opcode range: every opcode of the
// dispatcher reaches a handler.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/control/algo/tests/stat_unit_rig.h"
#include "camera/frame/lsc/adaptive_ls2.h"
#include "camera/frame/lsc/lens_shading.h"

namespace camtest {
namespace {

struct ProbeAls : lsc::CAdaptiveLS2 {
    using CAdaptiveLS::FastMode;
    using CAdaptiveLS::HalfShift;
};

// Channel 1 with a raw-processing driver and its lens-shading objects.
struct PropAlgo : GeoAlgo {
    explicit PropAlgo(CIspHWRegConfigRidez* img)
        : GeoAlgo(img), raw("RawProc", nullptr, img), ls(kCh), als(new ProbeAls) {}
    sBayerDrivers BayerDrivers(uint64_t ch) const override {
        return ch == kCh ? sBayerDrivers{const_cast<CISPRawProcDrvRidez*>(&raw), nullptr, false} : sBayerDrivers{};
    }
    lsc::CLensShading* LensShadingObject(uint64_t ch) const override {
        return ch == kCh && objects ? const_cast<lsc::CLensShadingZoro*>(&ls) : nullptr;
    }
    lsc::CAdaptiveLS2* AdaptiveLSObject(uint64_t ch) const override {
        return ch == kCh && objects ? als.get() : nullptr;
    }
    uint32_t Read(uint32_t id, uint32_t sent = 0) {
        uint32_t v = sent;
        EXPECT_EQ(PropertyRead(kCh, id, &v), 0) << std::hex << id;
        return v;
    }
    CISPRawProcDrvRidez raw;
    lsc::CLensShadingZoro ls;
    std::unique_ptr<ProbeAls> als;
    bool objects = true;
};

template <typename Body>
void WithProps(Body body) {
    WithAlgo<PropAlgo>([&](PropAlgo& a, CIspHWRegConfigRidez* img) { body(a, img); });
}

constexpr uint32_t kPdcControl = 0x1A02A8, kHrdControl = 0x1C02BC;

// Each stored property reads back what its write stored: flags as 0 or 1,
// words whole; the properties shared with their commands land in the
// commands' state. The square-root tone curve, the vision sub-mode, the
// capture-type-5 option, the flow request and the DPC and HRD enables
// report nothing: their reads leave the value as the caller sent it.
TEST(AlgoProperties, ReadsAnswerWhatWritesStored) {
    constexpr uint32_t kSent = 0x5A5A, kAsSent = 0xFFFFFFFE;
    struct sCase {
        uint32_t id, written, read;
    };
    const sCase cases[] = {
        {0x802, 0x12345, 0x12345},
        {0x80b, 0xFFFFFFFF, 0xFFFFFFFF},
        {0x1400, 7, 1},
        {0x1401, 2, 1},
        {0x1402, 1, 1},
        {0x1403, 9, 1},
        {0x1404, 1, 1},
        {0x140b, 5, kAsSent},
        {0x140c, 1, 1},
        {0x140d, 3, 1},
        {0x140e, 1, 1},
        {0x140f, 1, 1},
        {0x1410, 4, 1},
        {0x1413, 1, 1},
        {0x1414, 0x201, kAsSent},
        {0x1417, 6, kAsSent},
        {0x1423, 1, kAsSent},
        {0x1425, 1, kAsSent},
        {0x1426, 1, kAsSent},
        {0x1427, 8, 1},
        {0x1428, 3, 3},
    };
    WithProps([&](PropAlgo& a, CIspHWRegConfigRidez*) {
        for (const sCase& c : cases) {
            const bool reports = c.read != kAsSent;
            EXPECT_EQ(a.PropertyWrite(kCh, c.id, c.written), 0);
            EXPECT_EQ(a.Read(c.id, kSent), reports ? c.read : kSent) << std::hex << c.id;
            a.PropertyWrite(kCh, c.id, 0);
            EXPECT_EQ(a.Read(c.id, kSent), reports ? 0u : kSent) << std::hex << c.id;
        }
        // The shared ones are the commands' own settings.
        a.PropertyWrite(kCh, 0x1400, 7), a.PropertyWrite(kCh, 0x140b, 1), a.PropertyWrite(kCh, 0x1427, 1);
        EXPECT_TRUE(a.General(kCh)->pdeEnable);
        EXPECT_TRUE(a.General(kCh)->pdeSecond);
        EXPECT_TRUE(a.NoiseColour(kCh)->sqrtToneCurve);
        EXPECT_TRUE(a.Bayer(kCh)->carEnable);
        // Those that report nothing still store what they were sent.
        a.PropertyWrite(kCh, 0x1414, 0x201), a.PropertyWrite(kCh, 0x1417, 6), a.PropertyWrite(kCh, 0x1423, 1);
        a.PropertyWrite(kCh, 0x1425, 1), a.PropertyWrite(kCh, 0x1426, 2);
        EXPECT_EQ(a.Properties(kCh)->visionSubMode, 1u);
        EXPECT_TRUE(a.CaptureType5AsStill());
        EXPECT_TRUE(a.Properties(kCh)->flowRequest);
        EXPECT_TRUE(a.Bayer(kCh)->dpcEnable);
        EXPECT_TRUE(a.Properties(kCh)->hrdEnable);
        // A reset returns the channel's own properties to 0.
        a.PropertyWrite(kCh, 0x802, 3);
        a.Reset(kCh);
        EXPECT_EQ(a.Properties(kCh)->visionFlags, 0u);
    });
    EXPECT_EQ(Camera::count("ALGO ERR: Changing vHDR output scheme not supported for this platform\n"), 2u);
}

// An id that stores nothing leaves the value as the caller sent it; one
// that is no property answers -1 with its line (a write of it is quiet);
// the unsupported ones say so on a write at debug level 10; a read of a
// channel that is not there is refused and leaves the value.
TEST(AlgoProperties, IdsThatStoreNothingAndUnknownIds) {
    std::vector<uint32_t> kept, unknown;
    uint32_t noChannel = 77;
    int noChannelResult = -2;
    WithProps([&](PropAlgo& a, CIspHWRegConfigRidez*) {
        for (uint32_t id : {0x1405u, 0x140au, 0x1411u, 0x1415u, 0x1416u, 0x1418u, 0x1419u, 0x1422u, 0x1424u})
            kept.push_back(a.Read(id, 0xABCD));
        for (uint32_t id : {0x0u, 0x801u, 0x1429u, 0xFFFFFFFFu}) {
            a.PropertyWrite(kCh, id, 1);
            unknown.push_back(a.Read(id, 0xABCD));
        }
        a.DbgLevelSet(kDbgLevelError - 1);
        a.PropertyWrite(kCh, 0x1407, 1);  // below debug level 10: quiet
        a.DbgLevelSet(kDbgLevelError);
        a.PropertyWrite(kCh, 0x1407, 1);
        noChannelResult = a.PropertyRead(9, 0x802, &noChannel);
    });
    EXPECT_EQ(kept, std::vector<uint32_t>(9, 0xABCD));
    EXPECT_EQ(unknown, std::vector<uint32_t>(4, 0xFFFFFFFF));
    EXPECT_EQ(Camera::count("ALGO ERR: property 0x1429 of ch 1 is not a property\n"), 1u);
    EXPECT_EQ(Camera::count("is not a property"), 4u);
    EXPECT_EQ(Camera::count("ALGO ERR: AlgoCtrl: CmdPropertyWrite: Unsupported\n"), 1u);
    EXPECT_EQ(noChannelResult, 0);
    EXPECT_EQ(noChannel, 77u);
    EXPECT_EQ(Camera::count("ALGO ERR: property command 2 refused (no channel; ch 9, 17 bytes)\n"), 1u);
}

// The trace mask: 0x100 + bit sets, the bit alone clears, 101 prints the
// twelve help lines and changes nothing.
TEST(AlgoProperties, TraceMaskAndItsHelp) {
    std::vector<uint32_t> masks;
    WithProps([&](PropAlgo& a, CIspHWRegConfigRidez*) {
        a.PropertyWrite(kCh, 0x1418, 0x103), masks.push_back(a.TraceMask());
        a.PropertyWrite(kCh, 0x1418, 0x10a), masks.push_back(a.TraceMask());
        fwtest::gPrinted.clear();
        a.PropertyWrite(kCh, 0x1418, 101), masks.push_back(a.TraceMask());
        a.PropertyWrite(kCh, 0x1418, 0x003), masks.push_back(a.TraceMask());
        a.PropertyWrite(kCh, 0x1418, 0x12a), masks.push_back(a.TraceMask());  // 0x12a % 32 = bit 10
    });
    EXPECT_EQ(masks, (std::vector<uint32_t>{0x8, 0x408, 0x408, 0x400, 0x400}));
    EXPECT_EQ(Camera::count("debugging tracing control property value for different use cases:\n"), 1u);
    EXPECT_EQ(Camera::count("  0x10"), 11u);
}

// The multi-step request opens the gate with its count; a second request
// outside multi-step processing says so at debug level 10; the end closes
// the gate.
TEST(AlgoProperties, MultiStepRequestAndEnd) {
    std::vector<int> gate;
    WithProps([&](PropAlgo& a, CIspHWRegConfigRidez*) {
        a.PropertyWrite(kCh, 0x1415, 0x305);
        gate = {a.Descriptor(kCh)->gateActive, a.Descriptor(kCh)->gateSteps};
        a.DbgLevelSet(kDbgLevelError - 1);
        a.PropertyWrite(kCh, 0x1415, 2);  // below debug level 10: quiet
        a.DbgLevelSet(kDbgLevelError);
        a.PropertyWrite(kCh, 0x1415, 2);
        gate.push_back(a.Descriptor(kCh)->gateSteps);
        a.PropertyWrite(kCh, 0x1416, 0);
        gate.push_back(a.Descriptor(kCh)->gateActive), gate.push_back(a.Descriptor(kCh)->gateSteps);
    });
    EXPECT_EQ(gate, (std::vector<int>{1, 5, 5, 0, 0}));
    EXPECT_EQ(Camera::count("ALGO ERR: Not in multi-step processing mode!\n"), 1u);
}

// The defect-pixel and HRD properties bypass their blocks at once.
TEST(AlgoProperties, DefectPixelAndHrdReachTheRawDriver) {
    WithProps([&](PropAlgo& a, CIspHWRegConfigRidez* img) {
        a.PropertyWrite(kCh, 0x1425, 0);
        EXPECT_EQ(img->ReadRawReg(kPdcControl) & 1, 1u);
        a.PropertyWrite(kCh, 0x1425, 1);
        EXPECT_EQ(img->ReadRawReg(kPdcControl) & 1, 0u);
        EXPECT_TRUE(a.Bayer(kCh)->dpcEnable);
        a.PropertyWrite(kCh, 0x1426, 0);
        EXPECT_EQ(img->ReadRawReg(kHrdControl) & 1, 1u);
        a.PropertyWrite(kCh, 0x1426, 5);
        EXPECT_EQ(img->ReadRawReg(kHrdControl) & 1, 0u);
    });
}

// The lens-shading commands reach the channel's objects; pattern 2 and a
// table past the four are refused or do nothing; without objects, or for
// no channel, each is refused with a line.
TEST(LensShadingCommands, ReachTheChannelsObjects) {
    bool enabled = false, flash = true, fast = false;
    uint32_t method = 0;
    uint8_t half = 9, halfAfterPattern2 = 9, count = 0;
    uint32_t cct = 0;
    int64_t coefficients[4] = {};
    const void* kept = nullptr;
    WithProps([&](PropAlgo& a, CIspHWRegConfigRidez*) {
        a.ALSEnableSet(kCh, true, 2);
        enabled = a.als->IsEnabled(), method = a.als->Method();
        const int64_t c[4] = {-5, 1ll << 40, 3, 4};
        a.ALSPolynomialTableSet(kCh, 3, 4, 6500, c);
        a.als->GetALSPolynomialTable(3, &count, &cct, coefficients);
        a.ALSPolynomialTableSet(kCh, 4, 1, 7000, c);  // no table 4
        a.ALSTestPatternSet(kCh, 1, true);
        half = a.als->HalfShift();
        a.ALSTestPatternSet(kCh, 2, true);
        halfAfterPattern2 = a.als->HalfShift();
        a.ALSFastmodeEnable(kCh, true);
        fast = a.als->FastMode();
        a.FlashLSCEnable(kCh, false);
        flash = a.ls.FlashEnabled();
        auto record = std::make_unique<lsc::sCIspCmdCorvaneChLSCConfigure>();
        memset(record.get(), 0, sizeof *record);
        record->calibWidth = 4032, record->calibHeight = 3024;
        a.LsParamsFullImageSet(kCh, record.get());
        kept = a.Bayer(kCh)->lsConfig == record.get() ? record.get() : nullptr;
        a.LsParamsFullImageSet(kCh, nullptr);
        a.ALS2ProfileSet(kCh, nullptr);
        a.objects = false;
        a.ALSEnableSet(kCh, false, 0);
        a.FlashLSCEnable(kCh, true);
        a.ALSFastmodeEnable(5, true);
    });
    EXPECT_TRUE(enabled);
    EXPECT_EQ(method, 2u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(cct, 6500u);
    EXPECT_EQ(coefficients[1], 1ll << 40);
    EXPECT_EQ(coefficients[0], -5);
    EXPECT_EQ(half, 1u);
    EXPECT_EQ(halfAfterPattern2, 1u);
    EXPECT_TRUE(fast);
    EXPECT_FALSE(flash);
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(Camera::count("ALGO ERR: lens-shading command 33 refused (table or count"), 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: lens-shading command 27 refused (no record"), 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: lens-shading command 35 refused (profile set"), 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: lens-shading command 31 refused (no adaptive lens-shading object"), 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: lens-shading command 37 refused (no lens-shading object"), 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: lens-shading command 36 refused (no channel"), 1u);
}

// The TF buffer count, the gamma memory's channel copy (a write only, the
// table's end bounded), the distortion queries without a distortion
// configuration and the vision record and strip counter.
TEST(AlgoCommands, BufferCountGammaCopyAndDistortionQueries) {
    std::vector<uint32_t> buffers, gamma;
    CAlgoControl::sCIspRect rect{9, 9, 9, 9};
    float strength = 0;
    uint32_t strip = 77;
    std::vector<uint8_t> vis;
    WithProps([&](PropAlgo& a, CIspHWRegConfigRidez*) {
        for (uint8_t v : {0, 3, 4, 255}) {
            a.TFBufConfig(kCh, v);
            buffers.push_back(a.NoiseColour(kCh)->tfBuffers);
        }
        uint16_t table[257];
        for (uint32_t i = 0; i < 257; ++i) table[i] = static_cast<uint16_t>(1000 + i);
        a.GammaMemAccess(kCh, table, 250, 0, 7, false, false);  // entries 250-256
        a.GammaMemAccess(kCh, table, 0, 1, 5, false, false);    // a read leaves the copy
        a.GammaMemAccess(kCh, table, 251, 0, 7, false, false);  // past 257: refused
        a.GammaMemAccess(kCh, nullptr, 0, 0, 1, false, false);  // no table: refused
        const uint16_t* g = a.NoiseColour(kCh)->gamma;
        gamma = {g[0], g[249], g[250], g[256]};
        CAlgoControl::sGdcQuery q{};
        q.outputWidth = 1920, q.outputHeight = 1080;
        a.BESOutputValidRectGet(kCh, q, &rect);
        a.MaxGDCStrengthGet(kCh, q, &strength);
        Payload p(kCh);
        for (uint8_t i = 0; i < 16; ++i) p.v<uint8_t>(static_cast<uint8_t>(i + 1));
        a.Raw(88, p.bytes, p.length);
        const CAlgoControl::sBackEndOutputState* b = a.BackEndOutput(kCh);
        vis.assign(b->visAlgParam, b->visAlgParam + 16);
        Payload c(kCh);
        c.pad(8);
        a.Raw(91, c.bytes, c.length);
        memcpy(&strip, c.bytes + 9 + 4, 4);
    });
    EXPECT_EQ(buffers, (std::vector<uint32_t>{1, 4, 255, 255}));
    EXPECT_EQ(gamma, (std::vector<uint32_t>{0, 0, 1000, 1006}));
    EXPECT_EQ(Camera::count("ALGO ERR: noise and colour command 64 refused (past the gamma table"), 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: noise and colour command 64 refused (no table"), 1u);
    EXPECT_EQ((std::vector<uint32_t>{rect.x, rect.y, rect.width, rect.height}),
              (std::vector<uint32_t>{0, 0, 1920, 1080}));
    EXPECT_FLOAT_EQ(strength, 0.6f);
    EXPECT_EQ(Camera::count("WRN: ch=1, no GDC config available!\n"), 2u);
    std::vector<uint8_t> want(16);
    for (uint8_t i = 0; i < 16; ++i) want[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(vis, want);
    EXPECT_EQ(strip, 0u);
}

// No opcode of the dispatcher's range is left to its "not built yet" line,
// whatever its payload (a channel head of zeros, room for any answer).
TEST(AlgoCommands, EveryOpcodeReachesAHandler) {
    std::vector<uint32_t> unbuilt;
    WithProps([&](PropAlgo& a, CIspHWRegConfigRidez*) {
        for (uint32_t op = 0; op <= 219; ++op) {
            if (op == 177 || op == 205) continue;  // they hold their sender
            Payload p(kCh);
            p.pad(140);
            fwtest::gPrinted.clear();
            a.Raw(op, p.bytes, p.length);
            if (fwtest::gPrinted.find("not built yet") != std::string::npos) unbuilt.push_back(op);
        }
    });
    EXPECT_EQ(unbuilt, std::vector<uint32_t>{});
}

// Opcode 69 and those past the table do nothing; their line is printed
// only from debug level 10.
TEST(AlgoCommands, UnexpectedOpcodesLogOnlyAtTheErrorLevel) {
    std::vector<size_t> lines;
    WithProps([&](PropAlgo& a, CIspHWRegConfigRidez*) {
        for (int level : {9, 10}) {
            a.DbgLevelSet(level);
            fwtest::gPrinted.clear();
            for (uint32_t op : {69u, 220u, 0xFFFFu}) {
                Payload p(kCh);
                a.Raw(op, p.bytes, p.length);
            }
            lines.push_back(Camera::count("ALGO ERR: unexpted command="));
        }
    });
    EXPECT_EQ(lines, (std::vector<size_t>{0, 3}));
}

}  // namespace
}  // namespace camtest
