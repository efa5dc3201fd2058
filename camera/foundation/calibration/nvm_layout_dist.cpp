// The fixed layouts' distortion and extrinsic sections into their
// records: the first form of version 1, the second of version 2, the
// third (the second's fields and the lens temperature terms) of version 3
// on. A section whose form runs past the image is not converted.
#include <stddef.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_layouts.h"
#include "framework/object/dbg_base.h"

namespace {

// Bytes each form reads from its section's start.
constexpr size_t kDistFirstBytes = 417, kDistSecondBytes = 401, kDistThirdBytes = 442;
// Each size is the offset of the last field read plus its width: the first extrinsic form ends
// with the float24 at 2 (2 + 3 = 5), the second with the float32 at 76 (76 + 4 = 80). A field read
// further on needs a larger size here, since this is the extent checked before reading.
constexpr size_t kExtFirstBytes = 5, kExtSecondBytes = 80;
// The record has five chart slots, but the second and third forms carry four charts, so slot 3 is
// not written from them.
constexpr size_t kCharts = 5, kSectionChartsV2 = 4, kOrders = 7;
// The second and third forms' charts: 400, 700, 1000 and 2000 mm.
constexpr int kChartSlotsV2[kSectionChartsV2] = {0, 1, 2, 4};
// Counted from the dual camera section, not from the distortion section.
constexpr size_t kPostureAt = 25;
constexpr const char* kSource = "CNVMParserV1";
// The dump tells the forms apart by these words: 0xC305 is shown as V3, 0xC304 as V2 and anything
// else as V1, so a new word needs a case there too.
constexpr uint32_t kDistV1 = 0xC303, kDistV2 = 0xC304, kDistV5 = 0xC305, kExtV1 = 0x9010, kExtV2 = 0x9020;

// A double into a byte-packed record at its offset.
template <typename Record>
void storeField(Record* record, size_t at, double v) {
    // A store through a double pointer would claim an alignment the packed offset may not have.
    // Eight bytes are written with no check of `at`, so the offset must be that of a double
    // member.
    memcpy(reinterpret_cast<uint8_t*>(record) + at, &v, sizeof v);
}

}  // namespace

// Collects the bytes one at a time through byteIn, so a byte beyond the image counts as 0 and a
// null section gives 0.0. They keep their stored order and are read in the host's own double
// layout.
double CNVMParserV1::f64In(const uint8_t* section, size_t at) const {
    uint8_t bytes[8];
    for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(byteIn(section, at + i));
    double v;
    memcpy(&v, bytes, sizeof v);
    return v;
}

// Checks the whole extent of a form at once. A missing section and one that does not fit end
// alike: a null result, logged if the debug level allows, on which the callers return before
// touching the record.
const uint8_t* CNVMParserV1::DistSection(const uint8_t* section, size_t extent) const {
    // The null test must come before the subtraction, which has a meaning only for a pointer into
    // the image.
    const uint8_t* s = section ? Section(static_cast<size_t>(section - pNVM), extent) : nullptr;
    if (!s && DbgLevel() >= kDbgLevelError) RUZ_ERR(kSource, "Distortion Calibration Data parse failed.");
    return s;
}

// Must run after the charts are parsed, because it copies the third focus position's sensor
// temperature out of slot 2, the 1000 mm chart. Without a dual camera section the posture keeps
// its former value.
void CNVMParserV1::FinishDistCal() {
    distCalData.focus3SensorTemp1000 = distCalData.charts[2].focusSensorTemp[2];
    if (pDualCamera) distCalData.calibrationPosture = static_cast<uint8_t>(byteIn(pDualCamera, kPostureAt));
}

// The three forms share this head. It ends with the float24 at 22, so the coefficients start at 25
// in each of them.
void CNVMParserV1::DistScalars(const uint8_t* s) {
    sDistortionCalData& r = distCalData;
    r.errorReprojectionMean = halfIn(s, 2);
    r.errorReprojectionMax = halfIn(s, 4);
    r.efl = f32In(s, 6);
    r.radius = f24In(s, 10);
    r.disOcX = f24In(s, 13);
    r.disOcY = f24In(s, 16);
    r.ocX = f24In(s, 19);
    r.ocY = f24In(s, 22);
}

void CNVMParserV1::ParseDistCalData() {
    const uint8_t* s = DistSection(pDistCal, kDistFirstBytes);
    if (!s) return;
    sDistortionCalData& r = distCalData;
    // Set only once the extent has been accepted, so a refused section leaves the previous version
    // and values together.
    r.version = kDistV1;
    DistScalars(s);
    // Four sets of seven doubles, 56 bytes apiece, start at 25, 81, 137 and 193 and end at 249,
    // where the chart fields begin.
    for (size_t k = 0; k < kOrders; ++k) {
        r.baseApproxCoef[k] = f64In(s, 25 + 8 * k);
        r.dynamicApproxCoef[k] = f64In(s, 81 + 8 * k);
        r.baseApproxInverseCoef[k] = f64In(s, 137 + 8 * k);
        r.dynamicApproxInverseCoef[k] = f64In(s, 193 + 8 * k);
    }
    r.apsModelLinearM = f32In(s, 409);
    r.apsModelLinearB = f32In(s, 413);
    for (size_t i = 0; i < kCharts; ++i) ParseDistChartData(&r.charts[i], static_cast<int>(i));
    FinishDistCal();
}

