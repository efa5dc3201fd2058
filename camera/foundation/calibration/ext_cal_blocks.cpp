// The extrinsic calibration blocks: the flat first-generation block and
// the per-pair H2/H4 blocks, one variant table for the latter.
#include <math.h>
#include <stdio.h>
#include <stddef.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "framework/log/logger.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;

float f24(const uint8_t* p) { return CNVMParserDualCamera::Float24ToFloat32({{p[0], p[1], p[2]}}); }
float f16(const uint8_t* p) { return CNVMParserDualCamera::Float16ToFloat32({{p[0], p[1]}}); }
float f32(const uint8_t* p) {
    const uint32_t w = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    float f = 0;
    memcpy(&f, &w, sizeof f);
    return f;
}
uint32_t be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

struct sVariant {
    const char* className;
    bool pairA, pairB;
    uint8_t deflAt, eflAt, tempAt, refAt;
    uint8_t dump;           // bytes the byte map covers
    bool sized;             // GetDataSize answers `dump`, PrintData prints
    bool narrow;            // H2V2's labels
    bool unscaled = false;  // also gives the APS record the slope as it is
};

constexpr sVariant kH2V2{"CNVMParserExtCal_H2V2", false, true, 51, 54, 58, 75, 77, false, true};
constexpr sVariant kH2V3{"CNVMParserExtCal_H2V3", true, true, 51, 54, 58, 60, 62, true, false};
constexpr sVariant kH2V4{"CNVMParserExtCal_H2V4", true, false, 33, 36, 40, 48, 50, false, false};
constexpr sVariant kH2V5{"CNVMParserExtCal_H2V5", true, false, 33, 36, 40, 42, 72, false, false};
constexpr sVariant kH2V6{"CNVMParserExtCal_H2V6", true, false, 33, 36, 40, 42, 72, false, false, true};
constexpr sVariant kH2V7{"CNVMParserExtCal_H2V7", true, true, 51, 54, 58, 60, 73, true, false};
constexpr sVariant kH4Y6x{"CNVMParserExtCal_H4_Y6xBase", true, true, 51, 54, 58, 75, 77, true, false};
constexpr sVariant kMBV1{"CNVMParserExtCal_MB_V1", true, true, 51, 54, 58, 60, 77, true, false};
constexpr sVariant kM83{"CNVMParserExtCal_H4_M83Base", true, true, 51, 54, 58, 60, 77, true, false};
constexpr sVariant kFormat1{"CNVMParserExtCal_H4_Format1", true, true, 51, 54, 58, 60, 62, true, false};

// The rotation about one axis from single-precision sine and cosine, held in double as the conversion wants.
void rotation(double m[3][3], int axis, double degrees) {
    const float r = static_cast<float>(degrees * kDegToRad), c = cosf(r), s = sinf(r);
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    memset(m, 0, sizeof(double) * 9);
    m[axis][axis] = 1;
    m[a][a] = c;
    m[a][b] = -s;
    m[b][a] = s;
    m[b][b] = c;
}

