// The container's debug dumps: the held extrinsic and distortion records
// as labelled values, and as C-style byte maps under the key.
#include "camera/foundation/calibration/nvm_dual_camera.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <iterator>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

// Walks the bytes in steps of sixteen and prints each row as one log line. A null caption gives
// bare rows, which suits output without a C array around it. A length of zero or less prints no
// rows and never reads `data`, though a caption still gives an empty pair of braces.
void CNVMParserDualCamera::CStyleByteMapDump(const void* data, int length, const char* caption) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (caption) CLogger::Print("\n%s[%d] = {\n", caption, length);
    // One item is four characters (space, two hex digits, comma), so a full row needs 64 plus the
    // terminator and fits in these 81 bytes. Widening the item format means checking this size
    // again.
    char line[16 * 5 + 1];
    for (int i = 0; i < length; i += 16) {
        int n = 0;
        // `n` is both the write position and the space already used. The `k < length` test ends a
        // short last row: 20 bytes give a row of 16 and a row of 4. The outer loop's test means a
        // row has at least one item, so `line` is written before it is printed.
        for (int k = i; k < length && k < i + 16; ++k) n += snprintf(line + n, sizeof line - n, " %02x,", p[k]);
        CLogger::Print("%s\n", line);
    }
    if (caption) CLogger::Print("};\n");
}

// Taking the array by reference to its exact size makes the compiler reject a caller whose buffer
// is shorter than kFlatExtRows.
void CNVMParserDualCamera::FlatExtrinsicRows(const sExtFlatFields& f, sNamedValue (&rows)[kFlatExtRows]) {
    // The initialiser must stay in step with kFlatExtRows: a surplus entry fails to compile, but a
    // missing one would leave a last row with a null name. The order matters too, because
    // ShowExtBaseData drops the final two rows by position.
    const sNamedValue all[kFlatExtRows] = {{"transX", f.transX},
                                           {"transY", f.transY},
                                           {"transZ", f.transZ},
                                           {"rotX", f.rotX},
                                           {"rotY", f.rotY},
                                           {"rotZ", f.rotZ},
                                           {"disChart400", f.disChart400},
                                           {"disChart700", f.disChart700},
                                           {"disChart1000", f.disChart1000},
                                           {"disChart1500", f.disChart1500},
                                           {"disChart2000", f.disChart2000},
                                           {"errEuclideanMean", f.errEuclideanMean},
                                           {"errParallelMean", f.errParallelMean},
                                           {"errPerpendicularMean", f.errPerpendicularMean},
                                           {"errEuclideanMax", f.errEuclideanMax},
                                           {"errParallelMax", f.errParallelMax},
                                           {"errPerpendicularMax", f.errPerpendicularMax},
                                           {"teleDEFLdt", f.teleDEFLdt},
                                           {"teleTempCorrectedEFL", f.teleTempCorrectedEFL},
                                           {"teleTempCorrectedTemp", f.teleTempCorrectedTemp},
                                           {"wideDEFLdt", f.wideDEFLdt},
                                           {"wideTempCorrectedEFL", f.wideTempCorrectedEFL},
                                           {"wideTempCorrectedTemp", f.wideTempCorrectedTemp},
                                           {"refTemp", f.refTemp},
                                           {"wideAPSEFL", f.wideAPSEFL},
                                           {"wideAPSOffset", f.wideAPSOffset},
                                           {"teleAPSEFL", f.teleAPSEFL},
                                           {"teleAPSOffset", f.teleAPSOffset}};
    for (size_t i = 0; i < kFlatExtRows; ++i) rows[i] = all[i];
}

void CNVMParserDualCamera::ShowExtBaseData() const {
    // Presence is judged by the block pointer, not by the record, which starts out zeroed and
    // would otherwise print as plausible zeros.
    if (!mBlockAt[eExtCal]) {
        CLogger::Print("No extrinsic calibration data.\n");
        return;
    }
    CLogger::Print("Extrinsic calibration data(ver %04x):\n", mExtrinsic.version);
    // This version is printed by its own parser, where a last argument of 1 asks for the data (see
    // PrintHelp). The return keeps the flat field names from being printed for it.
    if (mExtrinsic.version == 0x9030) {
        mParser[eExtCal]->SpecialFn(0, 0, 0, 1);
        return;
    }
    sNamedValue rows[kFlatExtRows];
    // With 28 rows the loop below ends at index 25, so wideAPSOffset is the last value shown.
    FlatExtrinsicRows(mExtrinsic.flat, rows);
    // The container's dump stops before the tele APS pair.
    for (size_t i = 0; i + 2 < kFlatExtRows; ++i) CLogger::Print("  %s %f\n", rows[i].name, rows[i].value);
}

