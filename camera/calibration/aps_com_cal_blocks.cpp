// The APS common-calibration blocks of configuration 1, revisions 6 to
// 16: revision 6 alone, 7, 8, 9 and 16 a chain in which each level first
// runs its base's fill. The blocks are read in place; the container has
// checked that each class's extent lies inside the block's buffer.
#include <string.h>

#include <initializer_list>

#include "camera/calibration/nvm_dual_camera.h"
#include "camera/calibration/record_fields.h"
#include "framework/log/logger.h"

namespace {

using recordfield::truncOr;

constexpr const char* kSource = "CNVMParserAPSComCal";
// Byte offset in the module image, not in the block. Five float24 values follow on from here: four
// at 1224, 1227, 1230 and 1233, and one more at 1236.
constexpr size_t kImageSensitivityAt = 1224;

bool in(uint32_t v, std::initializer_list<uint32_t> set) {
    for (uint32_t s : set)
        if (v == s) return true;
    return false;
}

// The block's values in their encodings.
class CBlockReader {
public:
    // Keeps the bare pointer without copying or checking it, so the bytes must outlive the reader
    // and offsets must lie inside the buffer. The readers below do no bounds test of their own.
    explicit CBlockReader(const uint8_t* b) : b(b) {}
    uint8_t u8(size_t at) const { return b[at]; }
    // Low byte first: bytes 34 12 (hex) give 0x1234. be16 below reads the same pair as 0x3412.
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
    // Takes the 16 bits as two's complement, so 0xFFFE comes out as -2.
    int16_t s16(size_t at) const { return static_cast<int16_t>(u16(at)); }
    uint16_t be16(size_t at) const { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
    float f16(size_t at) const { return CNVMParserDualCamera::Float16ToFloat32({{b[at], b[at + 1]}}); }
    float f24(size_t at) const { return CNVMParserDualCamera::Float24ToFloat32({{b[at], b[at + 1], b[at + 2]}}); }
    // Copied byte by byte because the offsets need not be multiples of four (314 is one in use);
    // reading through a float pointer would be misaligned. The bytes are taken in the host's
    // order.
    float f32(size_t at) const {
        float v;
        memcpy(&v, b + at, sizeof v);
        return v;
    }
    // Packed values, three bytes apart with no padding: at = 62 and n = 3 reads 62, 65 and 68 and
    // ends just before 71.
    void f24s(float* out, size_t at, int n) const {
        for (int i = 0; i < n; ++i) out[i] = f24(at + 3 * static_cast<size_t>(i));
    }

private:
    const uint8_t* b;
};

// What every revision shares: the owner's build answers, the fixed
// rows, the sensitivities and the coefficient groups.
class CApsComCal : public CNVMParserAPSComCalBase {
public:
    // The parent must be a CNVMParserDualCamera or null, since the cast is not checked. The same
    // block goes to the base and to the reader.
    CApsComCal(const char* name, CObject* parent, const uint8_t* block)
        : CNVMParserAPSComCalBase(name, parent, block), mOwner(static_cast<CNVMParserDualCamera*>(parent)),
          r(block) {}
    void Info() const override {
        CLogger::Print("\n  pAPSCommonCal       %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
    }

protected:
    // These answers fall back to 0 without an owner. Project 0 matches none of the project lists
    // below, so such a parser takes the branches for an unlisted project.
    uint32_t project() const { return mOwner ? mOwner->GetBuildInfoCameraProject() : 0; }
    uint32_t projectVersion() const { return mOwner ? mOwner->GetBuildInfoProjectVersion() : 0; }
    uint32_t build() const { return mOwner ? mOwner->GetBuildInfoCameraBuild() : 0; }
    uint32_t plant() const { return mOwner ? mOwner->GetBuildInfoIntegratorPlantCode() : 0; }
    uint32_t actuator() const { return mOwner ? mOwner->GetBuildInfoActuator() : 0; }

    // The format must take a string and then one integer: the method name fills the %s and value
    // the %02x. The line number logged is the one here, not the caller's. Reporting changes
    // neither the record nor the result of the fill.
    void Report(const char* format, uint32_t value) const {
        if (DbgLevel() >= kDbgLevelError) CLogger::Error("ERR: ", kSource, __LINE__, format, "GetAPSCalData", value);
    }

    // Stores the build answers cut to 8 bits. The names differ from the sources: cameraModule
    // holds the project and cameraRevision the plant code. The revision 7 chain later chooses by
    // these two fields, so this must run before ByProject.
    void Identity(sApsCalData* a) const {
        a->cameraVer = static_cast<uint8_t>(projectVersion());
        a->cameraBuild = static_cast<uint8_t>(build());
        a->cameraModule = static_cast<uint8_t>(project());
        a->cameraRevision = static_cast<uint8_t>(plant());
        a->cameraConfig = static_cast<uint8_t>(mOwner ? mOwner->GetBuildInfoConfigNumber() : 0);
        a->apsCalFlags = r.u8(3);
    }

    // Two layouts of bytes 10 to 15. Project 26 has a one-byte bias at 10, the offset at 12 and
    // the auxiliary word at 14; the others have a big-endian bias word at 10 and the offset at 14,
    // and afeAuxReg keeps what the caller had in it. The gain at 16 is common to both.
    void Registers(sApsCalData* a, bool project26) const {
        if (project26) {
            a->apsCurrentBiasReg = r.u8(10);
            a->afeAuxReg = r.u16(14);
            a->afeOffsetReg = r.u16(12);
        } else {
            a->apsCurrentBiasReg = r.be16(10);
            a->afeOffsetReg = r.u16(14);
        }
        a->afeGainReg = r.u16(16);
    }

    // The rows every revision reads on every call.
    void FixedRows(sApsCalData* a) const {
        a->apsReservedCode = 0;
        a->apsReservedValue = 0;
        a->apsCalibrationOption = r.u8(2);
        a->Cross_AF_emCoupling_C0 = a->Cross_AF_emCoupling_C1 = 0;
        a->pflChartDistance = a->colorAfFocus[2] = r.s16(18);
        a->singleModulePfl = r.f32(20);
        // One stored value feeds several fields, here and in the truncOr below, so a change to
        // offset 24 reaches all of them. The float at 40 is shared in the same way.
        a->eflTempCoeff = a->EFL_Temp_Delta = a->colorAfFocus[0] = r.f16(24);
        truncOr(a->apsOffsetE, static_cast<double>(r.f16(24)));
        a->tempCode = r.s16(26);
        a->PFL_Temp = r.f16(28);
        // Scaled by 256 before the conversion, so a stored 1.5 is handed on as 384. The two laser
        // positions at 162 and 164 get the same scale.
        truncOr(a->distMagOc, static_cast<double>(r.f16(30) * 256.0f));
        a->colorAfFocus[3] = r.s16(34);
        a->colorAfFocus[1] = r.f16(40);
        truncOr(a->apsOffsetW, static_cast<double>(r.f16(40)));
        a->afResFreqHz = r.f16(50);
        a->afResQ = r.f16(52);
        r.f24s(a->APS_Delta_C, 62, 3);
        a->APS_Lin_C0 = r.f24(71), a->APS_Lin_C1 = r.f24(74);
        a->pAps_B_zPos = r.f16(103);
        a->beta_Delta = r.f24(109), a->alpha_Delta = r.f24(112);
        a->APS_Delta_A1 = r.f24(115), a->APS_Delta_A2 = r.f24(118), a->rho_Delta = r.f24(121);
        a->coil_init_temp = a->ApsInitialTemp_Delta = r.f16(124);
        a->coilInitialRes_Delta = r.f16(126);
        a->endstop_Srl_Delta = r.s16(128);
        a->bottomLinearDac = r.s16(134), a->topLinearDac = r.s16(136), a->gravityDac = r.s16(138);
        a->endstop_APS_Delta_temp = r.f16(144);
        a->bottomLinearZ = r.f16(146), a->topLinearZ = r.f16(148), a->gravityZ = r.f16(150);
        a->Bottom_endStop_DAC = r.s16(152);
        a->linear_Bottom_Delta_DAC = r.s16(154), a->linear_Top_Delta_DAC = r.s16(156);
        a->Top_endStop_DAC = r.s16(158);
        a->aps_bottomEndStop_zPos = r.f16(160);
        truncOr(a->linear_zLaser_BottomLin, static_cast<double>(r.f16(162) * 256.0f));
        truncOr(a->linear_zLaser_TopLin, static_cast<double>(r.f16(164) * 256.0f));
        a->aps_topEndStop_zPos = r.f16(166);
        a->Bz_emCoupling_p_Delta = r.f24(168), a->Bz_emCoupling_n_Delta = r.f24(171);
        r.f24s(a->aps_vcm_c_mAum, 268, 4);
        // Gives 400, 700, 1000 and 1000: the last entry repeats the third instead of going on to
        // 1300.
        for (int i = 0; i < 4; ++i) a->distCoeffs[i] = i < 3 ? 400.0f + 300.0f * static_cast<float>(i) : 1000.0f;
        a->distChartDistanceMm = 2000.0f;
    }

    // The module NVM image's sensitivities (project 25 build 0x30), else
    // the block's, exchanged for the calibrated plant-2 modules.
    void Sensitivities(sApsCalData* a, bool fromImage) const {
        // The two scalars stand on either side of the four coefficients: 280, then 283 to 294,
        // then 295.
        const float s1 = r.f24(280), s2 = r.f24(295);
        if (fromImage) {
            for (size_t i = 0; i < 4; ++i) a->aps_vcm_c_ummA[i] = ImageF24(kImageSensitivityAt + 3 * i);
            a->vcmHigherPrecision = a->vcmSensitivityUmPerMa = ImageF24(kImageSensitivityAt + 12);
            // Even when the image supplies the other values, this one still comes from the block.
            a->vcmSensitivityMaPerUm = s1;
            return;
        }
        r.f24s(a->aps_vcm_c_ummA, 283, 4);
        // All four conditions must hold: project 23 or 24, build 0x30, plant 2, and the top bit of
        // the flag byte clear. That byte is the one Identity stores as apsCalFlags. With them met,
        // the values at 280 and 295 trade places.
        const bool exchanged = in(project(), {23, 24}) && build() == 0x30 && plant() == 2 && !(r.u8(3) & 0x80);
        a->vcmSensitivityMaPerUm = exchanged ? s2 : s1;
        a->vcmHigherPrecision = a->vcmSensitivityUmPerMa = exchanged ? s1 : s2;
    }

    // Group A to the Wide arrays (direct) or to the Tele ones.
    void Groups(sApsCalData* a, bool direct) const {
        // The pair at 184 goes to the Wide array whichever way direct is set. The four groups
        // after it are six float24 values, 18 bytes, each: 196, 214, 232 and 250, ending at 268
        // where FixedRows reads its coefficients. Clearing direct swaps Wide and Tele for both the
        // plain and the _M arrays.
        r.f24s(a->oisInterWide_b, 184, 2);
        r.f24s(direct ? a->oisInterWide_c : a->oisInterTele_c, 196, 6);
        r.f24s(direct ? a->oisInterWide_c_M : a->oisInterTele_c_M, 214, 6);
        r.f24s(direct ? a->oisInterTele_c : a->oisInterWide_c, 232, 6);
        r.f24s(direct ? a->oisInterTele_c_M : a->oisInterWide_c_M, 250, 6);
    }

    // The image's float24 at `at`, 0 past its end.
    float ImageF24(size_t at) const {
        const uint8_t* image = mOwner ? mOwner->Image() : nullptr;
        // The container's check of the block does not cover the image, so its length is tested
        // here. The value at 1236 needs an image of at least 1239 bytes; a shorter one yields 0,
        // as does a null owner or image.
        if (!image || at + 3 > mOwner->ImageBytes()) return 0;
        return CBlockReader(image).f24(at);
    }

    CNVMParserDualCamera* mOwner;
    CBlockReader r;
};

// Stands apart from the chain: it chooses everything from local copies of the build answers and
// sets no defaults first, so a field no branch reaches keeps the caller's value.
class CNVMParserAPSComCalV6 : public CApsComCal {
public:
    using CApsComCal::CApsComCal;

