// The progress check's periodic duties, each on its own period in progress
// ticks (0 off), and the host's register ranges of the progress
// signatures. Hardware-configuration words (our layout):
//   0x7A0 compute stop period     0x7A4 utilisation period
//   0x7A8 preemption period       0x7AC preemption data masters (bits 0-2)
//   0x7B0 translator period       0x7B4 group toggle period
//   0x7B8 toggle second period    0x7BC toggle options (bit 3 pixel
//         toggle into 0x1118, bit 7 credits into the group registers)
//   0x7C0 toggle credits          0x7C4 group defaults pending
//   0x7C8 group levels period     0x7CC fault kinds that keep a slot unmarked
//   0x7D0 USC pipe mask           0x7D4 + 4 dm: the data master's core mask
//   0x800 + 40 dm: signature ranges {u32 count, 4 × {u32 offset, u32 words}}
// Second host region: u64 group levels request at 0xAA80, the dump-USC
// word at 0xAA88.
#pragma once
#include <stdint.h>

constexpr uint32_t kHwStopPeriod = 0x7A0, kHwUtilizationPeriod = 0x7A4, kHwPreemptPeriod = 0x7A8,
                   kHwPreemptMasters = 0x7AC, kHwTranslatorPeriod = 0x7B0, kHwTogglePeriod = 0x7B4,
                   kHwToggleSecondPeriod = 0x7B8, kHwToggleOptions = 0x7BC, kHwToggleCredits = 0x7C0,
                   kHwGroupDefaults = 0x7C4, kHwGroupLevelsPeriod = 0x7C8, kHwFaultKinds = 0x7CC, kHwUscPipes = 0x7D0,
                   kHwCoreMask = 0x7D4, kHwSignatureRanges = 0x800;
constexpr uint32_t kSignatureRangeBytes = 40, kSignatureRanges = 4, kSignatureWordsLimit = 16;
constexpr uint32_t kLevelsRequestWord = 0xAA80, kDumpUscWord = 0xAA88;
constexpr uint32_t kUscPipeSelect = 0x1C000, kSlotFaultKinds = 0x16968;

struct vrez_duty_state {
    uint32_t compute_toggle, pixel_toggle;
    uint32_t defaults_done;
    uint32_t translator_commands, usc_dumps;
};
extern vrez_duty_state vrez_duties;

uint32_t vrezHwConfig(uint32_t offset);
// Step 2 of a tick: the duties due at `tick` (the scheduler duty among them).
void vrezProgressDuties(uint32_t tick, uint64_t now);
// The preemption duty of a tick.
void vrezPreemptionDuty(uint32_t tick);
// The dump of the USC pipes' state the host asked for, then its word cleared.
void vrezUscStateDump();
// The host's ranges of a slot's progress signature, summed over its cores.
uint64_t vrezSignatureRanges(uint32_t data_master);
// The fault kinds of the selected slot the configuration enables.
uint32_t vrezSlotFaultKinds();
