// The per-configuration rules of the tuning classes: crop and padding,
// statistics decimation, the boolean switches, the ISP configuration record
// and the tables chosen by configuration or platform.
#include "camera/foundation/device/block_drivers.h"
#include "camera/hardware/sensors/imx603/image_sensor_imx603.h"
#include "camera/hardware/sensors/imx613/image_sensor_imx613.h"
#include "camera/hardware/tuning/sensor_tuning.h"
#include "camera/hardware/tuning/tuning_tables.h"

using namespace tuning;

namespace {

// Two flags and four amounts in the order of CropOptionGet's output parameters, so a whole rule
// can be written as one value. Reordering the fields would silently change every initializer
// below.
struct sCrop {
    bool a, b;
    uint16_t p, q, r, s;
};
// The answer for configurations without a rule: both flags off and every amount zero.
constexpr sCrop kNoCrop = {false, false, 0, 0, 0, 0};

// Writes all six outputs each time, zeros included, so nothing from an earlier configuration is
// left in the caller's variables.
void putCrop(const sCrop& v, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r, uint16_t* s) {
    Put(a, v.a), Put(b, v.b), Put(p, v.p), Put(q, v.q), Put(r, v.r), Put(s, v.s);
}

// Gives both outputs the same 0 or 1. The rules that treat the two separately, those of the IMX314
// and IMX364, write them directly.
void putDecimation(uint8_t* a, uint8_t* b, bool on) { Put<uint8_t>(a, on), Put<uint8_t>(b, on); }

// The attached sensor's answers (false without a driver).
template <typename S>
bool binning(uint16_t c) {
    // Starts at zero so that a missing driver, or one that leaves the value alone, reads as no
    // binning.
    uint32_t b = 0;
    if (S::instance) S::instance->BinningModeSupportGet(c, &b);
    return b != 0;
}
template <typename S>
bool sifr(uint16_t c) {
    // The singleton is tested first, so a missing driver gives false and is never called.
    return S::instance && S::instance->IsSifrOnGet(c) != 0;
}

// x = y = xy, and z.
const uint32_t* isp(uint32_t* rec, uint32_t xy, uint32_t z) {
    // The record needs three words. Callers pass the object's own mIspConfig, so the returned
    // pointer stays valid with the object, but the next call on it overwrites the content.
    rec[0] = rec[1] = xy;
    rec[2] = z;
    return rec;
}

// A table entry of configuration c, or the default past the table.
template <size_t N>
uint32_t at(const uint32_t (&t)[N], int c, uint32_t otherwise) {
    // c is signed because callers subtract the table's first configuration from an unsigned one.
    // For a table that starts at 2, configuration 0 arrives as -2 and takes the default instead of
    // reading before the array.
    return c >= 0 && static_cast<size_t>(c) < N ? t[c] : otherwise;
}

// Configurations up to last number their set directly, and anything beyond becomes -1. With last =
// 7, configuration 7 gives 7 and 8 gives -1.
int32_t polySet(uint16_t c, uint16_t last) { return c <= last ? c : -1; }

// The sensor crop limit and fusion padding of IMX303 and IMX343 (zoom z).
void cropLimit303(uint16_t w, uint16_t h, double z, uint16_t* x, uint16_t* y) {
    // Below 1.5 nothing is cropped. The branch also catches a zoom of zero before any of the
    // divisions by z further down.
    if (z < 1.5) {
        Put<uint16_t>(x, 0), Put<uint16_t>(y, 0);
    } else if (z < 2.0) {
        // Width that the zoom would leave, cut to an integer. The next step does not let the kept
        // width fall below 2486 in this zoom range.
        const int32_t fw = static_cast<int32_t>(w / z);
        // Half of the removed width, for one side. With w = 4032 and z = 1.75 the zoom leaves
        // 2304, the floor raises that to 2486, and the result is (4032 - 2486) / 2 = 773.
        Put<uint16_t>(x, static_cast<uint16_t>((w - (fw > 2486 ? fw : 2486)) / 2));
        // Grows with the zoom and reaches 522 at about z = 1.53.
        const int32_t g = static_cast<int32_t>((1.0 - 1.0 / z) * 1512);
        // The kept rows fall with g until they reach 2082 and then stay there. At g = 521 the
        // formula also gives 2603 - 521 = 2082, so the change of branch causes no step.
        const uint16_t rows = static_cast<uint16_t>(g < 522 ? 2603 - g : 2082);
        // For h = 3024 and 2082 rows this is (3024 - 2082) / 2 = 471 on one side.
        Put<uint16_t>(y, static_cast<uint16_t>(static_cast<uint16_t>(h - rows) / 2));
    } else {
        // From 2.0 on the kept window is the zoomed size plus 30 percent in width and 50 percent
        // in height. At z = 2 a 4032 x 3024 input keeps 2620 x 2268, so x is 706 and y is 378.
        Put<uint16_t>(x, static_cast<uint16_t>((w - static_cast<int32_t>(w / z * 1.3)) / 2));
        Put<uint16_t>(y, static_cast<uint16_t>((h - static_cast<int32_t>(h / z * 1.5)) / 2));
    }
}

void fusionPadding303(uint16_t w, uint16_t h, double z, bool wider, uint16_t* px, uint16_t* py) {
    // Divides before any branch, so z must not be zero. Both callers test the raw zoom first and
    // send zero to the base class.
    const double f = w / z;
    uint32_t x, y;
    if (z < 1.5) {
        // At low zoom the window is the zoomed size plus a fixed margin, 470 columns here and 570
        // rows next.
        uint16_t l = static_cast<uint16_t>(static_cast<int32_t>(f) + 470);
        uint16_t o = static_cast<uint16_t>(static_cast<int32_t>(h / z) + 570);
        // The input's aspect ratio. The zero tests here and on the next line avoid a division by
        // zero, and a ratio of 0 leaves the window's shape alone.
        const double a = h ? static_cast<double>(w) / h : 0.0;
        const double lo = o ? static_cast<double>(l) / o : 0.0;
        // Restores the input's shape by growing the side that is too short, so the margin is never
        // reduced. For 4032 x 3024 at z = 1.25 the window is 3695 x 2989, which is too narrow, so
        // the width becomes 3985.
        if (lo < a) l = static_cast<uint16_t>(static_cast<int32_t>(a * o));
        else if (lo > a && a > 0) o = static_cast<uint16_t>(static_cast<int32_t>(l / a));
        // Growing can exceed the input, so each side is capped. At z = 1 the window would be 4792
        // x 3594 and becomes the full 4032 x 3024.
        x = l < w ? l : w;
        y = o < h ? o : h;
    } else if (z < 2.0) {
        // From here to the end of the branches the sizes are the same windows that cropLimit303
        // keeps, using the same constants. A change to one function has to be made in the other,
        // or padding and crop limit no longer agree.
        const int32_t fi = static_cast<int32_t>(f);
        x = static_cast<uint32_t>(fi > 2486 ? fi : 2486);
        const int32_t g = static_cast<int32_t>((1.0 - 1.0 / z) * 1512);
        y = static_cast<uint32_t>(g < 522 ? 2603 - g : 2082);
    } else {
        // The same 30 and 50 percent margins as in cropLimit303, here as a size instead of a
        // per-side amount.
        x = static_cast<uint32_t>(static_cast<int32_t>(f * 1.3));
        y = static_cast<uint32_t>(static_cast<int32_t>(h / z * 1.5));
    }
    // Adds ten percent to each side after the zoom rule, again capped at the input size. The
    // middle range's minimum of 2486 x 2082 becomes 2734 x 2290 when the input is large enough.
    if (wider) {
        const double wx = x * 1.1, wy = y * 1.1;
        x = static_cast<uint32_t>(wx < w ? wx : w);
        y = static_cast<uint32_t>(wy < h ? wy : h);
    }
    Put(px, static_cast<uint16_t>(x)), Put(py, static_cast<uint16_t>(y));
}

// The raw zoom counts 1024 as 1.0, so the limits 1.5 and 2.0 used above correspond to 1536 and
// 2048.
double zoomOf(uint16_t zoom) { return zoom / 1024.0; }

// The platform classes of the IMX353 family's and the IMX503's data.
uint32_t family353Variant() {
    // The result is the variant index handed to Table and AfStatsConfig for the IMX353 and the
    // classes that inherit those getters. Platforms that are not listed use variant 0.
    if (PlatformIn({160, 161})) return 1;
    if (PlatformIn({162, 164})) return 2;
    if (PlatformIn({172, 173})) return 3;
    if (PlatformIn({194, 195})) return 0;  // tuned like the others
    return 0;
}
// Two variants only. Platform 175 counts as variant 1 here, although family353Variant does not
// list it.
uint32_t imx503Variant() { return PlatformIn({172, 173, 175}) ? 1 : 0; }

}  // namespace