// The section groups its data by field, not by chart, so each field has its own stride. Chart 2
// has its magnification centre at 261 and 264, its focus values from 319, its Z estimate at 385
// and its temperature at 400.
void CNVMParserV1::ParseDistChartData(sDistortionChartC3* chart, int index) {
    const uint8_t* s = pDistCal;
    const size_t i = static_cast<size_t>(index);
    // A negative index turns into a huge size_t, so the one comparison rejects both ends of the
    // range.
    if (!s || !chart || i >= kCharts) return;
    chart->magOcX = f24In(s, 249 + 6 * i);
    chart->magOcY = f24In(s, 252 + 6 * i);
    for (size_t j = 0; j < 5; ++j) chart->focusPfl[j] = f32In(s, 279 + 20 * i + 4 * j);
    // This form has a Z estimate and a temperature for the third focus position alone; the other
    // entries of both arrays are left as they were.
    chart->focusPflZEstimate[2] = f24In(s, 379 + 3 * i);
    chart->focusSensorTemp[2] = f24In(s, 394 + 3 * i);
}

// Takes a single translation from the first form and leaves the other flat fields alone. Unlike
// the distortion parsers it returns without a log entry when the section is missing or too short.
void CNVMParserV1::ParseExtBaseCalData() {
    if (!pExtCal || !Section(static_cast<size_t>(pExtCal - pNVM), kExtFirstBytes)) return;
    extBaseCalData.version = kExtV1;
    extBaseCalData.flat.transX = f24In(pExtCal, 2);
}

void CNVMParserV2::DistScalarsV2(const uint8_t* s) {
    sDistortionCalData& r = distCalData;
    DistScalars(s);
    // The record is byte-packed (its doubles from byte 4): the arrays are
    // stored by offset, never through a double pointer.
    const size_t arrays[4] = {offsetof(sDistortionCalFields, baseApproxCoef),
                              offsetof(sDistortionCalFields, dynamicApproxCoef),
                              offsetof(sDistortionCalFields, baseApproxInverseCoef),
                              offsetof(sDistortionCalFields, dynamicApproxInverseCoef)};
    // A set takes 4 * 4 + 3 * 8 = 40 bytes, so set 1 has its floats from 65 and its doubles from
    // 81, and the four end at 185, where the charts start. The table above must keep the section's
    // order of sets.
    for (size_t a = 0; a < 4; ++a) {
        const size_t at = 25 + 40 * a;  // four float32 (orders 2 to 8), three float64
        for (size_t k = 0; k < 4; ++k) storeField(&r, arrays[a] + 8 * k, f32In(s, at + 4 * k));
        for (size_t k = 0; k < 3; ++k) storeField(&r, arrays[a] + 8 * (4 + k), f64In(s, at + 16 + 8 * k));
    }
    r.apsModelLinearM = f32In(s, 393);
    r.apsModelLinearB = f32In(s, 397);
}

void CNVMParserV2::DistChartsV2(const uint8_t* s) {
    for (size_t i = 0; i < kSectionChartsV2; ++i)
        ChartV2(s, &distCalData.charts[kChartSlotsV2[i]], static_cast<int>(i));
}

// `index` counts the section's charts, 0 to 3, and is not the record's slot: DistChartsV2 pairs
// index 3 with slot 4.
void CNVMParserV2::ChartV2(const uint8_t* s, sDistortionChartC3* chart, int index) const {
    const size_t i = static_cast<size_t>(index);
    if (!s || !chart || i >= kSectionChartsV2) return;
    chart->magOcX = f24In(s, 185 + 6 * i);
    chart->magOcY = f24In(s, 188 + 6 * i);
    for (size_t j = 0; j < 5; ++j) {
        chart->focusPfl[j] = f32In(s, 209 + 20 * i + 4 * j);
        // The cast gives the raw 16 bits their sign: 0xFF9C becomes -100.
        chart->focusDac[j] = static_cast<int16_t>(u16In(s, 289 + 10 * i + 2 * j));
        chart->focusPflZEstimate[j] = halfIn(s, 345 + 2 * i + 8 * j);
    }
    chart->focusSensorTemp[2] = halfIn(s, 369 + 2 * i);
    chart->chartAux[0] = static_cast<int16_t>(u16In(s, 377 + 4 * i));
    chart->chartAux[1] = static_cast<int16_t>(u16In(s, 379 + 4 * i));
}

void CNVMParserV2::ParseDistChartData(sDistortionChartC3* chart, int index) { ChartV2(pDistCalV2, chart, index); }

