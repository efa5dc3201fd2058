// The fixed layouts' diagnostic dumps: the extrinsic and distortion
// records as labelled values and, under the byte-map key, as bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/nvm_layout_v1.h"

namespace {

// The position in this table is the slot in the record's charts, and kChartCaptions follows the
// same order. The three must stay in step, or a chart is printed under another's distance.
constexpr int kChartDistances[5] = {400, 700, 1000, 1500, 2000};
const char* const kChartCaptions[5] = {"unsigned char Chart400", "unsigned char Chart700", "unsigned char Chart1000",
                                       "unsigned char Chart1500", "unsigned char Chart2000"};
// The extrinsic size must equal the struct's, which the assertion below enforces at compile time.
// The distortion size is only an upper bound, cut to what the record holds when it is dumped.
constexpr size_t kExtDumpBytes = 296, kDistDumpBytes = 1664;
static_assert(sizeof(sExtFlatFields) == kExtDumpBytes, "the flat extrinsic fields are dumped whole");

using sLabel = CNVMParserDualCamera::sNamedValue;

// Indent, prefix and name run together into one label, so "wide_" and "efl" print as "wide_efl".
// `n` must be the true row count, as the array's size is lost in the pointer.
void printValues(const char* indent, const char* prefix, const sLabel* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) CLogger::Print("%s%s%s = %.16f\n", indent, prefix, rows[i].name, rows[i].value);
}

// The record is packed: its coefficient sets are read from their bytes,
// never through a reference that would claim a double's alignment.
void printOrders(const char* prefix, const char* name, const sDistortionCalFields& r, size_t at) {
    // `at` is a byte offset within the fields, so one helper serves the four coefficient sets.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r) + at;
    for (int k = 0; k < 7; ++k) {
        double v;
        memcpy(&v, bytes + k * sizeof v, sizeof v);
        // The label's order comes from the index as 2 + 2k: the first coefficient is order 2 and
        // the seventh order 14.
        CLogger::Print("       %s%s_order_%d = %.16f\n", prefix, name, 2 + 2 * k, v);
    }
}

}  // namespace

// Tests for the section, not for a successful parse: with a section present the record is printed
// as it stands.
void CNVMParserV1::ShowExtBaseData() const {
    if (!pExtCal) {
        CLogger::Print("No extrinsic calibration data.\n");
        return;
    }
    PrintExtBaseRecord();
}

// The version shows which form filled the record, 9010 for the first and 9020 for the second. The
// row array is sized by the same constant that belongs to FlatExtrinsicRows, and the loop prints
// the whole of it.
void CNVMParserV1::PrintExtBaseRecord() const {
    CLogger::Print("Extrinsic calibration data(ver %04x):\n", extBaseCalData.version);
    CNVMParserDualCamera::sNamedValue rows[CNVMParserDualCamera::kFlatExtRows];
    CNVMParserDualCamera::FlatExtrinsicRows(extBaseCalData.flat, rows);
    for (const auto& row : rows) CLogger::Print("         %s = %.16f\n", row.name, row.value);
}

