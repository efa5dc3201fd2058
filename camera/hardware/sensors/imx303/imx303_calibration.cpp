// The IMX303 module's calibration records from its NVM: the stabiliser's
// (at the byte positions the lens control reads, as the flat layouts'
// drivers fill it), the position sensor's focal lengths and temperature,
// and the distortion record by the module's layout, decoded through field
// maps. Every read stays inside the 4096-byte image and every write inside
// its record.
#include <math.h>
#include <string.h>

#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/flat_ois_calibration.h"
#include "camera/hardware/sensors/imx303/image_sensor_imx303.h"
#include "camera/hardware/sensors/imx303/imx303_calibration.h"
#include "camera/hardware/sensors/nvm_fixed_point.h"
#include "camera/hardware/sensors/record_bytes.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"

using namespace imx303cal;

namespace {

// These are the whole-record lengths that the getters copy out. The getters take no buffer size,
// so the caller must provide at least 436 bytes for the stabiliser record and 1640 for the
// position record.
constexpr uint32_t kOisBytes = 436, kApsBytes = 1640;
// Values of NVM byte 1 that choose field maps and formulas below. A few tests also compare byte 2
// with kUT.
constexpr uint8_t kUT = 0x0D, kNV = 0x0E;

using recbytes::get;
using recbytes::put;

// The whole field, big endian; 2-byte fields sign-extended.
uint64_t raw64(const uint8_t* p, uint32_t bytes) {
    // Only 2-byte fields are widened with their sign: FF FE becomes -2 in all 64 bits, while a
    // single byte FE stays 254 and its conversion has to interpret the sign.
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
    if (bytes == 2 && (v & 0x8000)) v |= ~uint64_t{0xFFFF};
    return v;
}

// What the 32-bit conversions see: the field, or the top 32 bits of a
// longer one.
uint32_t raw32(uint64_t v, uint32_t bytes) {
    // A 6-byte field 11 22 33 44 55 66 becomes 0x11223344. The dropped low bits mean that a format
    // used with the 32-bit conversions must describe the top 32 bits, not the whole field.
    return static_cast<uint32_t>(bytes == 8 ? v >> 32 : bytes == 6 ? v >> 16 : v);
}

double qs64(uint64_t v, uint32_t intBits, uint32_t fracBits, uint32_t exp) {
    // Keeps both shifts below 64 bits. A format that is too wide gives 0 rather than a partial
    // value.
    if (intBits + fracBits > 63) return 0;
    const uint64_t one = uint64_t{1} << fracBits;
    const double f = static_cast<double>(v & (one - 1)) / static_cast<double>(one);
    int64_t i = 0;
    if (intBits) {
        i = static_cast<int64_t>((v >> fracBits) & ((uint64_t{1} << intBits) - 1));
        if ((i >> (intBits - 1)) & 1) i -= int64_t{1} << intBits;
    }
    return (static_cast<double>(i) + f) / ldexp(1.0, static_cast<int>(exp));
}

// The bit above the integer and fraction bits is a sign flag, and set means plus. The fraction
// counts from 1, so in 1.14 format 0xC001 is offset + 1.0 and 0x4001 is offset - 1.0. With integer
// bits the sign applies to the whole part and the fraction is added on top; without them it
// applies to the fraction.
double as64(uint64_t v, uint32_t intBits, uint32_t fracBits, double scale, double offset) {
    // The limit is one lower than in qs64 because the sign flag needs a bit of its own. A refused
    // format gives the bare offset.
    if (intBits + fracBits > 62) return offset;
    const double sign = (v >> (intBits + fracBits)) & 1 ? 1.0 : -1.0;
    const uint64_t one = uint64_t{1} << fracBits;
    const double t = scale * (static_cast<double>(v & (one - 1)) - 1.0) / static_cast<double>(one);
    const double i = intBits ? static_cast<double>((v >> fracBits) & ((uint64_t{1} << intBits) - 1)) : 0.0;
    return intBits == 0 ? offset + sign * t : offset + t + sign * i;
}

// No sign flag here. The fraction counts from 1, but a zero fraction adds nothing, so an all-zero
// field reads as exactly the offset. In 8.8 format 0x0281 has the fraction 129, which gives
// 128/256, so the result is offset + 2.5.
float unsignedFixed(uint32_t v, uint32_t intBits, uint32_t fracBits, float scale, float offset) {
    if (intBits + fracBits > 32 || fracBits > 31) return offset;
    const uint32_t f = v & ((1u << fracBits) - 1);
    const uint32_t i = intBits ? static_cast<uint32_t>((uint64_t{v} >> fracBits) & ((uint64_t{1} << intBits) - 1)) : 0;
    const float t = f ? scale * (static_cast<float>(f) - 1.0f) / static_cast<float>(1u << fracBits) : 0.0f;
    return offset + static_cast<float>(i) + t;
}

// ---- the distortion maps

// Entries appended in order; a table of fixed room.
struct Map {
    // The largest map, globalC3, needs 8 + 4 * 7 + 4 * 8 = 68 entries. add drops anything past 72
    // without a report, so raise this bound before a map grows beyond it.
    sNvmDataMap entry[72];
    size_t count = 0;
    void add(uint32_t nvm, uint32_t bytes, size_t out, uint32_t conversion, uint32_t i, uint32_t f, float offset = 0) {
        if (count < sizeof entry / sizeof entry[0])
            entry[count++] = {nvm, bytes, static_cast<uint32_t>(out), conversion, i, f, 0, 1.0f, offset};
    }
};

// Millimetres added to the stored 1.30 focal lengths. That format alone stays below 2 in
// magnitude, so the field holds only the difference from this base.
float eflOffset(uint8_t project) { return project == kNV ? 6.6f : 4.0f; }

// The eight leading fields both layouts share: sign flag, `size` bytes a
// value (8 for double, 4 for float), conversion 5 or 1.
void leading(Map& m, size_t at, size_t size, uint32_t conversion, uint8_t project) {
    // The eight fields are packed from 0x5E0 up to 0x5F6, where the order tables start. The
    // destination is eight consecutive values of `size` bytes, so the record must keep them
    // adjacent and in this order.
    m.add(0x5E0, 4, at, conversion, 7, 24);
    m.add(0x5E4, 4, at + size, conversion, 7, 24);
    m.add(0x5E8, 4, at + 2 * size, conversion, 1, 30, eflOffset(project));
    m.add(0x5EC, 2, at + 3 * size, conversion, 1, 14, 2.8f);
    for (uint32_t i = 0; i < 4; ++i) m.add(0x5EE + 2 * i, 2, at + (4 + i) * size, conversion, 1, 14);
}

Map globalC3(uint8_t project) {
    Map m;
    leading(m, offsetof(sDistortionC3, errorReprojectionMean), sizeof(double), 5, project);
    // Each row holds the byte width, integer bits and fraction bits of one order. With the sign
    // flag a row fills its field exactly: 1 + 8 + 23 = 32 bits, 1 + 1 + 46 = 48 bits. The seven
    // widths add up to 32 bytes, the step between the order groups.
    static constexpr uint8_t kFormats[7][3] = {{4, 8, 23}, {4, 7, 24}, {4, 6, 25}, {4, 5, 26},
                                               {4, 2, 29}, {6, 1, 46}, {6, 1, 46}};
    auto group = [&](uint32_t nvm, size_t out, uint32_t orders) {
        for (uint32_t k = 0; k < orders; ++k) {
            const uint8_t* f = k < 7 ? kFormats[k] : kFormats[1];  // order 16: 4 bytes, 7.24
            m.add(nvm, f[0], out + k * sizeof(double), 5, f[1], f[2]);
            // Widths differ between orders, so the source address is a running position and cannot
            // be computed from k alone.
            nvm += f[0];
        }
    };
    // This array and the next follow the order of the groups in the NVM: base inverse, dynamic
    // inverse, base, dynamic. Reordering either one would send coefficients to the wrong table.
    const size_t orders[4] = {offsetof(sDistortionC3, baseInverseOrder), offsetof(sDistortionC3, dynamicInverseOrder),
                              offsetof(sDistortionC3, baseOrder), offsetof(sDistortionC3, dynamicOrder)};
    const size_t approx[4] = {offsetof(sDistortionC3, baseApproxInverseCoef),
                              offsetof(sDistortionC3, dynamicApproxInverseCoef),
                              offsetof(sDistortionC3, baseApproxCoef), offsetof(sDistortionC3, dynamicApproxCoef)};
    // Four groups of 32 bytes end at 0x676, where the chart fields begin.
    for (uint32_t g = 0; g < 4; ++g) group(0x5F6 + 32 * g, orders[g], 7);
    // The eighth order adds 4 bytes to each group, hence the step of 36. This area starts at
    // 0x7B6, which the other layout uses for coil resistances, so the two maps must not be mixed.
    for (uint32_t g = 0; g < 4; ++g) group(0x7B6 + 36 * g, approx[g], 8);
    return m;
}

// All 32 coefficients share one format here, so they are copied as a single run. The 128 bytes of
// the record from baseInverseOrder on must therefore stay contiguous floats in NVM order.
Map globalC4(uint8_t project) {
    Map m;
    leading(m, offsetof(sDistortionC4, errorReprojectionMean), sizeof(float), 1, project);
    for (uint32_t k = 0; k < 32; ++k)
        m.add(0x5F6 + 4 * k, 4, offsetof(sDistortionC4, baseInverseOrder) + 4 * k, 1, 7, 24);
    return m;
}

// A group of n fields of `bytes` each from `nvm`, chart k's `stride` further.
struct Group {
    // Held by reference, so entries land in the caller's map, which must outlive the group.
    Map& m;
    uint32_t chart;
    void operator()(uint32_t nvm, uint32_t bytes, uint32_t n, uint32_t stride, size_t out, size_t size,
                    uint32_t conversion, uint32_t i, uint32_t f, float offset = 0) const {
        // The stride is the size of one chart's block within a field's area. For focusDac at 0x6EE
        // with a stride of 10, the third value of chart 2 is read from 0x6EE + 20 + 4 = 0x706.
        for (uint32_t j = 0; j < n; ++j)
            m.add(nvm + chart * stride + j * bytes, bytes, out + j * size, conversion, i, f, offset);
    }
};

// Each field's area holds five charts back to back and ends where the next begins: 0x676 + 5 * 4 =
// 0x68A, and 0x68A + 5 * 20 = 0x6EE. A changed width or count would overlap the neighbouring area.
Map chartC3(uint32_t k, uint8_t project) {
    Map m;
    const Group g{m, k};
    const size_t at = offsetof(sDistortionC3, charts) + k * sizeof(sChartC3);
    constexpr size_t d = sizeof(double);
    g(0x676, 2, 2, 4, at + offsetof(sChartC3, magOcX), d, 5, 1, 14);
    g(0x68A, 4, 5, 20, at + offsetof(sChartC3, focusPfl), d, 5, 1, 30, eflOffset(project));
    g(0x6EE, 2, 5, 10, at + offsetof(sChartC3, focusDac), d, 4, 16, 0);
    g(0x720, 4, 5, 20, at + offsetof(sChartC3, focusPflZEstimate), d, 5, 15, 16);
    g(0x784, 2, 5, 10, at + offsetof(sChartC3, focusSensorTemp), d, 4, 8, 8);
    if (project == kUT) {
        g(0x84C, 2, 2, 4, at + offsetof(sChartC3, vaskelH), d, 4, 16, 0);
        g(0x860, 2, 2, 4, at + offsetof(sChartC3, vaskelB), d, 4, 16, 0);
    }
    return m;
}

// Writes floats rather than doubles, with conversions 1 and 2 instead of 5 and 4. From 0x720 on
// the addresses carry other fields than in chartC3, although both layouts start a chart at 0x676.
Map chartC4(uint32_t k, uint8_t project) {
    Map m;
    const Group g{m, k};
    const size_t at = offsetof(sDistortionC4, charts) + k * sizeof(sChartC4);
    constexpr size_t f = sizeof(float);
    g(0x676, 2, 2, 4, at + offsetof(sChartC4, magOcX), f, 1, 1, 14);
    g(0x68A, 4, 5, 20, at + offsetof(sChartC4, focusPfl), f, 1, 1, 30, 4.0f);
    g(0x6EE, 2, 5, 10, at + offsetof(sChartC4, focusDac), f, 2, 16, 0);
    g(0x720, 2, 5, 10, at + offsetof(sChartC4, focusApsE), f, 2, 16, 0);
    g(0x752, 2, 5, 10, at + offsetof(sChartC4, focusApsW), f, 2, 16, 0);
    // Temperatures are interleaved byte pairs in two different formats, which Group cannot
    // express. Chart 2's third pair is at 0x784 + 20 + 4 = 0x79C and 0x79D, and its two floats are
    // written side by side.
    for (uint32_t j = 0; j < 5; ++j) {
        const size_t pair = at + offsetof(sChartC4, focusTemps) + j * 2 * f;
        m.add(0x784 + 10 * k + 2 * j, 1, pair, 2, 8, 0);
        m.add(0x785 + 10 * k + 2 * j, 1, pair + f, 1, 5, 2, -32.0f);
    }
    g(0x7B6, 2, 5, 10, at + offsetof(sChartC4, coilResistanceE), f, 2, 8, 8);
    g(0x7E8, 2, 5, 10, at + offsetof(sChartC4, coilResistanceW), f, 2, 8, 8);
    g(0x81A, 2, 5, 10, at + offsetof(sChartC4, coilTemp), f, 2, 8, 8);
    if (project == kUT) {
        g(0x84C, 2, 2, 4, at + offsetof(sChartC4, vaskelH), f, 2, 16, 0);
        g(0x860, 2, 2, 4, at + offsetof(sChartC4, vaskelB), f, 2, 16, 0);
    }
    return m;
}

// Gives 0 when there is no environment or the argument cannot be read, so a flag tested in the
// result then counts as off.
uint32_t BootArg0() {
    uint32_t arg0 = 0;
    if (!CEnvironment::instance || CEnvironment::instance->BootArg(0, &arg0) != 0) return 0;
    return arg0;
}

}  // namespace