void multiply(const double x[3][3], const double y[3][3], double out[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = x[i][0] * y[0][j] + x[i][1] * y[1][j] + x[i][2] * y[2][j];
}

// The per-pair blocks.
class CNVMParserExtCalPairs : public CNVMParserExtCalBase {
public:
    CNVMParserExtCalPairs(const char* name, CNVMParserDualCamera* owner, const uint8_t* block, const sVariant& v)
        : CNVMParserExtCalBase(name, owner, block), mOwner(owner), mVariant(v), mRevision(block[0]) {}

    void ParseExtBaseCalData(sExtBaseCalData* rec) override {
        rec->version = 0x9030;
        sExtPairFields& p = rec->pairs;
        if (mVariant.pairA) Pair(rec, 12, 0);
        if (mVariant.pairB) Pair(rec, 30, 1);
        if (!mVariant.pairA || !mVariant.pairB) {
            p.pairValid[0] = mVariant.pairA;
            p.pairValid[1] = mVariant.pairB;
        }
        p.refTemp = f16(mBlock + mVariant.refAt);
        p.DEFLdt = f24(mBlock + mVariant.deflAt);
        p.tempCorrectedEFL = f32(mBlock + mVariant.eflAt);
        p.tempCorrectedTemp = f16(mBlock + mVariant.tempAt);
    }
    // The calibration temperature twice and the focal length's slope per
    // degree, x 1000 (H2V6: unscaled too).
    uint32_t GetAPSCalData(sApsCalData* aps) override {
        if (!mBlock || !aps) return 0;
        sExtBaseCalData scratch{};
        CNVMParserExtCalPairs::ParseExtBaseCalData(&scratch);
        if (mVariant.unscaled) aps->extCalAux = f24(mBlock + mVariant.deflAt);
        aps->eflTempCoeff = aps->PFL_Temp = static_cast<float>(scratch.pairs.tempCorrectedTemp);
        aps->EFL_Model_Temp_COE = static_cast<float>(scratch.pairs.DEFLdt * 1000);
        return 0;
    }
    uint8_t GetModelNumber() override { return mBlock[11]; }
    uint32_t GetDataSize() override { return mVariant.sized ? mVariant.dump : 0; }
    void PrintData() override {
        if (mVariant.sized) SpecialFn(0, 0, 0, 1);
    }
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override {
        return DumpEntry(a, b, c, d, [this] { Print(); });
    }
    void Info() const override {
        CLogger::Print("\n  pExtCal             %p / %3d\n", static_cast<const void*>(mBlock), mRevision);
    }

protected:
    void Pair(sExtBaseCalData* rec, int at, int slot) {
        const uint8_t* q = mBlock + at;
        sCoordinate3D t{f24(q), f24(q + 3), f24(q + 6)}, r{f24(q + 9), f24(q + 12), f24(q + 15)};
        sExtPairFields& p = rec->pairs;
        p.modelNumber = CoordinateConvertByModel(mBlock[11], t, r);
        p.transX[slot] = t.x;
        p.transY[slot] = t.y;
        p.transZ[slot] = t.z;
        p.rotX[slot] = r.x;
        p.rotY[slot] = r.y;
        p.rotZ[slot] = r.z;
        p.pairValid[slot] = 1;
    }
    void Print() {
        sExtBaseCalData rec{};
        ParseExtBaseCalData(&rec);
        const sExtPairFields& p = rec.pairs;
        CLogger::Print("  Distortion model number %u converted to %u\n", mBlock[11], p.modelNumber);
        static const char* const kLabels[2] = {"TELE_WIDE", "WIDE_SWIDE"};
        for (int s = 0; s < 2; ++s) {
            if (!p.pairValid[s]) continue;
            CLogger::Print("  %s transX %f\n", kLabels[s], p.transX[s]);
            CLogger::Print("  %s transY %f\n", kLabels[s], p.transY[s]);
            CLogger::Print("  %s transZ %f\n", kLabels[s], p.transZ[s]);
            CLogger::Print("  %s rotX   %f\n", kLabels[s], p.rotX[s]);
            CLogger::Print("  %s rotY   %f\n", kLabels[s], p.rotY[s]);
            CLogger::Print("  %s rotZ   %f\n", kLabels[s], p.rotZ[s]);
        }
        CLogger::Print("  refTemp %f\n", p.refTemp);
        CLogger::Print(mVariant.narrow ? "  DEFLdt %f\n" : "  DEFLdt  %f\n", p.DEFLdt);
        CLogger::Print(mVariant.narrow ? "  tempCorrectedEFL %f\n" : "  tempCorrectedEFL  %f\n", p.tempCorrectedEFL);
        CLogger::Print("  tempCorrectedTemp %f\n", p.tempCorrectedTemp);
        char caption[40];
        snprintf(caption, sizeof caption, "unsigned char EXTRINSIC_CAL_H2V%u", mRevision);
        CNVMParserDualCamera::CStyleByteMapDump(mBlock, mVariant.dump, caption);
    }

    CNVMParserDualCamera* mOwner;
    const sVariant& mVariant;
    uint8_t mRevision;
};

// H2V7 repeats H2V3's layout with the module serial, which must be the
// build information's.
class CNVMParserExtCalH2V7 : public CNVMParserExtCalPairs {
public:
    using CNVMParserExtCalPairs::CNVMParserExtCalPairs;
    bool Valid() override {
        return be(mBlock + 62, 4) == mOwner->GetBuildInfoPPPYWW() &&
               be(mBlock + 66, 3) == mOwner->GetBuildInfoDSSSS() && be(mBlock + 69, 4) == mOwner->GetBuildInfoEEEERX();
    }
    void Check(const char* operation) {
        if (!Valid() && DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CNVMParserExtCal_H2V7", __LINE__, "%s: %s: Calibration invalid", Name(),
                           operation);
    }
    uint32_t GetAPSCalData(sApsCalData* aps) override {
        Check("GetAPSCalData");
        return CNVMParserExtCalPairs::GetAPSCalData(aps);
    }
    void ParseExtBaseCalData(sExtBaseCalData* rec) override {
        Check("ParseExtBaseCalData");
        memset(rec, 0, sizeof *rec);
        CNVMParserExtCalPairs::ParseExtBaseCalData(rec);
    }
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override {
        Check("SpecialFn");
        return CNVMParserExtCalPairs::SpecialFn(a, b, c, d);
    }
};

// The first generation's flat block (record 0x9020).
class CNVMParserExtCalV2 : public CNVMParserExtCalBase {
public:
    CNVMParserExtCalV2(const char* name, CNVMParserDualCamera* owner, const uint8_t* block)
        : CNVMParserExtCalBase(name, owner, block), mOwner(owner) {}
    void ParseExtBaseCalData(sExtBaseCalData* rec) override {
        rec->version = 0x9020;
        sExtFlatFields& f = rec->flat;
        const uint8_t* b = mBlock;
        // The record is packed: its doubles are written by offset, not
        // through pointers that would be misaligned.
        const size_t f24s[] = {offsetof(sExtFlatFields, transX),       offsetof(sExtFlatFields, transY),
                               offsetof(sExtFlatFields, transZ),       offsetof(sExtFlatFields, rotX),
                               offsetof(sExtFlatFields, rotY),         offsetof(sExtFlatFields, rotZ),
                               offsetof(sExtFlatFields, disChart400),  offsetof(sExtFlatFields, disChart700),
                               offsetof(sExtFlatFields, disChart1000), offsetof(sExtFlatFields, disChart2000)};
        auto put = [&f](size_t at, double v) { memcpy(reinterpret_cast<uint8_t*>(&f) + at, &v, sizeof v); };
        for (int i = 0; i < 10; ++i) put(f24s[i], f24(b + 2 + 3 * i));
        const size_t f16s[] = {
            offsetof(sExtFlatFields, errEuclideanMean),     offsetof(sExtFlatFields, errParallelMean),
            offsetof(sExtFlatFields, errPerpendicularMean), offsetof(sExtFlatFields, errEuclideanMax),
            offsetof(sExtFlatFields, errParallelMax),       offsetof(sExtFlatFields, errPerpendicularMax)};
        for (int i = 0; i < 6; ++i) put(f16s[i], f16(b + 32 + 2 * i));
        f.wideDEFLdt = f24(b + 44);
        f.teleDEFLdt = f24(b + 47);
        f.wideTempCorrectedEFL = f32(b + 50);
        f.wideTempCorrectedTemp = f16(b + 54);
        f.teleTempCorrectedEFL = f32(b + 56);
        f.teleTempCorrectedTemp = f16(b + 60);
        f.refTemp = f16(b + 62);
        f.wideAPSEFL = f32(b + 64);
        f.teleAPSEFL = f32(b + 68);
        f.wideAPSOffset = f32(b + 72);
        f.teleAPSOffset = f32(b + 76);
        const uint32_t project = mOwner->GetBuildInfoCameraProject(), version = mOwner->GetBuildInfoProjectVersion();
        const uint32_t lens = mOwner->GetBuildInfoLens();
        if (project == 35 && version == 27) {
            f.wideTempCorrectedTemp = 0;
        } else if (project == 35 && version == 25 && mOwner->GetBuildInfoCameraBuild() == 48 &&
                   (lens == 1 || lens == 2)) {
            f.wideDEFLdt = lens == 1 ? 0.0008f : 0.0009f;
        }
    }
    // The chart distances, then the wide or the tele camera's temperature
    // terms by project.
    uint32_t GetAPSCalData(sApsCalData* aps) override {
        if (!mBlock || !aps) return 0;
        sExtBaseCalData scratch{};
        ParseExtBaseCalData(&scratch);
        sExtFlatFields f;
        memcpy(&f, &scratch.flat, sizeof f);
        const float charts[4] = {static_cast<float>(f.disChart400), static_cast<float>(f.disChart700),
                                 static_cast<float>(f.disChart1000), static_cast<float>(f.disChart2000)};
        memcpy(aps->distCoeffs, charts, sizeof charts);
        static constexpr uint8_t kWide[] = {13, 23, 25, 35, 44, 49, 57, 74, 88},
                                 kTele[] = {14, 24, 26, 36, 54, 60, 63, 72};
        const uint32_t project = mOwner->GetBuildInfoCameraProject();
        auto in = [project](const auto& list) {
            for (uint8_t p : list)
                if (p == project) return true;
            return false;
        };
        if (project == 35 && mOwner->GetBuildInfoProjectVersion() == 27) {
            aps->EFL_Model_Temp_COE = static_cast<float>(f.wideDEFLdt * 1000);
        } else if (in(kWide) || in(kTele)) {
            const bool wide = in(kWide);
            aps->eflTempCoeff = aps->PFL_Temp =
                static_cast<float>(wide ? f.wideTempCorrectedTemp : f.teleTempCorrectedTemp);
            aps->EFL_Model_Temp_COE = static_cast<float>((wide ? f.wideDEFLdt : f.teleDEFLdt) * 1000);
        }
        return 0;
    }
    void Info() const override {
        CLogger::Print("\n  pExtCal             %p / %3d\n", static_cast<const void*>(mBlock), mBlock[0]);
    }

private:
    CNVMParserDualCamera* mOwner;
};

template <typename T>
CNVMBlockParser* make(const char* name, CNVMParserDualCamera* parent, const uint8_t* block, const sVariant& v) {
    auto* p = new T(name, parent, block, v);
    if (p) CLogger::Log("%s pExtCal = %p version = 0x%x\n", v.className, static_cast<const void*>(block), block[0]);
    return p;
}

}  // namespace