// Distance 0 prints the values shared by the charts; any other distance prints the one chart it
// names. A complete listing therefore takes one call with 0 and one for each distance, as
// SpecialFn does.
void CNVMParserV1::ShowDistortionData(const sDistortionCalData& r, int chartDistance) const {
    const uint32_t project = GetBuildInfoCameraProject();
    // Projects 23, 25 and 35 are labelled wide and any other, such as 24 or 36, tele. SpecialFn
    // repeats this test for its headings, so a new project must be added in both places.
    const bool wide = project == 23 || project == 25 || project == 35;
    if (chartDistance == 0) {
        const char* prefix = wide ? "wide_" : "tele_";
        CLogger::Print("       %sdual_info_CalibrationPosture = 0x%02x\n", prefix, r.calibrationPosture);
        const sLabel head[] = {{"error_reprojection_mean", r.errorReprojectionMean},
                               {"error_reprojection_max", r.errorReprojectionMax},
                               {"efl", r.efl},
                               {"radius", r.radius},
                               {"oc_x", r.ocX},
                               {"oc_y", r.ocY},
                               {"dis_oc_x", r.disOcX},
                               {"dis_oc_y", r.disOcY}};
        printValues("       ", prefix, head, sizeof head / sizeof head[0]);
        // The inverse sets are printed before the forward ones, the reverse of their order in the
        // section. Offsets are passed rather than the arrays, because of the record's packing.
        printOrders(prefix, "base_approx_inverse_coef", r, offsetof(sDistortionCalFields, baseApproxInverseCoef));
        printOrders(prefix, "dynamic_approx_inverse_coef", r, offsetof(sDistortionCalFields, dynamicApproxInverseCoef));
        printOrders(prefix, "base_approx_coef", r, offsetof(sDistortionCalFields, baseApproxCoef));
        printOrders(prefix, "dynamic_approx_coef", r, offsetof(sDistortionCalFields, dynamicApproxCoef));
        // From apsOpticalOffset on, these rows are written by the third form's parser alone. After
        // a first or second form they show whatever the record held before.
        const sLabel tail[] = {{"aps_model_linear_m", r.apsModelLinearM},
                               {"aps_model_linear_b", r.apsModelLinearB},
                               {"apsOpticalOffset", r.apsOpticalOffset},
                               {"lensTempEFLTempCo_um_degC", r.lensTempEFLTempCo_um_degC},
                               {"lensTempEFLTempCo_mA_ohm", r.lensTempEFLTempCo_mA_ohm},
                               {"lensTempEFLTempCo_um_ohm", r.lensTempEFLTempCo_um_ohm},
                               {"lensTempT1EFLmm", r.lensTempT1EFLmm},
                               {"lensTempT1Bz_mA", r.lensTempT1Bz_mA},
                               {"lensTempT1AFRESohm", r.lensTempT1AFRESohm},
                               {"lensTempT1ze_um", r.lensTempT1ze_um},
                               {"lensTempT1degC", r.lensTempT1degC},
                               {"lensTempChangeEFLmm", r.lensTempChangeEFLmm},
                               {"lensTempChangeBz_mA", r.lensTempChangeBz_mA},
                               {"lensTempChangeAFRESohm", r.lensTempChangeAFRESohm},
                               {"lensTempChangeze_um", r.lensTempChangeze_um},
                               {"lensTempChangedegC", r.lensTempChangedegC}};
        printValues("       ", prefix, tail, sizeof tail / sizeof tail[0]);
        return;
    }
    // A distance that is not in the table leaves the slot at -1, and nothing is printed.
    int slot = -1;
    for (int i = 0; i < 5; ++i)
        if (kChartDistances[i] == chartDistance) slot = i;
    if (slot < 0) return;
    char prefix[24];
    // The longest prefix in use, "wide_chart2000_", takes 15 characters and its terminator, so it
    // fits the 24 bytes; snprintf would cut a longer one short.
    snprintf(prefix, sizeof prefix, "%schart%d_", wide ? "wide_" : "tele_", chartDistance);
    const sDistortionChartC3& c = r.charts[slot];
    // The Z estimate and the sensor temperature are shown for the third focus position, the one
    // entry that the first form fills as well.
    const sLabel rows[] = {{"mag_oc_x", c.magOcX},
                           {"mag_oc_y", c.magOcY},
                           {"focus1_pfl", c.focusPfl[0]},
                           {"focus2_pfl", c.focusPfl[1]},
                           {"focus3_pfl", c.focusPfl[2]},
                           {"focus4_pfl", c.focusPfl[3]},
                           {"focus5_pfl", c.focusPfl[4]},
                           {"focus3_pfl_zestimate", c.focusPflZEstimate[2]},
                           {"focus3_sensor_temp", c.focusSensorTemp[2]},
                           {"focus1DAC", c.focusDac[0]},
                           {"focus2DAC", c.focusDac[1]},
                           {"focus3DAC", c.focusDac[2]},
                           {"focus4DAC", c.focusDac[3]},
                           {"focus5DAC", c.focusDac[4]}};
    printValues("         ", prefix, rows, sizeof rows / sizeof rows[0]);
}

// Diagnostic entry: `a` must be 0, `b` selects the extrinsic (0) or the distortion record (1), and
// `c` equal to the byte-map key adds the raw bytes. The result is 0 on every path, so it does not
// tell whether anything was printed.
unsigned long long CNVMParserV1::SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                           unsigned long long) {
    if (a != 0) return 0;
    const uint32_t project = GetBuildInfoCameraProject();
    const bool wide = project == 23 || project == 25 || project == 35;
    const bool bytes = c == CNVMParserDualCamera::kByteMapKey;
    if (b == 0) {
        ShowExtBaseData();
        // The bytes come from the record, not the section, so they are dumped even after the
        // message that there is no extrinsic data.
        if (bytes)
            CNVMParserDualCamera::CStyleByteMapDump(
                &extBaseCalData.flat, kExtDumpBytes,
                wide ? "unsigned char ExtrinsicCalDataWide" : "unsigned char ExtrinsicCalDataTele");
    } else if (b == 1) {
        const uint32_t v = distCalData.version;
        // A version word other than the two tested, including one never set, is reported as form
        // 1.
        const int form = v == 0xC305 ? 3 : v == 0xC304 ? 2 : 1;
        CLogger::Print("M82 V%d - %s Distortion Calibrateion Data:\n", form, wide ? "Wide" : "Tele");
        ShowDistortionData(distCalData, 0);
        // Goes through the five slots, 1500 mm included, although the second and third forms leave
        // that one unwritten.
        for (int d : kChartDistances) ShowDistortionData(distCalData, d);
        if (bytes) {
            // The record after its version word, at most what it holds.
            const auto* from = reinterpret_cast<const uint8_t*>(&distCalData.errorReprojectionMean);
            // Counts from the first field after the version to the record's end. The smaller of
            // this and kDistDumpBytes is dumped, so the dump cannot run past the record even if
            // the struct shrinks.
            const size_t held =
                sizeof distCalData - static_cast<size_t>(from - reinterpret_cast<const uint8_t*>(&distCalData));
            CNVMParserDualCamera::CStyleByteMapDump(
                from, static_cast<int>(held < kDistDumpBytes ? held : kDistDumpBytes),
                wide ? "unsigned char DistCalDataWide" : "unsigned char DistCalDataTele");
            // The charts follow once more, each whole and under its own caption.
            for (int i = 0; i < 5; ++i)
                CNVMParserDualCamera::CStyleByteMapDump(&distCalData.charts[i], sizeof distCalData.charts[i],
                                                        kChartCaptions[i]);
        }
    }
    return 0;
}
