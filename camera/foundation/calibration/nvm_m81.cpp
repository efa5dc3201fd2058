/*
 * Decodes the calibration image of the M81 wide and tele modules into an extrinsic record and a
 * distortion record, then hands out copies or prints them. The constructor does all the decoding:
 * the build information's first byte selects the module, which decides the areas to locate and the
 * base focal length, and the parse steps then turn packed fixed-point numbers into doubles. Those
 * doubles are written into the distortion record by byte position, and the print methods read them
 * back through the same position constants. The getters and `SpecialFn` therefore work on the
 * finished records and never decode the image again.
 */
#include "camera/foundation/calibration/nvm_m81.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "framework/log/logger.h"

namespace {

// Most significant byte first: 01 02 gives 0x0102 = 258. At most eight bytes fit; with more, the
// leading ones would be shifted out.
uint64_t Big(const uint8_t* b, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | b[i];
    return v;
}

// The record positions of the 0xC302 layout.
constexpr size_t kErrMean = 4, kErrMax = 12, kEfl = 20, kRadius = 28, kOcX = 36, kOcY = 44, kDisOcX = 52, kDisOcY = 60,
                 kInverseGroups = 68, kApproxGroups = 292, kCharts = 548, kChartBytes = 208, kApsM = 1588, kApsB = 1596,
                 kCalTemp = 1724;
// Within a chart: doubles in the dump's order.
constexpr size_t kMagX = 0, kMagY = 8, kPfl = 16, kDac = 56, kZEst = 96, kTemp = 136, kVaskel = 176;
// Indexed by chart number, in the order in which the charts lie in the record.
constexpr int kChartMm[5] = {400, 700, 1000, 1500, 2000};

}  // namespace

// The width `Fixed` reads for each form. It gets no length to check against, so the caller must
// have that many bytes at the pointer.
size_t CNVMParserM81V1::FixedBytes(eFixed f) {
    switch (f) {
        case eC:
        case eH:
        case eS:
        case eT: return 2;
        case eF: return 6;
        default: return 4;
    }
}

// Sign bit 7 of byte 0 (1 positive) on the integer part; the fraction is
// offset by one.
double CNVMParserM81V1::Fixed(eFixed f, const uint8_t* b) {
    const uint64_t raw = Big(b, FixedBytes(f));
    const double sign = (b[0] & 0x80) ? 1.0 : -1.0;
    // The sign touches only the integer part, while the fraction, less one step, is always added.
    // For eC, C0 01 is +1 + (1 - 1)/16384 = 1.0, and 60 00 is -1 + 8191/16384, about -0.50006.
    // With integer 0 the sign bit has no effect, and a zero fraction gives minus one step.
    auto value = [&](uint64_t integer, unsigned fracBits) {
        const uint64_t frac = raw & ((1ull << fracBits) - 1);
        return sign * static_cast<double>(integer) +
               (static_cast<double>(frac) - 1.0) * ldexp(1.0, -static_cast<int>(fracBits));
    };
    // In the forms that go through `value`, one sign bit, the integer bits and the fraction bits
    // fill the width exactly: eA is 1 + 7 + 24 = 32 and eF is 1 + 1 + 46 = 48. A changed split
    // must keep that sum.
    switch (f) {
        case eA: return value(b[0] & 0x7F, 24);
        case eB: return value((b[0] >> 6) & 1, 30);
        case eC: return value((b[0] >> 6) & 1, 14);
        // The eight integer bits straddle two bytes: 81 80 gives 1 << 1 | 1 = 3.
        case eD: return value(static_cast<uint64_t>((b[0] & 0x7F) << 1 | b[1] >> 7), 23);
        case eP: return value((b[0] >> 1) & 0x3F, 25);
        case eQ: return value((b[0] >> 2) & 0x1F, 26);
        case eE: return value((b[0] >> 5) & 3, 29);
        case eF: return value((b[0] >> 6) & 1, 46);
        case eG: return value(static_cast<uint64_t>((b[0] & 0x7F) << 8 | b[1]), 16);
        // Plain two's complement without the one-step offset: FF 80 is -1 + 0.5 = -0.5.
        case eH: return static_cast<int8_t>(b[0]) + b[1] / 256.0;
        case eS: {
            // The top two bits are a signed integer, so 0, 1, 2, 3 mean 0, 1, -2, -1. The sum is
            // then divided by 256: C0 00 gives -1/256.
            const int integer = (b[0] >> 6) >= 2 ? (b[0] >> 6) - 4 : (b[0] >> 6);
            return (integer + static_cast<double>(raw & 0x3FFF) * ldexp(1.0, -14)) / 256.0;
        }
        case eT: {
            // The same idea with a signed nibble: F8 00 is -1 + 2048/4096 = -0.5.
            const int integer = (b[0] >> 4) >= 8 ? (b[0] >> 4) - 16 : (b[0] >> 4);
            return integer + static_cast<double>(raw & 0x0FFF) * ldexp(1.0, -12);
        }
    }
    return 0.0;
}

