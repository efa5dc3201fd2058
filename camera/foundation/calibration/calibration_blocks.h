// The records the block-registry container fills from a module's blocks
// and the common shape of its block parsers: each reads its block in
// place, the registry picks its class by kind, module and block version.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/calibration/calibration_records.h"
#include "framework/object/object.h"

class CNVMParserDualCamera;

// The extrinsic record: byte-packed, 384 bytes, its layout chosen by
// `version` (0x9020 flat, 0x9030 one slot per camera pair).
#pragma pack(push, 1)
struct sExtFlatFields {
    double transX, transY, transZ, rotX, rotY, rotZ;
    double disChart400, disChart700, disChart1000, disChart1500, disChart2000;
    double errEuclideanMean, errParallelMean, errPerpendicularMean;
    double errEuclideanMax, errParallelMax, errPerpendicularMax;
    double wideThermCoef[5], teleThermCoef[4];
    double teleDEFLdt, teleTempCorrectedEFL, teleTempCorrectedTemp;
    double wideDEFLdt, wideTempCorrectedEFL, wideTempCorrectedTemp;
    double refTemp;
    double wideAPSEFL, wideAPSOffset, teleAPSEFL, teleAPSOffset;
};
struct sExtPairFields {
    double transX[3], transY[3], transZ[3];
    double rotX[3], rotY[3], rotZ[3];
    uint8_t pairValid[3];
    uint8_t reserved0;
    double DEFLdt, tempCorrectedEFL, tempCorrectedTemp, refTemp;
    uint8_t modelNumber;
};
struct sExtBaseCalData {
    uint32_t version;
    union {
        sExtFlatFields flat;
        sExtPairFields pairs;
        uint8_t bytes[380];
    };
};
#pragma pack(pop)
static_assert(sizeof(sExtBaseCalData) == 384, "the extrinsic record is 384 bytes");

// The distortion record's compact layout (0xC306) at its fixed byte
// positions, over the 1768 bytes of `sDistortionCalData`.
#pragma pack(push, 1)
struct sDistortionCompact {
    uint32_t version;
    double efl, radius, oc_x, oc_y, dis_oc_x, dis_oc_y;
    double baseInverseCoef[8], dynInverseCoef[8], baseCoef[8], dynCoef[8];
    uint8_t basePolynomialOrder[8], dynPolynomialOrder[8];
    double focusCalValues[8];
    double aps_model_linear_m, aps_model_linear_b, apsOpticalOffset, focusPFLChartMin, focusPFLChartMax;
    double pixelSize, scaleFactor;
    uint8_t unwritten0[1280];
    double calibrationTemperature;
    uint8_t unwritten1[8];
    uint8_t calibratedFacingUp, unwritten2;
    uint16_t outputWidth[3], outputHeight4x3[3], outputHeight16x9[3];
    double pixelSizeNm;
};
#pragma pack(pop)
static_assert(sizeof(sDistortionCompact) == sizeof(sDistortionCalData), "the compact layout spans the record");

// The chart layout (0xC305), the first generation's, over the same bytes.
#pragma pack(push, 1)
struct sDistortionChart {
    double mag_oc_x, mag_oc_y;
    double focus_pfl[5], focusDAC[5], focus_pfl_zestimate[5];
    double unwritten0[2];
    double focus3_sensor_temp;
    double unwritten1[4];
    double chartExtra[2];
};
struct sDistortionCharts {
    uint32_t version;
    double error_reprojection_mean, error_reprojection_max, efl, radius, oc_x, oc_y, dis_oc_x, dis_oc_y;
    uint8_t unwritten0[224];
    double base_approx_inverse_coef[8], dynamic_approx_inverse_coef[8], base_approx_coef[8], dynamic_approx_coef[8];
    sDistortionChart charts[5];
    double aps_model_linear_m, aps_model_linear_b, apsOpticalOffset;
    double lensTempEFLTempCo[3];  // um/degC, mA/ohm, um/ohm
    double lensTempT1[5];         // EFL mm, Bz mA, AF resistance ohm, ze um, degC
    double lensTempChange[5];
    double pixSize_um, calibrationTemperature;
    uint8_t asCompact[1760 - 1732];
    double pixelSizeNm;
};
#pragma pack(pop)
static_assert(sizeof(sDistortionChart) == 208, "a chart is 26 doubles");
static_assert(sizeof(sDistortionCharts) == sizeof(sDistortionCalData), "the chart layout spans the record");

