// Preset 1 (structured-light sparse depth) from a documented calibration:
// the whole image is filled, the worked examples hold their values, the
// image reaches the board's depth window, and calibrations that would give
// infinities are refused.
#include <math.h>
#include <string.h>

#include <memory>
#include <new>
#include <vector>

#include "camera/hardware/depth_engine/pce_stage.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/reg_field.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using namespace zuriri;
using namespace pcecal;

// The calibration: an infrared camera (camera B) of 640 × 480 pixels of
// 3 µm, f = 1.85 mm, principal point (0.96, 0.72) mm; the pattern camera
// of 2.8 µm, f = 1.9 mm, principal point (0.9, 0.7) mm; both with a barrel
// distortion table r_d = r (1 − 0.045 r² + 0.004 r⁴) over 0..2.4 mm; the
// projector 30 mm along x; the reference plane 600 mm away facing the
// cameras; pattern borders of 20 and 24 pixels.
struct Calibration {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kRecordBytes, 0);
    void put(uint32_t at, double v) { memcpy(&bytes[at], &v, 8); }
    void put16(uint32_t at, uint16_t v) { memcpy(&bytes[at], &v, 2); }
    void intrinsics(uint32_t at, double pitch, double f, double cx, double cy) {
        put(at + kPitch, pitch);
        put(at + kFocal, f);
        put(at + kCx, cx);
        put(at + kCy, cy);
        for (uint32_t i = 0; i < 256; ++i) {
            const double r = 2.4 * i / 255;
            put(at + kUndistorted + 8 * i, r);
            put(at + kDistorted + 8 * i, r * (1 - 0.045 * r * r + 0.004 * r * r * r * r));
        }
        put16(at + kWidth, 640);
        put16(at + kHeight, 480);
    }
    Calibration() {
        intrinsics(kCameraB, 0.003, 1.85, 0.96, 0.72);
        intrinsics(kPatternCamera, 0.0028, 1.9, 0.9, 0.7);
        intrinsics(kCameraA, 0.0014, 4.2, 2.0, 1.5);
        for (uint32_t i = 0; i < 9; ++i) put(kCameraAPose + 8 * i, i % 4 == 0 ? 1.0 : 0.0);
        put(kPlane, 600.0);
        put(kPlane + 24, 1.0);
        put16(kPadLeft, 20);
        put16(kPadRight, 24);
        for (uint32_t i = 0; i < 9; ++i) put(kProjectorRotation + 8 * i, i % 4 == 0 ? 1.0 : 0.0);
        put(kProjectorTranslation, 30.0);
        put(kCam4Translation, 30.0);
    }
};

RUUserParams request() {
    RUUserParams u{};
    u.outputWidth = 552;
    u.outputHeight = 656;
    u.inputBitDepth = 10;
    u.inputLineBytes = 800;
    u.outputMask = 0x0107;  // depth, confidence, disparity and the half-size output
    u.startWord = 0;        // a start word the image carries would start the simulated block
    return u;
}

uint32_t field(uint32_t word, unsigned lo, unsigned hi) { return GetField(word, lo, hi); }
uint32_t code(double v, unsigned bits) { return static_cast<uint32_t>(RoundHalfAway(v)) & FieldMask(0, bits - 1); }