    uint32_t GetAPSCalData(sApsCalData* a) override {
        const uint32_t p = project(), pv = projectVersion(), b = build();
        Identity(a);
        // For a project outside this list the register fields are left untouched.
        if (in(p, {23, 24, 25, 35, 26})) Registers(a, p == 26);
        FixedRows(a);
        Sensitivities(a, (p == 25 && b == 0x30) || (p == 35 && pv == 25 && b == 0x50));
        // Project 36 is in neither list, so its coefficient groups stay unwritten although it gets
        // a controller version below.
        if (in(p, {23, 25, 35})) Groups(a, true);
        else if (in(p, {24, 26})) Groups(a, false);
        // For project 35 the tests narrow in order: project version 25, then build 0x50, and then
        // controller 8. A mismatch is reported and controllerVersion stays as it was; an unlisted
        // project leaves it alone without a report.
        if (p == 23) a->controllerVersion = 8;
        else if (p == 24 || p == 36) a->controllerVersion = 9;
        else if (p == 25) a->controllerVersion = 10;
        else if (p == 26) a->controllerVersion = 11;
        else if (p == 35 && pv != 25) Report("%s: Unsupport TX project version 0x%02x", pv);
        else if (p == 35 && b != 0x50) Report("%s: Unsupport TX build 0x%02x", b);
        else if (p == 35) a->controllerVersion = 8;
        a->pflErrorOffset = in(p, {23, 25, 35}) ? 100.0f : in(p, {24, 26}) ? 400.0f : 0.0f;
        // The result is 0 even after a report, so a caller cannot learn of an unsupported build
        // from it.
        return 0;
    }
};

// Root of the chain: the later revisions derive from it one after another, and their fills start
// by calling this one.
class CNVMParserAPSComCalV7 : public CApsComCal {
public:
    CNVMParserAPSComCalV7(const char* name, CObject* parent, const uint8_t* block) : CApsComCal(name, parent, block) {
        revision = block[0];
        CLogger::Print("%s pAPSCommonCal = %p version = 0x%x\n", "CNVMParserAPSComCalV7",
                       static_cast<const void*>(block), block[0]);
    }