CNVMParserM81V1::CNVMParserM81V1(const char* name, CObject* parent, uint8_t* nvm, size_t bytes)
    : CNVMParserV1(name, parent, nvm, bytes) {
    // The build information must be located first, because its revision byte decides which of the
    // areas below are looked up.
    pM81Build = Section(0, kBuildBytes);
    const uint32_t revision = m81Byte(0);
    mWide = revision == kWide;
    if (revision == kTele) pM81Ext = Section(kExtAt, 4);
    if (mWide) pM81Wide = Section(kWideAt, 4);
    // Focal lengths are stored as an offset from this base, so it must be set before the
    // distortion area is parsed. Any revision other than `kWide` gets 6.6.
    mBaseEfl = mWide ? 4.0 : 6.6;
    pM81Dist = Section(kDistAt, kDistBytes);
    if (!pM81Build) CLogger::Print("%s: M81 image of %zu bytes has no build information\n", Name(), bytes);
    // Runs without an area too, so that the record is cleared and carries its version. Being
    // called from the constructor, both parse calls reach this class's versions, not overrides in
    // a derived class.
    ParseExtBaseCalData();
    if (pM81Dist) ParseDistCalData();
}

// Gives 0 without build information. The result is 32 bits wide, so only the last four bytes of a
// longer field would survive.
uint32_t CNVMParserM81V1::m81Big(size_t at, size_t n) const {
    return pM81Build ? static_cast<uint32_t>(Big(pM81Build + at, n)) : 0;
}

// Copies bytes because the positions, starting at 4, need not suit a double's alignment. There is
// no range check here: `at` + 8 must stay within the record.
void CNVMParserM81V1::PutDist(size_t at, double value) {
    memcpy(reinterpret_cast<uint8_t*>(&distCalData) + at, &value, sizeof value);
}

// A position whose eight bytes would run past the record's end reads as 0.
double CNVMParserM81V1::DistField(size_t at) const {
    double v = 0;
    if (at + sizeof v <= sizeof distCalData) memcpy(&v, reinterpret_cast<const uint8_t*>(&distCalData) + at, sizeof v);
    return v;
}

// The wide module's value has no area: the record keeps only its version.
void CNVMParserM81V1::ParseExtBaseCalData() {
    extBaseCalData = {};
    extBaseCalData.version = kExtVersion;
    if (pM81Ext) extBaseCalData.flat.transX = Fixed(eA, pM81Ext);
}

void CNVMParserM81V1::ParseDistCalData() {
    const uint8_t* s = pM81Dist;
    if (!s) return;
    // Fields the area does not supply must read as 0, and `ParseDistChart` relies on this for the
    // slots it skips.
    memset(static_cast<void*>(&distCalData), 0, sizeof distCalData);
    distCalData.version = kDistVersion;
    PutDist(kErrMean, Fixed(eA, s));
    PutDist(kErrMax, Fixed(eA, s + 4));
    // eB spans roughly -1 to 2 around the base: on the tele module 20 00 00 01 decodes to 0.5,
    // giving 7.1.
    PutDist(kEfl, Fixed(eB, s + 8) + mBaseEfl);
    const size_t scalars[5] = {kRadius, kOcX, kOcY, kDisOcX, kDisOcY};
    for (int i = 0; i < 5; ++i) PutDist(scalars[i], Fixed(eC, s + 12 + 2 * i));
    // One form per coefficient, lowest order first. `kOrderAt` is the running sum of the widths
    // from `FixedBytes`, so the two tables must change together.
    static constexpr eFixed kOrders[8] = {eD, eA, eP, eQ, eE, eF, eF, eA};
    static constexpr size_t kOrderAt[8] = {0, 4, 8, 12, 16, 20, 26, 32};
    // The first four groups use seven coefficients in 32 bytes and run from 22 to 150, where the
    // chart values begin. The second four add an eighth, take 36 bytes each and run from 350 to
    // 494.
    for (int g = 0; g < 4; ++g) {
        for (int k = 0; k < 7; ++k)
            PutDist(kInverseGroups + 56 * g + 8 * k, Fixed(kOrders[k], s + 22 + 32 * g + kOrderAt[k]));
        for (int k = 0; k < 8; ++k)
            PutDist(kApproxGroups + 64 * g + 8 * k, Fixed(kOrders[k], s + 350 + 36 * g + kOrderAt[k]));
    }
    PutDist(kApsM, Fixed(eS, s + 494));
    PutDist(kApsB, Fixed(eT, s + 496));
    for (int i = 0; i < 5; ++i) ParseDistChart(i);
    // Taken from the third temperature slot of chart 2 (1000 mm), so it has to follow the chart
    // loop.
    PutDist(kCalTemp, DistField(kCharts + 2 * kChartBytes + kTemp + 16));
}