TEST(DepthPreset, Preset1FromADocumentedCalibrationFillsTheImageWithTheWorkedValues) {
    Engine e;
    Calibration cal;
    const RUUserParams user = request();
    std::vector<uint32_t> reset(kImageWords), image(kImageWords);
    int converted = -1, run = -1, copied = -1;
    double k1 = 0, k0 = 0, maxDisparity = 0;
    e.run([&] {
        auto* regs = static_cast<zuririRegs_t*>(CIspHWRegConfigRidez::SharedAlloc(sizeof(zuririRegs_t), 0));
        ASSERT_NE(regs, nullptr);
        zuririResetValues(regs);
        memcpy(reset.data(), regs->words, sizeof(regs->words));
        RUCamCalibFull full;
        converted = ConvertPCECalib2RUCamCalib(cal.bytes.data(), cal.bytes.size(), 1, user, full);
        std::unique_ptr<PceStage> stage(CreateStructuredLightStage(1, &user, full, regs));
        ASSERT_TRUE(stage);
        run = stage->RunStage();
        const RgsPerBlockParams& b = stage->calc.rgs[0];
        k1 = b.mapCoeff1;
        k0 = b.mapCoeff0;
        maxDisparity = stage->calc.dxcMaxDisparity;
        EXPECT_EQ(b.mapCoeff2, 0.0);  // the block's camera lies on the target's axis plane
        EXPECT_EQ(stage->calc.disparityOffset, 68);
        memcpy(image.data(), regs->words, sizeof(regs->words));
        CPDEDrv pde("PDEDrv", nullptr, reinterpret_cast<void*>(kWindowBase));
        copied = pde.CopyToRegsPIODMA(reinterpret_cast<zuririRegs_t*>(kWindowBase), regs);
    });
    ASSERT_EQ(converted, 0);
    EXPECT_EQ(run, 0);
    EXPECT_EQ(copied, 0);
    auto at = [&](uint32_t offset) { return image[offset / 4]; };

    // The worked values from the calibration alone. Reference camera: pitch
    // 3 µm / 0.8, f 1.85 mm; baseline 30 mm; near plane 160 mm.
    const double pRef = 0.003 / 0.8, fRef = 1.85, baseline = 30, plane = 600;
    const double offset = ceil(baseline * fRef / pRef * (1 / 160.0 - 1 / plane));  // 68
    const double slope = -pRef / (baseline * fRef), intercept = 1 / plane - slope * offset;
    EXPECT_DOUBLE_EQ(k1, slope);
    EXPECT_DOUBLE_EQ(k0, intercept);
    const double C = fabs(slope);
    for (uint32_t rgs : {kRgs0, kRgs1}) {
        EXPECT_EQ(field(at(rgs + 0xC4), 0, 24), 0u);
        EXPECT_EQ(field(at(rgs + 0xC8), 0, 27), code(slope / C * (1 << 25), 28));  // -2^25: 0xE000000
        EXPECT_EQ(field(at(rgs + 0xCC), 0, 22), code(intercept / C * 4096, 23));
    }
    EXPECT_EQ(field(at(kRgs0 + 0xC8), 0, 27), 0xE000000u);
    const double disparity = fRef / pRef * baseline / plane + offset;
    EXPECT_DOUBLE_EQ(maxDisparity, disparity);
    EXPECT_EQ(field(at(kDxc + 0x20), 0, 20), code(disparity * 1024, 21));
    EXPECT_EQ(field(at(kDxc + 0x7C), 0, 0), 0u);  // no projector mode in preset 1
    // The 0.8 scale: step 1.25 input pixels; phase (1.25/2 - 1.5) · 2^17.
    EXPECT_EQ(field(at(kIscl0 + 0x14), 0, 17), 0x28000u);
    EXPECT_EQ(field(at(kIscl0 + 0x0C), 0, 29), code(-0.875 * 131072, 30));
    EXPECT_EQ(field(at(kIscl0 + 0x00), 29, 31), 1u);
    EXPECT_EQ(field(at(kIscl1 + 0x00), 29, 31), 2u);  // scaler 1 disabled
    // The constant words every such image carries.
    EXPECT_EQ(field(at(kDsc + 0x54), 0, 25), 0x3F7FFC0u);
    EXPECT_EQ(field(at(kDsc + 0x0C), 0, 20), 0x106000u);
    EXPECT_EQ(field(at(kRgs0 + 0x84), 0, 25), 0x3BFFFC0u);
    EXPECT_EQ(field(at(kRgs0 + 0x90), 16, 26), at(kRgs0 + 0x08) % 1024 + 10);  // outWidth + 9
    EXPECT_EQ(field(at(kRgs0 + 0x24), 0, 4), 8u);                              // weight 0.25
    EXPECT_EQ(field(at(kPrediction + 0x4C), 0, 7), 0xECu);
    EXPECT_EQ(field(at(kPrediction + 0x4C), 8, 15), 0x14u);
    for (uint32_t o : {0x98u, 0xBCu, 0xE0u, 0x104u}) EXPECT_EQ(field(at(kPrediction + o), 0, 23), 0x400000u) << o;
    EXPECT_EQ(field(at(kRg + 0x40), 24, 30), 640u / 16 - 2);
    EXPECT_EQ(field(at(kRg + 0xB8), 0, 9), 319u);
    EXPECT_EQ(field(at(kRg + 0xA0), 19, 19), 1u);
    // The Rg block's constant settings.
    EXPECT_EQ(field(at(kRg + 0x44), 0, 7), 1u << 7 | 4u << 3 | 3u);
    EXPECT_EQ(at(kRg + 0xE0) & 0xFF00FFFF, 0x15u << 24 | 0x033B);
    EXPECT_EQ(at(kRg + 0x11C), 0xA7A0A925u);
    EXPECT_EQ(at(kRg + 0x188), 0x0405u << 16 | 0x1C1);
    for (uint32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(field(at(kRg + 0x300 + 64 * j), 0, 13), 256u);
        EXPECT_EQ(field(at(kRg + 0x33C + 64 * j), 0, 13), 7936u);
    }
    // The Rgs tables' range values: the projector side's identity table
    // gives 1024, into both of its words; the reference side's both alike.
    EXPECT_EQ(field(at(kRgs0 + 0x6C), 0, 19), 1024u);
    EXPECT_EQ(field(at(kRgs0 + 0x70), 0, 19), 1024u);
    EXPECT_EQ(field(at(kRgs0 + 0x48), 0, 19), field(at(kRgs0 + 0x4C), 0, 19));
    EXPECT_NE(field(at(kRgs0 + 0x48), 0, 19), 1024u);
    EXPECT_EQ(field(at(kRmaChannel0 + 16), 6, 31), 0x00A00000u / 64);
    EXPECT_EQ(field(at(0x1F0A8 + 20), 6, 31), 0x04600000u / 64);
    EXPECT_EQ(field(at(kWmaCommon), 0, 2), 7u);  // request bits 0-2 -> channels 1, 0, 2
    // Every computed unit moved off its reset values.
    for (uint32_t block : {kIscl0, kDr0, kDr1, kRg, kPrediction, kDsc, kDxc, kGms, kRgs0, kRgs1, kPpcommon,
                           kPpcommonSel, kWmaCommon, kRmaCommon, kTop, kPp0 + 8 * kPpStride}) {
        uint32_t changed = 0;
        for (uint32_t o = 0; o < 0x100; o += 4) changed += image[(block + o) / 4] != reset[(block + o) / 4];
        EXPECT_GT(changed, 0u) << std::hex << "block 0x" << block;
    }
    // And the board's window holds the image.
    for (const sBlock& b : kPceBlocks)
        for (uint32_t o = 0; o < b.bytes; o += 4)
            if (!b.channel || (o != 4 && o != 8)) {
                ASSERT_EQ(e.board.depth_window().word(b.offset + o), at(b.offset + o)) << std::hex << b.offset + o;
            }
}