// ---- crop options

void CSensorTuningParamIMX303::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    // Configuration 1 turns both flags on, 2 and 3 only the second, and all others, 0 included,
    // get no crop.
    putCrop(c == 1 ? sCrop{1, 1, 0, 16, 0, 8} : c == 2 || c == 3 ? sCrop{0, 1, 0, 0, 0, 8} : kNoCrop, a, b, p, q, r, s);
}
void CSensorTuningParamIMX314::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    // Calls the base by name, so the class behaves as if it had no override.
    CSensorTuningParam::CropOptionGet(c, a, b, p, q, r, s);
}
void CSensorTuningParamIMX364::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    CSensorTuningParam::CropOptionGet(c, a, b, p, q, r, s);
}
void CSensorTuningParamIMX343::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    // Unlike on the IMX303, configuration 0 is treated like 1, and 3 has an amount of its own in
    // r.
    const sCrop v = c <= 1   ? sCrop{1, 1, 0, 16, 0, 8}
                    : c == 2 ? sCrop{0, 1, 0, 0, 0, 8}
                    : c == 3 ? sCrop{0, 1, 0, 0, 8, 8}
                             : kNoCrop;
    putCrop(v, a, b, p, q, r, s);
}
void CSensorTuningParamIMX353::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    // The last case is a real crop, not kNoCrop, so a configuration that is not listed still has
    // both flags on with 16, 8 and 8.
    const sCrop v = In(c, {6, 7, 9}) ? sCrop{1, 1, 0, 16, 16, 0}
                    : In(c, {3, 8})  ? sCrop{0, 1, 0, 0, 8, 8}
                                     : sCrop{1, 1, 0, 16, 8, 8};
    putCrop(v, a, b, p, q, r, s);
}
void CSensorTuningParamIMX356::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    CSensorTuningParamIMX353::CropOptionGet(c, a, b, p, q, r, s);
}
void CSensorTuningParamIMX372::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    // Follows the IMX353 rule with 10 in place of 9 in the first list. Configuration 9 therefore
    // falls to the last case here.
    const sCrop v = In(c, {6, 7, 10}) ? sCrop{1, 1, 0, 16, 16, 0}
                    : In(c, {3, 8})   ? sCrop{0, 1, 0, 0, 8, 8}
                                      : sCrop{1, 1, 0, 16, 8, 8};
    putCrop(v, a, b, p, q, r, s);
}
void CSensorTuningParamIMX405::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    putCrop(c <= 5 ? sCrop{1, 1, 0, 16, 0, 8} : c == 6 ? sCrop{0, 1, 0, 0, 8, 8} : kNoCrop, a, b, p, q, r, s);
}
void CSensorTuningParamIMX414::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    CSensorTuningParam::CropOptionGet(c, a, b, p, q, r, s);
}
void CSensorTuningParamIMX503::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    // The second list equals the one in this class's StatDecimationGet, and the first equals the
    // one in AFFrameSkippingOverrideSupported. Keep the lists in step when configurations are
    // added.
    const sCrop v = In(c, {1, 5, 12, 13, 15, 17, 18, 19}) ? sCrop{1, 1, 0, 16, 16, 0}
                    : In(c, {7, 8, 10, 16})               ? sCrop{0, 1, 0, 0, 8, 8}
                                                          : sCrop{1, 1, 0, 16, 8, 8};
    putCrop(v, a, b, p, q, r, s);
}
void CSensorTuningParamIMX505::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    // Covers 0 to 7 completely, so kNoCrop is reached from configuration 8 on.
    const sCrop v = In(c, {0, 1, 2, 4, 5, 6, 7}) ? sCrop{1, 1, 0, 16, 0, 8}
                    : c == 3                     ? sCrop{0, 1, 0, 0, 8, 8}
                                                 : kNoCrop;
    putCrop(v, a, b, p, q, r, s);
}
void CSensorTuningParamIMX514::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    // The amount in q is 8 wherever the first flag is on, where the other sensors use 16.
    const sCrop v = In(c, {4, 5, 6}) ? sCrop{1, 1, 0, 8, 16, 0}
                    : In(c, {3, 7})  ? sCrop{0, 1, 0, 0, 8, 8}
                                     : sCrop{1, 1, 0, 8, 8, 8};
    putCrop(v, a, b, p, q, r, s);
}
void CSensorTuningParamIMX603::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    // Asks the driver instead of listing configurations. Binning is tested first and wins if both
    // answers are true. Without a driver both are false and the last case applies to every
    // configuration.
    const sCrop v = binning<CImageSensorIMX603>(c) ? sCrop{0, 1, 0, 0, 8, 8}
                    : sifr<CImageSensorIMX603>(c)  ? sCrop{1, 1, 0, 16, 16, 0}
                                                   : sCrop{1, 1, 0, 16, 8, 8};
    putCrop(v, a, b, p, q, r, s);
}
void CSensorTuningParamIMX613::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    const sCrop v = binning<CImageSensorIMX613>(c) ? sCrop{0, 1, 0, 0, 8, 8}
                    : sifr<CImageSensorIMX613>(c)  ? sCrop{1, 1, 0, 16, 16, 0}
                                                   : sCrop{1, 1, 0, 16, 8, 8};
    putCrop(v, a, b, p, q, r, s);
}
void CSensorTuningParamIMX614::CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                                             uint16_t* s) {
    // The first flag stays off in all three cases. The binning and the last case have equal
    // values, so only the middle one differs, and it is reached only when binning is false.
    const sCrop v = binning<CImageSensorIMX614>(c) ? sCrop{0, 1, 0, 0, 8, 8}
                    : sifr<CImageSensorIMX614>(c)  ? sCrop{0, 1, 0, 0, 16, 0}
                                                   : sCrop{0, 1, 0, 0, 8, 8};
    putCrop(v, a, b, p, q, r, s);
}