    // The order matters. Identity supplies the project that ByProject switches on, Defaults must
    // precede ByProject or it would wipe the project's choices, and the common register layout is
    // read first because ByProject reads the registers again for project 26.
    uint32_t GetAPSCalData(sApsCalData* a) override {
        Identity(a);
        Registers(a, false);
        Defaults(a);
        ByProject(a);
        FixedRows(a);
        a->crossAfRaw[0] = r.s16(174), a->crossAfRaw[1] = r.s16(176);
        a->aps_topFullLinearRegionDAC = r.s16(298), a->aps_bottomFullLinearRegionDAC = r.s16(300);
        a->aps_topFullLinearRegionADC = r.s16(302), a->aps_bottomFullLinearRegionADC = r.s16(304);
        a->aps_topFullLinearRegionZPos = r.f16(306) * 256.0f;
        a->aps_bottomFullLinearRegionZPos = r.f16(308) * 256.0f;
        const uint32_t p = project();
        Sensitivities(a, p == 25 && build() == 0x30);
        // Project 25 is normally direct, but the combination tested by Exchanged moves it to the
        // crossed layout. A project in neither list keeps its arrays as they were.
        if (in(p, {23, 25, 35, 44}) && !Exchanged()) Groups(a, true);
        else if (in(p, {24, 26, 36}) || Exchanged()) Groups(a, false);
        // The owner writes the peaks through 16-bit pointers straight into the record; without an
        // owner they keep their earlier values.
        if (mOwner) mOwner->GetAFPeakLimits(reinterpret_cast<uint16_t*>(&a->infdPeak),
                                            reinterpret_cast<uint16_t*>(&a->mcupPeak),
                                            reinterpret_cast<uint16_t*>(&a->peakAux));
        return 0;
    }

protected:
    // The derived classes declare a member of the same name, which hides this one instead of
    // replacing it. An object of a later revision therefore carries several: its constructors set
    // this one to 7 and the innermost to the block's own byte.
    uint8_t revision;

private:
    bool Exchanged() const { return project() == 25 && build() == 0x31 && projectVersion() == 14; }