namespace imx303cal {

// Returns how many entries were converted. A skipped entry leaves its destination bytes as they
// were and does not stop the rest, so a result below count is the only general sign of a partial
// decode.
uint32_t ParseDataByMap(const uint8_t* nvm, size_t nvmBytes, void* out, size_t outBytes, const sNvmDataMap* map,
                        size_t count) {
    uint32_t done = 0;
    auto* o = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < count; ++i) {
        const sNvmDataMap& e = map[i];
        const bool known = e.bytes == 1 || e.bytes == 2 || e.bytes == 4 || e.bytes == 6 || e.bytes == 8;
        if (!known) {
            RUZ_ERR("drivers/SENSOR/IMX303/CSensorIMX303NvmParser", "%s: unsupported data type %d\n", "ParseDataByMap",
                    static_cast<int>(e.bytes));
            continue;
        }
        const size_t size = e.conversion >= 4 ? sizeof(double) : sizeof(float);
        // Compares the space left instead of adding offset and width, so a huge offset cannot wrap
        // past the test. A 4-byte field at 4094 of 4096 has 2 bytes left and is skipped. The
        // output check uses the 8 or 4 bytes that the conversion will store.
        if (e.conversion > 5 || e.nvm > nvmBytes || nvmBytes - e.nvm < e.bytes || e.out > outBytes ||
            outBytes - e.out < size)
            continue;
        const uint64_t v = raw64(nvm + e.nvm, e.bytes);
        const uint32_t w = raw32(v, e.bytes);
        float value = 0;
        switch (e.conversion) {
            case 0: value = static_cast<float>(w); break;
            case 1: value = nvmfix::ConvertAS(w, e.intBits, e.fracBits, e.scale, e.offset); break;
            case 2: value = nvmfix::ConvertQS(w, e.intBits, e.fracBits, e.exp); break;
            case 3: value = unsignedFixed(w, e.intBits, e.fracBits, e.scale, e.offset); break;
            case 4: put<double>(o, e.out, qs64(v, e.intBits, e.fracBits, e.exp)); break;
            default: put<double>(o, e.out, as64(v, e.intBits, e.fracBits, e.scale, e.offset)); break;
        }
        // Conversions 4 and 5 have already stored a double. Storing here for them too would
        // overwrite half of it with the unused 0.
        if (e.conversion < 4) put<float>(o, e.out, value);
        ++done;
    }
    return done;
}

}  // namespace imx303cal