TEST(DepthPreset, CalibrationsThatWouldGiveInfinitiesAreRefusedBeforeAnImage) {
    Camera rig;
    rig.run([&] {
        const RUUserParams user = request();
        struct Case {
            const char* what;
            uint32_t at;
            double value;
            size_t length;
        };
        const Case cases[] = {
            {"short record", 0, 0, kRecordBytes - 1},
            {"zero focal length", kCameraB + kFocal, 0.0, kRecordBytes},
            {"zero pixel pitch", kPatternCamera + kPitch, 0.0, kRecordBytes},
            {"NaN principal point", kCameraB + kCx, NAN, kRecordBytes},
            {"zero plane distance", kPlane, 0.0, kRecordBytes},
            {"zero baseline", kProjectorTranslation, 0.0, kRecordBytes},
            {"radii not ascending", kCameraB + kUndistorted + 8 * 10, 0.0, kRecordBytes},
            {"infinite projector rotation", kProjectorRotation, INFINITY, kRecordBytes},
        };
        for (const Case& k : cases) {
            Calibration cal;
            if (k.length == kRecordBytes) cal.put(k.at, k.value);
            RUCamCalibFull full;
            EXPECT_EQ(ConvertPCECalib2RUCamCalib(cal.bytes.data(), k.length, 1, user, full), -1) << k.what;
        }
        Calibration good;
        RUCamCalibFull full;
        EXPECT_EQ(ConvertPCECalib2RUCamCalib(good.bytes.data(), good.bytes.size(), 1, user, full), 0);
        EXPECT_EQ(ConvertPCECalib2RUCamCalib(good.bytes.data(), good.bytes.size(), 18, user, full), -1);
        EXPECT_EQ(full.padLeft, 20);
        EXPECT_EQ(full.cam[0].focalLength, 1.85);
        EXPECT_EQ(full.cam[1].focalLength, 1.9);
        EXPECT_EQ(full.cam4.undistortedRadius[255], 1.0);
        EXPECT_EQ(full.projector.lutCount, 2u);
    });
}

