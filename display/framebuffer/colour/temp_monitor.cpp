/*
 * Turns temperature sensor readings into records for two compensators. For the 2D path,
 * compute_2D_temperature reads or is given a set of values, smooths them into s_, and on every
 * sixth call has grid model the zones and sends them through the grid sink. The single panel
 * temperature goes straight to its own sink. init connects both sinks to the record builders here,
 * so it has to succeed before readings can reach the compensators that way.
 */
#include "display/framebuffer/colour/temp_monitor.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/object/ref_counted.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

// The order is fixed: position i fills s_[i], which grid uses by number, and positions 11 to 13
// are the ones that can be substituted.
constexpr uint32_t kGridKeys[TempMonitorHandler::kSensors] = {
    fourcc("TR0P"), fourcc("TBCT"), fourcc("TCHP"), fourcc("TPMP"), fourcc("TIRP"), fourcc("TKF0"), fourcc("TMpT"),
    fourcc("TPSP"), fourcc("TW0P"), fourcc("TIOP"), fourcc("TDPT"), fourcc("TTDa"), fourcc("TTDb"), fourcc("TTDc"),
};
constexpr uint32_t kSubstitution = fourcc("TTDs"), kSubstitute = fourcc("TB0T");
constexpr uint32_t kSingle = fourcc("TVDz"), kSingleAlternate = fourcc("TVL1");
// Counts the calls skipped between two grids: five only smooth, the sixth sends.
constexpr int32_t kGridEvery = 5;

// Writes the most significant byte first; out needs the fifth byte for the terminator.
void key_text(uint32_t key, char out[5]) {
    for (int i = 0; i < 4; ++i) out[i] = char(key >> (24 - 8 * i));
    out[4] = 0;
}

// Saturated: a sensor far out of range (or the model's sum of two) must not
// wrap, and gives no number at all when it is not one.
int32_t to_16_16(float v) {
    // A double holds the scaled float exactly, so the limits compare correctly before the
    // conversion, which is undefined for values out of range. 30.0 gives 1966080.
    const double x = double(v) * 65536.0;
    // Only a NaN differs from itself.
    if (x != x) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return int32_t(x);
}

}  // namespace

// Static, so one setting serves all handlers.
bool TempMonitorHandler::alternate_ = false;

// Refuses a null argument before changing anything. The pointers are stored first because the
// sinks use them without a check. Both enabled flags and the interval are cleared, to be set by
// start.
bool TempMonitorHandler::init(void* pipe, TemperatureCompensator2D* second, TemperatureCompensator* temperature) {
    if (!pipe || !second || !temperature) return false;
    pipe_ = pipe, second_ = second, temperatureTable_ = temperature;
    set_sinks(zone_record, temperature_record, this);
    enabled_[0] = enabled_[1] = false;
    interval_ = 0;
    state_ = kNone;
    override_ = false;
    restart();
    return true;
}

void TempMonitorHandler::start(float intervalSeconds) {
    enabled_[0] = enabled_[1] = true;
    // Stored before restart, so that the new interval is in place when it runs.
    interval_ = intervalSeconds;
    restart();
}

namespace {

void put(uint8_t* record, uint32_t at, int32_t v) { memcpy(record + at, &v, 4); }

// A blank 2D record carrying `flags`: kept off the workloop's stack, and
// used by one caller at a time there.
uint8_t* record_2d_with(uint16_t flags) {
    // One static buffer serves every call, and each call wipes it; a caller must be done with the
    // last record before asking for another. The flags here are 16 bits wide, unlike those of the
    // table record.
    static uint8_t record[record_2d::kBytes];
    memset(record, 0, sizeof record);
    put(record, record_2d::kVersion, 1);
    memcpy(record + record_2d::kFlags, &flags, 2);
    return record;
}

}  // namespace