// ---- loading

// The old layouts (builds before 0x40, or project version 0x0A).
bool CImageSensorIMX303::OldLayout() const { return mNvm[4] < 0x40 || mNvm[2] == 0x0A; }

// Expects the NVM image to be loaded already. Each record is optional and is filled only if its
// buffer exists.
void CImageSensorIMX303::ModuleInfoGetUT() {
    if (mOisRecord) {
        mOisRecord[0] |= 8;
        const bool second = mNvm[0x3DA] & 4;
        // Old layouts store the factor as a whole byte and a 1/256 byte, so 01 80 gives 1.5; bit 2
        // of 0x3DA selects the second copy. Later layouts start from 1.0. It has to be in the
        // record before the loader below runs, because the loader reads it from there.
        const float fudge = OldLayout() ? mNvm[second ? 0x3E7 : 0x386] + mNvm[second ? 0x3E8 : 0x387] / 256.0f : 1.0f;
        put<float>(mOisRecord, kFudgeAt, fudge);
        OisCalDataLoadFromNVM();
    }
    if (mApsRecord) ApsCalDataLoadFromNVM();
    if (mDistRecord) DistortionCalDataLoadFromNVM();
}

void CImageSensorIMX303::DistortionCalDataLoadFromNVM() {
    const uint8_t p = mNvm[1], b = mNvm[4], v = mNvm[2];
    // Version 0x0A selects C3 whatever the build. Otherwise builds below 0x40 are C3, 0x40 to 0x4F
    // are C4, and from 0x50 on the function leaves the record alone.
    const bool c3 = b < 0x40 || v == 0x0A, c4 = !c3 && b < 0x50;
    if (!c3 && !c4) return;  // no distortion data: the record as it was
    put<uint32_t>(mDistRecord, 0, c3 ? kTagC3 : kTagC4);
    if (p == kUT || p == kNV) {
        const Map g = c3 ? globalC3(p) : globalC4(p);
        ParseDataByMap(mNvm, kNvmBytes, mDistRecord, kDistortionBytes, g.entry, g.count);
        // Each chart gets its own map because five together, at up to 26 (C3) or 51 (C4) entries
        // each, would not fit in the 72 slots.
        for (uint32_t k = 0; k < 5; ++k) {
            const Map c = c3 ? chartC3(k, p) : chartC4(k, p);
            ParseDataByMap(mNvm, kNvmBytes, mDistRecord, kDistortionBytes, c.entry, c.count);
        }
    }
    PostDistortionCaldataLoad(c3);
}

