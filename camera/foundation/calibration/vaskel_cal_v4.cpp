// The first generation's Vaskel blocks (revisions 4 to 6, configuration
// 1): one fill over the basic and the extended form (bit 7 of byte 0)
// with the projects' lens factors, limits and stop refinement; revisions
// 5 and 6 add the second stop set. A project outside the table has lens
// factor 0: the fields divided by it keep their values and it is
// reported; every float-to-integer conversion saturates or keeps.
#include <math.h>

#include "camera/foundation/calibration/aps_com_cal.h"
#include "camera/foundation/device/system_configurator.h"

namespace {

using apscomcal::CBlockReader;
using recordfield::keepOr;
using recordfield::truncOr;

constexpr int32_t kMinStop = 23040;
constexpr float kPi = 3.1415927f;
constexpr uint32_t kCorrectedBoard = 196;

// A project's row: lens factor, limits (actuator build 1 / other, B),
// whether bit 6 is set, the refinement count and whether it clamps.
struct sProjectRow {
    float lens;
    float limitA1, limitA, limitB;
    bool bit6;
    uint8_t iterations;
    bool linearClamp;
};

sProjectRow projectRow(uint32_t project) {
    switch (project) {
        case 35:
        case 44: return {1.4f, 15, 13, 20, true, 0, false};
        case 23: return {1.22f, 15, 13, 30, true, 0, false};
        case 24: return {1.0f, 19, 17, 30, true, 2, true};
        case 36: return {1.0f, 19, 17, 21, true, 2, false};
        case 25: return {1.22f, 10, 9, 30, false, 0, false};
        default: return {0.0f, 30, 30, 30, false, 0, false};
    }
}

class CVaskelCalV4 : public CNVMParserVaskelCalBase {
public:
    CVaskelCalV4(const char* name, CNVMParserDualCamera* owner, const uint8_t* block, uint8_t level)
        : CNVMParserVaskelCalBase(name, owner, block), mOwner(owner), mLevel(level), r(block) {
        DetectHxBxAlignment(
            {r.f32(36), r.f32(40), r.f32(12), r.f32(16), {r.f16(48), r.f16(54)}, {r.f16(52), r.f16(50)}});
        const void* b = block;
        const unsigned revision = block[0] & 0x7F;
        if (level == 4) CLogger::Print("%s pVaskelCal = %p version = 0x%x\n", "CNVMParserVaskelCalV4", b, revision);
        if (level == 5)
            CLogger::Print("%s pVaskelCal = %p version = 0x%x, NOTE extends on version 0x%x\n", "CNVMParserVaskelCalV5",
                           b, revision, 4);
        if (level == 6)
            CLogger::Print("%s pVaskelCal = %p version = 0x%x, NOTE only name change from version 0x%x\n",
                           "CNVMParserVaskelCalV6", b, revision, 5);
    }

