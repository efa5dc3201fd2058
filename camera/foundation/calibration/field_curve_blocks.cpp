// The field-curvature blocks of the H4 generation: focus per window at
// infinity and macro, the focal plane's tilts and, in format 3, the chart
// distances and window centres. Formats 2 and 3 carry their window
// counts and a CRC-8; a count past the record's 15 windows is cut to 15
// and the record marked invalid.
#include "camera/foundation/calibration/aps_com_cal.h"

namespace {

using apscomcal::CBlockReader;

constexpr uint8_t kCrcKoopman = 0xEA;
constexpr uint8_t kMaxWindows = 15;

struct sFormat {
    const char* name;
    uint8_t revision;
    size_t infAt, macroAt, tiltAt, crcBytes;  // crcBytes 0: none
};
constexpr sFormat kFormat1{"pFieldCurve_H4_Format1", 1, 1, 31, 61, 0};
constexpr sFormat kFormat2{"pFieldCurve_H4_Format2", 2, 4, 34, 64, 70};
constexpr sFormat kFormat3{"pFieldCurve_H4_Format3", 3, 4, 34, 64, 134};
constexpr size_t kDistancesAt = 72, kCentresXAt = 76, kCentresYAt = 106;

class CFieldCurve : public CNVMParserFieldCurveBase {
public:
    CFieldCurve(const char* name, CNVMParserDualCamera* owner, const uint8_t* block, const sFormat& f)
        : CNVMParserFieldCurveBase(name, owner, block), mOwner(owner), mF(f), r(block) {}

    bool Valid() override {
        if (!mBlock || mBlock[0] != mF.revision) return false;
        return !mF.crcBytes || mBlock[1] == crc();
    }
    uint32_t GetFieldCurveData(sFieldCurveData* f) override;
    void Info() const override;

private:
    uint8_t crc() const { return CNVMParserDualCamera::ComputeCRC8(mBlock + 2, mF.crcBytes, kCrcKoopman); }
    uint8_t Count(uint8_t stored, const char* which, bool* cut) const {
        if (stored <= kMaxWindows) return stored;
        CLogger::Log("%s: %s: %u %s windows, the record holds %u\n", Name(), "GetFieldCurveData", stored, which,
                     kMaxWindows);
        *cut = true;
        return kMaxWindows;
    }
    float Window(size_t at, bool int16) const { return int16 ? static_cast<float>(r.s16(at)) : r.f16(at); }

    CNVMParserDualCamera* mOwner;
    const sFormat& mF;
    CBlockReader r;
};

uint32_t CFieldCurve::GetFieldCurveData(sFieldCurveData* f) {
    if (!f) return 1;
    f->valid = Valid();
    if (!f->valid) return 1;
    bool cut = false;
    const bool first = mF.revision == 1;
    f->infWinCount = first ? kMaxWindows : Count(mBlock[2], "infinity", &cut);
    f->macroWinCount = first ? kMaxWindows : Count(mBlock[3], "macro", &cut);
    const bool int16 = mF.revision == 2 && mOwner && mOwner->GetBuildInfoCameraProject() == 60 &&
                       mOwner->GetBuildInfoCameraBuild() == 48;
    if (int16) CLogger::Log("NOTE: AR EVT detected; using int16 rather than float16 for field curvature data\n");
    for (size_t i = 0; i < f->infWinCount; ++i) f->infWin[i] = Window(mF.infAt + 2 * i, int16);
    for (size_t i = 0; i < f->macroWinCount; ++i) f->macroWin[i] = Window(mF.macroAt + 2 * i, int16);
    f->infTiltX = r.f16(mF.tiltAt);
    f->infTiltY = r.f16(mF.tiltAt + 2);
    f->macroTiltX = r.f16(mF.tiltAt + 4);
    f->macroTiltY = r.f16(mF.tiltAt + 6);
    f->roiValid = mF.revision == 3;
    if (f->roiValid) {
        f->calDistanceInf_mm = r.f16(kDistancesAt);
        f->calDistanceMacro_mm = r.f16(kDistancesAt + 2);
        for (size_t i = 0; i < kMaxWindows; ++i) {
            f->roi_center_x_coord[i] = r.f16(kCentresXAt + 2 * i);
            f->roi_center_y_coord[i] = r.f16(kCentresYAt + 2 * i);
        }
    }
    if (cut) f->valid = 0;
    return cut ? 1 : 0;
}

void CFieldCurve::Info() const {
    const RuzOutputter out = Out();
    out("  %s:    %p\n", mF.name, static_cast<const void*>(mBlock));
    if (!mBlock) return;
    out("  revision:                  v%d\n", mBlock[0]);
    if (mF.crcBytes) out("  crc:                       0x%02X (expected: 0x%02X)\n", mBlock[1], crc());
    else out("  crc:                       N/A\n");
    if (mF.revision == 2) {
        out("  inf_win count:             %d\n", mBlock[2]);
        out("  macro_win count:           %d\n", mBlock[3]);
    }
    for (size_t i = 0; i < kMaxWindows; ++i)
        out("  inf_win[%2d]:               %d\n", static_cast<int>(i), r.u16(mF.infAt + 2 * i));
    for (size_t i = 0; i < kMaxWindows; ++i)
        out("  macro_win[%2d]:             %d\n", static_cast<int>(i), r.u16(mF.macroAt + 2 * i));
    out("  inf_tiltX:                 %f\n", static_cast<double>(r.f16(mF.tiltAt)));
    out("  inf_tiltY:                 %f\n", static_cast<double>(r.f16(mF.tiltAt + 2)));
    out("  macro_tiltX:               %f\n", static_cast<double>(r.f16(mF.tiltAt + 4)));
    out("  macro_tiltY:               %f\n", static_cast<double>(r.f16(mF.tiltAt + 6)));
    if (mF.revision != 3) return;
    out("  calDistanceInf_mm:         %f\n", static_cast<double>(r.f16(kDistancesAt)));
    out("  calDistanceMacro_mm:       %f\n", static_cast<double>(r.f16(kDistancesAt + 2)));
    for (size_t i = 0; i < kMaxWindows; ++i)
        out("  roi_center_x_coord[%2d]:     %f\n", static_cast<int>(i),
            static_cast<double>(r.f16(kCentresXAt + 2 * i)));
    for (size_t i = 0; i < kMaxWindows; ++i)
        out("  roi_center_y_coord[%2d]:     %f\n", static_cast<int>(i),
            static_cast<double>(r.f16(kCentresYAt + 2 * i)));
}

}  // namespace

namespace fieldcurve {
CNVMBlockParser* CreateH4_Format1(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CFieldCurve(n, parent, block, kFormat1);
}
CNVMBlockParser* CreateH4_Format2(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CFieldCurve(n, parent, block, kFormat2);
}
CNVMBlockParser* CreateH4_Format3(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CFieldCurve(n, parent, block, kFormat3);
}
}  // namespace fieldcurve
