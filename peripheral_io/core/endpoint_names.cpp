// Endpoint names for dumps and shim channels: TX names at even indices, RX
// at the following odd index.
#include <stdio.h>

#include "peripheral_io/core/endpoint.h"

namespace vorio {

namespace {

struct NameRange {
    uint32_t first;  // first index (a TX index)
    uint32_t last;   // last index, inclusive
    const char* prefix;
    uint32_t firstPort;
    const char* onlyDirection;  // null: TX at even, RX at odd
};

// Every port name, built once at start-up into a fixed table.
constexpr NameRange kRanges[] = {
    {20, 29, "SPI", 0, nullptr},          {40, 59, "MCA", 0, nullptr},
    {60, 77, "UART", 0, nullptr},         {91, 91, "PDM", 0, "RX"},
    {100, 108, "DPA", 0, "TX"},           {120, 123, "MCA", 10, nullptr},
    {140, 165, "RADEZ_ULKA", 0, nullptr}, {211, 211, "RADEZ_PDM", 0, "RX"},
};

constexpr uint32_t kNameBytes = 20;
char gNames[kEndpointCount][kNameBytes];

struct NameTable {
    NameTable() {
        for (uint32_t i = 0; i < kEndpointCount; ++i) snprintf(gNames[i], kNameBytes, "Unknown");
        snprintf(gNames[kControlEndpointIndex], kNameBytes, "Control");
        snprintf(gNames[kPerfEndpointIndex], kNameBytes, "Perf");
        for (const NameRange& r : kRanges) {
            for (uint32_t i = r.first; i <= r.last; ++i) {
                bool rx = (i & 1) != 0;
                if (r.onlyDirection && (rx ? "RX" : "TX")[0] != r.onlyDirection[0]) continue;
                uint32_t port = r.firstPort + (i - (r.first & ~1u)) / 2;
                snprintf(gNames[i], kNameBytes, "%s%u_%s", r.prefix, port, rx ? "RX" : "TX");
            }
        }
    }
};
NameTable gNameTable;

}  // namespace

const char* endpointName(uint32_t index) {
    if (index >= kEndpointCount) return "Out Of Range";
    return gNames[index];
}

}  // namespace vorio