    static void Defaults(sApsCalData* a) {
        a->endStopSelect = a->endStopAverageFaces = a->endStopUseTop = 0;
        a->selfAfInterOffsetEnable = 1;
        a->pflErrorOffset = 0;
        a->linearRegionValid = 1;
        // 33 is what remains wherever no project branch picks a controller, including after an
        // unsupported project or build has been reported.
        a->controllerVersion = a->controllerVersionIL = a->controllerVersionIDOL = 33;
        a->sensitivityScaleMin = 0.8f, a->sensitivityScaleMax = 1.2f;
        a->EFL_Temp_Delta_Offset = 0;
        a->idolHighTempEnable = 0;
        a->endStopLimitCode = 0;
        a->useHybridZFeedback = a->endStopClampEnable = 0;
    }

    void ByProject(sApsCalData* a) const {
        switch (a->cameraModule) {
            case 23: Set(a, 8, 33, 100.0f), a->endStopAverageFaces = 1; break;
            case 24: Set(a, 9, 33, 400.0f), a->endStopAverageFaces = 1; break;
            case 25: Set(a, 10, 33, 100.0f); break;
            case 26: Set(a, 11, 33, 400.0f), Registers(a, true); break;
            case 35:
            // Both projects skip Set, because their controllers depend on the project version and
            // build and are picked by TxControllers.
            case 44:
                a->pflErrorOffset = 100.0f;
                a->endStopSelect = 1;
                a->sensitivityScaleMin = 0.8f, a->sensitivityScaleMax = 1.25f;
                TxControllers(a);
                break;
            case 36:
                Set(a, 9, 17, 400.0f), a->endStopAverageFaces = 1;
                // cameraRevision is the plant code here, so the 2.25 offset applies to plant 1
                // with one of the listed builds; otherwise the default 0 stands.
                if (a->cameraRevision == 1 && in(build(), {0x00, 0x01, 0x10, 0x11, 0x20, 0x21, 0x31}))
                    a->EFL_Temp_Delta_Offset = 2.25f;
                break;
            default: Report("%s: Unsupport project 0x%02x", a->cameraModule); break;
        }
    }

