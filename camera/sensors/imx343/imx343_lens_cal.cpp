// The IMX343 family's lens calibration from the flat module layout: the
// optical stabiliser's record and the autofocus position sensor's, each
// field at its byte position as the lens control reads it.
#include <math.h>
#include <string.h>

#include "camera/calibration/nvm_dual_camera.h"
#include "camera/sensors/calibration_records.h"
#include "camera/sensors/imx343/image_sensor_imx343.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kLimit = 23040;

// The records are plain byte arrays, so fields go through memcpy, which needs no alignment and
// keeps the machine's byte order.
template <typename T>
void put(uint8_t* record, uint32_t at, T v) {
    memcpy(record + at, &v, sizeof v);
}
template <typename T>
T get(const uint8_t* record, uint32_t at) {
    T v;
    memcpy(&v, record + at, sizeof v);
    return v;
}

}  // namespace

// Joins the low highBits of one word to the top lowBits of the other and extends the sign from the
// highest joined bit. A high of 0xFF and a low of 0x8000, 8 bits each, give 0xFF80, which is -128.
// Widths that cannot fit give 0.
int32_t CImageSensorIMX343::ConvertWord(uint16_t high, uint8_t highBits, uint16_t low, uint8_t lowBits) {
    const uint32_t bits = uint32_t{highBits} + lowBits;
    if (bits == 0 || bits > 32 || highBits > 16 || lowBits > 16) return 0;
    const uint32_t h = highBits >= 16 ? high : high & ((1u << highBits) - 1);
    uint32_t v = (h << lowBits) | (lowBits ? uint32_t{low} >> (16 - lowBits) : 0);
    // At 32 bits the cast alone gives the sign, and a shift by 32 would be undefined.
    if (bits < 32 && (v >> (bits - 1)) & 1) v |= ~0u << bits;
    return static_cast<int32_t>(v);
}

// The integer part is two's complement, the fraction is added as a positive amount, and the sum is
// divided by 2 to the power exp. With 10 and 6 bits, 0xFF80 gives -2 and 0xFFE0 gives -1 + 0.5 =
// -0.5. Bits above the two fields are ignored.
float CImageSensorIMX343::ConvertQS(uint32_t v, uint32_t intBits, uint32_t fracBits, uint32_t exp) {
    if (intBits + fracBits > 32) return 0;
    const uint64_t one = uint64_t{1} << fracBits;
    const double fraction = fracBits ? static_cast<double>(v & (one - 1)) / static_cast<double>(one) : 0.0;
    int64_t integer = 0;
    if (intBits) {
        integer = static_cast<int64_t>((uint64_t{v} >> fracBits) & ((uint64_t{1} << intBits) - 1));
        if ((integer >> (intBits - 1)) & 1) integer -= int64_t{1} << intBits;
    }
    return static_cast<float>((static_cast<double>(integer) + fraction) / ldexp(1.0, static_cast<int>(exp)));
}

// The sign bit sits just above the two fields, which is why they may take 31 bits at most; a set
// bit means plus. With 7 and 8 bits, 0x8381 gives 3 + (129 - 1) / 256 = 3.5 before the offset.
float CImageSensorIMX343::ConvertAS(uint32_t v, uint32_t intBits, uint32_t fracBits, float scale, float offset) {
    if (intBits + fracBits > 31) return offset;
    const float sign = (v >> (intBits + fracBits)) & 1 ? 1.0f : -1.0f;
    const uint64_t one = uint64_t{1} << fracBits;
    const float frac = static_cast<float>((static_cast<double>(v & (one - 1)) - 1.0) / static_cast<double>(one)) * scale;
    const float magnitude = intBits ? static_cast<float>((v >> fracBits) & ((1u << intBits) - 1)) : 0.0f;
    return (intBits == 0 ? frac * sign : frac + magnitude * sign) + offset;
}