// ---- statistics decimation

void CSensorTuningParamIMX303::StatDecimationGet(uint16_t c, uint16_t, uint8_t* a, uint8_t* b, bool force) {
    // force turns decimation on for any configuration. Without it, 3 to 6 and everything from 8 up
    // decimate, while 0, 1, 2 and 7 do not.
    putDecimation(a, b, force || In(c, {3, 4, 5, 6}) || c >= 8);
}
void CSensorTuningParamIMX314::StatDecimationGet(uint16_t c, uint16_t, uint8_t* a, uint8_t* b, bool) {
    // Only the first output can be 1, for configuration 4, and the force argument is ignored.
    Put<uint8_t>(a, c == 4), Put<uint8_t>(b, 0);
}
void CSensorTuningParamIMX364::StatDecimationGet(uint16_t c, uint16_t, uint8_t* a, uint8_t* b, bool) {
    Put<uint8_t>(a, c == 4), Put<uint8_t>(b, 0);
}
void CSensorTuningParamIMX343::StatDecimationGet(uint16_t c, uint16_t, uint8_t* a, uint8_t* b, bool force) {
    putDecimation(a, b, force || c == 3 || c >= 6);
}
void CSensorTuningParamIMX353::StatDecimationGet(uint16_t c, uint16_t, uint8_t* a, uint8_t* b, bool force) {
    putDecimation(a, b, force || c == 3 || c == 8);
}
void CSensorTuningParamIMX356::StatDecimationGet(uint16_t c, uint16_t r, uint8_t* a, uint8_t* b, bool force) {
    CSensorTuningParamIMX353::StatDecimationGet(c, r, a, b, force);
}
void CSensorTuningParamIMX372::StatDecimationGet(uint16_t c, uint16_t r, uint8_t* a, uint8_t* b, bool force) {
    CSensorTuningParamIMX353::StatDecimationGet(c, r, a, b, force);
}
void CSensorTuningParamIMX405::StatDecimationGet(uint16_t c, uint16_t, uint8_t* a, uint8_t* b, bool force) {
    putDecimation(a, b, force || c == 6 || c == 7);
}
void CSensorTuningParamIMX503::StatDecimationGet(uint16_t c, uint16_t, uint8_t* a, uint8_t* b, bool force) {
    // Configurations above 20 decimate as well; 20 is also the last one with a polynomial set for
    // this sensor.
    putDecimation(a, b, force || In(c, {7, 8, 10, 16}) || c > 20);
}
void CSensorTuningParamIMX505::StatDecimationGet(uint16_t c, uint16_t, uint8_t* a, uint8_t* b, bool force) {
    putDecimation(a, b, force || c == 3 || c == 6);
}
void CSensorTuningParamIMX603::StatDecimationGet(uint16_t c, uint16_t, uint8_t* a, uint8_t* b, bool force) {
    // Decimation goes together with binning as the driver reports it, so without a driver only
    // force turns it on.
    putDecimation(a, b, force || binning<CImageSensorIMX603>(c));
}
void CSensorTuningParamIMX613::StatDecimationGet(uint16_t c, uint16_t, uint8_t* a, uint8_t* b, bool force) {
    putDecimation(a, b, force || binning<CImageSensorIMX613>(c));
}
void CSensorTuningParamIMX414::StatDecimationGet(uint16_t, uint16_t, uint8_t* a, uint8_t* b, bool) {
    // Both outputs are zero whatever is asked, even with force set.
    putDecimation(a, b, false);
}
void CSensorTuningParamIMX514::StatDecimationGet(uint16_t, uint16_t, uint8_t* a, uint8_t* b, bool) {
    putDecimation(a, b, false);
}
void CSensorTuningParamIMX614::StatDecimationGet(uint16_t, uint16_t, uint8_t* a, uint8_t* b, bool) {
    putDecimation(a, b, false);
}

// ---- SBS, FHS, dynamic black level, AF frame skipping, decimation in algorithm control

