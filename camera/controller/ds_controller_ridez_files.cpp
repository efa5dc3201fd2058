// The host's data files, by type: each goes on to the filter or driver that
// owns its content; the controller keeps only the channel's data-file
// word. Types whose owners are not built here are refused with a line.
#include "camera/calibration/fdr_syscfg_manager.h"
#include "camera/controller/ds_controller_ridez.h"
#include "camera/device/ic_base.h"
#include "camera/device/system_configurator.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"

namespace {

constexpr uint32_t kSensorBootSequence = 5, kDataFileWord = 18;

struct sTypeRange {
    uint32_t first, last;
};

bool inRange(const sTypeRange& r, uint32_t t) { return t >= r.first && t <= r.last; }

// Nothing is done with these: 0.
constexpr sTypeRange kIgnored = {1, 4};
constexpr sTypeRange kRefused = {8, 15};
// Projector data, lens and projector scripts, depth-camera data: their
// owners come later.
constexpr sTypeRange kNotBuilt[] = {{6, 7}, {16, 17}, {19, 19}, {255, 544}};
// Factory and system-configuration calibration blocks, to the block manager.
constexpr sTypeRange kFdrBlocks = {768, 1023}, kSysCfgBlocks = {1024, 1279};

// A calibration block: whole inside the shared region, wired while the
// manager copies it.
int calibrationBlock(const char* name, const sCIspCmdChDataFileLoad* f) {
    if (!f->address || !f->size || !CSystemConfigurator::InHostShared(f->address, f->size)) {
        CLogger::Print("[%s] CH = 0x%x calibration block at %#x (%u bytes) is not in shared memory\n", name, f->channel,
                       f->address, f->size);
        return -1;
    }
    CFDRSysCfgManager* m = CFDRSysCfgManager::Instance();
    if (!m) return -1;
    const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(f->address));
    if (CMMU::instance && CMMU::instance->WireShared(at, f->size, 0, 0, false) != 0) return -1;
    const uint32_t target = f->type - kSysCfgBlocks.first <= 2 ? f->type - kSysCfgBlocks.first : 0x7FFFFFFF;
    const int32_t r = inRange(kFdrBlocks, f->type) ? m->AddFdrDataBlock(at, f->size) : m->AddSysCfgDataBlock(at, f->size, target);
    if (CMMU::instance) CMMU::instance->UnwireShared(at, f->size, 0, 0);
    if (r != 0) CLogger::Print("[%s] CH = 0x%x calibration block type %u refused (%d)\n", name, f->channel, f->type, r);
    return r;
}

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
    if (inRange(kFdrBlocks, t) || inRange(kSysCfgBlocks, t)) return calibrationBlock(Name(), f);
    for (const sTypeRange& n : kNotBuilt)
        if (inRange(n, t)) {
            CLogger::Print("[%s] CH = 0x%x data file type %u not built yet\n", Name(), f->channel, t);
            return -1;
        }
    return -1;
}
