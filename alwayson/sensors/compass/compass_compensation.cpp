/*
 * Keeps the host's correction parameters and applies them on two separate paths: compensate works
 * in float on the scaled field, fixedPoint in 16.16 on the calibrated sample. The return value of
 * get and set says whether the id is handled here, and the status says how it went, so a caller
 * can pass other ids on. Parameters are stored as floats or as raw 16.16 words, depending on the
 * path that uses them. The charger level serves both paths.
 */
#include "alwayson/sensors/compass/compass_compensation.h"

#include <string.h>

namespace {

constexpr uint32_t kShort = 0xE00002C2, kNotHere = 0xE00002C7, kLocked = 0xE00002D5;

// Truncates toward zero: 1.5 becomes 98304, and what lies below 1/65536 is lost.
int32_t fixed16(float v) { return int32_t(v * 65536.0f); }
// Takes 64 bits so that the eight-byte values of 213, 218 and 225 and the four-byte words share
// one conversion.
float from16(int64_t v) { return float(v) / 65536.0f; }

// Copies the bytes instead of casting, since the host's buffer need not be aligned for a 32-bit
// read. The caller must have checked that at + 4 bytes are there.
int32_t word(const void* data, uint32_t at) {
    int32_t v;
    memcpy(&v, static_cast<const uint8_t*>(data) + at, 4);
    return v;
}

// On entry *length is the room, on success the bytes written; a short buffer leaves it alone. The
// result is true either way, because it means that the id was known, and so get can return this
// call directly.
bool put(void* out, uint64_t* length, const void* value, uint64_t n, uint32_t* status) {
    if (!out || *length < n) {
        *status = kShort;
        return true;
    }
    memcpy(out, value, n);
    *length = n;
    *status = 0;
    return true;
}

// {u32 enable, three 8.8 or 16.16} answered or taken.
bool putEnabled(void* out, uint64_t* length, uint32_t enable, const float v[3], float unit, uint32_t* status) {
    int32_t words[4] = {int32_t(enable), int32_t(v[0] * unit), int32_t(v[1] * unit), int32_t(v[2] * unit)};
    return put(out, length, words, sizeof words, status);
}

// The enable word comes first, then three scaled words: with a unit of 256, a word of 384 is
// stored as 1.5.
void takeEnabled(const void* data, uint32_t* enable, float v[3], float unit) {
    *enable = uint32_t(word(data, 0));
    for (int i = 0; i < 3; ++i) v[i] = float(word(data, 4 + 4 * i)) / unit;
}

}  // namespace

bool CompassCompensation::get(uint32_t id, void* out, uint64_t* length, uint32_t* status) const {
    switch (id) {
        case 213: {
            // The level is reachable only while the version is 2. Otherwise the id still counts as
            // handled: the result is true and the status tells why there is no value.
            if (chargerVersion != 2) return *status = kNotHere, true;
            int64_t v = fixed16(chargerLevel);
            return put(out, length, &v, 8, status);
        }
        case 214: {
            int32_t v[3] = {fixed16(chargerCoeff[0]), fixed16(chargerCoeff[1]), fixed16(chargerCoeff[2])};
            return put(out, length, v, sizeof v, status);
        }
        case 217: {
            int32_t v[6];
            // The negative set comes first, then the positive one, 24 bytes without the model byte
            // that set takes.
            for (int i = 0; i < 3; ++i) v[i] = fixed16(negCoeff[i]), v[3 + i] = fixed16(posCoeff[i]);
            return put(out, length, v, sizeof v, status);
        }
        case 218: {
            if (chargerModel > 1) return *status = kNotHere, true;
            int64_t v = fixed16(chargerSigned);
            return put(out, length, &v, 8, status);
        }
        case 219: return put(out, length, &fxMatrixEnable, 1, status);
        case 220: return put(out, length, &fxChargerEnable, 1, status);
        case 221: return put(out, length, fxMatrix, sizeof fxMatrix, status);
        case 222: return put(out, length, fxChargerCoeff, sizeof fxChargerCoeff, status);
        case 223: return put(out, length, &fxLocked, 1, status);
        case 224: return putEnabled(out, length, extTempEnable, extTempCoeff, 256.0f, status);
        case 226: return putEnabled(out, length, tempEnable, tempCoeff, 256.0f, status);
        case 227: return putEnabled(out, length, offsetEnable, offset, 65536.0f, status);
        default: return false;
    }
}