// The 1000 mm chart's third focus temperature, a sensor code, gives the
// calibration temperature.
void CImageSensorIMX303::PostDistortionCaldataLoad(bool c3) {
    // Must run after the maps are parsed, since it reads the decoded value back from the record.
    // Chart index 2 is the 1000 mm one. In C4 the temperatures are pairs, so the third code is
    // float number 4.
    const double code = c3 ? get<double>(mDistRecord, offsetof(sDistortionC3, charts) + 2 * sizeof(sChartC3) +
                                                          offsetof(sChartC3, focusSensorTemp) + 2 * sizeof(double))
                           : get<float>(mDistRecord, offsetof(sDistortionC4, charts) + 2 * sizeof(sChartC4) +
                                                         offsetof(sChartC4, focusTemps) + 2 * 2 * sizeof(float));
    const size_t temperature =
        c3 ? offsetof(sDistortionC3, calibrationTemperature) : offsetof(sDistortionC4, calibrationTemperature);
    // Linear conversion from sensor code to temperature: a code of 80 gives 80 * 0.4111 - 9.7984 =
    // 23.09.
    put<double>(mDistRecord, temperature, code * 0.4111 - 9.7984);
    const uint8_t p = mNvm[1];
    // Fills the double directly after the calibration temperature, so the two must stay adjacent
    // in the record. Other projects keep what was there.
    if (p == kUT || p == kNV)
        put<double>(mDistRecord, temperature + sizeof(double), static_cast<double>(p == kNV ? 2.55f : 1.07f));
}

