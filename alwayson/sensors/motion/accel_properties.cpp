// The accelerometer's own properties: range, bandwidth, clock trim and
// software motion detection with per-client thresholds.
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/sensors/motion/bmi262.h"
#include "alwayson/sensors/motion/motion_answers.h"
#include "alwayson/sensors/support/sensor_support.h"

namespace {

// The index counts 32-bit words, not bytes. Copying allows unaligned data, and callers must have
// checked the length first.
uint32_t word(const void* data, uint32_t index) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(data) + 4 * index, 4);
    return v;
}

}  // namespace

uint32_t AccelSensor::setRange(uint32_t g) { return chip_->setAccelRange(g); }

uint32_t AccelSensor::applyCalibrationRange(uint32_t word) {
    uint32_t status = setRange(word);
    if (status) return QEL_REPORT(status);
    // Remembered only once the chip has accepted the range, so a failure keeps the previous value.
    calRange_ = word;
    return 0;
}
uint32_t AccelSensor::getRange(uint32_t* g) { return chip_->getAccelRange(g); }
uint32_t AccelSensor::setBandwidth(uint32_t hz) { return chip_->setAccelBandwidth(hz); }
uint32_t AccelSensor::getBandwidth(uint32_t* hz) { return chip_->getAccelBandwidth(hz); }

uint32_t AccelSensor::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    uint32_t value = 0, status = 0, count = 0;
    switch (id) {
        case 4:
            if ((status = getBandwidth(&value)) != 0) return QEL_REPORT(status);
            return motion_put_u32(out, length, value);
        case 6:
            if ((status = getRange(&value)) != 0) return QEL_REPORT(status);
            return motion_put_u32(out, length, value);
        // Widened to 64 bits before multiplying: a base of 100000000 at 98 percent makes
        // 9800000000 on the way, which would not fit 32 bits, and ends as 98000000.
        case 25: return motion_put_u32(out, length, uint32_t(uint64_t(trimBase_) * trimPercent_ / 100));
        case 54: {
            const MotionRange* ranges = chip_->accelRanges(&count);
            if (!ranges) return QEL_REPORT(kQelNoDevice);
            return motion_put_list(out, length, ranges, count);
        }
        case 55: {
            const MotionRange* bandwidths = Bmi262::bandwidths(&count);
            return motion_put_list(out, length, bandwidths, count);
        }
        case 81: return motion_put_u32(out, length, 34);
        // Answers four words: mode, threshold, duration and a zero. With detection off the
        // threshold and duration read as zero.
        case 85: {
            if (motionMode_ > 1) return QEL_REPORT(kQelUnsupported);
            if (!out || length->capacity < 16) return QEL_REPORT(kQelBadArgument);
            uint32_t words[4] = {motionMode_, motionMode_ ? motionThreshold_ : 0, motionMode_ ? motionDuration_ : 0, 0};
            memcpy(out, words, 16);
            length->produced = 16;
            return 0;
        }
        default: return CorvaneAxisSensor::getProperty(id, out, length, client);
    }
}

// Handles the accelerometer's own properties and passes the rest to the base class. Lengths are
// checked before word() reads, and a longer buffer is accepted with its extra bytes ignored.
uint32_t AccelSensor::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    if (setRefused(id)) return kQelNotReady;
    bool has4 = data && length >= 4;
    uint32_t status;
    switch (id) {
        case 0:
            status = CorvaneAxisSensor::setProperty(id, data, length, client);
            // A successful interval change needs no second evaluation, so this call merely drops
            // the motion mode if there is no threshold.
            if (status == 0) motionCheck(false);
            return status;
        case 4:
            if (!has4) return QEL_REPORT(kQelBadArgument);
            return (status = setBandwidth(word(data, 0))) ? QEL_REPORT(status) : 0;
        case 6:
            if (!has4) return QEL_REPORT(kQelBadArgument);
            return (status = setRange(word(data, 0))) ? QEL_REPORT(status) : 0;
        // The short form of property 85: threshold and duration without a mode word, which is
        // taken as 1.
        case 9:
            if (!data || length < 8) return QEL_REPORT(kQelBadArgument);
            return setMotion(1, word(data, 0), word(data, 1), client);
        case 85:
            if (!data || length < 12) return QEL_REPORT(kQelBadArgument);
            return setMotion(word(data, 0), word(data, 1), word(data, 2), client);
        case 25: return setTrim(static_cast<const uint8_t*>(data), length);
        default: return CorvaneAxisSensor::setProperty(id, data, length, client);
    }
}

