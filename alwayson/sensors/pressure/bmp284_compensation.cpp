/*
 * Turns raw pressure sensor bytes into compensated readings and then into the fixed-point fields
 * of a record. The model picked from two registers decides both how a sample's six bytes are
 * unpacked and which trim parser and compensation formula apply, so the same model must be used
 * all the way. Both formulas compute temperature first, since the pressure terms depend on it. The
 * remaining functions apply a calibration offset and spread the samples of a batch back in time.
 * Nothing is kept between calls.
 */
#include "alwayson/sensors/pressure/bmp284_compensation.h"

#include <math.h>
#include <string.h>

namespace {
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int16_t i16(const uint8_t* p) { return int16_t(u16(p)); }
}  // namespace

const SensorRate kBmp284Rates[kBmp284RateCount] = {
    {4000000, 21728}, {2000000, 21696}, {1000000, 21664}, {500000, 21632},
    {200000, 21568},  {100000, 21536},  {40000, 21504},
};

// Looks at the low two bits of both registers: 3 and 0 select the integer model, a 1 in either
// selects the float one. On false, *model is left untouched.
bool bmp284_select_model(uint8_t reg163, uint8_t reg164, Bmp284Model* model) {
    if ((reg164 & 3) == 0 && (reg163 & 3) == 3) {
        *model = Bmp284Model::kInteger;
        return true;
    }
    if ((reg163 & 3) == 1 || (reg164 & 3) == 1) {
        *model = Bmp284Model::kFloat;
        return true;
    }
    return false;
}

Bmp284IntegerTrim bmp284_parse_integer_trim(const uint8_t b[kBmp284IntegerTrimBytes]) {
    Bmp284IntegerTrim t;
    t.T1 = u16(b + 0);
    t.T2 = i16(b + 2);
    t.T3 = i16(b + 4);
    t.P1 = u16(b + 6);
    t.P2 = i16(b + 8);
    t.P3 = i16(b + 10);
    t.P4 = i16(b + 12);
    t.P5 = i16(b + 14);
    t.P6 = i16(b + 16);
    t.P7 = i16(b + 18);
    t.P8 = i16(b + 20);
    t.P9 = i16(b + 22);
    t.P10 = int8_t(b[24]);
    return t;
}

Bmp284FloatCoefficients bmp284_parse_float_trim(const uint8_t b[kBmp284FloatTrimBytes]) {
    Bmp284FloatCoefficients c;
    // The factor 256 lifts the 16-bit trim to the scale of the 24-bit temperature count it is
    // subtracted from.
    c.T1 = float(u16(b + 0)) * 256.0f;
    c.T2 = float(u16(b + 2)) * ldexpf(1, -30);
    c.T3 = float(int8_t(b[4])) * ldexpf(1, -48);
    // The 16384 bias comes off before scaling, so a stored 16384 gives a coefficient of 0. This
    // field starts at an odd offset, which the bytewise read allows.
    c.P1 = float(i16(b + 5) - 16384) * ldexpf(1, -20);
    c.P2 = float(i16(b + 7) - 16384) * ldexpf(1, -29);
    c.P3 = float(int8_t(b[9])) * ldexpf(1, -32);
    c.P4 = float(int8_t(b[10])) * ldexpf(1, -37);
    c.P5 = float(u16(b + 11)) * 8.0f;
    c.P6 = float(u16(b + 13)) * ldexpf(1, -6);
    c.P7 = float(int8_t(b[15])) * ldexpf(1, -8);
    c.P8 = float(int8_t(b[16])) * ldexpf(1, -15);
    c.P9 = float(i16(b + 17)) * ldexpf(1, -48);
    c.P10 = float(int8_t(b[19])) * ldexpf(1, -48);
    c.P11 = float(int8_t(b[20])) * ldexpf(1, -65);
    return c;
}

Bmp284Reading bmp284_compensate_integer(const Bmp284IntegerTrim& t, int32_t adcT, int32_t adcP, int32_t* tFineOut) {
    double var1 = (adcT / 16384.0 - t.T1 / 1024.0) * t.T2;
    double d = adcT / 131072.0 - t.T1 / 8192.0;
    double var2 = d * d * t.T3;
    double sum = var1 + var2;
    // Pressure uses this whole number while the reported temperature keeps the fraction. A sum of
    // 128000 is 25 degrees, and there var1 below starts at 0, leaving P1 alone as the divisor.
    int32_t tFine = int32_t(sum);  // truncated toward zero
    if (tFineOut) *tFineOut = tFine;
    Bmp284Reading r{sum / 5120.0, 0.0};

    var1 = tFine / 2.0 - 64000.0;
    var2 = var1 * var1 * t.P6 / 32768.0 + 2.0 * var1 * t.P5;
    var2 = var2 / 4.0 + t.P4 * 65536.0;
    var1 = (1.0 + (t.P3 * var1 * var1 / 524288.0 + t.P2 * var1) / 524288.0 / 32768.0) * t.P1;
    // Avoids dividing by zero, as with a P1 of 0; the temperature is still returned, with pressure
    // 0.
    if (var1 == 0.0) return r;
    double p = (1048576.0 - adcP - var2 / 4096.0) * 6250.0 / var1;
    double q = p / 256.0;
    p += (t.P9 * p * p / 2147483648.0 + t.P8 * p / 32768.0 + q * q * q * t.P10 / 131072.0 + t.P7) / 16.0;
    r.pressure = p;
    return r;
}