// ---- the stabiliser

void CImageSensorIMX303::OisCalDataLoadFromNVM() {
    // Rebuilds the record from the NVM, except for the fudge factor, which it takes from the
    // record itself. That makes it repeatable after the factor changes. Both callers check that
    // mOisRecord exists.
    const uint8_t* n = mNvm;
    uint8_t* r = mOisRecord;
    auto u16 = [n](uint32_t p) -> uint32_t { return uint32_t{n[p]} << 8 | n[p + 1]; };
    auto s16 = [n](uint32_t p) -> int32_t { return static_cast<int16_t>(n[p] << 8 | n[p + 1]); };
    const float phi = get<float>(r, kFudgeAt);
    r[117] = (n[9] >> 3) & 1;
    const bool first = (n[9] & 0xF0) == 0x10;
    put<uint16_t>(r, 120, first ? 0x9D : 0x86);
    put<uint16_t>(r, 122, first ? 0x5D : 0x88);
    put<uint32_t>(r, 124, first ? 0x36AD : 0x36AF);
    r[116] = 1;
    put<uint16_t>(r, 96, n[0x39C]);
    put<uint16_t>(r, 98, n[0x39D]);
    flatois::CalibratedGains(n, r, phi);
    flatois::Angles(n, r);
    // Two centre words sit at another address only when bytes 1 and 2 are both kUT and bit 1 of
    // 0x3DA is set.
    const bool moved = n[1] == kUT && n[2] == kUT && (n[0x3DA] & 2);
    put<int32_t>(r, 20, s16(moved ? 0x3DB : 0x398));
    put<int32_t>(r, 24, s16(moved ? 0x3DD : 0x39A));
    const uint32_t at = (n[0] & 0x0E) ? 0x4C3 : 0x4BC;
    // The sum is cut to 16 signed bits before it is halved, and the division truncates toward
    // zero. A word of 100 gives 1124 / 2 = 562; 0xFC00, which is -1024, gives 0.
    put<int16_t>(r, 128, static_cast<int16_t>(static_cast<int16_t>(u16(at) + 1024) / 2));
    put<int16_t>(r, 130, 1);
    // The condition groups as (0x30 or at least 0x40), so builds 0x31 to 0x3F use 1024 like those
    // below 0x30.
    flatois::TravelLimits(n, r, n[4] == 0x30 || n[4] >= 0x40 ? 818.0 : 1024.0);
    const uint32_t kind = n[9] & 0xE0;
    // Only the top three bits of byte 9 count, so 0x20 to 0x3F gives 5 and 0x40 to 0x5F gives 6,
    // both for old layouts only. Everything else gives 2.
    put<uint32_t>(r, 312, OldLayout() && kind == 0x20 ? 5 : OldLayout() && kind == 0x40 ? 6 : 2);
    r[320] = n[9];
}