uint32_t CSensorTuningParamIMX303::EnableSBS(uint16_t c) { return In(c, {2, 3, 6}); }
uint32_t CSensorTuningParamIMX314::EnableSBS(uint16_t) { return 1; }
uint32_t CSensorTuningParamIMX364::EnableSBS(uint16_t c) { return CSensorTuningParam::EnableSBS(c); }
uint32_t CSensorTuningParamIMX343::EnableSBS(uint16_t) { return 1; }
uint32_t CSensorTuningParamIMX353::EnableSBS(uint16_t) { return 1; }
uint32_t CSensorTuningParamIMX356::EnableSBS(uint16_t) { return 1; }
uint32_t CSensorTuningParamIMX372::EnableSBS(uint16_t) { return 1; }
uint32_t CSensorTuningParamIMX405::EnableSBS(uint16_t) { return 1; }
// Every configuration except 2.
uint32_t CSensorTuningParamIMX414::EnableSBS(uint16_t c) { return c != 2; }
uint32_t CSensorTuningParamIMX503::EnableSBS(uint16_t) { return 1; }
uint32_t CSensorTuningParamIMX505::EnableSBS(uint16_t) { return 1; }
// Worked out, this is off for 3, 7, 8 and 9 and on elsewhere. The same four are the zeros in this
// class's ISP table and belong together with it.
uint32_t CSensorTuningParamIMX514::EnableSBS(uint16_t c) { return In(c, {4, 5, 6}) || c < 3 || c > 9; }
uint32_t CSensorTuningParamIMX603::EnableSBS(uint16_t) { return 1; }
uint32_t CSensorTuningParamIMX613::EnableSBS(uint16_t) { return 1; }
// The inverse of binning, so without a driver the answer is 1.
uint32_t CSensorTuningParamIMX614::EnableSBS(uint16_t c) { return !binning<CImageSensorIMX614>(c); }

bool CSensorTuningParamIMX343::EnableFHS(uint16_t c) { return c == 4 || c == 5; }
bool CSensorTuningParamIMX503::EnableFHS(uint16_t c) { return c == 11; }
bool CSensorTuningParamIMX603::EnableFHS(uint16_t c) { return c == 5; }
bool CSensorTuningParamIMX613::EnableFHS(uint16_t c) { return c == 5; }
bool CSensorTuningParamIMX405::EnableFHS(uint16_t) { return false; }
bool CSensorTuningParamIMX505::EnableFHS(uint16_t) { return false; }

// Leaves out 3 and everything from 7 up.
void CSensorTuningParamIMX303::DynamicBLCSettingGet(uint16_t c, bool* o) { Put(o, In(c, {0, 1, 2, 4, 5, 6})); }
void CSensorTuningParamIMX314::DynamicBLCSettingGet(uint16_t c, bool* o) {
    CSensorTuningParam::DynamicBLCSettingGet(c, o);
}
void CSensorTuningParamIMX364::DynamicBLCSettingGet(uint16_t c, bool* o) {
    CSensorTuningParam::DynamicBLCSettingGet(c, o);
}
void CSensorTuningParamIMX343::DynamicBLCSettingGet(uint16_t c, bool* o) { Put(o, In(c, {0, 1, 2, 6, 7, 8})); }
// The IMX343's list plus configuration 9; 3, 4 and 5 stay off.
void CSensorTuningParamIMX353::DynamicBLCSettingGet(uint16_t c, bool* o) { Put(o, In(c, {0, 1, 2, 6, 7, 8, 9})); }
#define ZIZ_DYNAMIC_BLC_ALWAYS(NAME) \
    void NAME::DynamicBLCSettingGet(uint16_t, bool* o) { Put(o, true); }
// For the IMX356 and IMX372 this replaces the configuration list they would otherwise inherit from
// the IMX353.
ZIZ_DYNAMIC_BLC_ALWAYS(CSensorTuningParamIMX356)
ZIZ_DYNAMIC_BLC_ALWAYS(CSensorTuningParamIMX372)
ZIZ_DYNAMIC_BLC_ALWAYS(CSensorTuningParamIMX405)
ZIZ_DYNAMIC_BLC_ALWAYS(CSensorTuningParamIMX414)
ZIZ_DYNAMIC_BLC_ALWAYS(CSensorTuningParamIMX503)
ZIZ_DYNAMIC_BLC_ALWAYS(CSensorTuningParamIMX505)
ZIZ_DYNAMIC_BLC_ALWAYS(CSensorTuningParamIMX514)
ZIZ_DYNAMIC_BLC_ALWAYS(CSensorTuningParamIMX603)
ZIZ_DYNAMIC_BLC_ALWAYS(CSensorTuningParamIMX613)
ZIZ_DYNAMIC_BLC_ALWAYS(CSensorTuningParamIMX614)
#undef ZIZ_DYNAMIC_BLC_ALWAYS

uint32_t CSensorTuningParamIMX303::AFFrameSkippingOverrideSupported(uint16_t c) { return c == 1; }
uint32_t CSensorTuningParamIMX314::AFFrameSkippingOverrideSupported(uint16_t) { return 0; }
uint32_t CSensorTuningParamIMX364::AFFrameSkippingOverrideSupported(uint16_t) { return 0; }
uint32_t CSensorTuningParamIMX343::AFFrameSkippingOverrideSupported(uint16_t c) { return c == 1; }
uint32_t CSensorTuningParamIMX353::AFFrameSkippingOverrideSupported(uint16_t c) { return c == 1; }
uint32_t CSensorTuningParamIMX356::AFFrameSkippingOverrideSupported(uint16_t c) { return c == 1; }
uint32_t CSensorTuningParamIMX372::AFFrameSkippingOverrideSupported(uint16_t c) { return c == 1; }
uint32_t CSensorTuningParamIMX405::AFFrameSkippingOverrideSupported(uint16_t c) { return c == 1; }
uint32_t CSensorTuningParamIMX414::AFFrameSkippingOverrideSupported(uint16_t) { return 0; }
uint32_t CSensorTuningParamIMX503::AFFrameSkippingOverrideSupported(uint16_t c) {
    // The configurations with the first crop rule in CropOptionGet. The IMX603 and IMX613 get the
    // corresponding answer from their drivers.
    return In(c, {1, 5, 12, 13, 15, 17, 18, 19});
}
uint32_t CSensorTuningParamIMX505::AFFrameSkippingOverrideSupported(uint16_t c) { return c == 1; }
uint32_t CSensorTuningParamIMX514::AFFrameSkippingOverrideSupported(uint16_t) { return 0; }
uint32_t CSensorTuningParamIMX603::AFFrameSkippingOverrideSupported(uint16_t c) { return sifr<CImageSensorIMX603>(c); }
uint32_t CSensorTuningParamIMX613::AFFrameSkippingOverrideSupported(uint16_t c) { return sifr<CImageSensorIMX613>(c); }
uint32_t CSensorTuningParamIMX614::AFFrameSkippingOverrideSupported(uint16_t) { return 0; }