// Counts of up to 24 bits convert to float exactly. When adcT equals T1, t is 0 and all the cross
// terms vanish.
Bmp284Reading bmp284_compensate_float(const Bmp284FloatCoefficients& c, uint32_t adcT, uint32_t adcP) {
    float d = float(adcT) - c.T1;
    float t = d * c.T2 + d * d * c.T3;
    float a = float(adcP);
    float out1 = c.P5 + c.P6 * t + c.P7 * t * t + c.P8 * t * t * t;
    float out2 = a * (c.P1 + c.P2 * t + c.P3 * t * t + c.P4 * t * t * t);
    float p = out1 + out2 + a * a * (c.P9 + c.P10 * t) + a * a * a * c.P11;
    return {double(t), double(p)};
}

// Bytes come lowest first, pressure before temperature. The bytes 0x50, 0x34, 0x12 read as
// 0x123450 in the float model; the integer model drops the low four bits and gets the 20-bit
// 0x12345.
void bmp284_unpack_sample(Bmp284Model model, const uint8_t s[6], uint32_t* pressure, uint32_t* temperature) {
    if (model == Bmp284Model::kFloat) {
        *pressure = uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
        *temperature = uint32_t(s[5]) << 16 | uint32_t(s[4]) << 8 | s[3];
    } else {
        *pressure = uint32_t(s[2]) << 12 | uint32_t(s[1]) << 4 | s[0] >> 4;
        *temperature = uint32_t(s[5]) << 12 | uint32_t(s[4]) << 4 | s[3] >> 4;
    }
}

// 16.16 fixed point, truncated toward zero: 25.5 becomes 1671168.
int32_t bmp284_temperature_fixed(double celsius) { return int32_t(celsius * 65536.0); }

uint32_t bmp284_pressure_fixed(double pascal, float offsetPascal) {
    // The offset is subtracted and the fraction of a pascal dropped. The result is kilopascals in
    // 16.16: 101325 Pa gives 6640435, and the product before the division needs more than 32 bits.
    int64_t pa = int64_t(pascal - double(offsetPascal));
    return uint32_t((pa * 65536) / 1000);
}

void pressure_record_payload(uint16_t sequence, uint32_t pressure, uint32_t temperature,
                             uint8_t out[kPressureRecordBytes]) {
    // Copied piecewise because the fields are packed, with the 32-bit pressure at offset 2.
    memcpy(out, &sequence, 2);
    memcpy(out + 2, &pressure, 4);
    memcpy(out + 6, &temperature, 4);
}

// The first word selects the layout and thus the minimum size; an unsupported one is refused
// before that size is checked. The fourth word is a signed offset in 1/256 Pa, so 0xFFFFFF00 means
// -1 Pa. On an error *offsetPascal keeps its value.
uint32_t bmp284_parse_calibration(const void* data, size_t size, float* offsetPascal) {
    if (!data || size < 4) return 0xE00002C2;
    uint32_t words[4] = {};
    memcpy(words, data, size < 16 ? size : 16);
    size_t need;
    if (words[0] >= 7 && words[0] <= 10) need = 80;
    else if (words[0] == 5) need = 56;
    else return 0xE00002C7;
    if (size < need) return 0xE00002C2;
    *offsetPascal = float(int32_t(words[3])) / 256.0f;
    return 0;
}

uint64_t bmp284_sample_period(uint32_t effectiveInterval) {
    if (effectiveInterval == 0) return 0;
    // The period follows the whole-number rate: 20000 us gives 50 a second and 20000 again, but
    // 300000 gives 3 and 333333. Intervals above one second give 0.
    uint64_t perSecond = 1000000 / effectiveInterval;
    return perSecond ? 10000ull * 100 / perSecond : 0;
}

uint64_t bmp284_sample_time(uint64_t completion, uint32_t k, uint32_t n, uint64_t samplePeriod) {
    // Also keeps n - 1 - k from wrapping, including for n of 0. The last sample carries the
    // completion time and earlier ones step back a period each, stopping at 0.
    if (k >= n) return completion;
    uint64_t back = uint64_t(n - 1 - k) * samplePeriod;
    return back > completion ? 0 : completion - back;
}