uint8_t CNVMParserExtCalBase::CoordinateConvertByModel(uint8_t model, sCoordinate3D& t, sCoordinate3D& r) {
    if (model == 3) return 3;
    if (model != 1 && model != 2) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR("CNVMParserExtCalBase", "%s: %s: unsupported model number %u", Name(), "CoordinateConvertByModel",
                    model);
        return 3;
    }
    if (model == 1) t.x = -t.x;
    else t.z = -t.z;
    const double ax = -r.x, ay = model == 1 ? -r.y : r.y, az = -r.z;
    double rx[3][3], ry[3][3], rz[3][3], zy[3][3], m[3][3];
    rotation(rx, 0, ax);
    rotation(ry, 1, ay);
    rotation(rz, 2, az);
    multiply(rz, ry, zy);
    multiply(zy, rx, m);
    // The angles come from the transpose N of M: N[i][j] = m[j][i].
    const double s = sqrtf(static_cast<float>(m[1][2] * m[1][2] + m[2][2] * m[2][2]));
    r.x = atan2(m[1][2], m[2][2]) / kDegToRad;
    r.y = atan2(-m[0][2], s) / -kDegToRad;
    r.z = atan2(m[0][1], m[0][0]) / -kDegToRad;
    return 3;
}

namespace extcal {

CNVMBlockParser* CreateV2(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    auto* p = new CNVMParserExtCalV2(name, parent, block);
    if (p)
        CLogger::Log("%s pExtCal = %p version = 0x%x\n", "CNVMParserExtCalV2", static_cast<const void*>(block),
                     block[0]);
    return p;
}
CNVMBlockParser* CreateH2V2(const char* n, CNVMParserDualCamera* o, const uint8_t* b) {
    return make<CNVMParserExtCalPairs>(n, o, b, kH2V2);
}
CNVMBlockParser* CreateH2V3(const char* n, CNVMParserDualCamera* o, const uint8_t* b) {
    return make<CNVMParserExtCalPairs>(n, o, b, kH2V3);
}
CNVMBlockParser* CreateH2V4(const char* n, CNVMParserDualCamera* o, const uint8_t* b) {
    return make<CNVMParserExtCalPairs>(n, o, b, kH2V4);
}
CNVMBlockParser* CreateH2V5(const char* n, CNVMParserDualCamera* o, const uint8_t* b) {
    return make<CNVMParserExtCalPairs>(n, o, b, kH2V5);
}
CNVMBlockParser* CreateH2V6(const char* n, CNVMParserDualCamera* o, const uint8_t* b) {
    return make<CNVMParserExtCalPairs>(n, o, b, kH2V6);
}
CNVMBlockParser* CreateH4Y6xBase(const char* n, CNVMParserDualCamera* o, const uint8_t* b) {
    return make<CNVMParserExtCalPairs>(n, o, b, kH4Y6x);
}
CNVMBlockParser* CreateMBV1(const char* n, CNVMParserDualCamera* o, const uint8_t* b) {
    return make<CNVMParserExtCalPairs>(n, o, b, kMBV1);
}
CNVMBlockParser* CreateH4M83Base(const char* n, CNVMParserDualCamera* o, const uint8_t* b) {
    return make<CNVMParserExtCalPairs>(n, o, b, kM83);
}
CNVMBlockParser* CreateH4Format1(const char* n, CNVMParserDualCamera* o, const uint8_t* b) {
    return make<CNVMParserExtCalPairs>(n, o, b, kFormat1);
}

CNVMBlockParser* CreateH2V7(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    auto* p = new CNVMParserExtCalH2V7(name, parent, block, kH2V7);
    if (!p) return nullptr;
    CLogger::Log("%s pExtCal = %p version = 0x%x, NOTE same as version 0x%x with moudle serial\n",
                 "CNVMParserExtCal_H2V7", static_cast<const void*>(block), block[0], 3);
    if (!p->Valid() && p->DbgLevel() >= kDbgLevelError)
        RUZ_ERR("CNVMParserExtCal_H2V7", "%s: inval %#08x%06x%08x != %#08x%06x%08x (BldInf)", p->Name(),
                be(block + 62, 4), be(block + 66, 3), be(block + 69, 4), parent->GetBuildInfoPPPYWW(),
                parent->GetBuildInfoDSSSS(), parent->GetBuildInfoEEEERX());
    return p;
}

}  // namespace extcal