uint32_t CSensorTuningParamIMX303::UseAlgoCtrlDecimation(uint16_t c) { return c == 3; }
uint32_t CSensorTuningParamIMX314::UseAlgoCtrlDecimation(uint16_t) { return 0; }
uint32_t CSensorTuningParamIMX364::UseAlgoCtrlDecimation(uint16_t) { return 0; }
uint32_t CSensorTuningParamIMX343::UseAlgoCtrlDecimation(uint16_t c) { return c == 3; }
// Narrower than the statistics rule: both 3 and 8 decimate on this class, but only 3 answers yes
// here.
uint32_t CSensorTuningParamIMX353::UseAlgoCtrlDecimation(uint16_t c) { return c == 3; }
uint32_t CSensorTuningParamIMX356::UseAlgoCtrlDecimation(uint16_t c) { return c == 3; }
uint32_t CSensorTuningParamIMX372::UseAlgoCtrlDecimation(uint16_t c) { return c == 3; }
uint32_t CSensorTuningParamIMX405::UseAlgoCtrlDecimation(uint16_t c) { return c == 6; }
uint32_t CSensorTuningParamIMX414::UseAlgoCtrlDecimation(uint16_t) { return 0; }
// One of the decimating configurations 7, 8, 10 and 16; the other three answer 0.
uint32_t CSensorTuningParamIMX503::UseAlgoCtrlDecimation(uint16_t c) { return c == 7; }
uint32_t CSensorTuningParamIMX505::UseAlgoCtrlDecimation(uint16_t c) { return c == 3; }
uint32_t CSensorTuningParamIMX514::UseAlgoCtrlDecimation(uint16_t) { return 0; }
// The same three configurations have 3 as the last word of their ISP record.
uint32_t CSensorTuningParamIMX603::UseAlgoCtrlDecimation(uint16_t c) { return In(c, {2, 3, 6}); }
uint32_t CSensorTuningParamIMX613::UseAlgoCtrlDecimation(uint16_t c) { return c == 2; }
uint32_t CSensorTuningParamIMX614::UseAlgoCtrlDecimation(uint16_t) { return 0; }

void CSensorTuningParamIMX514::SensorCropUseCaseGet(bool* o) { Put(o, true); }
void CSensorTuningParamIMX614::SensorCropUseCaseGet(bool* o) { Put(o, true); }

// ---- the ISP configuration record

const uint32_t* CSensorTuningParamIMX248::IspConfigurationParamGet(uint16_t) {
    // Writes the third word only. The first two keep whatever mIspConfig held, unlike the getters
    // that go through isp and set all three.
    mIspConfig[2] = 3;
    return mIspConfig;
}
const uint32_t* CSensorTuningParamIMX364::IspConfigurationParamGet(uint16_t) {
    mIspConfig[2] = 3;
    return mIspConfig;
}
const uint32_t* CSensorTuningParamIMX303::IspConfigurationParamGet(uint16_t c) {
    // kXY starts at configuration 0 but kZ at configuration 2, hence the c - 2 below.
    // Configuration 6 reads kZ[4] and gives 0, 0, 3, while 0 and 1 fall before kZ and take its
    // default of 1.
    static constexpr uint32_t kXY[8] = {1, 1, 1, 0, 0, 0, 0, 1}, kZ[5] = {3, 3, 1, 1, 3};
    return isp(mIspConfig, at(kXY, c, 0), at(kZ, c - 2, 1));
}
const uint32_t* CSensorTuningParamIMX314::IspConfigurationParamGet(uint16_t c) {
    // Three groups: up to 3 gives 1, 1, 1, configuration 4 gives 0, 0, 1, and anything higher
    // gives 0, 0, 3.
    return c <= 3 ? isp(mIspConfig, 1, 1) : c == 4 ? isp(mIspConfig, 0, 1) : isp(mIspConfig, 0, 3);
}
const uint32_t* CSensorTuningParamIMX343::IspConfigurationParamGet(uint16_t c) {
    // The tables differ in length and default. Configuration 8 is past kXY but still inside kZ,
    // giving 0, 0, 1, while 9 is past both and gives 0, 0, 3.
    static constexpr uint32_t kXY[6] = {1, 1, 1, 0, 1, 1}, kZ[9] = {1, 1, 1, 3, 1, 1, 3, 3, 1};
    return isp(mIspConfig, at(kXY, c, 0), at(kZ, c, 3));
}
const uint32_t* CSensorTuningParamIMX353::IspConfigurationParamGet(uint16_t c) {
    return c == 3 || c == 8 ? isp(mIspConfig, 0, 3) : isp(mIspConfig, 1, 1);
}
namespace {
// Shared by the IMX356 and IMX372. kZ starts at configuration 3, so 3, 5 and 8 have 3 as the last
// word. Configuration 5 therefore gives 1, 1, 3, where the IMX353 gives 1, 1, 1.
const uint32_t* isp356(uint32_t* rec, uint16_t c) {
    static constexpr uint32_t kZ[6] = {3, 1, 3, 1, 1, 3};
    return isp(rec, c == 3 || c == 8 ? 0 : 1, at(kZ, c - 3, 1));
}
}  // namespace
const uint32_t* CSensorTuningParamIMX356::IspConfigurationParamGet(uint16_t c) { return isp356(mIspConfig, c); }
const uint32_t* CSensorTuningParamIMX372::IspConfigurationParamGet(uint16_t c) { return isp356(mIspConfig, c); }
const uint32_t* CSensorTuningParamIMX405::IspConfigurationParamGet(uint16_t c) {
    return c == 6 || c == 7 ? isp(mIspConfig, 0, 3) : isp(mIspConfig, 1, 1);
}
const uint32_t* CSensorTuningParamIMX414::IspConfigurationParamGet(uint16_t c) {
    // Starts at configuration 2, so 2, 6 and 7 give zero. Configurations before or past the table
    // take the default 1.
    static constexpr uint32_t kXY[6] = {0, 1, 1, 1, 0, 0};
    return isp(mIspConfig, at(kXY, c - 2, 1), 1);
}
const uint32_t* CSensorTuningParamIMX503::IspConfigurationParamGet(uint16_t c) {
    // One entry for each of the configurations 0 to 20. The zeros are at 7, 8, 10 and 16, the
    // decimating ones. Configuration 10 still has 1 as its last word, so its record is 0, 0, 1.
    static constexpr uint32_t kXY[21] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1};
    return isp(mIspConfig, at(kXY, c, 0), In(c, {7, 8, 16}) ? 3 : 1);
}
const uint32_t* CSensorTuningParamIMX505::IspConfigurationParamGet(uint16_t c) {
    return c == 3 || c == 6 ? isp(mIspConfig, 0, 3) : isp(mIspConfig, 1, 1);
}
const uint32_t* CSensorTuningParamIMX514::IspConfigurationParamGet(uint16_t c) {
    // Starts at configuration 3: 3 and 7 to 9 give zero, 4 to 6 give 1, and everything outside the
    // table gives 1.
    static constexpr uint32_t kXY[7] = {0, 1, 1, 1, 0, 0, 0};
    return isp(mIspConfig, at(kXY, c - 3, 1), 1);
}
const uint32_t* CSensorTuningParamIMX590::IspConfigurationParamGet(uint16_t) { return isp(mIspConfig, 0, 3); }
const uint32_t* CSensorTuningParamIMX603::IspConfigurationParamGet(uint16_t c) {
    // Starts at configuration 2, so 2, 3 and 6 get 3. The first two words come from the driver's
    // binning answer instead and are 1 when there is no driver.
    static constexpr uint32_t kZ[5] = {3, 3, 1, 1, 3};
    return isp(mIspConfig, binning<CImageSensorIMX603>(c) ? 0 : 1, at(kZ, c - 2, 1));
}
const uint32_t* CSensorTuningParamIMX613::IspConfigurationParamGet(uint16_t c) {
    return isp(mIspConfig, binning<CImageSensorIMX613>(c) ? 0 : 1, c == 0 || c == 2 ? 3 : 1);
}
const uint32_t* CSensorTuningParamIMX614::IspConfigurationParamGet(uint16_t c) {
    return isp(mIspConfig, binning<CImageSensorIMX614>(c) ? 0 : 1, 1);
}

