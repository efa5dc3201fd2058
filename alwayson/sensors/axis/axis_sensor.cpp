/*
 * Answers the property calls of a three-axis sensor service and publishes its samples. Matrices
 * arriving through properties 11, 39, 75 and 76 are unpacked from their own layouts and all pass
 * through acceptCalibration(), which installs, composes or ignores them; the offset of property 26
 * stands outside that ranking. Samples leave through sendSample(), which adds test noise, numbers
 * and publishes the record, then feeds the statistics. It sends the axis values as given, so a
 * calibration has to be applied before the call.
 */
#include "alwayson/sensors/axis/axis_sensor.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"

CorvaneAxisSensor::CorvaneAxisSensor(int32_t diagonal) : calibration_(AxisCalibration::diagonal(diagonal)) {}

uint32_t CorvaneAxisSensor::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    switch (id) {
        case 11:
            if (!out || length->capacity < sizeof calibration_.m) return QEL_REPORT(kQelBadArgument);
            memcpy(out, calibration_.m, sizeof calibration_.m);
            length->produced = sizeof calibration_.m;
            return 0;
        case 26:
            if (!out || length->capacity < sizeof calibration_.offset) return QEL_REPORT(kQelBadArgument);
            memcpy(out, calibration_.offset, sizeof calibration_.offset);
            length->produced = sizeof calibration_.offset;
            return 0;
        case 39:
        case 75: return getCalibration(out, length);
        case 82:
            if (!out || length->capacity < 4) return QEL_REPORT(kQelBadArgument);
            *static_cast<uint32_t*>(out) = statsEnabled_;
            length->produced = 4;
            return 0;
        case 83:
            if (!out || length->capacity < sizeof stats_) return QEL_REPORT(kQelBadArgument);
            memcpy(out, &stats_, sizeof stats_);
            length->produced = sizeof stats_;
            return 0;
        case 24:
        case 29: return kQelUnsupported;
        default: return RuvinSensor::getProperty(id, out, length, client);
    }
}

uint32_t CorvaneAxisSensor::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    switch (id) {
        case 10:
        case 24:
        case 29: return kQelUnsupported;
        case 11:
            if (!data || length < sizeof calibration_.m) return QEL_REPORT(kQelBadArgument);
            return acceptCalibration(1, 0, 0, static_cast<const int32_t*>(data));
        case 39: return setLevel2(static_cast<const uint8_t*>(data), length);
        case 75:
        case 76: {
            // {sub-index, word (75 only), nine i32}
            uint64_t at = id == 75 ? 8 : 4;
            // The matrix starts at byte 8 for property 75 and at 4 for 76, so they need 44 and 40
            // bytes; 76 has no word and leaves it 0, which skips the range hook.
            if (!data || length < at + sizeof calibration_.m) return QEL_REPORT(kQelBadArgument);
            const auto* bytes = static_cast<const uint8_t*>(data);
            int32_t index;
            uint32_t word = 0;
            int32_t m[9];
            memcpy(&index, bytes, 4);
            if (id == 75) memcpy(&word, bytes + 4, 4);
            memcpy(m, bytes + at, sizeof m);
            return acceptCalibration(3, index, word, m);
        }
        case 26: return setOffset(static_cast<const uint8_t*>(data), length);
        case 82: {
            if (!data || length < 4) return QEL_REPORT(kQelBadArgument);
            uint32_t value;
            memcpy(&value, data, 4);
            // Switching does not clear the block. lastTimestamp_ stands still while this is off,
            // so without a clear through property 83 the first interval afterwards covers the
            // whole gap.
            statsEnabled_ = value != 0;
            return 0;
        }
        case 83: stats_ = {}; return 0;
        case 13: {
            // The base class handles the call first and enableState_ is read afterwards; a refused
            // call leaves the mode as it was. apply() corrects samples only in mode 2.
            uint32_t status = RuvinSensor::setProperty(id, data, length, client);
            if (status == 0) calibration_.mode = enableState_;
            return status;
        }
        default: return RuvinSensor::setProperty(id, data, length, client);
    }
}

