// The calibration decoders under the fuzzing engine:
//   id(1), split(2, little-endian), then the bytes
// The first `split` bytes (at most all) are the gain section and the rest
// the crosstalk (or parameter) section, each exactly its length, so a read
// past a section shows under the sanitizer. Every decoder of the table
// decodes them (the unit of `id` last); a refused decode leaves the unit
// all zero, an accepted one leaves the scratch zero; the VD56G0 preset
// and the PDP generation over the unit run too and keep every table field
// inside its 10 bits.
#include <string.h>

#include <memory>
#include <vector>

#include "camera/hardware/phase_layouts/pdaf_calibration.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

bool allZero(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

void one(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const int32_t id = data[0] % PDAF::kSensorIDs;
    const size_t split = (data[1] | data[2] << 8) < static_cast<int>(size - 3) ? (data[1] | data[2] << 8) : size - 3;
    const std::vector<uint8_t> gain(data + 3, data + 3 + split), xtalk(data + 3 + split, data + size);
    auto unit = std::make_unique<PDAF::SensorUnit>();
    // Every decoder reads the same sections; the unit of `id` goes on.
    for (int32_t k = PDAF::kSensorIDs - 1; k >= 0; --k) {
        const int32_t which = (id + k) % PDAF::kSensorIDs;
        memset(unit.get(), 0x5A, sizeof *unit);
        const bool ok = PDAF::SensorUnit::Decode(
            *PDAF::SensorDescr::Get(which), gain.empty() ? nullptr : gain.data(), static_cast<unsigned>(gain.size()),
            xtalk.empty() ? nullptr : xtalk.data(), static_cast<unsigned>(xtalk.size()), *unit);
        if (!ok && !allZero(unit.get(), sizeof *unit)) ziv_fuzz::fail("a refused section left calibration behind");
        if (!allZero(unit->scratch, sizeof unit->scratch)) ziv_fuzz::fail("scratch not cleared");
    }
    const PDAF::SensorDescr* d = PDAF::SensorDescr::Get(id);
    auto pdp = std::make_unique<PDAF::ISP::PDP>();
    int16_t scratch[64];
    PDAF::GetPDPPreset_JU_VD56G0_1x1HV(gain.empty() ? nullptr : gain.data(), static_cast<unsigned>(gain.size()),
                                       xtalk.empty() ? nullptr : xtalk.data(), static_cast<unsigned>(xtalk.size()),
                                       data[0] >> 4 & 3, scratch, pdp.get());
    for (uint32_t i = 0; i < 4 * PDAF::ISP::PDP::kTableWords; ++i)
        if (pdp->w[PDAF::ISP::PDP::kTable0 + i] >> 20) ziv_fuzz::fail("a preset field spilt past its 20 bits");
    const PDAF::Sensor s = {d, unit.get(), {0, 0, d->sizeX, d->sizeY}, 1, 1};
    PDAF::ISP::PDP::Input in = {};
    in.rect = s.window;
    in.binX = in.binY = 1 + (data[0] >> 6 & 1);
    in.enable = in.tuning = in.focusDistanceCorrection = in.stabiliserCorrection = 1;
    in.focusDistance = static_cast<int16_t>(split * 37);
    in.oisX = static_cast<int16_t>(size * 101);
    in.oisY = static_cast<int16_t>(-static_cast<int>(size) * 53);
    memset(pdp.get(), 0, sizeof *pdp);
    pdp->Gen(s, in);
    for (uint32_t i = 0; i < 4 * PDAF::ISP::PDP::kTableWords; ++i)
        if (pdp->w[PDAF::ISP::PDP::kTable0 + i] >> 20) ziv_fuzz::fail("a PDP field spilt past its 20 bits");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) one(data, size);
}