struct sCoordinate3D {
    double x, y, z;
};

// Every block parser: the block it reads, never copied.
class CNVMBlockParser : public CObject {
public:
    CNVMBlockParser(const char* name, CObject* parent, const uint8_t* block) : CObject(name, parent), mBlock(block) {}
    // Whether this parser may replace one of its kind already held.
    virtual bool Valid() { return true; }
    const uint8_t* Block() const { return mBlock; }
    // The bytes from the block's start to its buffer's end, for the
    // classes whose extent the block itself gives (set by the container).
    void Bound(size_t room) { mRoom = room; }

protected:
    // The block dumps' debug entry: (0, 0, 0, 0) prints its help, (0, 0,
    // 0, 1) runs `dump`; always 0.
    template <typename Dump>
    unsigned long long DumpEntry(unsigned long long a, unsigned long long b, unsigned long long c, unsigned long long d,
                                 Dump dump) {
        if (a == 0 && b == 0 && c == 0 && d == 0) PrintHelp();
        else if (a == 0 && b == 0 && c == 0 && d == 1) dump();
        return 0;
    }
    void PrintHelp() const;
    const uint8_t* mBlock;
    size_t mRoom = 0;
};

// The build information the other parsers and the quirks ask for; the
// classes of the kind come with their own blocks.
class CNVMParserBuildInfoBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    virtual uint16_t GetBuildInfoCameraProject() { return 0; }
    virtual uint16_t GetBuildInfoProjectVersion() { return 0; }
    virtual uint16_t GetBuildInfoCameraBuild() { return 0; }
    virtual uint16_t GetBuildInfoConfigNumber() { return 0; }
    virtual uint16_t GetBuildInfoLens() { return 0; }
    virtual uint16_t GetBuildInfoIntegratorPlantCode() { return 0; }
    virtual uint16_t GetBuildInfoActuator() { return 0; }
    virtual uint32_t GetBuildInfoPPPYWW() { return 0; }
    virtual uint32_t GetBuildInfoDSSSS() { return 0; }
    virtual uint32_t GetBuildInfoEEEERX() { return 0; }
    virtual uint16_t GetBuildInfoIRCF() { return 0; }
    virtual uint16_t GetBuildInfoCFADesign() { return 0; }
    virtual uint16_t GetBuildInfoSubstrate() { return 0; }
    virtual uint16_t GetBuildInfoSensor() { return 0; }
    virtual uint16_t GetBuildInfoDriver() { return 0; }
    virtual uint16_t GetBuildInfoVaskelSensor() { return 0; }
    virtual uint16_t GetBuildInfoAPS() { return 0; }
    virtual uint16_t GetBuildInfoFlex() { return 0; }
    // Only the H4 base layout has it; the others answer 0 with a warning.
    virtual uint16_t GetBuildInfoFlexRev();
    virtual uint16_t GetBuildInfoStiffener() { return 0; }
};

class CNVMParserExtCalBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    virtual void ParseExtBaseCalData(sExtBaseCalData* record) = 0;
    // Adds the block's temperature terms to the APS record; always 0.
    virtual uint32_t GetAPSCalData(sApsCalData* aps) = 0;
    virtual uint8_t GetModelNumber() { return 0; }
    virtual void PrintData() {}
    virtual uint32_t GetDataSize() { return 0; }
    // Turns one pair's translation and rotation from coordinate model 1 or
    // 2 into model 3, in place; answers 3.
    uint8_t CoordinateConvertByModel(uint8_t model, sCoordinate3D& translation, sCoordinate3D& rotation);
};

class CNVMParserDistCalBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    virtual uint32_t ParseDistCalData(sDistortionCalData* record) = 0;
    // Add the block's APS values to the record, or the overlay block's to
    // its overlay part: 0, or 1 when they are not available.
    virtual uint32_t GetAPSCalData(sApsCalData* aps) = 0;
    virtual uint32_t GetAPSCalDataOL(sApsCalData*) { return 1; }
    // The ExtCal coordinate model, set by the container: 1 mirrors the
    // optical centre's x axis.
    uint8_t extCalModelNumber = 0;
};

// The interfaces the OIS and APS merges call on the kinds whose classes
// come with their own blocks; until then no parser of these kinds exists.
class CNVMParserAPSComCalBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    virtual uint32_t GetAPSCalData(sApsCalData* aps) = 0;
};

