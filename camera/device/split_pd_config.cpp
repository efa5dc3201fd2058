#include "camera/device/split_pd_config.h"

#include <string.h>

#include "camera/device/hw_info.h"
#include "camera/device/image_sensor.h"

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
    // A size kept from a mode left behind would lay buffers for data the
    // current mode does not send.
    const bool valid = c.configured && c.size != 0 && c.packetSize <= 0xFFFF;
    put<uint32_t>(hw, hwinfo::kSplitPDSizeAt, valid ? c.size : 0);
    put<uint16_t>(hw, hwinfo::kSplitPDCountAt, static_cast<uint16_t>(valid ? c.packetSize : 0));
}

void SplitPDConfigWordsWrite(const CImageSensor& sensor, int16_t row, uint8_t* record) {
    if (!record || (row != -1 && row != sensor.CurrentConfigGet())) return;
    const sSplitPDConfig c = recordOf(sensor);
    if (!c.configured) return;
    record[cfgrecord::kSplitPDOnAt] = 1;
    put<uint32_t>(record, cfgrecord::kSplitPDWordAt, c.packetSize);
}