namespace {

// The index is shared by this list, the captions below and the record's `charts` array, so an
// entry added, removed or moved here must change in the same way in the others.
constexpr int kChartDistances[5] = {400, 700, 1000, 1500, 2000};
const char* const kChartCaptions[5] = {"unsigned char Chart400", "unsigned char Chart700", "unsigned char Chart1000",
                                       "unsigned char Chart1500", "unsigned char Chart2000"};

// A label and the byte offset of its value. Offsets, unlike pointers to members, can also name a
// single element of an array and suit a packed record. Each must point at an 8-byte double, since
// that is what doubleAt reads.
struct sLabelAt {
    const char* name;
    size_t at;
};

// Taking the offset from the struct keeps the tables right when a field moves, while the printed
// label stays independent of the field's name.
#define CHART_FIELD(name, field) \
    { name, offsetof(sDistortionCharts, field) }
constexpr sLabelAt kChartHead[] = {CHART_FIELD("error_reprojection_mean", error_reprojection_mean),
                                   CHART_FIELD("error_reprojection_max", error_reprojection_max),
                                   CHART_FIELD("efl", efl),
                                   CHART_FIELD("radius", radius),
                                   CHART_FIELD("oc_x", oc_x),
                                   CHART_FIELD("oc_y", oc_y),
                                   CHART_FIELD("dis_oc_x", dis_oc_x),
                                   CHART_FIELD("dis_oc_y", dis_oc_y)};
// Each offset here is the start of a run of seven doubles, which printChartRecord expands itself,
// so these rows must not be handed to printRows, which would show just the first of each.
constexpr sLabelAt kChartOrders[] = {CHART_FIELD("base_approx_inverse_coef", base_approx_inverse_coef),
                                     CHART_FIELD("dynamic_approx_inverse_coef", dynamic_approx_inverse_coef),
                                     CHART_FIELD("base_approx_coef", base_approx_coef),
                                     CHART_FIELD("dynamic_approx_coef", dynamic_approx_coef)};
// Starts of three arrays whose elements get labels of their own in the table below. Elements are 8
// bytes apart, so kT1 + 24 is the fourth double of lensTempT1.
constexpr size_t kTemp = offsetof(sDistortionCharts, lensTempEFLTempCo), kT1 = offsetof(sDistortionCharts, lensTempT1),
                 kChange = offsetof(sDistortionCharts, lensTempChange);
constexpr sLabelAt kChartTail[] = {CHART_FIELD("aps_model_linear_m", aps_model_linear_m),
                                   CHART_FIELD("aps_model_linear_b", aps_model_linear_b),
                                   CHART_FIELD("apsOpticalOffset", apsOpticalOffset),
                                   {"lensTempEFLTempCo_um_degC", kTemp},
                                   {"lensTempEFLTempCo_mA_ohm", kTemp + 8},
                                   {"lensTempEFLTempCo_um_ohm", kTemp + 16},
                                   {"lensTempT1EFLmm", kT1},
                                   {"lensTempT1Bz_mA", kT1 + 8},
                                   {"lensTempT1AFRESohm", kT1 + 16},
                                   {"lensTempT1ze_um", kT1 + 24},
                                   {"lensTempT1degC", kT1 + 32},
                                   {"lensTempChangeEFLmm", kChange},
                                   {"lensTempChangeBz_mA", kChange + 8},
                                   {"lensTempChangeAFRESohm", kChange + 16},
                                   {"lensTempChangeze_um", kChange + 24},
                                   {"lensTempChangedegC", kChange + 32},
                                   CHART_FIELD("pixSize_um", pixSize_um),
                                   CHART_FIELD("calibrationTemperature", calibrationTemperature),
                                   CHART_FIELD("pixelSizeNm", pixelSizeNm)};
#undef CHART_FIELD
// These offsets count from the start of one chart, not from the start of the record, so kChartRows
// is only valid with a chart's own address.
#define IN_CHART(name, field) \
    { name, offsetof(sDistortionChart, field) }
// Labels count from 1 and elements from 0: focus3 is element 2, at byte 16. Of the
// focus_pfl_zestimate array only that third element is listed.
constexpr sLabelAt kChartRows[] = {IN_CHART("mag_oc_x", mag_oc_x),
                                   IN_CHART("mag_oc_y", mag_oc_y),
                                   {"focus1_pfl", offsetof(sDistortionChart, focus_pfl)},
                                   {"focus2_pfl", offsetof(sDistortionChart, focus_pfl) + 8},
                                   {"focus3_pfl", offsetof(sDistortionChart, focus_pfl) + 16},
                                   {"focus4_pfl", offsetof(sDistortionChart, focus_pfl) + 24},
                                   {"focus5_pfl", offsetof(sDistortionChart, focus_pfl) + 32},
                                   {"focus3_pfl_zestimate", offsetof(sDistortionChart, focus_pfl_zestimate) + 16},
                                   IN_CHART("focus3_sensor_temp", focus3_sensor_temp),
                                   {"focus1DAC", offsetof(sDistortionChart, focusDAC)},
                                   {"focus2DAC", offsetof(sDistortionChart, focusDAC) + 8},
                                   {"focus3DAC", offsetof(sDistortionChart, focusDAC) + 16},
                                   {"focus4DAC", offsetof(sDistortionChart, focusDAC) + 24},
                                   {"focus5DAC", offsetof(sDistortionChart, focusDAC) + 32}};
#undef IN_CHART

// The record is packed: each double is read from its bytes.
double doubleAt(const uint8_t* record, size_t at) {
    // Copying avoids forming a double pointer to an address that may not be aligned for one.
    // Nothing is bounds-checked here, so the caller must ensure that eight bytes from `at` lie
    // inside the record.
    double v;
    memcpy(&v, record + at, sizeof v);
    return v;
}

// `from` must be the base that the table's offsets count from: the whole record for kChartHead and
// kChartTail, one chart for kChartRows.
void printRows(const char* indent, const char* prefix, const uint8_t* from, const sLabelAt* rows, size_t n) {
    for (size_t i = 0; i < n; ++i)
        CLogger::Print("%s%s%s = %.16f\n", indent, prefix, rows[i].name, doubleAt(from, rows[i].at));
}

// The chart layout's labelled values: the head, the four coefficient
// sets by order, the APS and lens-temperature terms, then each chart.
void printChartRecord(const uint8_t* r, const char* prefix) {
    printRows("       ", prefix, r, kChartHead, std::size(kChartHead));
    // The seven terms are the even orders 2 to 14. For k = 3 the label ends in order_8 and the
    // value is read 24 bytes into the set.
    for (const sLabelAt& set : kChartOrders)
        for (int k = 0; k < 7; ++k)
            CLogger::Print("       %s%s_order_%d = %.16f\n", prefix, set.name, 2 + 2 * k, doubleAt(r, set.at + 8 * k));
    printRows("       ", prefix, r, kChartTail, std::size(kChartTail));
    // Each chart gets its own prefix, giving names such as wide_chart400_focus1_pfl. The longest
    // prefix, "wide_chart2000_", takes 16 bytes with its terminator and fits the buffer.
    for (int i = 0; i < 5; ++i) {
        char chart[24];
        snprintf(chart, sizeof chart, "%schart%d_", prefix, kChartDistances[i]);
        const uint8_t* c = r + offsetof(sDistortionCharts, charts) + i * sizeof(sDistortionChart);
        printRows("         ", chart, c, kChartRows, std::size(kChartRows));
    }
}

}  // namespace