// A stereo pair's record as the rear path makes it: the models' tables
// still the reset ones (zeros, the last 1.0) and no plane or projector.
// Such tables map every radius to itself and are read as the identity;
// the plane matters only where a pattern is matched.
TEST(DepthPreset, AStereoPairsResetTablesReadAsNoDistortionAndNeedNoPlane) {
    Camera rig;
    rig.run([&] {
        const RUUserParams user = request();
        Calibration cal;
        for (uint32_t model : {kCameraA, kCameraB})
            for (uint32_t table : {kUndistorted, kDistorted}) {
                for (uint32_t i = 0; i < 256; ++i) cal.put(model + table + 8 * i, i == 255 ? 1.0 : 0.0);
            }
        cal.put(kPlane, 0.0);
        cal.put(kPlane + 24, 0.0);
        cal.put(kProjectorTranslation, 0.0);
        constexpr RUStage kStereo = 19, kStructuredLight = 1;
        RUCamCalibFull full;
        ASSERT_EQ(ConvertPCECalib2RUCamCalib(cal.bytes.data(), cal.bytes.size(), kStereo, user, full), 0);
        EXPECT_EQ(full.cam[0].lutCount, 2u);
        EXPECT_EQ(full.cam[1].lutCount, 2u);
        EXPECT_EQ(full.cam[1].distortedRadius[1], 1.0);
        EXPECT_EQ(full.cam[0].focalLength, 4.2);
        // The same record cannot serve a pattern match; one non-zero entry
        // short of the reset form is no table at all.
        EXPECT_EQ(ConvertPCECalib2RUCamCalib(cal.bytes.data(), cal.bytes.size(), kStructuredLight, user, full), -1);
        cal.put(kCameraB + kUndistorted + 8 * 3, 0.5);
        EXPECT_EQ(ConvertPCECalib2RUCamCalib(cal.bytes.data(), cal.bytes.size(), kStereo, user, full), -1);
    });
}

