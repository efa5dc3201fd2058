// The IMX303's calibration printouts (debug levels 100 and 104): the
// distortion record field by field in its layout's order, and the focus
// codes with four position-sensor values straight from the module NVM.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/imx303/image_sensor_imx303.h"
#include "camera/hardware/sensors/imx303/imx303_calibration.h"
#include "camera/hardware/sensors/record_bytes.h"
#include "framework/log/logger.h"

using namespace imx303cal;

namespace {

// A run of field names: `prefix` alone when n is 0, else prefix, index,
// suffix for n indices from `first` by `step`; with `paired`, two names
// (suffix, then paired) for each index.
struct Names {
    const char* prefix;
    uint32_t n, first, step;
    const char* suffix;
    const char* paired;
};

constexpr Names kLeading[] = {{"error_reprojection_mean", 0, 0, 0, "", nullptr},
                              {"error_reprojection_max", 0, 0, 0, "", nullptr},
                              {"efl", 0, 0, 0, "", nullptr},
                              {"radius", 0, 0, 0, "", nullptr},
                              {"oc_x", 0, 0, 0, "", nullptr},
                              {"oc_y", 0, 0, 0, "", nullptr},
                              {"dis_oc_x", 0, 0, 0, "", nullptr},
                              {"dis_oc_y", 0, 0, 0, "", nullptr}};

constexpr Names kGlobalC4[] = {{"base_inverse_order_", 8, 0, 2, "", nullptr},
                               {"dynamic_inverse_order_", 8, 0, 2, "", nullptr},
                               {"base_order_", 8, 0, 2, "", nullptr},
                               {"dynamic_order_", 8, 0, 2, "", nullptr}};

constexpr Names kGlobalC3[] = {{"base_inverse_order_", 7, 2, 2, "", nullptr},
                               {"dynamic_inverse_order_", 7, 2, 2, "", nullptr},
                               {"base_order_", 7, 2, 2, "", nullptr},
                               {"dynamic_order_", 7, 2, 2, "", nullptr},
                               {"base_approx_inverse_coef_order_", 8, 2, 2, "", nullptr},
                               {"dynamic_approx_inverse_coef_order_", 8, 2, 2, "", nullptr},
                               {"base_approx_coef_order_", 8, 2, 2, "", nullptr},
                               {"dynamic_approx_coef_order_", 8, 2, 2, "", nullptr}};

// The charts' last entry, the Vaskel fields, only on UT modules.
constexpr Names kVaskel = {"vaskel_", 4, 0, 1, "", nullptr};

constexpr Names kChartC4[] = {{"mag_oc_x", 0, 0, 0, "", nullptr},
                              {"mag_oc_y", 0, 0, 0, "", nullptr},
                              {"focus", 5, 1, 1, "_pfl", nullptr},
                              {"focus", 5, 1, 1, "_dac", nullptr},
                              {"focus", 5, 1, 1, "_aps_e", nullptr},
                              {"focus", 5, 1, 1, "_aps_w", nullptr},
                              {"focus", 5, 1, 1, "_sensor_temp", "_driver_temp"},
                              {"focus", 5, 1, 1, "_coil_resistance_e", nullptr},
                              {"focus", 5, 1, 1, "_coil_resistance_w", nullptr},
                              {"focus", 5, 1, 1, "_coil_temp", nullptr}};

constexpr Names kChartC3[] = {{"mag_oc_x", 0, 0, 0, "", nullptr},
                              {"mag_oc_y", 0, 0, 0, "", nullptr},
                              {"focus", 5, 1, 1, "_pfl", nullptr},
                              {"focus", 5, 1, 1, "_dac", nullptr},
                              {"focus", 5, 1, 1, "_pfl_zestimate", nullptr},
                              {"focus", 5, 1, 1, "_sensor_temp", nullptr}};

constexpr const char* kVaskelNames[4] = {"h1", "h2", "b1", "b2"};

// The names walk the blocks' values in order: one value a name.
static_assert(sizeof(sChartC4) == 51 * sizeof(float) && sizeof(sChartC3) == 26 * sizeof(double),
              "a chart name for every chart value");
static_assert(offsetof(sDistortionC4, charts) - offsetof(sDistortionC4, errorReprojectionMean) == 40 * sizeof(float) &&
                  offsetof(sDistortionC3, charts) - offsetof(sDistortionC3, errorReprojectionMean) ==
                      68 * sizeof(double),
              "a global name for every global value");
constexpr uint32_t kChartMm[5] = {400, 700, 1000, 1500, 2000};

// Prints a block's values in the names' order from `at`, each a double
// (C3) or a float (C4); answers the offset past the last.
class BlockPrinter {
public:
    BlockPrinter(const uint8_t* record, bool c3, bool ut, int chart)
        : mRecord(record), mC3(c3), mPrefix(ut ? "ut_dis_" : "nv_dis_"), mChart(chart) {}