// `which` 0 is the DistCal record (the "wide_" labels and byte map), 1
// the overlay's ("tele_"). The compact layout is its parser's own dump;
// the chart layout, whose parser has none, is printed here.
void CNVMParserDualCamera::ShowDistortionData(const sDistortionCalData& record, uint32_t which, bool bytes) const {
    CLogger::Print("Distortion calibration data(ver %04x):\n", record.version);
    // The chart offsets are applied from the record's first byte, so the chart layout has to begin
    // exactly there.
    const auto* r = reinterpret_cast<const uint8_t*>(&record);
    const eBlockKind kind = which ? eDistOverlayCal : eDistCal;
    // The parser prints what it holds itself and is not given `record`, so for this version the
    // labelled values come from the parser while the byte map below comes from the argument.
    // Without a parser only the map can follow.
    if (record.version == 0xC306 && mParser[kind]) mParser[kind]->SpecialFn(0, 0, 0, 1);
    if (record.version == 0xC305) printChartRecord(r, which ? "tele_" : "wide_");
    if (!bytes) return;
    CStyleByteMapDump(&record, sizeof record,
                      which ? "unsigned char DistCalDataTele" : "unsigned char DistCalDataWide");
    // Only the chart layout has charts at these offsets. Their maps repeat bytes already in the
    // whole-record map, split so that each chart can be used as its own array.
    if (record.version != 0xC305) return;
    for (int i = 0; i < 5; ++i)
        CStyleByteMapDump(r + offsetof(sDistortionCharts, charts) + i * sizeof(sDistortionChart),
                          sizeof(sDistortionChart), kChartCaptions[i]);
}

