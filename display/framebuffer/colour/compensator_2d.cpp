/*
 * Gives each zone of a panel temperature grid its own colour gains. Host records enter through
 * set_2d; set_temperature builds such a record from a single reading and sends it the same way, so
 * both pass the same checks. zone_gains shifts a zone's temperature by the centre's offset, draws
 * it towards the centre and looks up the result. The centre is cached, and new zones or a new
 * table make the next zone_gains call find it again. Register the 2D listener before axes are set,
 * because they are fitted to the panel size it reports.
 */
#include "display/framebuffer/colour/compensator_2d.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/proxy/svc_proxy.h"

namespace GLB {

namespace r2 = record_2d;

namespace {

int32_t saturate32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

using table_record::word;

void put(uint8_t* record, uint32_t at, int32_t v) { memcpy(record + at, &v, 4); }

}  // namespace

void TemperatureCompensator2D::add_2d_listener(Compensator2DListener* listener) {
    // The head of the list answers the panel size.
    first2d_ = listener;
    add_listener(listener);
}

void TemperatureCompensator2D::panel_size(uint32_t* width, uint32_t* height) const {
    *width = *height = 0;
    // The size stays 0 by 0 unless the last 2D listener added is still the head of the list.
    if (first2d_ && listeners_ == first2d_) first2d_->get_panel_size(width, height);
}

// Keeps the leading values that ascend, up to the first at or past the dimension, and fills the
// rest with the dimension. If none reaches it, the last kept value is replaced too: 300, 600, 500
// on a 1000-pixel side becomes 300, 1000, 1000 and so on.
void TemperatureCompensator2D::set_axis(int32_t* axis, const uint8_t* values, uint32_t dimension, bool warn) {
    uint32_t last = 0;
    bool reached = false;
    for (uint32_t i = 0; i < kAxis; ++i) {
        const int32_t v = word(values, 4 * i);
        if (i && v <= axis[i - 1]) break;
        axis[i] = v;
        last = i;
        if (v >= int32_t(dimension)) {
            reached = true;
            break;
        }
    }
    for (uint32_t i = last + 1; i < kAxis; ++i) axis[i] = int32_t(dimension);
    if (reached) return;
    axis[last] = int32_t(dimension);
    if (warn) GLB_LOG("GLB WARNING 2D Comp Handler set: grid too small for panel.\n");
}

uint32_t TemperatureCompensator2D::set_2d(const void* record, uint32_t length) {
    const auto* r = static_cast<const uint8_t*>(record);
    const uint32_t version = r && length >= 4 ? uint32_t(word(r, r2::kVersion)) : 0;
    if (version != 1 || length < r2::kBytes) {
        GLB_LOG("GLB %s: unsupported struct version: %u\n", "set", version);
        return kBadVersion2D;
    }
    uint16_t flags;
    memcpy(&flags, r + r2::kFlags, 2);
    // Taken before haveZones_ is updated below, so the first record that brings zones is still
    // notified with 1 and later zone-only records with 0.
    const bool keyOnly = !(flags & (r2::kHasAxes | r2::kHasTable)) && haveZones_;
    if (flags & r2::kHasTable) {
        const uint32_t n = uint32_t(word(r, r2::kCount));
        // Checked before any member changes, so a refused record leaves the state as it was. The
        // upper limit also keeps the copy below inside its stack arrays.
        if (n < 2 || n > table_record::kMaxEntries) return kBadCount;
    }
    if (flags & r2::kHasAxes) {
        uint32_t w = 0, h = 0;
        panel_size(&w, &h);
        const bool warn = flags & r2::kHasZones;
        set_axis(x_, r + r2::kXAxis, w, warn);
        set_axis(y_, r + r2::kYAxis, h, warn);
    }
    if (flags & r2::kHasZones) {
        memcpy(zones_, r + r2::kZoneValues, sizeof zones_);
        haveZones_ = true;
        centreKnown_ = false;
        flags_ |= kKeyPresent;
    }
    if (flags & r2::kHasTable) {
        const uint32_t n = uint32_t(word(r, r2::kCount));
        int32_t keys[table_record::kMaxEntries];
        Gains gains[table_record::kMaxEntries];
        for (uint32_t i = 0; i < n; ++i) {
            keys[i] = word(r, r2::kEntries + 16 * i);
            for (unsigned c = 0; c < 3; ++c) gains[i].c[c] = word(r, r2::kEntries + 16 * i + 4 + 4 * c);
        }
        // Header order differs from the record's: strength comes third, and the high limit stands
        // before the low one.
        const BoundedCompensationTable::Header hd = {word(r, r2::kLowBound), word(r, r2::kHighBound),
                                                     word(r, r2::kStrength), word(r, r2::kHighLimit),
                                                     word(r, r2::kLowLimit)};
        auto* t = new BoundedCompensationTable(hd, n, keys, gains);
        // On a failed allocation the previous table stays in use, while the axes and zones of this
        // record are kept.
        if (!t->valid()) {
            GLB_LOG("GLB %s Warning: couldn't allocate new 2DTC LUT\n", "set");
            delete t;
        } else {
            use_table(t);
            centreKnown_ = false;
        }
    }
    notify(keyOnly ? 0 : 1);
    return 0;
}

void TemperatureCompensator2D::get_2d(void* record, uint32_t length) const {
    if (!record || length < r2::kBytes) return;
    auto* r = static_cast<uint8_t*>(record);
    memset(r, 0, r2::kBytes);
    put(r, r2::kVersion, 1);
    const uint16_t flags = r2::kHasTable | r2::kHasAxes | (haveZones_ ? r2::kHasZones : 0);
    memcpy(r + r2::kFlags, &flags, 2);
    const CompensationTable* t = table();
    if (t) {
        put(r, r2::kLowBound, t->bound(0));
        put(r, r2::kHighBound, t->bound(1));
        put(r, r2::kLowLimit, t->limit(0));
        put(r, r2::kHighLimit, t->limit(1));
        put(r, r2::kStrength, t->strength());
    }
    CompensatorEntries e = {};
    get_entries(&e, 0);
    memcpy(r + r2::kEntries, e.entries, sizeof e.entries);
    put(r, r2::kCount, int32_t(e.count));
    put(r, r2::kEnabled, is_enabled());
    memcpy(r + r2::kZoneValues, zones_, sizeof zones_);
    memcpy(r + r2::kXAxis, x_, sizeof x_);
    memcpy(r + r2::kYAxis, y_, sizeof y_);
}

uint32_t TemperatureCompensator2D::set_temperature(int32_t t) {
    static uint8_t record[r2::kBytes];
    // The buffer is shared by all calls, so they must not overlap, and it still holds the previous
    // grid until cleared.
    memset(record, 0, sizeof record);
    put(record, r2::kVersion, 1);
    // Axes and zones: the single temperature carries no table.
    const uint16_t flags = r2::kHasAxes | r2::kHasZones;
    memcpy(record + r2::kFlags, &flags, 2);
    uint32_t w = 0, h = 0;
    panel_size(&w, &h);
    for (uint32_t k = 0; k < kAxis; ++k) {
        put(record, r2::kXAxis + 4 * k, int32_t(lround(double(k + 1) * w / kAxis)));
        put(record, r2::kYAxis + 4 * k, int32_t(lround(double(k + 1) * h / kAxis)));
    }
    const CompensationTable* tab = table();
    const int64_t low = tab ? tab->limit(0) : 0, high = tab ? tab->limit(1) : 0;
    for (uint32_t col = 0; col < kZones; ++col) {
        // Column 0 gets t plus the high limit and column 17 t plus the low limit, with even steps
        // between. With limits of 2.0 and -2.0 the grid runs from t + 2.0 down to t - 2.0, the
        // same in each row.
        const int32_t v = int32_t(high + t + (low - high) * int64_t(col) / kAxis);
        for (uint32_t row = 0; row < kZones; ++row) put(record, r2::kZoneValues + 4 * (row * kZones + col), v);
    }
    return set_2d(record, sizeof record);
}

// The registry names no table of the 2D kind: the panel's temperature table
// serves both, and its bounded form carries the bounds and strength.
bool TemperatureCompensator2D::load(UPIOSvcProxy* product) {
    bool fromData = false;
    use_table(GLB::setup_table(product, "display-temp-compensation", kTemperatureSignatures, &fromData));
    centreKnown_ = false;
    refresh();
    return fromData;
}

void TemperatureCompensator2D::read_initial_temperature(UPIOSvcProxy* service) {
    if (initialRead_ || !service) return;
    // Set before the read, so a failed read is not tried again; a null service does not use up the
    // one attempt.
    initialRead_ = true;
    uint32_t hundredths = 0;
    if (service->get_u32_property("Temperature", &hundredths))
        set_temperature(int32_t((int64_t(hundredths) << 16) / 100));
}

void TemperatureCompensator2D::find_centre() {
    uint32_t w = 0, h = 0;
    panel_size(&w, &h);
    uint32_t cx = kZones - 1, cy = kZones - 1;
    // Zone i ends at x_[i], so the first position at or past the middle names the centre zone.
    // With positions each 100 pixels on a 1700-pixel width, the middle is 850 and x_[8] = 900
    // gives zone 8. The last zone is used if none qualifies.
    for (uint32_t i = 0; i < kAxis; ++i)
        if (x_[i] >= int32_t(w / 2)) {
            cx = i;
            break;
        }
    for (uint32_t i = 0; i < kAxis; ++i)
        if (y_[i] >= int32_t(h / 2)) {
            cy = i;
            break;
        }
    centre_ = zones_[cy][cx];
    const CompensationTable* t = table();
    const int32_t low = t ? t->bound(0) : centre_, high = t ? t->bound(1) : centre_;
    // Host zones and bounds span the whole 16.16 range: their distance may not fit 32 bits.
    const int64_t shift = centre_ < low ? int64_t(low) - centre_ : centre_ > high ? int64_t(high) - centre_ : 0;
    offset_ = saturate32(shift);
    centreKnown_ = true;
}

void TemperatureCompensator2D::zone_gains(uint32_t x, uint32_t y, Gains* out) {
    if (x > kZones - 1) x = kZones - 1;
    if (y > kZones - 1) y = kZones - 1;
    if (!centreKnown_) find_centre();
    const CompensationTable* t = table();
    if (!t) return;
    const int64_t v = int64_t(zones_[y][x]) + offset_;
    // Strength 1.0 keeps a zone's full distance from the shifted centre and 0 gives it the
    // centre's temperature. With the centre at 40, a zone at 50 and strength 0.5, the pull is 5
    // and the lookup uses 45.
    const int64_t pull =
        ((int64_t(CompensationTable::kOne) - t->strength()) * (v - (int64_t(centre_) + offset_))) >> 16;
    lookup(saturate32(v - pull), out);
}

}  // namespace GLB
