// The 2D temperature compensator: an 18 x 18 grid of panel temperatures
// between 17 x and 17 y positions (pixels, ascending), each zone's gains
// looked up at its temperature drawn towards the panel centre's by the
// table's strength, after the centre is moved into the table's bounds.
#pragma once
#include <stdint.h>

#include "display/framebuffer/colour/table_compensator.h"

namespace GLB {

// The host's 2D record.
namespace record_2d {
constexpr uint32_t kBytes = 1788, kZones = 18, kAxis = 17;
constexpr uint32_t kVersion = 0, kFlags = 4;
constexpr uint16_t kHasTable = 1 << 0, kHasZones = 1 << 1, kHasAxes = 1 << 2;
constexpr uint32_t kLowBound = 8, kHighBound = 12, kLowLimit = 16, kHighLimit = 20, kStrength = 24;
constexpr uint32_t kEntries = 28, kCount = 348, kEnabled = 352, kZoneValues = 356, kXAxis = 1652, kYAxis = 1720;
static_assert(kEntries + 20 * 16 == kCount && kZoneValues + kZones * kZones * 4 == kXAxis);
static_assert(kXAxis + kAxis * 4 == kYAxis && kYAxis + kAxis * 4 == kBytes);
}  // namespace record_2d

class Compensator2DListener : public CompensatorListener {
public:
    virtual void get_panel_size(uint32_t* width, uint32_t* height) = 0;

protected:
    ~Compensator2DListener() = default;
};

class TemperatureCompensator2D : public TableCompensator {
public:
    static constexpr uint32_t kZones = record_2d::kZones, kAxis = record_2d::kAxis;
    static constexpr uint32_t kBadVersion2D = 0x8000000a;

    explicit TemperatureCompensator2D(MatrixHandler* provider) : TableCompensator(provider) {}
    void read_initial_temperature(UPIOSvcProxy* service) override;
    // The product service's temperature table (the default when it has
    // none); true when the table came from it.
    bool load(UPIOSvcProxy* product);
    // The 2D record: checked whole, then axes, zones, table; refresh.
    uint32_t set_2d(const void* record, uint32_t length);
    void get_2d(void* record, uint32_t length) const;
    // The zone grid at temperature T (16.16) spread over the columns.
    uint32_t set_temperature(int32_t temperature);
    // The 2D listener the single-temperature grid asks for the panel size.
    void add_2d_listener(Compensator2DListener* listener);
    void zone_gains(uint32_t x, uint32_t y, Gains* out);
    const int32_t* x_axis() const { return x_; }
    const int32_t* y_axis() const { return y_; }

private:
    void panel_size(uint32_t* width, uint32_t* height) const;
    void set_axis(int32_t* axis, const uint8_t* values, uint32_t dimension, bool warn);
    void find_centre();
    Compensator2DListener* first2d_ = nullptr;
    int32_t zones_[kZones][kZones] = {};
    int32_t x_[kAxis] = {}, y_[kAxis] = {};
    bool haveZones_ = false, centreKnown_ = false, initialRead_ = false;
    int32_t centre_ = 0, offset_ = 0;
};

}  // namespace GLB