// ---- high-quality raw regions

uint32_t CSensorTuningParamIMX603::GetHighQualitySensorRawRegion(uint16_t c, sBTRect* r) {
    static constexpr sBTRect kRegions[8] = {{64, 32, 4096, 2960}, {64, 0, 4096, 2384},  {32, 0, 2048, 1188},
                                            {32, 0, 2048, 1440},  {64, 32, 4096, 2960}, {64, 0, 4096, 2384},
                                            {32, 0, 2048, 1188},  {64, 32, 4096, 2960}};
    // The limit is the last index of the table and has to move with its size. On 0 the caller's
    // rectangle has not been written, so the result must be checked before r is used.
    if (c > 7 || !r) return 0;
    *r = kRegions[c];
    return 1;
}
uint32_t CSensorTuningParamIMX614::GetHighQualitySensorRawRegion(uint16_t c, sBTRect* r) {
    static constexpr sBTRect kRegions[4] = {
        {324, 216, 3096, 2592}, {324, 216, 3096, 2592}, {158, 106, 1540, 1300}, {324, 216, 3096, 2592}};
    // The same contract as for the IMX603, with four regions instead of eight.
    if (c > 3 || !r) return 0;
    *r = kRegions[c];
    return 1;
}

// ---- sensor crop limits and fusion padding

void CSensorTuningParamIMX303::SensorCropLimitGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom, uint16_t* x,
                                                  uint16_t* y) {
    // Only configuration 1 has the zoom-dependent limit. A zoom of zero needs no test here because
    // cropLimit303 returns zeros before dividing.
    if (c == 1) cropLimit303(w, h, zoomOf(zoom), x, y);
    else CSensorTuningParam::SensorCropLimitGet(c, w, h, zoom, x, y);
}
void CSensorTuningParamIMX343::SensorCropLimitGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom, uint16_t* x,
                                                  uint16_t* y) {
    if (c <= 1) cropLimit303(w, h, zoomOf(zoom), x, y);
    else CSensorTuningParam::SensorCropLimitGet(c, w, h, zoom, x, y);
}
void CSensorTuningParamIMX353::SensorCropLimitGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom, uint16_t* x,
                                                  uint16_t* y) {
    // Names the root class, not the direct parent. A call to the IMX343 version would apply its
    // zoom rule to configurations 0 and 1.
    CSensorTuningParam::SensorCropLimitGet(c, w, h, zoom, x, y);
}
void CSensorTuningParamIMX372::SensorCropLimitGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom, uint16_t* x,
                                                  uint16_t* y) {
    if (!In(c, {0, 1, 6, 7, 10})) return CSensorTuningParam::SensorCropLimitGet(c, w, h, zoom, x, y);
    // At a raw zoom of 2048 or less neither output is written, so the caller has to initialize x
    // and y before the call.
    if (zoomOf(zoom) <= 2.0) return;  // the caller's values stand
    // Above 2.0 the limit is fixed and no longer depends on the zoom: the middle half is kept. For
    // 4032 x 3024 that means 1008 and 756 on each side.
    Put(x, static_cast<uint16_t>((w - static_cast<int32_t>(w * 0.5)) / 2));
    Put(y, static_cast<uint16_t>((h - static_cast<int32_t>(h * 0.5)) / 2));
}

void CSensorTuningParamIMX303::FusionPaddingRequirementGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom,
                                                           uint16_t* px, uint16_t* py) {
    // The zoom test guards the division at the top of fusionPadding303; a zoom of zero is left to
    // the base class.
    if (c == 1 && zoom) fusionPadding303(w, h, zoomOf(zoom), false, px, py);
    else CSensorTuningParam::FusionPaddingRequirementGet(c, w, h, zoom, px, py);
}
void CSensorTuningParamIMX343::FusionPaddingRequirementGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom,
                                                           uint16_t* px, uint16_t* py) {
    // Configurations 0 and 1 share the rule, and on platform 162 the window is ten percent larger
    // on each side.
    if (c <= 1 && zoom) fusionPadding303(w, h, zoomOf(zoom), Platform() == 162, px, py);
    else CSensorTuningParam::FusionPaddingRequirementGet(c, w, h, zoom, px, py);
}
void CSensorTuningParamIMX353::FusionPaddingRequirementGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom,
                                                           uint16_t* px, uint16_t* py) {
    // Goes past the IMX343 parent to the root class, matching the choice made for the crop limit.
    CSensorTuningParam::FusionPaddingRequirementGet(c, w, h, zoom, px, py);
}

// ---- tables by configuration

