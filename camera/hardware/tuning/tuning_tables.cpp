#include "camera/hardware/tuning/tuning_tables.h"

#include <string.h>

#include "camera/foundation/device/system_configurator.h"

namespace tuning {
namespace {

// The sensors with tables of their own, in one order.
constexpr uint32_t kIds[] = {0x248, 0x303, 0x314, 0x364, 0x343, 0x353, 0x356, 0x372, 0x405,
                             0x414, 0x503, 0x505, 0x514, 0x590, 0x603, 0x613, 0x614, 0xD56};
constexpr unsigned kSensors = sizeof kIds / sizeof kIds[0];
constexpr unsigned kVariants = 4;  // platform classes, flags, HRD settings
constexpr unsigned kSets = 22;     // configurations 0..20 and the fallback

unsigned SensorIndex(uint32_t id) {
    for (unsigned i = 0; i < kSensors; ++i)
        if (kIds[i] == id) return i;
    return 0;
}

struct sStore {
    sTuningBlock blocks[kSensors][kTables][kVariants];
    sTuningBlock poly[kSensors][kSets];
    sAfStatsConfig af[kSensors][kVariants];
    bool ready;
    void Fill() {
        for (unsigned s = 0; s < kSensors; ++s) {
            for (unsigned k = 0; k < kTables; ++k)
                for (unsigned v = 0; v < kVariants; ++v) blocks[s][k][v] = {{kIds[s], k, v}};
            for (unsigned c = 0; c < kSets; ++c) {
                const double d[7] = {static_cast<double>(kIds[s]), c + 1 == kSets ? -1.0 : static_cast<double>(c)};
                poly[s][c] = {};
                memcpy(poly[s][c].words, d, sizeof d);
            }
            for (unsigned v = 0; v < kVariants; ++v) {
                af[s][v] = AfStatsConfigDefault();
                af[s][v].tag[0] = kIds[s], af[s][v].tag[1] = v;
            }
        }
        ready = true;
    }
};

// Filled on first use: tuning objects are made at start-up, one at a time.
sStore gStore;

sStore& Store() {
    if (!gStore.ready) gStore.Fill();
    return gStore;
}

// A sensor's own AE table (exposure ns, 8.8 gain).
constexpr sAETableEntry kOwnAE[3] = {{8333333, 256, 0}, {33333333, 2048, 0}, {66666667, 4096, 0}};

}  // namespace

const sTuningBlock* Table(uint32_t id, eTable kind, uint32_t variant) {
    return &Store().blocks[SensorIndex(id)][kind < kTables ? static_cast<uint32_t>(kind) : 0u]
                          [variant < kVariants ? variant : 0];
}

const sTuningBlock* PolynomialSet(uint32_t id, int32_t set) {
    const unsigned c = set < 0 || set >= static_cast<int32_t>(kSets) - 1 ? kSets - 1 : static_cast<unsigned>(set);
    return &Store().poly[SensorIndex(id)][c];
}

sAfStatsConfig* AfStatsConfig(uint32_t id, uint32_t variant) {
    return &Store().af[SensorIndex(id)][variant < kVariants ? variant : 0];
}

sAETableDescr OwnAETable(uint8_t type, uint32_t word) { return {type, kOwnAE, 3, nullptr, 0, word}; }

uint32_t Platform() { return FW_platformID; }

bool PlatformIn(std::initializer_list<uint32_t> ids) { return In(Platform(), ids); }

sHDRShadowTuning Shadow(uint32_t id, bool histo, uint32_t bins, float threshold, bool model, float m0, float m1,
                        float m2, float scale, float modelThreshold, bool contrast, float inside, float outside) {
    sHDRShadowTuning t = {};
    t.filled = 1;
    t.histoUse = histo;
    t.histoSum = bins;
    t.histoThreshold = threshold;
    t.modelUse = model;
    t.model[0] = m0, t.model[1] = m1, t.model[2] = m2;
    t.modelScale = scale;
    t.modelThreshold = modelThreshold;
    t.contrastUse = contrast;
    t.contrastInside = inside;
    t.contrastOutside = outside;
    t.sensorTuning = id;
    return t;
}

void NrSet(sIspNrSharpeningTuning* t, unsigned first, unsigned last, uint16_t setting) {
    for (unsigned i = first; i <= last && i < sIspNrSharpeningTuning::kEntries; ++i) t->entry[i] = 1u << 16 | setting;
}

}  // namespace tuning
