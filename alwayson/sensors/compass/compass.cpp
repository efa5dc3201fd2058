/*
 * Takes a driver's three-axis field through a chain of corrections to the published record, and
 * holds the values those corrections use. The property calls fill the calibration, soft-iron and
 * hard-iron members, and handleSample reads them afresh for each due sample, so a new value counts
 * from the next one on. Ids that the switches don't list go to the base class. A driver adds its
 * own last step by overriding compensate.
 */
#include "alwayson/sensors/compass/compass.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/axis/axis_record.h"

namespace {

// The class's own refusals are logged under its name.
uint32_t refused(uint32_t line, uint32_t status) { return Qel_assert_report("Compass", line, status); }

}  // namespace

// The driver's samples arrive in 16.16 microtesla: the calibration is the
// plain identity.
Compass::Compass() : CorvaneAxisSensor(1) { report_ = {0xFF00, kUsage, uint8_t(kAxisRecordBytes)}; }

uint32_t Compass::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    switch (id) {
        case 24:
            // The calibration matrix as nine signed bytes.
            if (!out || length->capacity < 9) return refused(__LINE__, kQelBadArgument);
            // Just the low eight bits of an entry go out, so the answer is faithful for entries
            // from -128 to 127.
            for (int i = 0; i < 9; ++i) static_cast<int8_t*>(out)[i] = int8_t(calibration_.m[i]);
            length->produced = 9;
            return 0;
        case 29:
            if (!out || length->capacity < sizeof softIron_) return refused(__LINE__, kQelBadArgument);
            memcpy(out, softIron_, sizeof softIron_);
            length->produced = sizeof softIron_;
            return 0;
        case 215:
            if (!out || length->capacity < sizeof hardIron_) return refused(__LINE__, kQelBadArgument);
            memcpy(out, hardIron_, sizeof hardIron_);
            length->produced = sizeof hardIron_;
            return 0;
        default: return CorvaneAxisSensor::getProperty(id, out, length, client);
    }
}

uint32_t Compass::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    // The refusal comes before any argument check, so a refused id leaves the members untouched
    // whatever the data.
    if (setRefused(id)) return kQelNotReady;
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (id) {
        case 24:
            // Nine signed bytes, three from each of the words at 4, 8 and 12.
            if (!data || length < 15) return refused(__LINE__, kQelBadArgument);
            // The fourth byte of each word is skipped: row 1, column 2 comes from byte 4 + 4 + 2 =
            // 10. The last byte used is 14, hence the minimum length of 15.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) calibration_.m[3 * r + c] = int8_t(bytes[4 + 4 * r + c]);
            return 0;
        case 29:
            // A leading word gives the type and nine entries follow, 40 bytes in all. The getter
            // answers the entries alone, 36 bytes, so its answer can't be sent back as it is.
            if (!data || length < 4 + sizeof softIron_) return refused(__LINE__, kQelBadArgument);
            memcpy(&softIronType_, bytes, 4);
            memcpy(softIron_, bytes + 4, sizeof softIron_);
            softIronEnabled_ = 1;
            return 0;
        case 215:
            if (!data || length != sizeof hardIron_) return refused(__LINE__, kQelBadArgument);
            memcpy(hardIron_, data, sizeof hardIron_);
            return 0;
        default: return CorvaneAxisSensor::setProperty(id, data, length, client);
    }
}

void Compass::handleSample(uint64_t timestamp, uint32_t extra, int32_t x, int32_t y, int32_t z) {
    if (!isSampleDue(timestamp)) return;
    x -= hardIron_[0], y -= hardIron_[1], z -= hardIron_[2];
    calibration_.apply(&x, &y, &z);
    if (softIronEnabled_ && enableState_ == 2) applySoftIron(&x, &y, &z);
    int32_t out[3];
    compensate(x, y, z, &out[0], &out[1], &out[2]);
    sendSample(kCompassRecordType, timestamp, extra, out[0], out[1], out[2]);
}

void Compass::compensate(int32_t x, int32_t y, int32_t z, int32_t* outX, int32_t* outY, int32_t* outZ) {
    *outX = x, *outY = y, *outZ = z;
}

void Compass::applySoftIron(int32_t* x, int32_t* y, int32_t* z) const {
    if (softIronType_ != 1 && softIronType_ != 2) return;
    // The inputs are copied because each row needs all three old values, while the results go out
    // through the same pointers.
    const int32_t v[3] = {*x, *y, *z};
    int32_t out[3];
    for (int r = 0; r < 3; ++r) {
        int64_t sum = 0;
        for (int c = 0; c < 3; ++c) {
            // Type 1 swaps the indices: row 0, column 1 takes entry 3 instead of entry 1.
            int32_t m = softIronType_ == 2 ? softIron_[3 * r + c] : softIron_[3 * c + r];
            // Each product needs 64 bits and is shifted back on its own, rounding down: 0x8000
            // (0.5) times a raw 3 gives 1, times -3 gives -2.
            sum += (int64_t(m) * v[c]) >> 16;
        }
        out[r] = int32_t(sum);
    }
    *x = out[0], *y = out[1], *z = out[2];
}
