// The barometer's arithmetic: trim coefficients as the chip holds them,
// the two compensation models, raw-sample unpacking, the 10-byte pressure
// record and the rate helpers. Plain code.
//
// Integer-trim chips (register 163 bits 0-1 = 3, register 164 bits 0-1 = 0)
// hold T1..T3, P1..P9 as 16-bit words and P10 as a byte from register 139
// and are compensated in double precision; floating-point-trim chips hold
// 14 packed coefficients from register 140 and are compensated in single
// precision. The kPa conversion is done in 64 bits: Pa << 16 passes 32
// bits from 32.8 kPa on.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum class Bmp284Model : uint8_t { kInteger = 0, kFloat = 1 };

inline constexpr uint32_t kBmp284IntegerTrimBytes = 26;  // from register 139
inline constexpr uint32_t kBmp284FloatTrimBytes = 22;    // from register 140
inline constexpr uint8_t kBmp284IntegerTrimRegister = 139;
inline constexpr uint8_t kBmp284FloatTrimRegister = 140;

struct Bmp284IntegerTrim {
    uint16_t T1;
    int16_t T2, T3;
    uint16_t P1;
    int16_t P2, P3, P4, P5, P6, P7, P8, P9;
    int8_t P10;
};

struct Bmp284FloatCoefficients {
    float T1, T2, T3, P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11;
};

// Which model the chip's registers 163 and 164 select; false: neither.
bool bmp284_select_model(uint8_t reg163, uint8_t reg164, Bmp284Model* model);
Bmp284IntegerTrim bmp284_parse_integer_trim(const uint8_t bytes[kBmp284IntegerTrimBytes]);
Bmp284FloatCoefficients bmp284_parse_float_trim(const uint8_t bytes[kBmp284FloatTrimBytes]);

struct Bmp284Reading {
    double temperature;  // degrees Celsius
    double pressure;     // Pa
};

// Integer-trim model; `tFine` (may be null) receives the intermediate
// temperature truncated toward zero.
Bmp284Reading bmp284_compensate_integer(const Bmp284IntegerTrim& trim, int32_t adcT, int32_t adcP, int32_t* tFine);
Bmp284Reading bmp284_compensate_float(const Bmp284FloatCoefficients& c, uint32_t adcT, uint32_t adcP);

// One 6-byte sample as the sequencer reads it from register 255.
void bmp284_unpack_sample(Bmp284Model model, const uint8_t sample[6], uint32_t* pressure, uint32_t* temperature);

// 16.16 values of the record: degrees Celsius and kPa.
int32_t bmp284_temperature_fixed(double celsius);
uint32_t bmp284_pressure_fixed(double pascal, float offsetPascal);

// The 10-byte record payload: u16 sequence, u32 pressure, u32 temperature.
inline constexpr uint32_t kPressureRecordBytes = 10;
inline constexpr uint16_t kPressureRecordType = 196;
void pressure_record_payload(uint16_t sequence, uint32_t pressure, uint32_t temperature,
                             uint8_t out[kPressureRecordBytes]);

// The host's calibration blob: 0 and the offset in Pa, or 0xE00002C2
// (null or short) / 0xE00002C7 (unknown form), the offset unchanged.
uint32_t bmp284_parse_calibration(const void* data, size_t size, float* offsetPascal);

struct SensorRate {
    uint32_t interval;  // microseconds
    uint32_t code;
};
inline constexpr uint32_t kBmp284RateCount = 7;
extern const SensorRate kBmp284Rates[kBmp284RateCount];
// The sample period the chip runs at for an interval, microseconds (0
// beyond one second).
uint64_t bmp284_sample_period(uint32_t effectiveInterval);
// Time of sample k of the n a read delivered at `completion`.
uint64_t bmp284_sample_time(uint64_t completion, uint32_t k, uint32_t n, uint64_t samplePeriod);