unsigned long long CNVMParserDualCamera::SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                                   unsigned long long d) {
    // `b` picks the dump, `c` may carry the byte-map key for dumps 0 and 1, and `d` is the source
    // for dump 2. Any nonzero `a` and any other `b` do nothing, and the result is 0 in every case,
    // so it tells the caller nothing.
    if (a != 0) return 0;
    if (b == 0) {
        ShowExtBaseData();
        // The map does not depend on a block being present; without one it shows the record as the
        // container holds it.
        if (c == kByteMapKey) CStyleByteMapDump(&mExtrinsic, sizeof mExtrinsic, "unsigned char ExtrinsicCalDataWide");
    } else if (b == 1) {
        if (!mBlockAt[eDistCal]) CLogger::Print("No distortion calibration data.\n");
        if (mBlockAt[eDistCal]) ShowDistortionData(mDistortion, 0, c == kByteMapKey);
        if (mBlockAt[eDistOverlayCal]) ShowDistortionData(mDistortionOverlay, 1, c == kByteMapKey);
        // ShowDistortionData has already printed this map when the block exists, so the test keeps
        // it from appearing twice while still giving one for a missing block.
        if (!mBlockAt[eDistCal] && c == kByteMapKey)
            CStyleByteMapDump(&mDistortion, sizeof mDistortion, "unsigned char DistCalDataWide");
    } else if (b == 2) {
        // The limit is applied before narrowing to 32 bits. Otherwise 0x100000000 would be cut to
        // 0 and pass as the automatic source; here it becomes 3.
        ShowApsData(static_cast<uint32_t>(d > 3 ? 3 : d));
    } else if (b == 3) {
        // The host's blocks that came after the module was read.
        ParseFdrSysCfgBlocks(this, "CNVMParserDualCamera", this);
    }
    return 0;
}

// A fresh merge into a zeroed record (on the heap: the debug task's stack
// is small), its block-derived fields printed.
void CNVMParserDualCamera::ShowApsData(uint32_t source) {
    auto* a = static_cast<sApsCalData*>(_ruzMalloc(sizeof(sApsCalData)));
    if (!a) return;
    // Fields the merge leaves alone then print as zero instead of leftover heap contents.
    memset(a, 0, sizeof *a);
    // The result is printed, not acted on, so the fields below appear whatever it is. The source
    // shown is the one in the merged record, which need not equal the one asked for.
    const uint32_t result = GetAPSCalData(a, source);
    CLogger::Print("APS calibration from the module's blocks (source %u): %u\n", a->apsCalSource, result);
    // EFL is printed as its raw integer with 16 fraction bits, so 65536 stands for 1.0.
    CLogger::Print("  EFL %d (Q16) copy %d\n", static_cast<int>(a->EFL), static_cast<int>(a->sensitivityWord));
    CLogger::Print("  model m %.9g b %.9g\n", static_cast<double>(a->dynamicDistortionFactor_m),
                   static_cast<double>(a->dynamicDistortionFactor_b));
    CLogger::Print("  pflZ %g %g %g %g %g ref %g\n", static_cast<double>(a->distFocusPfl[0]),
                   static_cast<double>(a->distFocusPfl[1]), static_cast<double>(a->distFocusPfl[2]),
                   static_cast<double>(a->distFocusPfl[3]), static_cast<double>(a->distFocusPfl[4]),
                   static_cast<double>(a->pflZEstimate));
    CLogger::Print("  opticalOffset %.9g\n", static_cast<double>(a->distFocusDac));
    CLogger::Print("  calTemp %g %g DEFLdt x1000 %.9g\n", static_cast<double>(a->eflTempCoeff),
                   static_cast<double>(a->PFL_Temp), static_cast<double>(a->EFL_Model_Temp_COE));
    _ruzFree(a);
}