// The Hall and drive axes' directions (degrees) and the ratios each
// pairing of them uses, as a Vaskel block gives them.
struct AlignmentDetectParams {
    float hxAngle, hyAngle, bxAngle, byAngle;
    float alignedRatio[2], swappedRatio[2];
};
// One value per stop of a stop set: +X, -X, +Y, -Y.
struct QuadParams {
    float v[4];
};

// The Vaskel blocks' base: whether the block's Hall channels are swapped
// against the drive axes and their signs, pairs turned from block order
// into record order and back, and a stop set's hard stops.
class CNVMParserVaskelCalBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    // Called once by each class's constructor with its block's angles.
    virtual void DetectHxBxAlignment(const AlignmentDetectParams& params);
    virtual uint32_t GetOISCalData(sOisCalData* ois, float fudge) = 0;
    virtual uint32_t GetAPSCalData(sApsCalData* aps) = 0;
    // (x, y) in block order into record order, signed on request.
    void CheckHxSignFlip(float* out, float x, float y, bool applySign) const;
    void CheckHxSignFlip(int32_t* out, int32_t x, int32_t y, bool applySign) const;
    void UndoCheckHxSignFlip(float* out, float x, float y, bool applySign) const;
    // The four stops (PX, NX, PY, NY) from the two channels' readings
    // `a`, `b`, projected through the record's gains and angles and
    // corrected `iterations` times by its quadratics, each at least
    // `minStop` out; a value past 32 bits saturates.
    void ComputeHardStop(const sOisCalData& cal, uint8_t iterations, bool linearClamp, int32_t minStop,
                         const float (&offsets)[2], const QuadParams (&driveScale)[2], QuadParams a, QuadParams b,
                         QuadParams* out) const;
    // A stop ComputeHardStop gave, as the integer it stands for (its
    // saturated 32-bit ends round up as floats).
    static int32_t Stop(float v);
    bool Swapped() const { return hxBxSwapped != 0; }
    int8_t SignX() const { return hxSignX; }
    int8_t SignY() const { return hxSignY; }
    const float* AxisRatio() const { return axisRatio; }
    bool HxNearZero() const { return hxNearZero; }
    bool BxNearZero() const { return bxNearZero; }

protected:
    uint8_t hxBxSwapped = 0;
    int8_t hxSignX = 0, hxSignY = 0;
    float axisRatio[2] = {};
    bool hxNearZero = false, bxNearZero = false;
};

class CNVMParserVaskelReCalBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    virtual uint32_t GetOISCalData(sOisCalData* ois, CNVMParserVaskelCalBase* cal) = 0;
    virtual uint32_t GetAPSCalData(sApsCalData*) { return 0; }
    virtual float GetFudgeFactor() = 0;  // -1.0: none
};

struct sDualColorReCalData;
// The D50 white point and exposure ratio measured again.
class CNVMParserColorReCalBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    virtual uint32_t GetDualColorReCalData(sDualColorReCalData* record) = 0;
};

class CNVMParserColorAFCalBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    // The colour ratios x8: low-CCT B/G, high-CCT B/G, low-CCT R/G,
    // high-CCT R/G (an override block's when one applies); always 0.
    virtual uint32_t GetABSColorCal(uint16_t* lowBg, uint16_t* highBg, uint16_t* lowRg, uint16_t* highRg) = 0;
    virtual uint32_t GetAFLimits(uint16_t* first, uint16_t* second) = 0;
    // The AF peak limits: 0 when given, 1 (all three 0) otherwise.
    virtual uint32_t GetAFPeakLimits(uint16_t* first, uint16_t* second, uint16_t* third) = 0;
    virtual uint32_t GetAPSCalFromColorAFCal(sApsCalData* aps) = 0;
    virtual uint32_t GetOISCalFromColorAFCal(sOisCalData* ois) = 0;
};

// The colour ratios that replace the colour/AF block's, in its order.
class CNVMParserOverrideCalBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    virtual bool GetColorCalOverride(uint16_t* lowBg, uint16_t* highBg, uint16_t* lowRg, uint16_t* highRg) = 0;
};

// The lens-shading grid: four planes of n points each, with a CRC.
class CNVMParserColorShadingBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    // Copies the planes into `table` (`tableBytes` long) when they fit
    // it and the block's buffer; true when the table is valid.
    virtual bool GetLSC(uint8_t* table, size_t tableBytes) = 0;
    virtual uint32_t GetLSCRevision(uint8_t* revision) = 0;
    // The bytes `GetLSC` copies: the block's own grid.
    virtual size_t LSCTableBytes() const { return 0; }
};

class CNVMParserOisZCalBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    virtual uint32_t GetOisZCalData(sOisZCalData* z) = 0;
};

class CNVMParserFieldCurveBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    bool Valid() override { return false; }
    virtual uint32_t GetFieldCurveData(sFieldCurveData* f) = 0;
};

union uCIspFPDCCoeff;
// The focus-pixel correction coefficients: 0 with all three outputs, 1
// when one is absent (the others still filled).
class CNVMParserFPDCBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    virtual uint32_t GetCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* crcOk) = 0;
};

// The isolated defects under D50 and in the dark; a list is 19 bytes,
// copied only into a buffer of at least that (0, else 1).
class CNVMParserMultiDPCTaggingBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    virtual uint8_t GetD50HermitDefectCount() = 0;
    virtual uint8_t GetDarkHermitDefectCount() = 0;
    virtual uint32_t GetD50HermitDefecList(uint8_t* out, size_t bytes) = 0;
    virtual uint32_t GetDarkHermitDefecList(uint8_t* out, size_t bytes) = 0;
};

class CNVMParserDualBuildInfoBase : public CNVMBlockParser {
public:
    using CNVMBlockParser::CNVMBlockParser;
    // The calibration posture into a distortion record; 0.
    virtual uint32_t ParseDistCalData(sDistortionCalData* record) = 0;
    virtual uint16_t GetMultiBuildInfoConfigNumber() = 0;
};

using BlockParserCreate = CNVMBlockParser* (*)(const char* name, CNVMParserDualCamera* parent, const uint8_t* block);

// A registry row: `create` makes the parser (a null one would make its
// lookups find none); `extent` the bytes the class reads.
struct sBlockParserRow {
    BlockParserCreate create;
    uint16_t moduleId;
    uint8_t configuration;
    uint8_t version;
    uint16_t extent;
    const char* className;
};

struct sBlockParserTable {
    const sBlockParserRow* rows;
    uint32_t count;
};

enum eBlockKind : uint8_t {
    eBuildInfo,
    eColorAFCal,
    eColorShading,
    eAPSComCal,
    eAPSSingleCal,
    eOisZCal,
    eVaskelCal,
    eMultiBuildInfo,
    eColorReCal,
    eVaskelReCal,
    eDistCal,
    eDistOverlayCal,
    eFieldCurve,
    eExtCal,
    eOverrideCal,
    eFPDC,
    eMultiDPCTagging,
    eBlockKinds
};

// The registry's table of a kind.
const sBlockParserTable& BlockParserTable(eBlockKind kind);