// The sign byte counts from 254 (0x80 is -126), as the modules store it.
int32_t CImageSensorIMX343::OffsetPair(uint8_t s, uint8_t f) {
    // The cast cuts toward zero, so the fraction byte matters only for a negative sum: 0x80 with
    // 0x80 is -125.5 and gives -125.
    return static_cast<int32_t>(f / 256.0 + (s >= 0x80 ? s - 254 : s));
}

void CImageSensorIMX343::ModuleInfoGetWY() {
    // This bit selects the calibrated branch of OisCalDataLoadFromNVM, so both it and the factor
    // below must be set before that call.
    mOis[0] |= 8;
    const uint8_t* n = mNvm;
    // The whole part is in the second byte read and the 1/256 fraction in the first: 1 in byte 999
    // and 128 in byte 1000 give 1.5.
    mFudge = (n[880] & 4) ? n[1000] / 256.0f + n[999] : n[903] / 256.0f + n[902];
    OisCalDataLoadFromNVM();
    ApsCalDataLoadFromNVM();
}

uint32_t CImageSensorIMX343::OisCalFudgeFactorSet(float factor) {
    mFudge = factor;
    // The factor enters the gains and, through them, the travel limits, so the whole record is
    // worked out again.
    OisCalDataLoadFromNVM();
    return 0;
}

uint32_t CImageSensorIMX343::OisCalDataGet(void* out) {
    if (!out) return 1;
    memcpy(out, mOis, kOisBytes);
    return 0;
}

uint32_t CImageSensorIMX343::ApsCalDataGet(void* out) {
    if (!out) {
        CLogger::Print("ApsCalDataGet() failed %s !!!!\n", Name());
        return 1;
    }
    memcpy(out, mAps, kApsBytes);
    return 0;
}