// The area groups values by kind, not by chart, so each kind has its own stride. Chart 2 takes its
// magnification centres from 158 and 160, its five focal lengths from 210, its estimate from 328
// and its temperature from 344, and is written at 548 + 2 * 208 = 964.
void CNVMParserM81V1::ParseDistChart(int i) {
    const uint8_t* s = pM81Dist;
    const size_t c = kCharts + kChartBytes * static_cast<size_t>(i);
    PutDist(c + kMagX, Fixed(eC, s + 150 + 4 * i));
    PutDist(c + kMagY, Fixed(eC, s + 152 + 4 * i));
    for (int k = 0; k < 5; ++k) {
        PutDist(c + kPfl + 8 * k, Fixed(eB, s + 170 + 20 * i + 4 * k) + mBaseEfl);
        // The area holds no DAC values; not-a-number keeps that distinct from a real 0.
        PutDist(c + kDac + 8 * k, NAN);
    }
    // One estimate and one temperature exist per chart. Both go into the third of five slots (+16
    // bytes), leaving the other four at 0.
    PutDist(c + kZEst + 16, Fixed(eG, s + 320 + 4 * i));
    PutDist(c + kTemp + 16, Fixed(eH, s + 340 + 2 * i));
    // Only the wide module marks these as having no value; otherwise they keep the 0 from the
    // clearing.
    if (mWide)
        for (int k = 0; k < 4; ++k) PutDist(c + kVaskel + 8 * k, NAN);
}

// Returns 1 and leaves `record` untouched when it is null or the area was not located, which
// includes every module that is not tele; 0 means the record was copied.
int32_t CNVMParserM81V1::GetExtBaseCalData(sExtBaseCalData* record) const {
    if (!record || !pM81Ext) return 1;
    memcpy(record, &extBaseCalData, sizeof extBaseCalData);
    return 0;
}

// Follows the same return convention, with the distortion area as the condition.
int32_t CNVMParserM81V1::GetDistortionCalData(sDistortionCalData* record) const {
    if (!record || !pM81Dist) return 1;
    memcpy(static_cast<void*>(record), &distCalData, sizeof distCalData);
    return 0;
}

// Unlike the fixed layout's later versions, this does not print the base's block first, and it
// ends after the name without build information.
void CNVMParserM81V1::Info() const {
    CLogger::Print("CNVMParserM81V1\n");
    if (!pM81Build) return;
    CLogger::Print("Camera Project                          0x%02X\n", GetBuildInfoCameraProject());
    CLogger::Print("Camera Version                          0x%02X\n", GetBuildInfoProjectVersion());
    CLogger::Print("Camera Build                            0x%02X\n", GetBuildInfoCameraBuild());
    CLogger::Print("Camera Config                           0x%02X\n", GetBuildInfoConfigNumber());
    CLogger::Print("Integrator Plant                        0x%02X\n", GetBuildInfoIntegratorPlantCode());
    CLogger::Print("IRCF                                    0x%02X\n", GetBuildInfoIRCF());
    CLogger::Print("Sensor                                  0x%02X\n", GetBuildInfoSensor());
    CLogger::Print("Actuator                                0x%02X\n", GetBuildInfoActuator());
    CLogger::Print("Lens                                    0x%02X\n", GetBuildInfoLens());
    CLogger::Print("Driver                                  0x%02X\n", GetBuildInfoDriver());
    CLogger::Print("PPPYWW                                  0x%08X\n", GetBuildInfoPPPYWW());
    CLogger::Print("DSSSS                                   0x%06X\n", GetBuildInfoDSSSS());
    CLogger::Print("EEEERX                                  0x%08X\n", GetBuildInfoEEEERX());
}

namespace {

// The padding is a minimum, so longer names are not cut but push their value to the right.
void printField(const char* name, double value) { CLogger::Print("%-24s %f\n", name, value); }

}  // namespace