    size_t Print(size_t at, const Names* names, size_t count) {
        for (size_t g = 0; g < count; ++g) at = Run(at, names[g]);
        return at;
    }
    size_t Vaskel(size_t at) {
        for (const char* name : kVaskelNames) at = Line(at, "vaskel_", name, "");
        return at;
    }

private:
    size_t Run(size_t at, const Names& r) {
        if (r.n == 0) return Line(at, r.prefix, "", "");
        char index[12];
        for (uint32_t i = 0; i < r.n; ++i) {
            snprintf(index, sizeof index, "%u", static_cast<unsigned>(r.first + i * r.step));
            at = Line(at, r.prefix, index, r.suffix);
            if (r.paired) at = Line(at, r.prefix, index, r.paired);
        }
        return at;
    }
    size_t Line(size_t at, const char* a, const char* b, const char* c) {
        char chart[16] = "";
        if (mChart >= 0) snprintf(chart, sizeof chart, "chart%u_", static_cast<unsigned>(kChartMm[mChart]));
        if (mC3)
            CLogger::Print("         %s%s%s%s%s = %.16f\n", mPrefix, chart, a, b, c,
                           recbytes::get<double>(mRecord, at));
        else
            CLogger::Print("         %s%s%s%s%s = %f\n", mPrefix, chart, a, b, c,
                           static_cast<double>(recbytes::get<float>(mRecord, at)));
        return at + (mC3 ? sizeof(double) : sizeof(float));
    }

    const uint8_t* mRecord;
    bool mC3;
    const char* mPrefix;
    int mChart;
};

}  // namespace

const char* CImageSensorIMX303::ProjectTag() const { return mNvm[1] == 0x0E ? "NV" : "UT"; }

// The record's own tag picks its layout; a record never loaded follows the
// build, as the module's layouts do.
void CImageSensorIMX303::ShowDistortionData() {
    const uint32_t tag = recbytes::get<uint32_t>(mDistRecord, 0);
    const bool c3 = tag == kTagC3 || (tag != kTagC4 && mNvm[4] < 0x40);
    const bool ut = mNvm[1] != 0x0E;
    CLogger::Print("\n%s Distortion Data:\n", ProjectTag());
    BlockPrinter global(mDistRecord, c3, ut, -1);
    const size_t start =
        c3 ? offsetof(sDistortionC3, errorReprojectionMean) : offsetof(sDistortionC4, errorReprojectionMean);
    const size_t after = global.Print(start, kLeading, sizeof kLeading / sizeof kLeading[0]);
    if (c3) global.Print(after, kGlobalC3, sizeof kGlobalC3 / sizeof kGlobalC3[0]);
    else global.Print(after, kGlobalC4, sizeof kGlobalC4 / sizeof kGlobalC4[0]);
    for (int k = 0; k < 5; ++k) {
        CLogger::Print("    Chart%u:\n", static_cast<unsigned>(kChartMm[k]));
        BlockPrinter chart(mDistRecord, c3, ut, k);
        const size_t at = c3 ? offsetof(sDistortionC3, charts) + k * sizeof(sChartC3)
                             : offsetof(sDistortionC4, charts) + k * sizeof(sChartC4);
        const size_t end = c3 ? chart.Print(at, kChartC3, sizeof kChartC3 / sizeof kChartC3[0])
                              : chart.Print(at, kChartC4, sizeof kChartC4 / sizeof kChartC4[0]);
        if (ut) chart.Vaskel(end);
    }
}

void CImageSensorIMX303::ShowApsData() {
    const uint8_t* n = mNvm;
    auto u16 = [n](uint32_t at) { return int32_t{n[at]} << 8 | n[at + 1]; };
    auto s16 = [n](uint32_t at) { return static_cast<int16_t>(n[at] << 8 | n[at + 1]); };
    const uint32_t c = (n[0x50] & 2) ? 0x59 : 0x40;
    const int32_t shift = n[1] == 0x0D ? 1024 : 0;
    const bool known = n[1] == 0x0D || n[1] == 0x0E;
    const int32_t infinity = known ? u16(c) + shift : 0, macro = known ? u16(c + 2) + shift : 0;
    sApsCalFields a;
    memcpy(&a, mApsRecord, sizeof a);
    const char* tag = ProjectTag();
    CLogger::Print("%s AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC: %8d\n", tag,
                   static_cast<int>(infinity));
    CLogger::Print("%s AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:      %8d\n", tag, static_cast<int>(macro));
    CLogger::Print("%s AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        %8d\n", tag,
                   static_cast<int>(a.infdPeak));
    CLogger::Print("%s AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             %8d\n", tag,
                   static_cast<int>(a.mcupPeak));
    CLogger::Print("%s APS_sensor_infinity_temp[0x4CE,0x4CF]:                    %8.8f\n", tag, s16(0x4CE) / 256.0);
    CLogger::Print("%s APS_sensor_macro_temp[0x4DA,0x4DB]:                       %8.8f\n", tag, s16(0x4DA) / 256.0);
    CLogger::Print("%s APS_macro_ChartDistance[0x54A,0x54B]:                     %8.8f\n", tag, u16(0x54A) * 0.25);
    CLogger::Print("%s APS_infinity_ChartDistance[0x54C,0x54D]:                  %8.8f\n", tag, u16(0x54C) * 0.25);
}