// Fills the stabiliser record in dependency order: the travel limits at the end read back the
// angles, gains and offsets stored earlier. Byte 0 is only read, so the calibrated flag survives a
// reload.
void CImageSensorIMX343::OisCalDataLoadFromNVM() {
    const uint8_t* n = mNvm;
    uint8_t* r = mOis;
    auto u16 = [n](uint32_t p) -> uint32_t { return uint32_t{n[p]} << 8 | n[p + 1]; };
    auto s16 = [n](uint32_t p) -> int32_t { return static_cast<int16_t>(n[p] << 8 | n[p + 1]); };
    // Three bytes hold degrees: a 16-bit whole part, high byte first, and a fraction in 1/256.
    // Bytes 0, 90 and 0 are 90 degrees, stored as about 1.5708 radians.
    auto angle = [n](uint32_t p) {
        const double degrees = n[p] * 256.0 + n[p + 1] + n[p + 2] / 256.0;
        return static_cast<float>(degrees * 3.1415927 / 180.0);
    };
    auto pair = [n](uint32_t p) { return OffsetPair(n[p], n[p + 1]); };
    r[117] = (n[9] >> 3) & 1;
    put<float>(r, 120, (n[9] >> 4) == 1 ? 5.1666998e-6f : 5.2312998e-6f);
    r[116] = 1;
    put<uint16_t>(r, 96, n[924]);
    put<uint16_t>(r, 98, n[925]);
    // Truncated to a whole number before use: a factor of 1 gives 312 and 1.5 gives 468.
    const float k = truncf(mFudge * 312.32f);
    put<float>(r, 32, angle(935));
    put<float>(r, 36, angle(939));
    put<float>(r, 40, angle(905));
    put<float>(r, 44, angle(909));
    const bool calibrated = r[0] & 8;
    if (calibrated) {
        // The words at 946 and 948 are multipliers with 8 fraction bits, so 256 leaves the other
        // word unchanged. A product of 0 is replaced by 2048, which makes the gain 65536 / 2048 =
        // 32 times k, the same default the uncalibrated branch uses.
        double gx = u16(946) / 256.0 * u16(926), gy = u16(948) / 256.0 * u16(928);
        if (gx == 0) gx = 2048;
        if (gy == 0) gy = 2048;
        put<int32_t>(r, 4, static_cast<int32_t>(65536.0 / gx * k));
        put<int32_t>(r, 8, static_cast<int32_t>(65536.0 / gy * k));
        const float f = mFudge != 0 ? mFudge : 1.0f;  // a zero factor would divide by 0
        put<int16_t>(r, 28, static_cast<int16_t>(u16(896) / f / 1.22f));
        put<int16_t>(r, 30, static_cast<int16_t>(u16(898) / f / 1.22f));
        // A multiplier of exactly 256 makes this term 0, and a zero divisor also stores 0. The x
        // term is negated and the y term is not.
        put<int32_t>(r, 12, u16(896) ? static_cast<int32_t>(-static_cast<double>(u16(926)) / u16(896) *
                                                             (256.0 - u16(946)) * 256.0)
                                     : 0);
        put<int32_t>(r, 16, u16(898) ? static_cast<int32_t>(static_cast<double>(u16(928)) / u16(898) *
                                                             (256.0 - u16(948)) * 256.0)
                                     : 0);
        const bool ky = mNewNvmFormat ? n[34] == 25 : (n[1] == 25 || n[1] == 14);
        if (ky && (n[880] & 2)) {
            // The two bytes form a number with 6 fraction bits, stored with 8: 0x0060 is 1.5 and
            // becomes 384.
            put<int32_t>(r, 20, static_cast<int32_t>(ConvertQS(static_cast<uint32_t>(ConvertWord(n[881], 8, uint16_t(n[882] << 8), 8)), 10, 6, 0) * 256));
            put<int32_t>(r, 24, static_cast<int32_t>(ConvertQS(static_cast<uint32_t>(ConvertWord(n[883], 8, uint16_t(n[884] << 8), 8)), 10, 6, 0) * 256));
        } else {
            put<int32_t>(r, 20, s16(920));
            put<int32_t>(r, 24, s16(922));
        }
    } else {
        put<int32_t>(r, 4, static_cast<int32_t>((u16(926) ? 65536.0 / u16(926) : 32.0) * k));
        put<int32_t>(r, 8, static_cast<int32_t>((u16(928) ? 65536.0 / u16(928) : 32.0) * k));
        put<int32_t>(r, 12, static_cast<int32_t>(uint32_t{n[946]} << 16 | uint32_t{n[947]} << 8));
        put<int32_t>(r, 16, static_cast<int32_t>(uint32_t{n[948]} << 16 | uint32_t{n[949]} << 8));
        // The scale is cut to an integer for the two divisions below, and each of them stores 0
        // when it comes out as 0.
        const int32_t ki = static_cast<int32_t>(k);
        put<int16_t>(r, 28, static_cast<int16_t>(ki ? static_cast<int32_t>(uint32_t{n[896]} << 16 | uint32_t{n[897]} << 8) / ki : 0));
        put<int16_t>(r, 30, static_cast<int16_t>(ki ? static_cast<int32_t>(uint32_t{n[898]} << 16 | uint32_t{n[899]} << 8) / ki : 0));
        put<int32_t>(r, 20, pair(920));
        put<int32_t>(r, 24, pair(922));
        put<float>(r, 124, n[1214] / 100.0f + 2.0f);
    }
    const uint8_t layout = mNewNvmFormat ? n[2] : n[0];
    const uint32_t at = (layout & 0x0E) ? 1219 : 1212;
    // The sum is narrowed to a signed 16-bit value and then halved: a stored 1000 gives 2024 / 2 =
    // 1012.
    put<int16_t>(r, 128, static_cast<int16_t>(static_cast<int16_t>(u16(at) + 1024) / 2));
    put<int16_t>(r, 130, 1);
    // The travel limits: an all-zero corner block gives the defaults.
    uint32_t sum = 0;
    // Sixteen bytes add up to 4080 at most, so the 16-bit mask below cannot turn a filled block
    // into an empty one.
    for (uint32_t i = 960; i < 976; ++i) sum += n[i];
    const int32_t limit = static_cast<int32_t>(kLimit);
    if ((sum & 0xFFFF) == 0) {
        put<int32_t>(r, 64, limit);
        put<int32_t>(r, 68, -limit);
        put<int32_t>(r, 72, limit);
        put<int32_t>(r, 76, -limit);
    } else {
        const float a1 = get<float>(r, 32), a2 = get<float>(r, 36);
        const int32_t g1 = get<int32_t>(r, 4), g2 = get<int32_t>(r, 8), o1 = get<int32_t>(r, 20), o2 = get<int32_t>(r, 24);
        const int32_t c1 = get<int32_t>(r, 12), c2 = get<int32_t>(r, 16);
        // Each row ties a limit's place in the record to the module positions of its x and y
        // words. The signs say which way the c1 and c2 terms push, cosine picks the axis
        // projection, and upper tells a maximum from a minimum.
        struct Corner {
            uint32_t at, x, y;
            int sx, sy;
            bool cosine, upper;
        };
        const Corner corners[4] = {{64, 960, 962, 1, 1, true, true},
                                   {72, 968, 970, -1, 1, false, true},
                                   {68, 964, 966, -1, -1, true, false},
                                   {76, 972, 974, 1, -1, false, false}};
        for (const Corner& c : corners) {
            const int32_t x = s16(c.x), y = s16(c.y);
            double value;
            if (calibrated) {
                // In this branch the offsets carry 8 fraction bits, so they are cut to whole units
                // before the subtraction. With x = 100, o1 = 512, c1 = 128 and a plus sign, X is
                // 100 - 2 + 2 = 100.
                const int32_t X = static_cast<int32_t>(x - o1 / 256 + c.sx * (c1 / 64.0));
                const int32_t Y = static_cast<int32_t>(y - o2 / 256 + c.sy * (c2 / 64.0));
                value = g1 / 256.0 * X * (c.cosine ? cos(a1) : sin(a1)) + g2 / 256.0 * Y * (c.cosine ? cos(a2) : sin(a2));
            } else {
                // The product of an offset position and a gain can exceed 32 bits, so it is formed
                // in 64 and divided before narrowing.
                const int32_t X = static_cast<int32_t>(static_cast<int64_t>(x - o1) * g1 / 256);
                const int32_t Y = static_cast<int32_t>(static_cast<int64_t>(y - o2) * g2 / 256);
                value = (c.cosine ? cosf(a1) : sinf(a1)) * X + (c.cosine ? cosf(a2) : sinf(a2)) * Y;
            }
            // The default limit is the least travel allowed: an upper value of 20000 is raised to
            // 23040, while 30000 stays. Lower limits mirror this.
            const double bounded = c.upper ? (value > limit ? value : limit) : (value < -limit ? value : -limit);
            // Converting a double outside the 32-bit range to an integer is undefined, so the
            // value is clamped first.
            const double clamped = bounded > 2147483647.0 ? 2147483647.0 : bounded < -2147483648.0 ? -2147483648.0 : bounded;
            put<int32_t>(r, c.at, static_cast<int32_t>(clamped));
        }
    }
    const uint32_t kind = n[9] >> 5;
    put<uint32_t>(r, 312, kind == 1 ? 5 : kind == 2 ? 6 : 2);
    r[320] = static_cast<uint8_t>((mNewNvmFormat ? n[53] : n[9]) >> 5);
}

