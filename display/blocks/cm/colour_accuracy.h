// The colour manager's factory colour-accuracy tables: compiled-in sets of
// five 17x17x17 tables (one set per panel vendor), the set the product
// names converted once into the hardware's plane layout and kept in one
// store for every colour manager, and the rule that picks the stored table
// nearest a 16.16 selector.
#pragma once
#include <stdint.h>

namespace GLB {

namespace colour_accuracy {
constexpr uint32_t kTables = 5, kNodes = 17, kHeaderWords = 15, kPlaneWords = 2601;
constexpr uint32_t kTableWords = kHeaderWords + 3 * kPlaneWords + 1;  // 7819
constexpr int32_t kIds[kTables] = {6553600, 19660800, 29491200, 36044800, 42598400};
// Word of channel c of node (r, g, b) in a converted table; odd b in the
// high half.
constexpr uint32_t word_of(uint32_t c, uint32_t r, uint32_t g, uint32_t b) {
    return kHeaderWords + kPlaneWords * c + 153 * r + 9 * g + b / 2;
}
}  // namespace colour_accuracy

struct ColourAccuracyStore {
    struct Entry {
        int32_t id;
        uint32_t* table;  // kTableWords, heap
    };
    uint32_t count;
    Entry entries[colour_accuracy::kTables];
    uint64_t header;
    uint32_t vendor;
};

// The one store (count 0 until loaded).
ColourAccuracyStore& colour_accuracy_store();
// The set of a vendor index (0, 1 and above 4 share the default set).
unsigned colour_accuracy_set(uint32_t vendor);
// Converts the vendor's set into the store (once; a second load keeps the
// first). False when a table cannot be allocated.
bool load_colour_accuracy_set(uint32_t vendor);
// The entry whose id is nearest `selector`; ties go to the higher one.
uint32_t nearest_colour_accuracy_table(const ColourAccuracyStore& store, int32_t selector);

}  // namespace GLB