// Ranks calibrations by level and sub-index, starting from -1 and -1. Property 11 arrives as (1,
// 0) and is taken once; a repeat has index 0 <= 0 and is ignored. Level 2 must also exceed the
// index in force, whichever level set it, so after property 11 sub-index 0 is ignored and 1 is
// taken. Level 3 replaces a lower level and may repeat its own index.
uint32_t CorvaneAxisSensor::acceptCalibration(int32_t level, int32_t index, uint32_t word, const int32_t* matrix) {
    if (level == 3 && (index < 0 || index > 1)) return QEL_REPORT(kQelBadArgument);
    bool ignored = calLevel_ >= 4 || level < calLevel_ || (level < 3 && index <= calIndex_) ||
                   (level == 3 && calLevel_ == 3 && index < calIndex_);
    if (ignored) {
        Qel_log(3, "CorvaneAxisSensor", __LINE__, "calibration level %d index %d ignored (in force: %d, %d)", level,
                index, calLevel_, calIndex_);
        return 0;
    }
    // The range goes first: if the hook fails, the matrix, level and index in force stay
    // unchanged. A zero word skips the hook.
    if (word) {
        uint32_t status = applyCalibrationRange(word);
        if (status) return QEL_REPORT(status);
    }
    if (level == 3 && calLevel_ == 3) {
        // The new matrix composed with the one in force, each product
        // shifted on its own.
        int32_t m[9];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                int64_t sum = 0;
                // The new matrix is in 16.16, so 65536 stands for one. Shifting each product drops
                // each fraction: two products of 40000 add 0 here, though their sum 80000 shifted
                // once would give 1.
                for (int k = 0; k < 3; ++k) sum += (int64_t(matrix[3 * r + k]) * calibration_.m[3 * k + c]) >> 16;
                m[3 * r + c] = int32_t(sum);
            }
        memcpy(calibration_.m, m, sizeof m);
    } else {
        memcpy(calibration_.m, matrix, sizeof calibration_.m);
    }
    calLevel_ = level;
    calIndex_ = index;
    return 0;
}

// Property 39: sub-index 0, the 36 bytes from the sub-index word on; 1,
// {word, matrix}; 2, two records {service id, word, matrix}, ours used.
uint32_t CorvaneAxisSensor::setLevel2(const uint8_t* data, uint64_t length) {
    if (!data || length < 4) return QEL_REPORT(kQelBadArgument);
    int32_t index, m[9];
    uint32_t word = 0;
    memcpy(&index, data, 4);
    switch (index) {
        case 0:
            if (length < sizeof m) return QEL_REPORT(kQelBadArgument);
            memcpy(m, data, sizeof m);
            break;
        case 1:
            if (length < 44) return QEL_REPORT(kQelBadArgument);
            memcpy(&word, data + 4, 4);
            memcpy(m, data + 8, sizeof m);
            break;
        case 2: {
            // 4 bytes of sub-index and two 44-byte records, at 4 and 48; the first whose id is
            // this service's is used.
            if (length < 92) return QEL_REPORT(kQelBadArgument);
            uint32_t mine = row() ? row()->id : 0xFFFFFFFF, id;
            const uint8_t* record = nullptr;
            for (int r = 0; r < 2 && !record; ++r) {
                memcpy(&id, data + 4 + 44 * r, 4);
                if (id == mine) record = data + 4 + 44 * r;
            }
            if (!record) return QEL_REPORT(kQelBadArgument);
            memcpy(&word, record + 4, 4);
            memcpy(m, record + 8, sizeof m);
            break;
        }
        default: return QEL_REPORT(kQelBadArgument);
    }
    return acceptCalibration(2, index, word, m);
}

// Property 26: three i32 at byte 8, or (first word 0x10011) two records
// {service id, unused, x, y, z}, ours used.
uint32_t CorvaneAxisSensor::setOffset(const uint8_t* data, uint64_t length) {
    if (!data || length < 4) return QEL_REPORT(kQelBadArgument);
    uint32_t form;
    memcpy(&form, data, 4);
    if (form != 0x10011) {
        if (length < 20) return QEL_REPORT(kQelBadArgument);
        memcpy(calibration_.offset, data + 8, sizeof calibration_.offset);
        return 0;
    }
    if (length < 44) return QEL_REPORT(kQelBadArgument);
    uint32_t mine = row() ? row()->id : 0xFFFFFFFF, id;
    for (int r = 0; r < 2; ++r) {
        memcpy(&id, data + 4 + 20 * r, 4);
        if (id != mine) continue;
        memcpy(calibration_.offset, data + 4 + 20 * r + 8, sizeof calibration_.offset);
        return 0;
    }
    return QEL_REPORT(kQelBadArgument);
}