#define ZIZ_POLY(NAME, ID, LAST) \
    const sTuningBlock* NAME::LSCPolynomialCoeffGet(uint16_t c) { return PolynomialSet(ID, polySet(c, LAST)); }
// The last argument is the highest configuration with a set of its own. For the IMX613 that is 4,
// so configuration 5 asks for set -1. It has to grow together with the stored sets.
ZIZ_POLY(CSensorTuningParamIMX303, 0x303, 7)
ZIZ_POLY(CSensorTuningParamIMX343, 0x343, 8)
ZIZ_POLY(CSensorTuningParamIMX353, 0x353, 9)
ZIZ_POLY(CSensorTuningParamIMX356, 0x356, 9)
ZIZ_POLY(CSensorTuningParamIMX372, 0x372, 10)
ZIZ_POLY(CSensorTuningParamIMX405, 0x405, 7)
ZIZ_POLY(CSensorTuningParamIMX414, 0x414, 8)
ZIZ_POLY(CSensorTuningParamIMX503, 0x503, 20)
ZIZ_POLY(CSensorTuningParamIMX505, 0x505, 7)
ZIZ_POLY(CSensorTuningParamIMX514, 0x514, 7)
ZIZ_POLY(CSensorTuningParamIMX603, 0x603, 7)
ZIZ_POLY(CSensorTuningParamIMX613, 0x613, 4)
#undef ZIZ_POLY
// Two sets: configurations 0 and 1, and a third for every other.
const sTuningBlock* CSensorTuningParamIMX314::LSCPolynomialCoeffGet(uint16_t c) {
    return PolynomialSet(0x314, c <= 1 ? c : 2);
}
const sTuningBlock* CSensorTuningParamIMX364::LSCPolynomialCoeffGet(uint16_t c) {
    return PolynomialSet(0x364, c <= 1 ? c : 2);
}
const sTuningBlock* CSensorTuningParamIMX614::LSCPolynomialCoeffGet(uint16_t c) {
    // Configuration 2 uses set 1 and every other uses set 0. There is no upper limit, so an
    // unknown configuration also gets set 0, not -1.
    return PolynomialSet(0x614, c == 2 ? 1 : 0);
}

// ---- tables of each sensor

#define ZIZ_TABLE(NAME, GETTER, ID, KIND) \
    const sTuningBlock* NAME::GETTER() { return Table(ID, KIND); }
// ZIZ_TABLE is the general form with one parameterless getter, one id and one kind. It stays
// defined because the groups below are built on it too.
#define ZIZ_TABLES_ALWAYS(NAME, ID) ZIZ_TABLE(NAME, LSCModulationTable, ID, kLscModulation)
// The id is a literal, not IDGet(), so the derived IMX353, IMX356 and IMX372 each need a line of
// their own or they would return their parent's table.
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX248, 0x248)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX303, 0x303)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX314, 0x314)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX364, 0x364)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX343, 0x343)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX353, 0x353)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX356, 0x356)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX372, 0x372)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX405, 0x405)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX414, 0x414)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX503, 0x503)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX505, 0x505)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX514, 0x514)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX603, 0x603)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX613, 0x613)
ZIZ_TABLES_ALWAYS(CSensorTuningParamIMX614, 0x614)
#undef ZIZ_TABLES_ALWAYS

#define ZIZ_AWB(NAME, ID) ZIZ_TABLE(NAME, AWBParameters, ID, kAwb)
ZIZ_AWB(CSensorTuningParamIMX248, 0x248)
ZIZ_AWB(CSensorTuningParamIMX303, 0x303)
ZIZ_AWB(CSensorTuningParamIMX314, 0x314)
ZIZ_AWB(CSensorTuningParamIMX364, 0x364)
ZIZ_AWB(CSensorTuningParamIMX343, 0x343)
ZIZ_AWB(CSensorTuningParamIMX353, 0x353)
ZIZ_AWB(CSensorTuningParamIMX372, 0x372)
ZIZ_AWB(CSensorTuningParamIMX405, 0x405)
ZIZ_AWB(CSensorTuningParamIMX414, 0x414)
ZIZ_AWB(CSensorTuningParamIMX503, 0x503)
ZIZ_AWB(CSensorTuningParamIMX505, 0x505)
ZIZ_AWB(CSensorTuningParamIMX514, 0x514)
ZIZ_AWB(CSensorTuningParamIMX603, 0x603)
ZIZ_AWB(CSensorTuningParamIMX613, 0x613)
ZIZ_AWB(CSensorTuningParamIMX614, 0x614)
#undef ZIZ_AWB
const sTuningBlock* CSensorTuningParamIMX356::AWBParameters() {
    // The third argument selects the variant: 1 on platforms 172 and 173, otherwise 0.
    return Table(0x356, kAwb, PlatformIn({172, 173}) ? 1 : 0);
}

#define ZIZ_LUX(NAME, ID) ZIZ_TABLE(NAME, LuxCalcParams, ID, kLux)
// The IMX343 has no line here because its getter below looks the id up at run time and so also
// serves the classes derived from it.
ZIZ_LUX(CSensorTuningParamIMX248, 0x248)
ZIZ_LUX(CSensorTuningParamIMX303, 0x303)
ZIZ_LUX(CSensorTuningParamIMX364, 0x364)
ZIZ_LUX(CSensorTuningParamIMX405, 0x405)
ZIZ_LUX(CSensorTuningParamIMX503, 0x503)
ZIZ_LUX(CSensorTuningParamIMX505, 0x505)
ZIZ_LUX(CSensorTuningParamIMX603, 0x603)
ZIZ_LUX(CSensorTuningParamIMX613, 0x613)
#undef ZIZ_LUX
// The family's members answer their own.
const sTuningBlock* CSensorTuningParamIMX343::LuxCalcParams() { return Table(IDGet(), kLux); }

#define ZIZ_LSCLUX(NAME, ID) ZIZ_TABLE(NAME, LSCLuxModulationTable, ID, kLscLux)
ZIZ_LSCLUX(CSensorTuningParamIMX248, 0x248)
ZIZ_LSCLUX(CSensorTuningParamIMX372, 0x372)
ZIZ_LSCLUX(CSensorTuningParamIMX405, 0x405)
ZIZ_LSCLUX(CSensorTuningParamIMX503, 0x503)
ZIZ_LSCLUX(CSensorTuningParamIMX505, 0x505)
ZIZ_LSCLUX(CSensorTuningParamIMX514, 0x514)
ZIZ_LSCLUX(CSensorTuningParamIMX603, 0x603)
ZIZ_LSCLUX(CSensorTuningParamIMX613, 0x613)
ZIZ_LSCLUX(CSensorTuningParamIMX614, 0x614)
#undef ZIZ_LSCLUX