    uint32_t GetOISCalData(sOisCalData* o, float fudge) override {
        if (!o) return 1;
        Fill(o, fudge);
        if (mLevel >= 5) SecondSet(o);
        return 0;
    }
    uint32_t GetAPSCalData(sApsCalData* a) override {
        if (a) a->oisBiasReg = r.be16(2);
        return 0;
    }
    void Info() const override {
        Out()("\n");
        Out()("  pVaskelCal          %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
    }

private:
    uint32_t project() const { return mOwner ? mOwner->GetBuildInfoCameraProject() : 0; }
    void Unsupported(uint32_t p) const {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR("CNVMParserVaskelCal", "%s: Unsupport project 0x%02x", "GetOISCalData", p);
    }
    void Fill(sOisCalData* o, float fudge);
    void Form(sOisCalData* o, float s);
    void Scales(sOisCalData* o, float s);
    void Stops(sOisCalData* o);
    void SecondSet(sOisCalData* o);
    QuadParams Readings(size_t at) const {
        return {{static_cast<float>(r.s16(at)), static_cast<float>(r.s16(at + 4)), static_cast<float>(r.s16(at + 8)),
                 static_cast<float>(r.s16(at + 12))}};
    }
    void HallGains(float (&out)[2]) const { CheckHxSignFlip(out, r.f16(24), r.f16(26), true); }

    CNVMParserDualCamera* mOwner;
    uint8_t mLevel;
    CBlockReader r;
    sProjectRow mRow{};
    float slope[2] = {}, hAngle[2] = {}, stroke[2] = {}, bAngle[2] = {};
};

void CVaskelCalV4::Fill(sOisCalData* o, float fudge) {
    const bool extended = r.u8(0) & 0x80;
    o->flags = static_cast<uint8_t>((o->flags & ~0xD3) | (hxBxSwapped ? 0x10 : 0) | (extended ? 0x02 : 0) | 0x08);
    o->hallSign[0] = hxSignX, o->hallSign[1] = hxSignY;
    float s = fudge == -1.0f ? r.f16(6) : fudge;
    o->focusActuatorId = static_cast<uint8_t>(mOwner ? mOwner->GetBuildInfoActuator() : 0);
    const uint32_t p = project();
    mRow = projectRow(p);
    if (mRow.lens == 0) Unsupported(p);
    o->margin = o->focusActuatorId == 1 ? mRow.limitA1 : mRow.limitA;
    o->oisSettleWindow = mRow.limitB;
    if (mRow.bit6) o->flags |= 0x40;
    const uint32_t version = mOwner ? mOwner->GetBuildInfoProjectVersion() : 0;
    const uint32_t build = mOwner ? mOwner->GetBuildInfoCameraBuild() : 0;
    if ((p == 35 || p == 44) && version == 25 && (build & 0xF0) == 0x50) s = 1.0f;
    o->calFudgeFactor = s;
    o->hallOffsetTrim[0] = r.u8(4), o->hallOffsetTrim[1] = r.u8(5);
    o->plantResFreqHz[0] = r.f16(56), o->plantResFreqHz[1] = r.f16(58);
    o->plantResQ[0] = r.f16(32), o->plantResQ[1] = r.f16(34);
    memset(o->viscoElasticX, 0, sizeof o->viscoElasticX);
    memset(o->viscoElasticY, 0, sizeof o->viscoElasticY);
    o->viscoElasticMode = 0, o->viscoElasticValid = 0;
    o->hallSpinMode = r.u8(77);
    int32_t neutral[2] = {};
    truncOr(neutral[0], static_cast<double>(r.f16(24)) * 256.0);
    truncOr(neutral[1], static_cast<double>(r.f16(26)) * 256.0);
    CheckHxSignFlip(o->neutralHallPosition, neutral[0], neutral[1], true);
    CheckHxSignFlip(o->vskBzHEmCouplingP, r.f16(80), r.f16(84), true);
    CheckHxSignFlip(o->vskBzHEmCouplingN, r.f16(78), r.f16(82), true);
    if (p == 24 && (build == 0x31 || build == 0x20))
        o->vskBzHEmCouplingN[0] = o->vskBzHEmCouplingN[1] = o->vskBzHEmCouplingP[1] = 0;
    Form(o, s);
    Scales(o, s);
    Stops(o);
    o->flags &= static_cast<uint8_t>(~0x20);
}

// The slopes, angles and strokes of the form; the extended form's
// quadratics (none in the basic form).
void CVaskelCalV4::Form(sOisCalData* o, float s) {
    float* const quads[6] = {o->quadH[0], o->quadH[1], o->quadB[0], o->quadB[1], o->quadH1Y, o->quadH0X};
    for (float* q : quads) q[0] = q[1] = 0;
    if (!(r.u8(0) & 0x80)) {
        CheckHxSignFlip(slope, r.f16(28), r.f16(30), false);
        CheckHxSignFlip(hAngle, r.f32(36), r.f32(40), false);
        stroke[0] = r.f16(8), stroke[1] = r.f16(10), bAngle[0] = r.f32(12), bAngle[1] = r.f32(16);
        return;
    }
    CheckHxSignFlip(slope, r.f24(113), r.f24(119), false);
    CheckHxSignFlip(hAngle, r.f24(110), r.f24(116), false);
    stroke[0] = r.f24(89), stroke[1] = r.f24(95), bAngle[0] = r.f24(86), bAngle[1] = r.f24(92);
    const double k = static_cast<double>(s) * 256.0, g = mRow.lens, aX = axisRatio[0], aY = axisRatio[1];
    keepOr(o->quadH[0][0], r.f24(128) * hxSignX * k / aX);
    keepOr(o->quadH[0][1], r.f24(131) * hxSignX * k / g / aX);
    keepOr(o->quadH[1][0], r.f24(122) * hxSignY * k / aY);
    keepOr(o->quadH[1][1], r.f24(125) * hxSignY * k / g / aY);
    keepOr(o->quadB[0][0], r.f24(104) * k);
    keepOr(o->quadB[0][1], r.f24(107) * k / g);
    keepOr(o->quadB[1][0], r.f24(98) * k);
    keepOr(o->quadB[1][1], r.f24(101) * k / g);
}

void CVaskelCalV4::Scales(sOisCalData* o, float s) {
    const double g = mRow.lens;
    for (int i = 0; i < 2; ++i) {
        const double a = axisRatio[i], sl = static_cast<double>(slope[i]) / s, st = static_cast<double>(stroke[i]) / s;
        truncOr(o->hToMicrons[i], 65536.0 / (sl * a) * g);
        truncOr(o->micronsToB[i], st / g * 256.0);
        truncOr(o->emCoupling[i], sl / st * (1 - a) * 65536.0);
        const float sign = static_cast<float>(i == 0 ? hxSignX : hxSignY);
        const float h = sign == -1 ? hAngle[i] - 180.0f : hAngle[i];
        o->radiansFromXtoH[i] = h * kPi / 180.0f;
        o->radiansFromXtoB[i] = bAngle[i] * kPi / 180.0f;
    }
    float pair[2];
    CheckHxSignFlip(pair, stroke[0] / slope[0] / axisRatio[0], stroke[1] / slope[1] / axisRatio[1], false);
    keepOr(o->hToBScaling[0], pair[0]), keepOr(o->hToBScaling[1], pair[1]);
    CheckHxSignFlip(pair, (1 - axisRatio[0]) * hxSignX / axisRatio[0], (1 - axisRatio[1]) * hxSignY / axisRatio[1],
                    false);
    keepOr(o->emCorrection[0], pair[0]), keepOr(o->emCorrection[1], pair[1]);
}

void CVaskelCalV4::Stops(sOisCalData* o) {
    float gains[2];
    HallGains(gains);
    auto unit = [](float v) { return v >= 0 ? 1023.0f : -1023.0f; };
    const float c = unit(cosf(o->radiansFromXtoB[0])), d = unit(sinf(o->radiansFromXtoB[0]));
    const float c2 = unit(cosf(o->radiansFromXtoB[1])), d2 = unit(sinf(o->radiansFromXtoB[1]));
    const QuadParams drive[2] = {{{c, -c, d, -d}}, {{c2, -c2, d2, -d2}}};
    QuadParams out{};
    ComputeHardStop(*o, mRow.iterations, mRow.linearClamp, kMinStop, gains, drive, Readings(60), Readings(62), &out);
    o->hardStopPX = Stop(out.v[0]), o->hardStopNX = Stop(out.v[1]);
    o->hardStopPY = Stop(out.v[2]), o->hardStopNY = Stop(out.v[3]);
}

// Revisions 5 and 6: the second stop set from the block's own directions,
// with one board's correction.
void CVaskelCalV4::SecondSet(sOisCalData* o) {
    const uint32_t p = project();
    uint8_t iterations = 0;
    if (p == 35 || p == 44) o->controllerVersionIL = p == 35 ? 35 : 25;
    else if (p == 36) o->controllerVersionIL = 25, iterations = 2;
    else Unsupported(p);
    float gains[2];
    HallGains(gains);
    const QuadParams drive[2] = {Readings(134), Readings(136)};
    QuadParams out{};
    ComputeHardStop(*o, iterations, false, kMinStop, gains, drive, Readings(150), Readings(152), &out);
    int32_t* const stops[4] = {&o->contactHardStopPX, &o->contactHardStopNX, &o->contactHardStopPY,
                               &o->contactHardStopNY};
    const uint32_t version = mOwner ? mOwner->GetBuildInfoProjectVersion() : 0;
    const bool corrected = p == 35 && version == 27 && FW_platformID == kCorrectedBoard;
    constexpr double kCorrection[4] = {-2560, 5120, -2560, 5120};
    for (int i = 0; i < 4; ++i) {
        const double v = static_cast<double>(Stop(out.v[i])) + (corrected ? kCorrection[i] : 0);
        *stops[i] = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    }
    if (corrected) o->flags |= 0x80;
    o->flags |= 0x20;
}

}  // namespace

namespace vaskelcal {
CNVMBlockParser* CreateV4(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CVaskelCalV4(n, parent, block, 4);
}
CNVMBlockParser* CreateV5(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CVaskelCalV4(n, parent, block, 5);
}
CNVMBlockParser* CreateV6(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CVaskelCalV4(n, parent, block, 6);
}
}  // namespace vaskelcal