void CNVMParserV2::ParseDistCalData() {
    // The second form is expected only when the V2 build info is present; otherwise the first
    // form's parser does the work and sets its own version word.
    if (!pBuildInfoV2) {
        CNVMParserV1::ParseDistCalData();
        return;
    }
    const uint8_t* s = DistSection(pDistCalV2, kDistSecondBytes);
    if (!s) return;
    distCalData.version = kDistV2;
    DistScalarsV2(s);
    DistChartsV2(s);
    FinishDistCal();
}

void CNVMParserV2::ParseExtBaseCalData() {
    if (!pBuildInfoV2) {
        CNVMParserV1::ParseExtBaseCalData();
        return;
    }
    if (!pExtCal || !Section(static_cast<size_t>(pExtCal - pNVM), kExtSecondBytes)) return;
    sExtFlatFields& e = extBaseCalData.flat;
    extBaseCalData.version = kExtV2;
    // The record is byte-packed: its doubles are stored through memcpy.
    const size_t f24s[] = {offsetof(sExtFlatFields, transX),       offsetof(sExtFlatFields, transY),
                           offsetof(sExtFlatFields, transZ),       offsetof(sExtFlatFields, rotX),
                           offsetof(sExtFlatFields, rotY),         offsetof(sExtFlatFields, rotZ),
                           offsetof(sExtFlatFields, disChart400),  offsetof(sExtFlatFields, disChart700),
                           offsetof(sExtFlatFields, disChart1000), offsetof(sExtFlatFields, disChart2000)};
    // The table is in section order, entry k at 2 + 3k: rotX, entry 3, is read at 11. The ten
    // values end at 32, where the half floats begin, so an entry moved or inserted shifts the ones
    // after it.
    for (size_t k = 0; k < sizeof f24s / sizeof f24s[0]; ++k) storeField(&e, f24s[k], f24In(pExtCal, 2 + 3 * k));
    const size_t halves[] = {
        offsetof(sExtFlatFields, errEuclideanMean),     offsetof(sExtFlatFields, errParallelMean),
        offsetof(sExtFlatFields, errPerpendicularMean), offsetof(sExtFlatFields, errEuclideanMax),
        offsetof(sExtFlatFields, errParallelMax),       offsetof(sExtFlatFields, errPerpendicularMax)};
    for (size_t k = 0; k < sizeof halves / sizeof halves[0]; ++k)
        storeField(&e, halves[k], halfIn(pExtCal, 32 + 2 * k));
    // Widths are mixed from here on, so the offsets are written out: two float24, then float32 and
    // half pairs, the reference temperature and four float32 up to byte 80.
    e.wideDEFLdt = f24In(pExtCal, 44);
    e.teleDEFLdt = f24In(pExtCal, 47);
    e.wideTempCorrectedEFL = f32In(pExtCal, 50);
    e.wideTempCorrectedTemp = halfIn(pExtCal, 54);
    e.teleTempCorrectedEFL = f32In(pExtCal, 56);
    e.teleTempCorrectedTemp = halfIn(pExtCal, 60);
    e.refTemp = halfIn(pExtCal, 62);
    e.wideAPSEFL = f32In(pExtCal, 64);
    e.teleAPSEFL = f32In(pExtCal, 68);
    e.wideAPSOffset = f32In(pExtCal, 72);
    e.teleAPSOffset = f32In(pExtCal, 76);
}

void CNVMParserV3::ParseDistChartData(sDistortionChartC3* chart, int index) { ChartV2(pDistCalV5, chart, index); }

// Has no fallback to an earlier form: without its own section the record stays as it is.
void CNVMParserV3::ParseDistCalData() {
    const uint8_t* s = DistSection(pDistCalV5, kDistThirdBytes);
    if (!s) return;
    sDistortionCalData& r = distCalData;
    r.version = kDistV5;
    // The third form repeats the second's 401 bytes at the same offsets, so both helpers work on
    // it unchanged and its own fields start at 401.
    DistScalarsV2(s);
    DistChartsV2(s);
    r.apsOpticalOffset = f32In(s, 401);
    r.lensTempEFLTempCo_um_degC = f24In(s, 405);
    r.lensTempEFLTempCo_mA_ohm = f24In(s, 408);
    r.lensTempEFLTempCo_um_ohm = f24In(s, 411);
    r.lensTempT1EFLmm = f32In(s, 414);
    r.lensTempT1Bz_mA = halfIn(s, 418);
    r.lensTempT1AFRESohm = halfIn(s, 420);
    r.lensTempT1ze_um = f24In(s, 422);
    r.lensTempT1degC = halfIn(s, 425);
    r.lensTempChangeEFLmm = f32In(s, 427);
    r.lensTempChangeBz_mA = halfIn(s, 431);
    r.lensTempChangeAFRESohm = halfIn(s, 433);
    r.lensTempChangeze_um = f24In(s, 435);
    r.lensTempChangedegC = halfIn(s, 438);
    r.pixSize_um = halfIn(s, 440);
    // Not read from the section but derived from the value just stored: 1.5 micrometres gives
    // 1500.
    r.pixSizeNm = r.pixSize_um * 1000.0;
    FinishDistCal();
}