#define ZIZ_HRD(NAME, ID) \
    const sTuningBlock* NAME::HRDSetting(bool second) { return Table(ID, kHrd, second); }
ZIZ_HRD(CSensorTuningParamIMX248, 0x248)
ZIZ_HRD(CSensorTuningParamIMX405, 0x405)
ZIZ_HRD(CSensorTuningParamIMX414, 0x414)
ZIZ_HRD(CSensorTuningParamIMX503, 0x503)
ZIZ_HRD(CSensorTuningParamIMX505, 0x505)
ZIZ_HRD(CSensorTuningParamIMX514, 0x514)
ZIZ_HRD(CSensorTuningParamIMX603, 0x603)
ZIZ_HRD(CSensorTuningParamIMX613, 0x613)
ZIZ_HRD(CSensorTuningParamIMX614, 0x614)
#undef ZIZ_HRD
// The family's own sensor: a third setting on platform 162.
const sTuningBlock* CSensorTuningParamIMX353::HRDSetting(bool second) {
    // The flag converts to variant 0 or 1. On platform 162 an object whose id is 0x353 gets
    // variant 2 whatever the flag says, while derived sensors there still follow the flag.
    return Table(IDGet(), kHrd, Platform() == 162 && IDGet() == 0x353 ? 2 : second);
}

#define ZIZ_RVF(NAME, ID) ZIZ_TABLE(NAME, RVFSetting, ID, kRvf)
ZIZ_RVF(CSensorTuningParamIMX248, 0x248)
ZIZ_RVF(CSensorTuningParamIMX405, 0x405)
ZIZ_RVF(CSensorTuningParamIMX414, 0x414)
ZIZ_RVF(CSensorTuningParamIMX503, 0x503)
ZIZ_RVF(CSensorTuningParamIMX505, 0x505)
ZIZ_RVF(CSensorTuningParamIMX514, 0x514)
ZIZ_RVF(CSensorTuningParamIMX614, 0x614)
#undef ZIZ_RVF
const sTuningBlock* CSensorTuningParamIMX353::RVFSetting() { return Table(IDGet(), kRvf); }

#define ZIZ_PF(NAME, ID) ZIZ_TABLE(NAME, BCFPurpleFringeCoeffGet, ID, kPurpleFringe)
ZIZ_PF(CSensorTuningParamIMX303, 0x303)
ZIZ_PF(CSensorTuningParamIMX405, 0x405)
ZIZ_PF(CSensorTuningParamIMX414, 0x414)
ZIZ_PF(CSensorTuningParamIMX503, 0x503)
ZIZ_PF(CSensorTuningParamIMX505, 0x505)
ZIZ_PF(CSensorTuningParamIMX514, 0x514)
ZIZ_PF(CSensorTuningParamIMX603, 0x603)
ZIZ_PF(CSensorTuningParamIMX613, 0x613)
ZIZ_PF(CSensorTuningParamIMX614, 0x614)
#undef ZIZ_PF
// The family's members answer their own.
const sTuningBlock* CSensorTuningParamIMX343::BCFPurpleFringeCoeffGet() { return Table(IDGet(), kPurpleFringe); }

// Peak tracking and the AF statistics configuration.
#define ZIZ_AF(NAME, ID)                                                                    \
    const sTuningBlock* NAME::PeakTrackingSpeedTable() { return Table(ID, kPeakTracking); } \
    sAfStatsConfig* NAME::GetAfStatsConfig() { return AfStatsConfig(ID); }
// One line defines both getters with the same id, so the two cannot drift apart. The statistics
// configuration is returned through a non-const pointer, unlike the tables.
ZIZ_AF(CSensorTuningParamIMX405, 0x405)
ZIZ_AF(CSensorTuningParamIMX505, 0x505)
ZIZ_AF(CSensorTuningParamIMX603, 0x603)
ZIZ_AF(CSensorTuningParamIMX613, 0x613)
#undef ZIZ_AF
// No AF statistics configuration of its own.
const sTuningBlock* CSensorTuningParamIMX303::PeakTrackingSpeedTable() { return Table(0x303, kPeakTracking); }
sAfStatsConfig* CSensorTuningParamIMX303::GetAfStatsConfig() { return CSensorTuningParam::GetAfStatsConfig(); }
const sTuningBlock* CSensorTuningParamIMX343::PeakTrackingSpeedTable() { return Table(0x343, kPeakTracking); }
// A fixed id is enough here because the IMX353 overrides both getters for itself and the classes
// below it.
sAfStatsConfig* CSensorTuningParamIMX343::GetAfStatsConfig() { return AfStatsConfig(0x343); }
const sTuningBlock* CSensorTuningParamIMX353::PeakTrackingSpeedTable() {
    // Combines the object's own id with the platform variant, so an IMX356 on platform 162 asks
    // for id 0x356, variant 2. Every sensor of the family therefore needs data for all the
    // variants that family353Variant can return.
    return Table(IDGet(), kPeakTracking, family353Variant());
}
// Uses the same id and variant as the peak-tracking table, which keeps the two choices matched on
// every platform.
sAfStatsConfig* CSensorTuningParamIMX353::GetAfStatsConfig() { return AfStatsConfig(IDGet(), family353Variant()); }
const sTuningBlock* CSensorTuningParamIMX503::PeakTrackingSpeedTable() {
    return Table(0x503, kPeakTracking, imx503Variant());
}
// Has to use the same variant function as PeakTrackingSpeedTable above, for the same reason.
sAfStatsConfig* CSensorTuningParamIMX503::GetAfStatsConfig() { return AfStatsConfig(0x503, imx503Variant()); }

// Their own default when the flag is set.
const sTuningBlock* CSensorTuningParamIMX503::oisLSCSetting(bool second) {
    // The base class is asked with a literal false, so its own handling of a set flag is never
    // reached from here.
    return second ? Table(0x503, kOisLsc) : CSensorTuningParam::oisLSCSetting(false);
}
const sTuningBlock* CSensorTuningParamIMX603::oisLSCSetting(bool second) {
    // Same split as for the IMX503, with this sensor's own table.
    return second ? Table(0x603, kOisLsc) : CSensorTuningParam::oisLSCSetting(false);
}