// Every field the area fills, by the labels its layout gives them.
void CNVMParserM81V1::ShowDistortionData() const {
    CLogger::Print("version                  0x%x\n", static_cast<unsigned>(distCalData.version));
    static const struct {
        const char* name;
        size_t at;
    } kHead[] = {{"error_reprojection_mean", kErrMean},
                 {"error_reprojection_max", kErrMax},
                 {"efl", kEfl},
                 {"radius", kRadius},
                 {"oc_x", kOcX},
                 {"oc_y", kOcY},
                 {"dis_oc_x", kDisOcX},
                 {"dis_oc_y", kDisOcY}};
    for (const auto& f : kHead) printField(f.name, DistField(f.at));
    // These names follow the order in which the groups are stored, so an entry's index is also its
    // group's index in the record.
    static const char* const kInverse[4] = {"base_inverse", "dynamic_inverse", "base", "dynamic"};
    static const char* const kApprox[4] = {"base_approx_inverse_coef", "dynamic_approx_inverse_coef",
                                           "base_approx_coef", "dynamic_approx_coef"};
    // The longest name, dynamic_approx_inverse_coef_order_16, takes 36 characters plus the
    // terminator.
    char name[40];
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 7; ++k) {
            // Orders are even and start at 2: k = 0 is order 2 and k = 6 is order 14; the eighth
            // coefficient of the approximate groups is order 16.
            snprintf(name, sizeof name, "%s_order_%d", kInverse[g], 2 + 2 * k);
            printField(name, DistField(kInverseGroups + 56 * g + 8 * k));
        }
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 8; ++k) {
            snprintf(name, sizeof name, "%s_order_%d", kApprox[g], 2 + 2 * k);
            printField(name, DistField(kApproxGroups + 64 * g + 8 * k));
        }
    printField("aps_model_linear_m", DistField(kApsM));
    printField("aps_model_linear_b", DistField(kApsB));
    printField("calibrationTemperature", DistField(kCalTemp));
}

// A chart's doubles in their order; those the area does not give print
// as they stand (0, or not-a-number where the module has no value).
void CNVMParserM81V1::ShowDistortionChart(int i) const {
    // `i` is not checked and also indexes `kChartMm`, so it must lie between 0 and 4.
    const size_t at = kCharts + kChartBytes * static_cast<size_t>(i);
    CLogger::Print("Chart %d mm:\n", kChartMm[i]);
    printField("  mag_oc_x", DistField(at + kMagX));
    printField("  mag_oc_y", DistField(at + kMagY));
    static const struct {
        const char* form;
        size_t at;
    } kFives[] = {{"  focus%d_pfl", kPfl},
                  {"  focus%d_dac", kDac},
                  {"  focus%d_pfl_zestimate", kZEst},
                  {"  focus%d_sensor_temp", kTemp}};
    char name[32];
    for (const auto& f : kFives)
        for (int k = 0; k < 5; ++k) {
            // The format comes from the table, so each entry there must hold exactly one %d,
            // filled with the focus number counted from 1.
            snprintf(name, sizeof name, f.form, k + 1);
            printField(name, DistField(at + f.at + 8 * k));
        }
    static const char* const kVaskelNames[4] = {"  vaskel_h1", "  vaskel_h2", "  vaskel_b1", "  vaskel_b2"};
    for (int k = 0; k < 4; ++k) printField(kVaskelNames[k], DistField(at + kVaskel + 8 * k));
}

unsigned long long CNVMParserM81V1::SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                              unsigned long long) {
    // `a` must be 0 for anything to happen. `b` picks the extrinsic (0) or distortion (1) output,
    // and `c` equal to `kByteMapKey` adds byte dumps. The result is 0 on every path, so it does
    // not tell whether anything was printed.
    if (a != 0) return 0;
    const bool bytes = c == kByteMapKey;
    const char* side = mWide ? "Wide" : "Tele";
    if (b == 0) {
        // The tele module's value lies in its own area, not the fixed
        // layout's extrinsic section.
        if (pM81Ext) PrintExtBaseRecord();
        else ShowExtBaseData();
        if (bytes)
            CNVMParserDualCamera::CStyleByteMapDump(
                &extBaseCalData.flat, 8,
                mWide ? "unsigned char ExtrinsicCalDataWide" : "unsigned char ExtrinsicCalDataTele");
        return 0;
    }
    if (b != 1) return 0;
    CLogger::Print("M81V1 - %s Distortion Calibrateion Data:\n", side);
    ShowDistortionData();
    for (int i = 0; i < 5; ++i) ShowDistortionChart(i);
    if (bytes) {
        const auto* record = reinterpret_cast<const uint8_t*>(&distCalData);
        // Dumps the 544 bytes from 4 up to the charts, leaving out the version in front. The APS
        // model and calibration temperature lie behind the charts, so they appear in the printed
        // fields but in none of the dumps.
        CNVMParserDualCamera::CStyleByteMapDump(
            record + kErrMean, static_cast<int>(kCharts - kErrMean),
            mWide ? "unsigned char DistCalDataWide" : "unsigned char DistCalDataTele");
        // Names pair with charts by index and must keep the order of `kChartMm`.
        static const char* const kNames[5] = {"unsigned char Chart400", "unsigned char Chart700",
                                              "unsigned char Chart1000", "unsigned char Chart1500",
                                              "unsigned char Chart2000"};
        for (int i = 0; i < 5; ++i)
            CNVMParserDualCamera::CStyleByteMapDump(record + kCharts + kChartBytes * i, static_cast<int>(kChartBytes),
                                                    kNames[i]);
    }
    return 0;
}