// The first word selects the form: 1 sets the base alone, 2 the base and percent, 3 picks this
// sensor's record out of two. Zero values are refused before anything is stored, so base and
// percent change together or not at all.
uint32_t AccelSensor::setTrim(const uint8_t* data, uint64_t length) {
    // Eight bytes cover the form and the word after it, which are read before the form is known.
    if (trimPercent_ == 0 || !data || length < 8) return QEL_REPORT(kQelBadArgument);
    uint32_t form = word(data, 0), base = word(data, 1);
    switch (form) {
        case 1:
            if (base == 0) return QEL_REPORT(kQelBadArgument);
            trimBase_ = base;
            return 0;
        case 2: {
            if (length < 12) return QEL_REPORT(kQelBadArgument);
            uint32_t percent = word(data, 2);
            if (base == 0 || percent == 0) return QEL_REPORT(kQelBadArgument);
            trimBase_ = base, trimPercent_ = percent;
            return 0;
        }
        case 3: {
            // Two records {service id, base, percent, unused}; ours is used.
            if (length < 36) return QEL_REPORT(kQelBadArgument);
            uint32_t mine = row() ? row()->id : 0xFFFFFFFF;
            for (uint32_t r = 0; r < 2; ++r) {
                // The records start at bytes 4 and 20. The first one whose id matches decides,
                // even when its values are refused.
                const uint8_t* record = data + 4 + 16 * r;
                if (word(record, 0) != mine) continue;
                uint32_t b = word(record, 1), p = word(record, 2);
                if (b == 0 || p == 0) return QEL_REPORT(kQelBadArgument);
                trimBase_ = b, trimPercent_ = p;
                return 0;
            }
            return QEL_REPORT(kQelBadArgument);
        }
        default: return QEL_REPORT(kQelBadArgument);
    }
}

// Mode 1 stores the client's values in the mux and then works with the minimum over the clients.
// If one client has 300 and another asks for 500, the active threshold stays 300. Threshold and
// duration are reduced separately, so they may come from different clients.
uint32_t AccelSensor::setMotion(uint32_t mode, uint32_t threshold, uint32_t duration, uint64_t client) {
    if (mode == 1) {
        if (motionMode_ >= 2) return QEL_REPORT(kQelUnsupported);
        uint32_t status = handle().setClientProperty(kMuxMotionThreshold, threshold, client);
        if (status == 0) status = handle().setClientProperty(kMuxMotionDuration, duration, client);
        if (status) return QEL_REPORT(status);
        motionMode_ = 1;
        // Forgets a run that began under the old settings, so its start is not measured against
        // the new duration.
        motionStart_ = 0;
        motionThreshold_ = handle().mux().minimumOverClients(kMuxMotionThreshold, false);
        motionDuration_ = handle().mux().minimumOverClients(kMuxMotionDuration, false);
    } else if (mode == 0) {
        // Ends detection for the sensor as a whole, and the threshold, duration and client
        // arguments play no part.
        motionMode_ = motionThreshold_ = motionDuration_ = 0;
    } else {
        return QEL_REPORT(kQelUnsupported);
    }
    // Comes last because it works on the mode and threshold set above.
    motionCheck(true);
    return 0;
}

// Detection without a threshold is off; the clients' demand is then
// evaluated again unless the chip is off while detection stays on.
void AccelSensor::motionCheck(bool refresh) {
    if (motionThreshold_ == 0) motionMode_ = 0;
    // Without a refresh the threshold test above is the whole effect.
    if (!refresh || (effectiveInterval() == 0 && motionMode_ != 0)) return;
    uint32_t zero = 0;
    // The base class version is named on purpose: this class's own setProperty calls motionCheck
    // again after property 0.
    CorvaneAxisSensor::setProperty(0, &zero, 4, 0);
}

// A run of samples with an axis at or above the threshold that lasts
// longer than the duration is reported again as event samples (index 1).
void AccelSensor::detectMotion(uint64_t timestamp, int32_t temperature, int32_t x, int32_t y, int32_t z) {
    // The value is widened before the sign change because the lowest 32-bit number has no positive
    // counterpart. With a threshold of 0 no value would be below, and motionCheck turns the mode
    // off in that case.
    auto below = [this](int32_t v) { return uint64_t(v < 0 ? -int64_t(v) : int64_t(v)) < motionThreshold_; };
    // One axis at the threshold is enough to keep the run going. With a threshold of 100, -100
    // counts and 99 does not.
    if (below(x) && below(y) && below(z)) {
        motionStart_ = 0;
        return;
    }
    // Zero means that no run is open, so the start is taken from the first sample that reaches the
    // threshold.
    if (motionStart_ == 0) motionStart_ = timestamp;
    // The comparison is strict: with a start of 1000 and a duration of 50, a sample at 1050 is not
    // yet reported but one at 1051 is. Later samples are reported too until the run ends.
    if (timestamp - motionStart_ > motionDuration_)
        sendSample(kAccelRecordType, timestamp, uint32_t(temperature), x, y, z, 1);
}

// Leaves the entry untouched for a client without a threshold. Otherwise it writes up to byte 31,
// so the entry must have at least 32 bytes.
void AccelSensor::describeClient(const SensorMuxSlot& slot, uint8_t* entry) {
    uint32_t threshold = slot.get(kMuxMotionThreshold), duration = slot.get(kMuxMotionDuration);
    if (threshold == 0) return;
    entry[23] = 1;
    memcpy(entry + 24, &threshold, 4);
    memcpy(entry + 28, &duration, 4);
}

size_t AccelSensor::writeTextReport(uint32_t index, char* text, size_t room) {
    size_t n = CorvaneAxisSensor::writeTextReport(index, text, room);
    // An empty buffer must leave here, because room - 1 below would wrap around to a huge index.
    if (index != 3 || room == 0) return n;
    // Ends the base class's text inside the buffer before more is appended. If n is 70 and the
    // room 64, the zero goes to index 63.
    text[n < room ? n : room - 1] = 0;
    return text_append_format(text, room, "motion-det: %u hw=%u thr=%u time=%u", motionMode_, hwMotionDetect_,
                              motionThreshold_, motionDuration_);
}