// The fields the map gives; the rest of the record (about eighty fields
// from 1216 to 2347 that the map leaves unlisted) stays zero.
void CImageSensorIMX343::ApsCalDataLoadFromNVM() {
    const uint8_t* n = mNvm;
    uint8_t* a = mAps;
    auto u16 = [n](uint32_t p) -> uint32_t { return uint32_t{n[p]} << 8 | n[p + 1]; };
    auto u24 = [n](uint32_t p) -> uint32_t { return uint32_t{n[p]} << 16 | uint32_t{n[p + 1]} << 8 | n[p + 2]; };
    auto u32 = [n](uint32_t p) -> uint32_t { return uint32_t{n[p]} << 24 | uint32_t{n[p + 1]} << 16 | uint32_t{n[p + 2]} << 8 | n[p + 3]; };
    uint8_t p = mNewNvmFormat ? n[34] : n[1];
    // Code 14 is treated as 25 from here on, and the record stores 25 for both.
    if (p == 14) p = 25;
    const bool ky = p == 25;
    a[348] = p;
    a[349] = mNewNvmFormat ? n[35] : n[2];
    a[350] = mNewNvmFormat ? n[37] : n[4];
    a[188] = n[900];
    a[192] = n[1214];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = 1216 + 2 * i;
        // Code 26 keeps these words low byte first and code 25 high byte first: bytes 12 and 34 in
        // hex read as 0x3412 or 0x1234. Any other code stores 0.
        const uint16_t stored = static_cast<uint16_t>(n[at] | n[at + 1] << 8);
        const uint16_t v = p == 26 ? stored : ky ? static_cast<uint16_t>(u16(at)) : 0;
        put<uint16_t>(a, 180 + 2 * i, v);
    }
    // The last three arguments are integer bits, fraction bits and a power of two to divide by.
    // Here 0x4000 is 1.0 before the division and 1/256 after it.
    put<float>(a, 372, ConvertQS(static_cast<uint32_t>(ConvertWord(n[2118], 8, uint16_t(n[2119] << 8), 8)), 2, 14, 8));
    put<float>(a, 376, ConvertQS(u16(2120), 4, 12, 0));
    put<float>(a, 316, ConvertQS(u24(1457), 10, 14, 0));
    put<float>(a, 320, ConvertQS(u24(1460), 4, 20, 0));
    put<float>(a, 324, ConvertQS(u24(1463), 6, 18, 10));
    put<float>(a, 328, ConvertQS(u24(1466), 6, 18, 20));
    put<float>(a, 408, ConvertQS(u16(1266), 10, 6, 0));
    put<float>(a, 412, ConvertQS(u16(1268), 2, 14, 0));
    put<float>(a, 416, ConvertQS(u16(1270), 12, 4, 20));
    put<float>(a, 420, ConvertQS(u16(1272), 14, 2, 30));
    put<float>(a, 252, ConvertAS(u32(1808), 15, 16, 1, 0));
    if (ky) put<float>(a, 248, ConvertAS(u32(1658), 1, 30, 1, 4) * 65536.0f);
    // A signed count of quarters: 0xFFFC is -4 and gives -1.0.
    put<float>(a, 752, static_cast<int16_t>(u16(1322)) * 0.25f);
    const float temp = ConvertQS(u24(1404), 4, 20, 0);
    put<float>(a, 264, temp);
    put<float>(a, 196, temp);
    const float t356 = n[1209] / 256.0f + n[1208];
    put<float>(a, 356, t356);
    put<uint32_t>(a, 168, p == 26 ? (t356 > 80 ? 7u : 6u) : ky ? 4u : 0u);
    // Each point is a base value, to which a stored correction may be added: 0x8381 moves the
    // first from 400 to 403.5.
    static constexpr float kCurve[5] = {400, 700, 1000, 1500, 2000};
    for (uint32_t i = 0; i < 5; ++i)
        put<float>(a, 784 + 4 * i, n[1] == 26 ? ConvertAS(u16(964 + 2 * i), 7, 8, 1, kCurve[i]) : kCurve[i]);
    a[835] = n[2347];
    const uint8_t layout = mNewNvmFormat ? n[2] : n[0];
    const bool late = layout & 0x0E;
    // The layout byte decides where these words lie. The early layout has no second word, so it
    // stores 0 there and byte 834 says which case applies.
    const uint32_t rw = late ? u16(1219) : u16(1212), qw = late ? (n[2347] ? u16(1422) : u16(1221)) : 0;
    if (p == 26 || ky) {
        const uint32_t add = ky ? 1024 : 0;
        put<uint16_t>(a, 828, static_cast<uint16_t>(rw + add));
        put<uint16_t>(a, 830, 1);
        put<uint16_t>(a, 832, static_cast<uint16_t>(late ? qw + add : 0));
        a[834] = late ? 1 : 0;
    }
    const uint32_t peaks = mNewNvmFormat ? 104 : 58;
    uint32_t infd = u16(peaks), mcup = u16(peaks + 2);
    float scale = 0;
    // The module code sets the byte order, the added 1024 and the scale together. For code 24 in
    // the flat layout, bytes 64 and 00 in hex read as 100 and are stored as 1124 with scale 400.
    // Codes not listed store zeros for all three.
    if (p == 24) {
        if (!mNewNvmFormat) {
            infd = n[peaks] | n[peaks + 1] << 8;
            mcup = n[peaks + 2] | n[peaks + 3] << 8;
        }
        infd += 1024, mcup += 1024, scale = 400;
    } else if (p == 23 || ky) {
        infd += 1024, mcup += 1024, scale = 100;
    } else if (p == 26) {
        scale = 400;
    } else {
        infd = mcup = 0;
    }
    put<uint16_t>(a, 818, static_cast<uint16_t>(infd));
    put<uint16_t>(a, 820, static_cast<uint16_t>(mcup));
    put<float>(a, 824, scale);
}

