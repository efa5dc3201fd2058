// The host regions the firmware reads, and its own stops for host input it
// cannot take: shared by the host-input fuzz tests.
#pragma once
#include <stdint.h>

#include "grafel_fixture.h"

namespace grafel_test {

struct HostRegion {
    uint64_t offset, bytes;
};
inline constexpr HostRegion kHostRegions[] = {
    {gh::kInitBlock, 168},         {gh::kRuntime, 0x250},      {gh::kHwConfig, 0x160},  {gh::kCacheControl, 32},
    {gh::kCacheEntries, 256 * 20}, {gh::kLogControls, 6 * 32}, {gh::kTraceControl, 32}, {gh::kStatsControl, 32},
    {gh::kRequestRecord, 24},      {gh::kRecovery, 12},
};
inline const char* const kHostInputStops[] = {
    "Unable to grab init data from host",
    "Host-mapped FW allocations are disabled",
    "Mevra bad flush",
    "Unable to perform secure cache flush",
    "Omq handoff !magic",
};

}  // namespace grafel_test
