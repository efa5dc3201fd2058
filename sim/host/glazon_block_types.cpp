/*
 * Holds one fixed table of the display pipe's data blocks and finds an entry in it by name or by
 * type number. A lookup hands out a pointer into the table itself, which stays valid until the
 * program's static objects are destroyed, so a caller can keep it and must not free it. The table
 * is built during static initialization, so code that runs in another file's static initializers
 * cannot count on finding it filled.
 */
#include "sim/host/glazon_block_types.h"

#include <cstdlib>

namespace sim {

namespace {

using B = GlazonBlockType;
constexpr uint8_t kGetSet = B::kGet | B::kSet;

// A host data buffer's request: its version, what the buffer's length
// field says and the buffer's address.
const GlazonAVField kVersion = {"version", 0, 4};

// Columns: name, type number, record length, index words, operations, fields. The type numbers
// have gaps, so a row's position is not its type. A field has to end within its record:
// pdc-table's value at 0xD90 (3472) is 2 bytes wide and ends at 3474 of 3476, and zone-readout's
// buffer at 12 fills its record to the last of 20 bytes.
const std::vector<GlazonBlockType> kTypes = {
    {"temperature-table", 0, 384, 0, B::kSet, {kVersion}},
    {"temperature-2d", 1, 1788, 0, B::kGet, {kVersion}},
    {"wpc-matrix", 5, 1484, 0, B::kGet, {kVersion, {"flags", 4, 4}}},
    {"brightness-table", 6, 348, 0, B::kGet, {kVersion}},
    {"ca", 7, 2880, 0, kGetSet, {kVersion, {"table", 64, 4}}},
    {"pcc2d", 21, 40, 0, kGetSet, {kVersion}},
    {"ltm",
     22,
     1456,
     0,
     kGetSet,
     {kVersion, {"part_a", 1184, 1}, {"part_b", 1446, 1}, {"gain", 1448, 2}, {"scale", 1450, 2}, {"option", 1452, 1}}},
    {"led", 23, 32, 0, B::kSet, {kVersion}},
    {"pdc-table", 25, 3476, 4, kGetSet, {{"kind", 0, 4}, {"value", 0xD90, 2}}},
    {"pdc-config", 26, 312, 0, kGetSet, {kVersion, {"temperatures", 214, 2}, {"brightnesses", 216, 2}}},
    {"cm-table", 27, 24, 0, B::kGet, {kVersion, {"selector", 16, 4}}},
    {"tap-config", 29, 52, 0, B::kSet, {{"kind", 0, 4}}},
    {"tap-readout", 30, 152, 0, B::kGet, {kVersion}},
    {"brightness-report", 38, 48, 0, B::kGet, {kVersion}},
    {"aot-20", 39, 20, 0, B::kGet, {kVersion}},
    {"aot-188", 40, 188, 0, B::kGet, {kVersion}},
    {"aot-32", 41, 32, 0, B::kGet, {kVersion}},
    {"blm-clocks", 42, 16, 0, kGetSet, {kVersion, {"output_enable", 4, 1}, {"rate_b", 8, 4}, {"rate_a", 12, 4}}},
    {"vftg-parameters", 43, 20, 0, B::kSet, {kVersion}},
    {"bcon", 44, 2056, 3, kGetSet, {kVersion, {"count", 4, 4}}},
    {"bl-calibration", 45, 288, 0, B::kSet, {kVersion}},
    {"ah-config", 46, 372, 0, kGetSet, {kVersion}},
    {"ah-log", 47, 24, 0, B::kBuffered, {kVersion, {"log", 8, 4}, {"buffer_size", 12, 4}, {"buffer", 16, 8}}},
    {"lume", 48, 12, 2, kGetSet, {kVersion, {"address", 4, 2}}},
    {"csc-index", 49, 64, 3, B::kSet, {kVersion}},
    {"csc-data", 50, 64, 4, B::kSet, {kVersion}},
    {"brc-data", 51, 56, 0, B::kSet, {kVersion, {"kind", 8, 1}, {"compressed", 9, 1}}},
    {"lus-entry", 52, 68, 3, kGetSet, {kVersion, {"points", 4, 4}}},
    {"sloper-config", 53, 76, 0, kGetSet, {kVersion}},
    {"brc-tunables", 54, 120, 0, kGetSet, {kVersion, {"option_a", 4, 1}, {"option_b", 5, 1}}},
    {"power-log", 56, 24, 0, B::kBuffered, {kVersion, {"length", 8, 4}, {"buffer", 16, 8}}},
    {"lah", 57, 20, 0, B::kSet | B::kBuffered, {kVersion, {"direction", 4, 1}, {"size", 8, 4}, {"buffer", 12, 8}}},
    {"lac", 58, 20, 0, B::kSet | B::kBuffered, {kVersion, {"direction", 4, 1}, {"size", 8, 4}, {"buffer", 12, 8}}},
    {"lacs-parameters", 59, 92, 0, kGetSet, {kVersion}},
    {"lacs-status", 60, 210, 0, B::kGet, {}},
    {"zone-readout", 61, 20, 0, B::kBuffered, {kVersion, {"size", 8, 4}, {"buffer", 12, 8}}},
};

}  // namespace

const std::vector<GlazonBlockType>& glazon_block_types() { return kTypes; }

const GlazonBlockType* glazon_block_type(const std::string& name) {
    // The number has to be in plain decimal: "42" finds blm-clocks, "042" finds nothing. No name
    // in the table is a number, so the two tests cannot clash.
    for (const GlazonBlockType& t : kTypes)
        if (name == t.name || name == std::to_string(t.type)) return &t;
    return nullptr;
}

}  // namespace sim