    // Leaves controllerVersionIDOL at the default from Defaults.
    static void Set(sApsCalData* a, uint32_t controller, uint32_t il, float pflError) {
        a->controllerVersion = controller;
        a->controllerVersionIL = il;
        a->pflErrorOffset = pflError;
    }

    void TxControllers(sApsCalData* a) const {
        const uint32_t pv = projectVersion(), b = build();
        // For version 25 the mask admits builds up to 0x4F whose low digit is 0 or 1: 0x30 and
        // 0x31 pass, 0x32 does not. Version 27 passes with any build.
        const bool tx = (pv == 25 && b != 0x51 && b <= 0x4F && (b & 0x0E) == 0) || pv == 27;
        if (pv == 25 && b == 0x51) {
            const uint32_t act = actuator();
            // Actuator 1 selects controller 12 and actuator 2 selects 14; another actuator keeps
            // 33 and is not reported.
            if (act == 1 || act == 2) a->controllerVersion = act == 1 ? 12 : 14;
        } else if (tx) {
            a->controllerVersion = 15, a->controllerVersionIL = 16, a->controllerVersionIDOL = 18;
        } else if (pv == 25) {
            Report("%s: Unsupport TX build 0x%02x", b);
        } else {
            Report("%s: Unsupport TX project version 0x%02x", pv);
        }
    }
};

class CNVMParserAPSComCalV8 : public CNVMParserAPSComCalV7 {
public:
    CNVMParserAPSComCalV8(const char* name, CObject* parent, const uint8_t* block)
        : CNVMParserAPSComCalV7(name, parent, block) {
        // The base constructor has just stored the block's byte in its own member; this puts the
        // base's revision number there, and the next line records the real byte in this class's
        // member.
        CNVMParserAPSComCalV7::revision = 7;
        revision = block[0];
        CLogger::Print("%s pAPSCommonCal = %p version = 0x%x, NOTE extends on version 0x%x\n", "CNVMParserAPSComCalV8",
                       static_cast<const void*>(block), block[0], 7);
    }

