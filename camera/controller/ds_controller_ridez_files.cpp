// The host's data files, by type: each goes on to the filter or driver that
// owns its content; the controller keeps only the channel's data-file
// word. Types whose owners are not built here are refused with a line.
#include "camera/controller/ds_controller_ridez.h"
#include "camera/device/ic_base.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kSensorBootSequence = 5, kDataFileWord = 18;

struct sTypeRange {
    uint32_t first, last;
};

bool inRange(const sTypeRange& r, uint32_t t) { return t >= r.first && t <= r.last; }

// Nothing is done with these: 0.
constexpr sTypeRange kIgnored = {1, 4};
constexpr sTypeRange kRefused = {8, 15};
// Projector data, lens and projector scripts, depth-camera data, factory
// and system-configuration calibration blocks: their owners come later.
constexpr sTypeRange kNotBuilt[] = {{6, 7}, {16, 17}, {19, 19}, {255, 544}, {768, 1279}};

}  // namespace

int CDSControllerRidez::ProcessDataFile(sDSCChannelInfo* r, const sCIspCmdChDataFileLoad* f) {
    if (!r || !f) return -1;
    Print("[%s] CH = 0x%x  Data File Load [%d %d] %x\n", Name(), f->channel, static_cast<int>(f->type),
          static_cast<int>(f->size), f->address);
    const uint32_t t = f->type;
    if (inRange(kIgnored, t)) return 0;
    if (t == kSensorBootSequence)
        return r->hIC ? static_cast<int>(r->hIC->SensorSecureBootSequenceSet(r->channel, f->size, f->address)) : -1;
    if (t == kDataFileWord) {
        if (sDSCChannelInfoRilo* x = RiloChannel(r->channel)) x->dataFileWord = uint64_t{f->size} << 32 | f->address;
        return 0;
    }
    if (inRange(kRefused, t)) return -1;
    for (const sTypeRange& n : kNotBuilt)
        if (inRange(n, t)) {
            CLogger::Print("[%s] CH = 0x%x data file type %u not built yet\n", Name(), f->channel, t);
            return -1;
        }
    return -1;
}
