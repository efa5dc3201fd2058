// Kick processing: one host kick on the background thread, with the
// kick-active word set, drains the cache-maintenance, device-control and
// twelve kick rings into the channels, runs submit and retire passes while
// they move work (another kick when a data master refused work or a limit
// left records behind), then updates the busy marker.
#pragma once
#include <stdint.h>

constexpr uint32_t kKickRingCount = 12, kKickRecordBytes = 48, kKickRingEntries = 256;
constexpr uint32_t kKickLimit[3] = {20, 20, 4};  // records a kick takes per data master
constexpr uint32_t kKickTurn[3] = {2, 3, 3};     // records one turn takes
constexpr uint32_t kDeviceControlFirst = 4, kDeviceControlLast = 25;
constexpr uint32_t kPowerDeviceBitA = 12, kPowerDeviceBitB = 13;

struct vrez_kick_stats {
    uint32_t taken[3];
    uint32_t skipped;  // records for another data master or naming bad channels
    uint32_t device_controls, device_controls_unhandled;
};
extern vrez_kick_stats vrez_kick;

void vrezKickProcess(uint32_t argument);

// Device-control state the host's commands set.
constexpr uint32_t kVrezSelectionRoom = 64;
struct vrez_device_state {
    uint64_t second_buffer;
    uint32_t second_bytes;
    uint32_t sample_period;
    uint32_t selection_count;
    uint8_t selections[kVrezSelectionRoom][32];
    uint32_t outstanding;
    uint8_t idle_heuristics[24];  // the host sets the first 8; counters at 16
    uint32_t refused;
};
extern vrez_device_state vrez_device;
// One device-control record (kinds 4-25); false for another kind.
bool vrezDeviceControl(const uint8_t* record);
// 1 when any kick or device-control ring holds entries.
uint32_t vrezHostQueuesPending();
// The channel and scheduler tables emptied and the data masters'
// callbacks installed (start-up).
void vrezSchedulerReset();
// The same at a power-up, when the host marked the tables dirty.
void vrezSchedulerResetTables();
// The idle-heuristics record's start values (start-up).
void vrezIdleHeuristicsReset();
// Submit and retire passes for every priority (pixel, vertex, compute).
void vrezSchedulingPass();