// A version-2 table record carrying only the keys: the temperature for all four sensors.
uint32_t TempMonitorHandler::temperature_record(void* self, int32_t temperature) {
    uint8_t record[table_record::kBytes] = {};
    put(record, table_record::kVersion, 2);
    // With no table flag, the compensator keeps its table and takes just the keys.
    put(record, table_record::kFlags, int32_t(table_record::kHasKeys));
    put(record, table_record::kKeys, temperature);
    // In version 2 this second word becomes the compensator's key_, while the first fills the four
    // sensors.
    put(record, table_record::kKeys + 4, temperature);
    return static_cast<TempMonitorHandler*>(self)->temperatureTable_->set(record, sizeof record, 0);
}

uint32_t TempMonitorHandler::zone_record(void* self, const int32_t zones[kZones][kZones]) {
    uint8_t* record = record_2d_with(record_2d::kHasZones);
    // The zones are copied row by row as 32-bit words in 16.16.
    memcpy(record + record_2d::kZoneValues, zones, kZones * kZones * 4);
    return static_cast<TempMonitorHandler*>(self)->second_->set_2d(record, record_2d::kBytes);
}

uint32_t TempMonitorHandler::set_grid(const int32_t x[kAxis], const int32_t y[kAxis]) {
    // The axes are remembered even when there is no second compensator to send them to and kAbsent
    // is returned.
    memcpy(gridX_, x, sizeof gridX_);
    memcpy(gridY_, y, sizeof gridY_);
    if (!second_) return kAbsent;
    uint8_t* record = record_2d_with(record_2d::kHasAxes);
    memcpy(record + record_2d::kXAxis, x, sizeof gridX_);
    memcpy(record + record_2d::kYAxis, y, sizeof gridY_);
    return second_->set_2d(record, record_2d::kBytes);
}

// A value that is not a finite number counts as a failed read.
bool TempMonitorHandler::read(uint32_t key, float* value) {
    // The order matters: the value is examined only after a reader exists and has reported success
    // with 0.
    return reader_ && reader_(context_, key, value) == 0 && isfinite(*value);
}

uint32_t TempMonitorHandler::get_0D_sensor_value(float* out) {
    _ziv_ktr_record(0x3180042D, 0);
    const uint32_t key = alternate_sensor() ? kSingleAlternate : kSingle;
    const bool ok = read(key, out);
    // Recorded before the result is examined, so a failed read is also enclosed by the two trace
    // records.
    _ziv_ktr_record(0x3180042E, 0);
    if (ok) return kSuccess;
    GLB_LOG("%s: unable to retrieve SMC key: %d\n", "get_0D_sensor_value", int(key));
    return kRefused;
}

// Reads the switch value first. If it is zero, one substitute reading stands in for the last three
// sensors; otherwise all are read. The first failure sets the status, which ends the loop and
// leaves out partly filled, so callers must not use it then.
uint32_t TempMonitorHandler::get_2D_sensor_values(float out[kSensors]) {
    _ziv_ktr_record(0x31800431, 0);
    char text[5];
    uint32_t status = kSuccess;
    float substitution = 0, substitute = 0;
    auto failed = [&](uint32_t key) {
        key_text(key, text);
        GLB_LOG("%s: smc read failed for key: %s\n", "get_2D_sensor_values", text);
        status = kRefused;
    };
    if (!read(kSubstitution, &substitution)) {
        failed(kSubstitution);
    } else if (substitution == 0.0f && !read(kSubstitute, &substitute)) {
        failed(kSubstitute);
    } else {
        for (unsigned i = 0; i < kSensors && !status; ++i) {
            // With the switch at 0, positions 0 to 10 are read and 11, 12 and 13 all get the same
            // substitute.
            if (substitution == 0.0f && i >= 11) {
                out[i] = substitute;
            } else if (!read(kGridKeys[i], &out[i])) {
                failed(kGridKeys[i]);
            }
        }
    }
    _ziv_ktr_record(0x31800432, 0);
    return status;
}

