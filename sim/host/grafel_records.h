// The graphics driver's decoders of the records the firmware writes into
// host memory: statistics entries, trace entries, event records and the
// affected-commands list of a recovery. Each decoder checks every field
// the record's layout defines and that the bytes outside it are zero (the
// host clears an entry once it has read it, so a field written at the
// wrong offset shows). A field that differs gives a failure line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim::grafel_host {

struct Decoded {
    std::string line;
    std::vector<std::string> failures;
};

// What the host knows when it reads: its time in the firmware's host time
// base (timebase ticks plus the configured offset; 0 = not checked); and
// what the decoders saw of the last recovery (statistics record 7 and the
// kind-4 report), for the checks of the affected-commands list.
struct HostView {
    uint64_t now = 0;
    bool report = false;  // a kind-4 record since the host last looked
    uint64_t report_sequence = 0;
    uint32_t report_failing = 0;
    uint32_t stats_process = 0xFFFFFFFF;  // record 7's failing process
};

constexpr uint32_t kStatsBytes = 48, kTraceBytes = 56, kEventBytes = 56;
constexpr uint32_t kNoCommand = 0xFFFFFFFF;

Decoded decode_stats(const uint8_t* e, HostView& view);
Decoded decode_trace(const uint8_t* e, HostView& view);
Decoded decode_event(const uint8_t* e, HostView& view);

// The affected-commands list of a recovery and its header, as the host
// reads them after a kind-4 record.
struct AffectedEntry {
    bool valid, guilty, same_process;
    uint32_t stamp_slot, stamp_value;
};
struct AffectedList {
    std::vector<AffectedEntry> entries;  // up to the first entry not valid
    uint32_t active_slots, failing_process;
    uint8_t error_byte;
    uint32_t state_flags;
};
constexpr uint32_t kAffectedEntries = 272;
// `raw_entries` holds kAffectedEntries × 8 bytes, `header` 28 bytes.
Decoded decode_affected(const uint8_t* raw_entries, const uint8_t* header, AffectedList* out);

}  // namespace sim::grafel_host
