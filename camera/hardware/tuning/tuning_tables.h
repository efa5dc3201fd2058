// The per-sensor constant tables behind the table-selecting getters, and
// the helpers the tuning classes share.
#pragma once
#include <stdint.h>

#include <initializer_list>

#include "camera/foundation/device/tuning_params.h"

namespace tuning {

enum eTable : uint32_t {
    kLux,
    kLscModulation,
    kLscLux,
    kAwb,
    kHrd,
    kRvf,
    kOisLsc,
    kPurpleFringe,
    kPeakTracking,
    kLscPoly,
    kTables
};

// The sensor's block of one kind and variant (platform class, flag or
// configuration set); word 0 the sensor id, word 1 the kind, word 2 the
// variant. Polynomial sets hold seven doubles instead (sensor id, set,
// then zeros; set -1 is the fallback past the last configuration).
const sTuningBlock* Table(uint32_t id, eTable kind, uint32_t variant = 0);
const sTuningBlock* PolynomialSet(uint32_t id, int32_t set);
// The sensor's AF statistics configuration (writable: the Bayer-to-Y
// coefficients live in it), by platform variant.
sAfStatsConfig* AfStatsConfig(uint32_t id, uint32_t variant = 0);

// A sensor's own AE table: a descriptor over a short table of its own.
sAETableDescr OwnAETable(uint8_t type, uint32_t word);

// The platform the host named at boot.
uint32_t Platform();
bool PlatformIn(std::initializer_list<uint32_t> ids);

// One HDR-shadow block: histogram (use, bins, threshold), model (use,
// three coefficients, scale, threshold), contrast (use, inside, outside).
sHDRShadowTuning Shadow(uint32_t id, bool histo, uint32_t bins, float threshold, bool model, float m0, float m1,
                        float m2, float scale, float modelThreshold, bool contrast, float inside, float outside);

inline bool In(uint32_t v, std::initializer_list<uint32_t> set) {
    for (uint32_t s : set)
        if (s == v) return true;
    return false;
}

template <typename T>
inline void Put(T* p, T v) {
    if (p) *p = v;
}

// Writes (1 << 16 | setting) into entries [first, last] of the record.
void NrSet(sIspNrSharpeningTuning* t, unsigned first, unsigned last, uint16_t setting);

}  // namespace tuning
