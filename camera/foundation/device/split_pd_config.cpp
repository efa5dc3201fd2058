#include "camera/foundation/device/split_pd_config.h"

#include <string.h>

#include "camera/foundation/device/hw_info.h"
#include "camera/foundation/device/image_sensor.h"

namespace {

template <typename T>
void put(uint8_t* r, size_t at, T v) {
    memcpy(r + at, &v, sizeof v);
}

// A sensor without the side band leaves the record as it was: cleared.
sSplitPDConfig recordOf(const CImageSensor& s) {
    sSplitPDConfig c{};
    s.GetSplitPDConfig(&c);
    return c;
}

}  // namespace

void SplitPDHwWordsWrite(const CImageSensor& sensor, uint8_t* hw) {
    if (!hw) return;
    const sSplitPDConfig c = recordOf(sensor);
    // The sensor's size stands while it has the side band: a configuration
    // takes effect only when its stream starts, after the channel laid its
    // buffers (only a configuration that reads the side band out lays any).
    const bool valid = (c.configured || c.one) && c.size != 0 && c.packetSize <= 0xFFFF;
    put<uint32_t>(hw, hwinfo::kSplitPDSizeAt, valid ? c.size : 0);
    put<uint16_t>(hw, hwinfo::kSplitPDCountAt, static_cast<uint16_t>(valid ? c.packetSize : 0));
}

// Another configuration than the running one says whether it can read
// the side band out (the sensor's answer for it), in the sensor's packets.
void SplitPDConfigWordsWrite(const CImageSensor& sensor, int16_t row, uint8_t* record) {
    if (!record) return;
    const sSplitPDConfig c = recordOf(sensor);
    if (row != -1 && row != sensor.CurrentConfigGet()) {
        if (!c.one || !sensor.ConfigSplitPDSupported(row)) return;
        record[cfgrecord::kSplitPDOnAt] = 1;
        put<uint32_t>(record, cfgrecord::kSplitPDWordAt, c.packetSize);
        return;
    }
    if (!c.configured) return;
    record[cfgrecord::kSplitPDOnAt] = 1;
    put<uint32_t>(record, cfgrecord::kSplitPDWordAt, c.packetSize);
}