namespace {

// The label is padded to 19 characters to line the offsets up. Four digits is a minimum width, so
// the 32-bit marker for a missing dual header prints in full as ffffffff.
void offsetLine(const char* label, uint32_t offset) { CLogger::Print("  %-19s %04x\n", label, offset); }

// Reads a little-endian word bytewise, so `at` need not be aligned: bytes 34 12 give 0x1234.
uint32_t u16At(const uint8_t* p, size_t at) { return p[at] | p[at + 1] << 8; }

}  // namespace

// A revision-1 header's offsets, then its dual header's (-1 without one).
void CNVMParserDualCamera::RevisionOneOffsets() const {
    // Needs a revision-1 header, since the pointer is used unchecked; Info tests it before
    // calling.
    const uint8_t* h = mHeader[0];
    static const struct {
        const char* label;
        uint8_t at;
    } kHeader[] = {{"BuildInfo", 6},   {"ColorAFCal", 8},    {"ColorCalSpec", 10}, {"ColorShading", 12},
                   {"DefectMap", 16},  {"FPCGainTable", 18}, {"FPCXTalkMap", 20},  {"VaskelCal", 22},
                   {"APSWideCal", 24}, {"APSTeleCal", 24},   {"DualHeader", 26},   {"FPDC", 28}},
      kDual[] = {{"DualBuildInfo", 2}, {"DualOvrdColor", 6}, {"VaskelReCal", 10},
                 {"Distortion", 14},   {"Extrinsic", 12},    {"Override", 8}};
    for (const auto& o : kHeader) offsetLine(o.label, u16At(h, o.at));
    // Absence is decided per line, so the dual labels are still listed without a dual header. A
    // real 16-bit offset is at most ffff and cannot be mistaken for the marker.
    for (const auto& o : kDual) offsetLine(o.label, mDualHeader ? u16At(mDualHeader, o.at) : 0xFFFFFFFFu);
}

void CNVMParserDualCamera::Info() const {
    CObject::Info();
    CLogger::Print("CNVMParserDualCamera\n");
    CLogger::Print("  pNVMHeaderV1        %p\n", static_cast<const void*>(mHeader[0]));
    if (mHeader[0]) RevisionOneOffsets();
    // Index 0 is revision 1 and was handled above, so index 3 prints as revision 4.
    for (uint32_t r = 1; r < 4; ++r)
        if (mHeader[r]) CLogger::Print("  header revision %u at %p\n", r + 1, static_cast<const void*>(mHeader[r]));
    // The array has a slot per block kind, and a slot stays null when no parser was made for that
    // kind.
    for (const CNVMBlockParser* p : mParser)
        if (p) p->Info();
    CLogger::Print("  pFPCGainTable %p pFPCXTalkMap %p\n", static_cast<const void*>(mFPCGainTable),
                   static_cast<const void*>(mFPCXTalkMap));
    // The second value is the dual header's first byte. A byte is 0 to 255, so -1 can only mean
    // that there is no dual header.
    CLogger::Print("  pDualHeader %p / %d\n", static_cast<const void*>(mDualHeader), mDualHeader ? mDualHeader[0] : -1);
}

// The second form listed is the call the container makes, SpecialFn(0, 0, 0, 1), when it leaves a
// record's dump to its parser. A parser that gives those arguments another meaning would break
// those dumps.
void CNVMBlockParser::PrintHelp() const {
    CLogger::Print("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFn");
    CLogger::Print("    [0] [0] [0] [0]: Print help\n");
    CLogger::Print("    [0] [0] [0] [1]: Print calibration data\n");
}