// ---- the position sensor: its module's identity, end points,
// coefficient tables, focal lengths, calibration temperature and chart
// distances

namespace {

// Indexed by chart number, in the same order as the charts of the distortion record.
constexpr float kChartMm[5] = {400, 700, 1000, 1500, 2000};

// Does no bounds check, so `at` must leave two bytes inside the image.
int32_t s16at(const uint8_t* n, uint32_t at) { return static_cast<int16_t>(n[at] << 8 | n[at + 1]); }

// Signed 4.12 and 1.15 coefficient words.
float q412(const uint8_t* n, uint32_t at) { return nvmfix::ConvertQS(static_cast<uint32_t>(s16at(n, at)), 4, 12, 0); }
float q115(const uint8_t* n, uint32_t at) { return nvmfix::ConvertQS(static_cast<uint32_t>(s16at(n, at)), 1, 15, 0); }

// The actuator's and the sensor's end points: eight words from 0x4E0,
// eighteen from 0x520.
void ApsEndPoints(const uint8_t* n, sApsCalFields& a) {
    // The pointers are listed in NVM order, so the position in this list decides which word a
    // field receives.
    int16_t* first[8] = {&a.Bottom_endStop_DAC,
                         &a.Top_endStop_DAC,
                         &a.aps_bottomFullLinearRegionADC,
                         &a.aps_topFullLinearRegionADC,
                         &a.aps_bottomFullLinearRegionDAC,
                         &a.aps_topFullLinearRegionDAC,
                         &a.bottomLinearDac,
                         &a.topLinearDac};
    for (uint32_t i = 0; i < 8; ++i) *first[i] = static_cast<int16_t>(s16at(n, 0x4E0 + 2 * i));
    int16_t w[18];
    for (uint32_t i = 0; i < 18; ++i) w[i] = static_cast<int16_t>(s16at(n, 0x520 + 2 * i));
    a.linear_Bottom_Delta_DAC = w[0], a.linear_Top_Delta_DAC = w[1];
    // These two words are taken as unsigned: FF FF becomes 65535 here, where the neighbouring
    // fields get -1.
    a.linear_Bottom_Delta_down_DAC = static_cast<uint16_t>(w[2]),
    a.linear_Top_Delta_down_DAC = static_cast<uint16_t>(w[3]);
    a.endStopLimitDac[0] = w[4], a.endStopLimitDac[1] = w[5];
    a.gravityDac = w[6], a.endstop_Srl_Delta = w[7];
    a.crossAfRaw[0] = w[8], a.crossAfRaw[1] = w[9];
    for (uint32_t i = 0; i < 5; ++i) a.colorAfRawCodes[i] = w[10 + i];
    a.apsNeutralCode = w[15], a.apsOffsetW = w[16], a.apsOffsetE = w[17];
}

// The actuator's current-to-travel table (4.12) and the stabiliser's
// coupling tables (1.15).
void ApsCoefficients(const uint8_t* n, sApsCalFields& a) {
    for (uint32_t i = 0; i < 4; ++i) {
        a.aps_vcm_c_mAum[i] = q412(n, 0x4F4 + 2 * i);
        a.aps_vcm_c_ummA[i] = q412(n, 0x4FC + 2 * i);
    }
    // Gathers scattered fields into the order of the sixteen words at 0x590: six c, two b, six
    // c_M, then the two coupling deltas. Every slot must be set before the loop that writes
    // through them.
    float* wide[16];
    for (uint32_t i = 0; i < 6; ++i) wide[i] = &a.oisInterWide_c[i], wide[8 + i] = &a.oisInterWide_c_M[i];
    wide[6] = &a.oisInterWide_b[0], wide[7] = &a.oisInterWide_b[1];
    wide[14] = &a.Bz_emCoupling_p_Delta, wide[15] = &a.Bz_emCoupling_n_Delta;
    for (uint32_t i = 0; i < 16; ++i) *wide[i] = q115(n, 0x590 + 2 * i);
    for (uint32_t i = 0; i < 6; ++i) {
        a.oisInterTele_c[i] = q115(n, 0x5C0 + 2 * i);
        a.oisInterTele_c_M[i] = q115(n, 0x5CC + 2 * i);
    }
}

}  // namespace