TEST(DepthPreset, P812PosesAreInvertedAndTheDisparityLimitHolds512) {
    Camera rig;
    rig.run([&] {
        uint8_t pose[96] = {};
        const double r[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}, t[3] = {10, 20, 30};
        memcpy(pose, r, sizeof(r));
        memcpy(pose + 72, t, sizeof(t));
        CamParams cam{};
        ASSERT_TRUE(AllocCamParams(cam));
        CopyP812ExtrinsicsToCamCalib(pose, cam);
        EXPECT_EQ(cam.translation[0], 20.0);  // -(R t): (-(-20), -(10), -(30))
        EXPECT_EQ(cam.translation[1], -10.0);
        EXPECT_EQ(cam.translation[2], -30.0);
        uint8_t intrinsics[48] = {};
        const double f = 2.5, cx = 1.25, cy = 0.75;
        memcpy(intrinsics, &f, 8);
        memcpy(intrinsics + 16, &cx, 8);
        memcpy(intrinsics + 24, &cy, 8);
        const uint16_t size[2] = {4032, 3024};
        memcpy(intrinsics + 36, size, 4);
        CopyP812IntrinsicsToCamCalib(intrinsics, cam);
        EXPECT_EQ(cam.pixelPitch, 1.0);
        EXPECT_EQ(cam.lutCount, 2u);
        EXPECT_EQ(cam.sourceHeight, 3024u);
        EXPECT_EQ(cam.principalY, 0.75);
        FreeCamParams(cam);

        // A nearer reference plane pushes b + offset past 512: the limit.
        Calibration cal;
        cal.put(kPlane, 40.0);
        const RUUserParams user = request();
        RUCamCalibFull full;
        ASSERT_EQ(ConvertPCECalib2RUCamCalib(cal.bytes.data(), cal.bytes.size(), 1, user, full), 0);
        auto regs = std::make_unique<zuririRegs_t>();
        zuririResetValues(regs.get());
        std::unique_ptr<PceStage> stage(CreateStructuredLightStage(1, &user, full, regs.get()));
        ASSERT_TRUE(stage);
        EXPECT_EQ(stage->calc.dxcMaxDisparity, 512.0);
        EXPECT_EQ(stage->RunStage(), 0);
        EXPECT_EQ(GetField(regs->at(kDxc + 0x20), 0, 20), 512u * 1024);
        PCEDepthConfig config{};
        stage->FillDepthConfig(config);
        EXPECT_EQ(config.version, 5u);
        EXPECT_EQ(config.scaleRatio, 0.8);
        EXPECT_EQ(config.predOffsetX, -212);
        EXPECT_EQ(config.gmsLevel0, 11);
    });
}

TEST(DepthPreset, ThePathsUnitsSelectTheCommonFills) {
    Camera rig;
    rig.run([&] {
        Calibration cal;
        const RUUserParams user = request();
        RUCamCalibFull full;
        ASSERT_EQ(ConvertPCECalib2RUCamCalib(cal.bytes.data(), cal.bytes.size(), 1, user, full), 0);
        struct Case {
            RUStage row;  // preset 1's stage over this row; 13's has no prediction
            PathType type;
            bool prediction, rg, dxc, gms;
        };
        const Case cases[] = {{1, 0x1F05, true, true, true, true},
                              {13, 0x1F05, false, true, true, true},
                              {1, 0x0400, false, false, true, false},
                              {1, 0x0200, false, false, false, true},
                              {1, 0x0000, false, false, false, false}};
        for (const Case& k : cases) {
            auto regs = std::make_unique<zuririRegs_t>();
            zuririResetValues(regs.get());
            // The stage and path in the firmware's memory; the test's path is its
            // own, handed back before the stage goes.
            std::unique_ptr<PceStage> stage(CreateStructuredLightStage(1, &user, full, regs.get()));
            ASSERT_TRUE(stage);
            stage->stageParams = &gStageParams[k.row];
            PcePath_Scaler_DR_RG_Post3 path(k.type, stage->stageParams, &user, stage->calc, regs.get());
            PcePath* own = stage->path;
            stage->path = &path;
            EXPECT_EQ(stage->RunStage(), 0);
            EXPECT_EQ(regs->at(kPrediction + 0x98) != 0, k.prediction) << k.row << std::hex << " 0x" << k.type;
            EXPECT_EQ(GetField(regs->at(kRg + 0xB8), 0, 9) != 0, k.rg) << std::hex << k.type;
            EXPECT_EQ(GetField(regs->at(kRg + 0xA0), 19, 19), k.prediction ? 1u : 0u) << std::hex << k.type;
            EXPECT_EQ(regs->at(kDxc + 0x20) != 0, k.dxc) << std::hex << k.type;
            EXPECT_EQ(regs->at(kDsc + 0x54) != 0, k.dxc) << std::hex << k.type;
            EXPECT_EQ(regs->at(kGms + 0x20) != 0, k.gms) << std::hex << k.type;
            EXPECT_EQ(GetField(regs->at(kRmaCommon), 0, 0), 1u);  // the DMA common fill always runs
            EXPECT_EQ(GetField(regs->at(kDr0), 20, 31), 0xFFFu);  // reset value, or the DR common fill
            stage->path = own;
        }
    });
}

}  // namespace
}  // namespace camtest