// Properties 39 and 75: {index in force, word, matrix}.
uint32_t CorvaneAxisSensor::getCalibration(void* out, QelAnswerLength* length) {
    if (!out || length->capacity < 44) return QEL_REPORT(kQelBadArgument);
    uint32_t word = 0;
    // Asked before anything is written, so a failing hook leaves the answer untouched.
    uint32_t status = getCalibrationWord(&word);
    if (status) return QEL_REPORT(status);
    auto* bytes = static_cast<uint8_t*>(out);
    memcpy(bytes, &calIndex_, 4);
    memcpy(bytes + 4, &word, 4);
    memcpy(bytes + 8, calibration_.m, sizeof calibration_.m);
    length->produced = 44;
    return 0;
}

uint32_t CorvaneAxisSensor::testCommand(uint32_t currentMode, uint32_t newMode, const uint8_t* data, uint64_t size) {
    if (newMode != 7) return RuvinSensor::testCommand(currentMode, newMode, data, size);
    if (!data || size < 73) return QEL_REPORT(kQelBadArgument);
    // With byte 4 zero the generator runs on from its present state, while the specs are replaced
    // either way.
    if (data[4]) {
        uint32_t seed;
        memcpy(&seed, data + 5, 4);
        generator_.seed(seed);
    }
    for (int i = 0; i < 4; ++i) SensorNoise::parseSpec(data + 9 + 16 * i, &noise_[i]);
    return 0;
}

void CorvaneAxisSensor::sendSample(uint16_t type, uint64_t timestamp, uint32_t extra, int32_t x, int32_t y, int32_t z,
                                   uint32_t index) {
    // Folds any non-zero index to 1, as it selects one of two sequence counters.
    index = index ? 1 : 0;
    if (testMode_ == 7) {
        // The generator carries state from call to call, so for one seed the results depend on
        // this order: x, y, z, then the timestamp.
        x = generator_.applyFixed(noise_[1], x);
        y = generator_.applyFixed(noise_[2], y);
        z = generator_.applyFixed(noise_[3], z);
        float shift = generator_.apply(noise_[0], 0.0f);
        // Only delays are applied, since a negative float cannot be converted to an unsigned
        // integer; the fraction is dropped, so 2.7 adds 2.
        if (shift > 0) timestamp += uint64_t(shift);
    }
    uint8_t payload[kAxisRecordBytes];
    // The counter is 32 bits wide but the record carries the low 16, so 65535 is followed by 0.
    axis_record_payload(uint16_t(sequence_[index]++), index, x, y, z, extra, payload);
    publish(type, timestamp, payload, sizeof payload, index == 1);
    if (statsEnabled_) updateStatistics(timestamp, x, y, z, index);
}

void CorvaneAxisSensor::updateStatistics(uint64_t timestamp, int32_t x, int32_t y, int32_t z, uint32_t index) {
    Statistics& st = stats_;
    const uint32_t delay = uint32_t(Qel_get_current_timestamp() - timestamp);
    if (st.samples == 0) {
        st.minX = st.maxX = x;
        st.minY = st.maxY = y;
        st.minZ = st.maxZ = z;
        // No interval exists yet; these start values give way to the first one measured, and a
        // read before then returns them as they are.
        st.minInterval = 0xFFFFFFFFu;
        st.maxInterval = 0;
        st.minDelay = st.maxDelay = delay;
    } else {
        // Both kinds of sample share lastTimestamp_, so the interval between an ordinary and an
        // event sample counts too.
        const uint32_t interval = uint32_t(timestamp - lastTimestamp_);
        if (interval < st.minInterval) st.minInterval = interval;
        if (interval > st.maxInterval) st.maxInterval = interval;
        st.minX = x < st.minX ? x : st.minX;
        st.maxX = x > st.maxX ? x : st.maxX;
        st.minY = y < st.minY ? y : st.minY;
        st.maxY = y > st.maxY ? y : st.maxY;
        st.minZ = z < st.minZ ? z : st.minZ;
        st.maxZ = z > st.maxZ ? z : st.maxZ;
        if (delay < st.minDelay) st.minDelay = delay;
        if (delay > st.maxDelay) st.maxDelay = delay;
    }
    lastTimestamp_ = timestamp;
    if (index == 1) ++st.eventSamples;
    else ++st.samples;
}