void CImageSensorIMX303::ApsCalDataLoadFromNVM() {
    // Works on a typed copy of the record and writes it back at the end, so fields not assigned
    // here keep their earlier contents.
    sApsCalFields a{};
    memcpy(&a, mApsRecord, sizeof a);
    const uint8_t* n = mNvm;
    const uint8_t p = n[1], v = n[2], b = n[4];
    a.cameraModule = p;
    a.cameraVer = v;
    a.cameraBuild = b;
    auto word32 = [n](uint32_t at) {
        return uint32_t{n[at]} << 24 | uint32_t{n[at + 1]} << 16 | n[at + 2] << 8 | n[at + 3];
    };
    // Both lengths are kept in 1/65536 mm until they are stored. A module that matches none of the
    // branches below ends up with 0.
    double focal = 0, second = 0;
    bool fine = false;
    // The order of the tests matters: a kUT module with version kUT is taken here at any build,
    // and a build of 0x50 or more is caught by the next branch before its version is looked at.
    if ((p == kNV && b < 0x50) || (p == kUT && v == kUT)) {
        focal = nvmfix::ConvertAS(word32(0x5E8), 1, 30, 1.0f, eflOffset(p)) * 65536.0;
        second = nvmfix::ConvertAS(word32(0x6BA), 1, 30, 1.0f, eflOffset(p)) * 65536.0;
    } else if ((p == kNV || p == kUT) && b >= 0x50) {
        const uint32_t w = (uint32_t{n[0x733]} << 8 | n[0x734]) & 0x7FFE;
        const bool up = n[0x733] & 0x80;
        // The top bit means plus, and the rest is a distance from 6.6 mm (432537.6) or 4.0 mm
        // (0x40000). For kUT, A0 00 gives 0x42000, or 4.125 mm, and 20 00 gives 3.875 mm. The OR
        // acts as an addition because w stays below 0x8000.
        focal = second = p == kNV ? (up ? 432537.6 + w : 432537.6 - w) : (up ? (w | 0x40000) : 0x40000 - w);
    } else if (p == kUT && (v == 0x0A || v == 0x0C || v == 0x16)) {
        const uint32_t f = uint32_t{n[0x549]} << 8 | uint32_t{n[0x548]} << 14;
        const uint32_t s = uint32_t{n[0x8C7]} << 8 | uint32_t{n[0x8C6]} << 14;
        // A zero field falls back to 4.0 mm.
        focal = f ? f : 0x40000;
        second = s ? s : 0x40000;
        fine = true;
    }
    // The cast drops the fraction, so 432537.6 is stored as 432537.
    a.EFL = a.apsOlEflQ16 = static_cast<int32_t>(focal);
    a.singleModulePfl = static_cast<float>(second / 65536.0);
    a.focalCompanion[0] = static_cast<float>(focal / 65536.0);
    a.focalCompanion[1] = static_cast<float>(second / 65536.0);
    // Only the companion values get the fine offset; EFL and singleModulePfl keep the coarse one.
    // A word of 100 adds 200 / 65536, about 0.003 mm.
    if (fine) {
        // The fine offset: twice a signed word, in 1/65536 mm.
        a.focalCompanion[0] = static_cast<float>((focal + 2.0 * s16at(n, 0x546)) / 65536.0);
        a.focalCompanion[1] = static_cast<float>((second + 2.0 * s16at(n, 0x8C4)) / 65536.0);
    }
    ApsEndPoints(n, a);
    ApsCoefficients(n, a);
    // For kNV the stored 7.8 word is a correction to the nominal distance; other projects use the
    // nominal one as it stands.
    for (uint32_t k = 0; k < 5; ++k)
        a.chartDistanceMm[k] =
            p == kNV ? nvmfix::ConvertAS(static_cast<uint32_t>(s16at(n, 0x3C4 + 2 * k)), 7, 8, 1.0f, kChartMm[k])
                     : kChartMm[k];
    // One signed byte, whose scale and base depend on the layout. For 50, an old kUT module of
    // build 0x30 gives 0.5 + 2.0 = 2.5, other old ones give 2.1, and a later kNV module gives 50 /
    // 256 * 2 + 2 = 2.39.
    const double s = static_cast<int8_t>(n[0x4BE]);
    a.PFL_Temp = static_cast<float>(OldLayout() ? s / 100.0 + (b == 0x30 && p == kUT ? 2.0 : 1.6)
                                    : p == kNV  ? s / 256.0 * 2.0 + 2.0
                                                : s / 100.0 + 2.0);
    memcpy(mApsRecord, &a, sizeof a);
}