// ---- the block layout

void CImageSensorIMX343::BlockParserInit() {
    // A parser is made once at most, and only for real module data whose first byte is 0xFE or
    // 0xFF and whose second is 0.
    if (mNvmParser || mSimulated || mNvm[0] < 0xFE || mNvm[1] != 0) return;
    char name[kObjectNameBytes];
    mNvmParser = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, mNvm, kNvmBytes,
                                                   static_cast<uint32_t>(IDGet()), 0);
}

// The container's build information and records; without it (a block
// header no container takes) the records stay as they are.
void CImageSensorIMX343::ModuleInfoGet_New() {
    if (!mNvmParser) return;
    mNvmParser->UpdateModuleBuildInfo(&mModuleInfo);
    // The parser fills a local record that is copied only on a 0 answer, so a failed read leaves
    // the current record whole.
    sOisCalData ois{};
    if (mNvmParser->GetOISCalData(&ois) == 0) memcpy(mOis, &ois, sizeof ois);
    sApsCalData aps{};
    if (mNvmParser->GetAPSCalData(&aps, 0) == 0) memcpy(mAps, &aps, sizeof aps);
}

uint32_t CImageSensorIMX343::GetProjectID() const {
    // This is the byte as stored, so 14 stays 14 here although the autofocus record turns it into
    // 25.
    if (!mNewNvmFormat) return mNvm[1];
    return mNvmParser ? mNvmParser->GetBuildInfoCameraProject() : 0;
}

uint32_t CImageSensorIMX343::GetProjectVer() const {
    if (!mNewNvmFormat) return mNvm[2];
    return mNvmParser ? mNvmParser->GetBuildInfoProjectVersion() : 0;
}

uint32_t CImageSensorIMX343::getSensorSerialNumString(char* text, size_t size) {
    if (!mNewNvmFormat) return CImageSensor::getSensorSerialNumString(text, size, mNvm + 19);
    // Without a parser the answer is 1 and the text buffer is not written.
    return mNvmParser ? CImageSensor::getSensorSerialNumString(text, size, mNvmParser) : 1;
}