// The ExtCal classes' factories (ext_cal_blocks.cpp).
namespace extcal {
CNVMBlockParser* CreateV2(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH2V2(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH2V3(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH2V4(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH2V5(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH2V6(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH2V7(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH4Y6xBase(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateMBV1(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH4M83Base(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH4Format1(const char*, CNVMParserDualCamera*, const uint8_t*);
}  // namespace extcal

// The APS common-calibration classes' factories (aps_com_cal_blocks.cpp).
namespace apscomcal {
CNVMBlockParser* CreateV6(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateV7(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateV8(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateV9(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateV16(const char*, CNVMParserDualCamera*, const uint8_t*);
// The H2 format's (aps_com_cal_h2.cpp).
#define ZIV_APS_H2(v) CNVMBlockParser* CreateH2V##v(const char*, CNVMParserDualCamera*, const uint8_t*);
// clang-format off
ZIV_APS_H2(1) ZIV_APS_H2(2) ZIV_APS_H2(3) ZIV_APS_H2(7) ZIV_APS_H2(16) ZIV_APS_H2(17) ZIV_APS_H2(18) ZIV_APS_H2(19)
ZIV_APS_H2(20)
// clang-format on
#undef ZIV_APS_H2
// The H4 layout's and its modules' (aps_com_cal_h4.cpp).
#define ZIV_APS_H4(name) CNVMBlockParser* Create##name(const char*, CNVMParserDualCamera*, const uint8_t*);
    // clang-format off
ZIV_APS_H4(QC_V1) ZIV_APS_H4(AR_V1) ZIV_APS_H4(MO_V1) ZIV_APS_H4(QC_V2) ZIV_APS_H4(WI_V2) ZIV_APS_H4(WI_V0)
ZIV_APS_H4(H4_Y6xBaseV2) ZIV_APS_H4(SC_V2)
    // clang-format on
    // The single-calibration list's own classes.
    // clang-format off
ZIV_APS_H4(SingleMO_V1) ZIV_APS_H4(SingleQC_V2) ZIV_APS_H4(SingleQC_V3) ZIV_APS_H4(SingleH4_Format1)
ZIV_APS_H4(SingleH4_Format2) ZIV_APS_H4(SingleH4_Format3)
// clang-format on
#undef ZIV_APS_H4
}  // namespace apscomcal

// The H4 Vaskel classes' factories (vaskel_cal_h4.cpp).
namespace vaskelcal {
#define ZIV_VASKEL(name) CNVMBlockParser* Create##name(const char*, CNVMParserDualCamera*, const uint8_t*);
// clang-format off
ZIV_VASKEL(AR_V1) ZIV_VASKEL(MO_V1) ZIV_VASKEL(QC_V1) ZIV_VASKEL(QC_V2) ZIV_VASKEL(WI_V1) ZIV_VASKEL(H4_Format1)
ZIV_VASKEL(H4_Format2) ZIV_VASKEL(H4_Format3) ZIV_VASKEL(H2V5) ZIV_VASKEL(H2V6) ZIV_VASKEL(H2V7) ZIV_VASKEL(H2V8)
ZIV_VASKEL(H2V9) ZIV_VASKEL(H2V10) ZIV_VASKEL(H2V16) ZIV_VASKEL(H2V17)
    // clang-format on
    // The first generation's (vaskel_cal_v4.cpp).
    // clang-format off
ZIV_VASKEL(V4) ZIV_VASKEL(V5) ZIV_VASKEL(V6)
// clang-format on
#undef ZIV_VASKEL
}  // namespace vaskelcal

// The build-information classes' factories (build_info_blocks.cpp).
namespace buildinfo {
#define ZIV_BUILDINFO(name) CNVMBlockParser* Create##name(const char*, CNVMParserDualCamera*, const uint8_t*);
// clang-format off
ZIV_BUILDINFO(V2) ZIV_BUILDINFO(H2V1) ZIV_BUILDINFO(H2V2) ZIV_BUILDINFO(H2V3) ZIV_BUILDINFO(SC_V1)
ZIV_BUILDINFO(H4_Y6xBase) ZIV_BUILDINFO(H4_Format2) ZIV_BUILDINFO(H4_Format3) ZIV_BUILDINFO(WI_V21)
ZIV_BUILDINFO(WI_V26) ZIV_BUILDINFO(PA_V1)
// clang-format on
#undef ZIV_BUILDINFO
}  // namespace buildinfo

// The distortion classes' factories (dist_cal_blocks.cpp).
namespace distcal {
#define ZIV_DISTCAL(name) CNVMBlockParser* Create##name(const char*, CNVMParserDualCamera*, const uint8_t*);
// clang-format off
ZIV_DISTCAL(H2V1) ZIV_DISTCAL(H2V2) ZIV_DISTCAL(H2V3) ZIV_DISTCAL(H2V4) ZIV_DISTCAL(H2V6) ZIV_DISTCAL(H2V9)
ZIV_DISTCAL(H2V10) ZIV_DISTCAL(H2V11) ZIV_DISTCAL(H2V12) ZIV_DISTCAL(H4Y6xBase) ZIV_DISTCAL(MOV2)
ZIV_DISTCAL(H4Y6xSWideBase) ZIV_DISTCAL(H4M83Base) ZIV_DISTCAL(H4M83BaseV2) ZIV_DISTCAL(PAV1)
ZIV_DISTCAL(H4Format1) ZIV_DISTCAL(H4Format2) ZIV_DISTCAL(H4Format3) ZIV_DISTCAL(V5)
// clang-format on
#undef ZIV_DISTCAL
}  // namespace distcal

// The colour/AF and override classes' factories (color_af_cal_blocks.cpp).
namespace colorafcal {
#define ZIV_COLORAF(name) CNVMBlockParser* Create##name(const char*, CNVMParserDualCamera*, const uint8_t*);
// clang-format off
ZIV_COLORAF(H2V1) ZIV_COLORAF(H2V2) ZIV_COLORAF(AR_V1) ZIV_COLORAF(BR_V1) ZIV_COLORAF(MO_V1) ZIV_COLORAF(MR_V1)
ZIV_COLORAF(QC_V1) ZIV_COLORAF(QC_V2) ZIV_COLORAF(WI_V2) ZIV_COLORAF(WI_V3) ZIV_COLORAF(MB_V1) ZIV_COLORAF(PA_V1)
ZIV_COLORAF(H4_Format1) ZIV_COLORAF(H4_Format2) ZIV_COLORAF(H4_Format3) ZIV_COLORAF(SC_V3)
ZIV_COLORAF(OverrideV2) ZIV_COLORAF(OverrideSC_V1) ZIV_COLORAF(OverrideH2V1) ZIV_COLORAF(OverrideH4_Format1) ZIV_COLORAF(V3) ZIV_COLORAF(V4) ZIV_COLORAF(V5)
// clang-format on
#undef ZIV_COLORAF
}  // namespace colorafcal

// The colour-shading classes' factories (color_shading_blocks.cpp).
namespace colorshading {
#define ZIV_SHADING(name) CNVMBlockParser* Create##name(const char*, CNVMParserDualCamera*, const uint8_t*);
// clang-format off
ZIV_SHADING(V1) ZIV_SHADING(V2) ZIV_SHADING(H2V1) ZIV_SHADING(H2V2) ZIV_SHADING(H2V3) ZIV_SHADING(QC_V1) ZIV_SHADING(QC_V2) ZIV_SHADING(QC_V3)
ZIV_SHADING(MO_V2) ZIV_SHADING(MO_V3) ZIV_SHADING(MB_V3) ZIV_SHADING(MR_V3) ZIV_SHADING(BR_V3) ZIV_SHADING(PA_V4)
ZIV_SHADING(PA_V5) ZIV_SHADING(SC_V1) ZIV_SHADING(Y6x17x13) ZIV_SHADING(H4_19x15)
// clang-format on
#undef ZIV_SHADING
}  // namespace colorshading

// The re-calibration classes' factories (vaskel_recal_blocks.cpp,
// color_recal_blocks.cpp).
namespace vaskelrecal {
CNVMBlockParser* CreateV4(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH2V4(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH4_Y6xBase(const char*, CNVMParserDualCamera*, const uint8_t*);
}  // namespace vaskelrecal
namespace colorrecal {
CNVMBlockParser* CreateV3(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH2V1(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH4_Y6xBase(const char*, CNVMParserDualCamera*, const uint8_t*);
}  // namespace colorrecal

// The multi-camera build-information classes' factories
// (multi_build_info_blocks.cpp).
namespace multibuildinfo {
#define ZIV_MULTI(name) CNVMBlockParser* Create##name(const char*, CNVMParserDualCamera*, const uint8_t*);
// clang-format off
ZIV_MULTI(DualV1) ZIV_MULTI(H2V1) ZIV_MULTI(H2V2) ZIV_MULTI(H2V3) ZIV_MULTI(H2V4) ZIV_MULTI(H4_Y6xBase)
// clang-format on
#undef ZIV_MULTI
}  // namespace multibuildinfo

// The field-curvature, focus-pixel and defect-tagging classes' factories
// (field_curve_blocks.cpp, fpdc_blocks.cpp).
namespace fieldcurve {
CNVMBlockParser* CreateH4_Format1(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH4_Format2(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH4_Format3(const char*, CNVMParserDualCamera*, const uint8_t*);
}  // namespace fieldcurve
namespace fpdc {
#define ZIV_FPDC(name) CNVMBlockParser* Create##name(const char*, CNVMParserDualCamera*, const uint8_t*);
// clang-format off
ZIV_FPDC(V1) ZIV_FPDC(H3V1) ZIV_FPDC(H3V2) ZIV_FPDC(H4_Y6xBase) ZIV_FPDC(H4_Y6xBaseV2) ZIV_FPDC(H4_Format2)
ZIV_FPDC(TaggingH2V1) ZIV_FPDC(TaggingH4Base)
// clang-format on
#undef ZIV_FPDC
}  // namespace fpdc

// The OIS Z classes' factories (ois_z_cal_blocks.cpp).
namespace oiszcal {
CNVMBlockParser* CreateWI_V0(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateWI_V2(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateWI_V3(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH4_Format1(const char*, CNVMParserDualCamera*, const uint8_t*);
CNVMBlockParser* CreateH4_Format2(const char*, CNVMParserDualCamera*, const uint8_t*);
}  // namespace oiszcal
