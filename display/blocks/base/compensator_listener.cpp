/*
 * Answers zone and axis reads from a private copy of the 2D compensator's record, which fresh()
 * takes lazily when valid() is asked after a change.
 */
#include "display/blocks/base/compensator_listener.h"

#include <string.h>

namespace GLB {

namespace r2 = record_2d;

const ZoneGrid& ZoneGrid::fresh() const {
    if (!stale_) return *this;
    // Cleared even without a source: the grid then settles as invalid and looks again after
    // follow() or changed().
    stale_ = false;
    valid_ = false;
    if (!source_) return *this;
    source_->get_2d(record_, sizeof record_);
    uint16_t flags;
    memcpy(&flags, record_ + r2::kFlags, 2);
    valid_ = flags & r2::kHasZones;
    return *this;
}

uint32_t ZoneGrid::axis(uint32_t k, int32_t out[kAxis]) const {
    if (!valid()) return 0;
    memcpy(out, record_ + (k ? r2::kYAxis : r2::kXAxis), kAxis * 4);
    // Axes never set read as zeros.
    for (uint32_t i = 0; i < kAxis; ++i)
        if (out[i]) return kAxis;
    // Here out already holds zeros; an invalid grid leaves it untouched.
    return 0;
}

int32_t ZoneGrid::temperature_at(uint32_t column, uint32_t row) const {
    if (!valid()) return 0;
    if (column > kZones - 1) column = kZones - 1;
    if (row > kZones - 1) row = kZones - 1;
    return table_record::word(record_, r2::kZoneValues + 4 * (row * kZones + column));
}

void sensor_temperatures(const TemperatureCompensator* compensator, int32_t out[4]) {
    for (uint32_t i = 0; i < 4; ++i) out[i] = compensator ? compensator->sensor(i) : 0;
}

}  // namespace GLB