// Nine points at odd rows and columns come from linear formulas over the smoothed sensors; the
// points between them are averaged. An override gives 30.0 in every zone instead.
void TempMonitorHandler::grid(int32_t zones[kZones][kZones]) const {
    float p[6][6] = {};
    if (override_) {
        for (unsigned r = 0; r < kZones; ++r)
            for (unsigned c = 0; c < kZones; ++c) zones[r][c] = to_16_16(30.0f);
        return;
    }
    const double s0 = s_[0], s2 = s_[2], s3 = s_[3], s4 = s_[4], s6 = s_[6], s8 = s_[8], s9 = s_[9], s10 = s_[10],
                 s11 = s_[11], s12 = s_[12], s13 = s_[13];
    p[1][1] = float(1.675 * s6 - 7.04 - 0.434 * s8);
    p[1][3] = float(0.542 * s2 + 5.96 - 0.142 * s3 + 0.319 * s6);
    p[1][5] = float(1.947 * s4 - 4.02 - 0.566 * s8 - 0.316 * s13);
    p[3][1] = float(0.331 * s0 - 1.75 + 0.53 * s6 + 0.157 * s12);
    // With s10 at 30.0 this centre point is 0.892 * 30 + 2.31 = 29.07.
    p[3][3] = float(0.892 * s10 + 2.31);
    p[3][5] = float(1.274 * s4 - 2.73 - 0.234 * s8);
    p[5][1] = float(0.786 * s12 + 4.44);
    p[5][3] = float(0.347 * s9 - 1.7 + 0.43 * s11 + 0.226 * s13);
    p[5][5] = float(0.789 * s13 + 4.96);
    // This loop and the next two read only the nine modelled points: first the gaps along rows,
    // then those along columns, then the middles from four corners. p[2][2] averages p[1][1],
    // p[1][3], p[3][1] and p[3][3].
    for (unsigned r = 1; r <= 5; r += 2)
        for (unsigned c = 2; c <= 4; c += 2) p[r][c] = float((double(p[r][c - 1]) + p[r][c + 1]) / 2);
    for (unsigned r = 2; r <= 4; r += 2)
        for (unsigned c = 1; c <= 5; c += 2) p[r][c] = float((double(p[r - 1][c]) + p[r + 1][c]) / 2);
    for (unsigned r = 2; r <= 4; r += 2)
        for (unsigned c = 2; c <= 4; c += 2)
            p[r][c] = float((double(p[r - 1][c - 1]) + p[r - 1][c + 1] + p[r + 1][c - 1] + p[r + 1][c + 1]) / 4);
    for (unsigned r = 0; r < kZones; ++r)
        for (unsigned c = 0; c < kZones; ++c) {
            // Row and column 0 of p are never filled. Zones outside 1 to 5 repeat the nearest edge
            // point, so zone 0,0 takes p[1][1].
            const unsigned pr = r < 1 ? 1 : r > 5 ? 5 : r, pc = c < 1 ? 1 : c > 5 ? 5 : c;
            zones[r][c] = to_16_16(p[pr][pc]);
        }
}

uint32_t TempMonitorHandler::compute_2D_temperature(const float* values) {
    float read[kSensors];
    if (!values) {
        // A failed read returns before the smoothing, leaving the history and the counter as they
        // were.
        if (uint32_t status = get_2D_sensor_values(read)) return status;
        values = read;
    }
    // A new reading weighs 1/30 and the history 29/30: from 25.0, a reading of 55.0 moves the
    // value to 26.0. The first set is taken as it is, so the result doesn't have to climb from old
    // contents.
    for (unsigned i = 0; i < kSensors; ++i) s_[i] = first_ ? values[i] : values[i] * 0.033333335f + s_[i] * 0.96666664f;
    first_ = false;
    if (counter_ < kGridEvery) {
        ++counter_;
        return kSuccess;
    }
    counter_ = 0;
    int32_t zones[kZones][kZones];
    grid(zones);
    // Without a sink the grid is dropped and the call still succeeds.
    return grid_ ? grid_(sinkContext_, zones) : kSuccess;
}

// The override wins over a given value, and the sensor is read only when there is neither. A
// failed read is returned and nothing is sent.
uint32_t TempMonitorHandler::get_panel_temperature(const float* value) {
    float t = 0;
    if (override_) {
        t = overrideTemperature_;
    } else if (value) {
        t = *value;
    } else if (uint32_t status = get_0D_sensor_value(&t)) {
        return status;
    }
    return temperature_ ? temperature_(sinkContext_, to_16_16(t)) : kSuccess;
}

}  // namespace GLB