// ---- the getters

// The "C3040" module read with error correction off gives no position or
// distortion record.
bool CImageSensorIMX303::C3040EccOff() const { return (BootArg0() & 1) && mNvm[4] == 0x30 && mNvm[5] == 0x40; }

uint32_t CImageSensorIMX303::OisCalDataGet(void* out) {
    if (!out || !mOisRecord) return 1;
    memcpy(out, mOisRecord, kOisBytes);
    return 0;
}

// The record is copied out even when the C3040 case answers 1, so callers must go by the result
// and not by whether the buffer changed. DistCalDataGet works the same way.
uint32_t CImageSensorIMX303::ApsCalDataGet(void* out) {
    if (!out || !mApsRecord) return 1;
    memcpy(out, mApsRecord, kApsBytes);
    return C3040EccOff() ? 1 : 0;
}

uint32_t CImageSensorIMX303::DistCalDataGet(void* out) {
    if (!out || !mDistRecord) return 1;
    memcpy(out, mDistRecord, kDistortionBytes);
    return C3040EccOff() ? 1 : 0;
}

// Reruns the loader because the gains are computed from the factor. A later ModuleInfoGetUT
// replaces the value with the NVM's factor or 1.0.
uint32_t CImageSensorIMX303::OisCalFudgeFactorSet(float factor) {
    if (!mOisRecord) return 1;
    put<float>(mOisRecord, kFudgeAt, factor);
    OisCalDataLoadFromNVM();
    return 0;
}