    uint32_t GetAPSCalData(sApsCalData* a) override {
        const uint32_t result = CNVMParserAPSComCalV7::GetAPSCalData(a);
        a->afResQSaddle = r.f16(310);
        a->afResPhaseSaddle = r.f16(312);
        a->saddleGainScale = 1.0f;
        if (in(project(), {35, 44})) {
            a->saddleValid = 1;
            const float q = a->afResQSaddle;
            // Strictly between 0.75 and 0.95 the scale brings q to 0.85: q = 0.8 gives 1.0625, as
            // 0.8 x 1.0625 = 0.85. At 0.75 or below, at 0.95 or above, and for a value that is not
            // a number, the scale stays 1.
            if (q > 0.75f && static_cast<double>(q) < 0.95) a->saddleGainScale = 0.85f / q;
        }
        return result;
    }

protected:
    uint8_t revision;
};

class CNVMParserAPSComCalV9 : public CNVMParserAPSComCalV8 {
public:
    CNVMParserAPSComCalV9(const char* name, CObject* parent, const uint8_t* block)
        : CNVMParserAPSComCalV8(name, parent, block) {
        CNVMParserAPSComCalV8::revision = 8;
        revision = block[0];
        CLogger::Print("%s pAPSCommonCal = %p version = 0x%x, NOTE only name change to version 0x%x\n",
                       "CNVMParserAPSComCalV9", static_cast<const void*>(block), block[0], 8);
    }

    uint32_t GetAPSCalData(sApsCalData* a) override {
        const uint32_t result = CNVMParserAPSComCalV8::GetAPSCalData(a);
        // Reported after the fill, so an unlisted project such as 23 still gets the complete
        // revision 8 record and the unchanged result.
        if (!in(project(), {35, 36, 44})) Report("%s: Unsupport project 0x%02x", project());
        return result;
    }

protected:
    uint8_t revision;
};

class CNVMParserAPSComCalV16 : public CNVMParserAPSComCalV9 {
public:
    CNVMParserAPSComCalV16(const char* name, CObject* parent, const uint8_t* block)
        : CNVMParserAPSComCalV9(name, parent, block) {
        CNVMParserAPSComCalV9::revision = 9;
        revision = block[0];
        CLogger::Print("%s pAPSCommonCal = %p version = 0x%x, NOTE extends on version 0x%x\n",
                       "CNVMParserAPSComCalV16", static_cast<const void*>(block), block[0], 9);
    }

    uint32_t GetAPSCalData(sApsCalData* a) override {
        const uint32_t result = CNVMParserAPSComCalV9::GetAPSCalData(a);
        a->idolModelEnable = 1;
        a->viscoElasticSetValid = 1;
        // Two sets of four float32 values, each followed by its temperature as a float16: 314 to
        // 329 with 330, and 332 to 347 with 348. The last field read, at 354, means the block must
        // hold at least 356 bytes.
        for (size_t i = 0; i < 4; ++i) {
            a->viscoElasticLowTemp[i] = r.f32(314 + 4 * i);
            a->viscoElasticHighTemp[i] = r.f32(332 + 4 * i);
        }
        a->viscoElasticLowTempC = r.f16(330);
        a->viscoElasticHighTempC = r.f16(348);
        a->afResFreqHzHighTemp = r.f16(350);
        a->afResQHighTemp = r.f16(352);
        a->afResQSaddleHighTemp = r.f16(354);
        return result;
    }

protected:
    uint8_t revision;
};

}  // namespace

namespace apscomcal {

// Logs here because the revision 6 class has no logging constructor of its own. The block must not
// be null, since its first byte is read.
CNVMBlockParser* CreateV6(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    CLogger::Print("%s pAPSCommonCal = %p version = 0x%x\n", "CNVMParserAPSComCalV6", static_cast<const void*>(block),
                   block[0]);
    return new CNVMParserAPSComCalV6(name, parent, block);
}
CNVMBlockParser* CreateV7(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CNVMParserAPSComCalV7(name, parent, block);
}
CNVMBlockParser* CreateV8(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CNVMParserAPSComCalV8(name, parent, block);
}
CNVMBlockParser* CreateV9(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CNVMParserAPSComCalV9(name, parent, block);
}
// Base constructors run first, so creating this one logs four lines, for V7, V8, V9 and V16 in
// that order, all showing the block's own revision byte (16 prints as 0x10).
CNVMBlockParser* CreateV16(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CNVMParserAPSComCalV16(name, parent, block);
}

}  // namespace apscomcal
