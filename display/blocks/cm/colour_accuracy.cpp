/*
 * Builds one set of five lookup tables in the packed register layout and finds the stored table
 * whose id lies closest to a selector. The store is one process-wide object, filled by the first
 * successful load. Its count is set last, so it reads as empty until a whole set is in place.
 */
#include "display/blocks/cm/colour_accuracy.h"

#include <stdlib.h>

namespace GLB {

namespace {

using namespace colour_accuracy;

// Placeholder calibration data: every set is the identity cube, told apart
// by its header word. A product's measured sets replace `source_node`.
constexpr uint32_t kSetHeaders[4] = {0x43413030, 0x43413032, 0x43413033, 0x43413034};

uint16_t source_node(unsigned, uint32_t, uint32_t r, uint32_t g, uint32_t b, uint32_t c) {
    const uint32_t v = 4096 * (c == 0 ? r : c == 1 ? g : b);
    return uint16_t(v > 65535 ? 65535 : v);
}

ColourAccuracyStore g_store = {};

}  // namespace

ColourAccuracyStore& colour_accuracy_store() { return g_store; }

unsigned colour_accuracy_set(uint32_t vendor) { return vendor >= 2 && vendor <= 4 ? vendor - 1 : 0; }

bool load_colour_accuracy_set(uint32_t vendor) {
    if (g_store.count) return true;
    const unsigned set = colour_accuracy_set(vendor);
    for (uint32_t k = 0; k < kTables; ++k) {
        auto* table = static_cast<uint32_t*>(calloc(kTableWords, 4));
        if (!table) return false;
        // Two blue nodes share a word, so the halves are ORed into zeroed memory: b 2 goes low and
        // b 3 high in the same word.
        for (uint32_t r = 0; r < kNodes; ++r)
            for (uint32_t g = 0; g < kNodes; ++g)
                for (uint32_t b = 0; b < kNodes; ++b)
                    for (uint32_t c = 0; c < 3; ++c)
                        table[word_of(c, r, g, b)] |= uint32_t(source_node(set, k, r, g, b, c)) << (b & 1 ? 16 : 0);
        g_store.entries[k] = {kIds[k], table};
    }
    g_store.header = kSetHeaders[set];
    g_store.vendor = vendor;
    g_store.count = kTables;
    return true;
}

uint32_t nearest_colour_accuracy_table(const ColourAccuracyStore& store, int32_t s) {
    const uint32_t n = store.count;
    if (n <= 1) return 0;
    // Widened to 64 bits so that the differences cannot overflow for any selector. The scan below
    // relies on ascending ids.
    auto id = [&](uint32_t k) { return int64_t(store.entries[k].id); };
    for (uint32_t k = 0; k + 1 < n; ++k) {
        if (id(k) < s) continue;
        if (k == 0) return 0;
        return s - id(k - 1) < id(k) - s ? k - 1 : k;
    }
    return s - id(n - 2) < id(n - 1) - s ? n - 2 : n - 1;
}

}  // namespace GLB