bool CompassCompensation::set(uint32_t id, const void* data, uint64_t length, uint32_t* status) {
    // 215 and 216 lie inside the range but are left to the caller. The test also keeps id - 212
    // within the sixteen entries of the table below.
    if (id < 212 || id > 227 || id == 215 || id == 216) return false;
    *status = 0;
    // The lock is tested before data and length, so a locked property answers kLocked even for a
    // null buffer.
    if (id >= 219 && id <= 222 && fxLocked) return *status = kLocked, true;
    // The least number of bytes for each id: 221 needs 40, a leading word and nine matrix entries.
    const uint64_t need[] = {1, 8, 16, 0, 0, 16, 8, 1, 1, 40, 16, 1, 16, 8, 16, 16};  // 212..227
    if (!data || length < need[id - 212]) return *status = kShort, true;
    const auto* bytes = static_cast<const uint8_t*>(data);
    int64_t v64;
    switch (id) {
        case 212: chargerVersion = bytes[0]; break;
        case 213:
            if (chargerVersion != 2) return *status = kNotHere, true;
            memcpy(&v64, bytes, 8);
            chargerLevel = from16(v64);
            break;
        case 214:
            // The coefficients start at byte 4; the first word is not read.
            for (int i = 0; i < 3; ++i) chargerCoeff[i] = from16(word(data, 4 + 4 * i));
            break;
        case 217: {
            uint8_t model = bytes[0];
            // Model 1 brings both sets, 4 + 12 + 12 = 28 bytes exactly, and model 0 just the
            // negative one. Refusing before the first store keeps the old coefficients whole.
            if (model > 1 || (model == 1 && length != 28)) return *status = kShort, true;
            chargerModel = model;
            for (int i = 0; i < 3; ++i) {
                negCoeff[i] = from16(word(data, 4 + 4 * i));
                posCoeff[i] = model == 1 ? from16(word(data, 16 + 4 * i)) : 0.0f;
            }
            break;
        }
        case 218:
            if (chargerModel > 1) return *status = kNotHere, true;
            memcpy(&v64, bytes, 8);
            chargerSigned = from16(v64);
            break;
        case 219:
            fxMatrixEnable = bytes[0];
            // Switching off also discards the matrix, so a later enable starts from the identity
            // unless property 221 loads a new one. Switching on keeps what is loaded.
            if (!fxMatrixEnable) {
                const int32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
                memcpy(fxMatrix, identity, sizeof fxMatrix);
                fxMatrixWord = 0;
            }
            break;
        case 220:
            fxChargerEnable = bytes[0];
            if (!fxChargerEnable) fxChargerWord = 0, memset(fxChargerCoeff, 0, sizeof fxChargerCoeff);
            break;
        case 221:
            fxMatrixWord = uint32_t(word(data, 0));
            memcpy(fxMatrix, bytes + 4, sizeof fxMatrix);
            break;
        case 222:
            fxChargerWord = uint32_t(word(data, 0));
            memcpy(fxChargerCoeff, bytes + 4, sizeof fxChargerCoeff);
            break;
        case 223: fxLocked = bytes[0]; break;
        case 224: takeEnabled(data, &extTempEnable, extTempCoeff, 256.0f); break;
        case 225:
            memcpy(&v64, bytes, 8);
            extTemp = from16(v64);
            // Until a temperature has arrived, compensate leaves the external term out even when
            // it is enabled.
            extTempValid = 1;
            break;
        case 226: takeEnabled(data, &tempEnable, tempCoeff, 256.0f); break;
        case 227: takeEnabled(data, &offsetEnable, offset, 65536.0f); break;
        default: return false;
    }
    return true;
}

void CompassCompensation::compensate(float b[3], const float crossAxis[9], int16_t temperatureRaw) const {
    if (chargerVersion == 2)
        for (int i = 0; i < 3; ++i) b[i] -= chargerLevel * chargerCoeff[i];
    if (chargerModel <= 1) {
        // The sign picks the set and also stays in the product: a current of -2 with a negCoeff of
        // 0.5 changes the axis by -1. Under model 0 posCoeff is zero, so a current of zero or more
        // adds nothing.
        const float* coeff = chargerSigned < 0 ? negCoeff : posCoeff;
        for (int i = 0; i < 3; ++i) b[i] += chargerSigned * coeff[i];
    }
    // Each row needs the field as it was, so the result is gathered apart and copied back
    // afterwards.
    float c[3];
    for (int r = 0; r < 3; ++r)
        c[r] = crossAxis[3 * r] * b[0] + crossAxis[3 * r + 1] * b[1] + crossAxis[3 * r + 2] * b[2];
    for (int i = 0; i < 3; ++i) b[i] = c[i];
    // Counts from the reference of 25 degrees: at 35, a coefficient of 0.1 takes 1 µT off.
    if (extTempValid && extTempEnable)
        for (int i = 0; i < 3; ++i) b[i] -= (extTemp - extTempRef) * extTempCoeff[i];
    // This term has no reference and uses the whole temperature: a raw 320 is 10 degrees, so a
    // coefficient of 0.5 takes 5 µT off.
    if (tempEnable)
        for (int i = 0; i < 3; ++i) b[i] -= (float(temperatureRaw) / 32.0f) * tempCoeff[i];
    if (offsetEnable)
        for (int i = 0; i < 3; ++i) b[i] -= offset[i];
}

void CompassCompensation::fixedPoint(int32_t v[3]) const {
    if (fxChargerEnable) {
        // The level is stored by property 213 and is 0 until then. A coefficient of 0x8000 (0.5)
        // and a level of 2.0 (0x20000) give 0x10000 after the shift, so 1.0 is subtracted.
        int64_t level = fixed16(chargerLevel);
        for (int i = 0; i < 3; ++i) v[i] = int32_t(int64_t(v[i]) - ((int64_t(fxChargerCoeff[i]) * level) >> 16));
    }
    if (fxMatrixEnable) {
        // The matrix sees the values already corrected for the charger, and needs its own output
        // because each row reads all three of them.
        int32_t out[3];
        for (int r = 0; r < 3; ++r) {
            int64_t sum = 0;
            for (int c = 0; c < 3; ++c) sum += (int64_t(fxMatrix[3 * r + c]) * v[c]) >> 16;
            out[r] = int32_t(sum);
        }
        for (int i = 0; i < 3; ++i) v[i] = out[i];
    }
}
