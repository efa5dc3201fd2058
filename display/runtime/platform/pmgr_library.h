// The register library under the power-manager service (source "pmgr"):
// the display's power tree (device nodes with parents and reference
// counts), the power-state register maps of both chip revisions, device
// switching, the boot-stage-2 synchronisation, device reset, and the pixel
// clocks (clock select and the display PLL with fractional feedback). It
// reaches the registers through two kernel power-manager devices: the
// display power-manager block and its clock block (docs/display.md).
#pragma once
#include <stdint.h>

#include "power/dev_pmgr.h"

constexpr uint64_t kDisplayPmgrBase = 0x2B0200000ull;
constexpr uint64_t kDisplayPmgrBytes = 0x20000;
constexpr uint64_t kDisplayClockBase = 0x2B0300000ull;
constexpr uint64_t kDisplayClockBytes = 0x48000;

constexpr uint32_t kPmgrFirstIndex = 73;  // device number 0
constexpr uint32_t kPmgrDeviceMax = 128;
constexpr uint32_t kPmgrVirtual = 0x10, kPmgrKeepGating = 0x10000, kPmgrSecondControl = 0x20000;

// One node of the power tree (8 bytes); a node of index 0 ends a table.
struct PmgrNode {
    uint8_t index;
    uint8_t parent;  // 0: a root
    uint8_t refCount;
    uint8_t unused;
    uint32_t flags;
};

// One entry of a power-state register map (32 bytes), ended by index 0.
struct PmgrMapEntry {
    uint32_t index;
    uint32_t unused;
    uint64_t unusedField;
    uint64_t stateOffset;
    uint64_t secondOffset;  // all ones: none
};

struct PmgrPllSetting {
    uint32_t frequency;
    uint16_t feedbackInteger;
    uint8_t preDivider;
    uint8_t postCode;
    uint8_t outputDivider;
    uint8_t tuningA;
    uint8_t tuningB;
    uint32_t numerator;
    uint32_t denominator;
};

extern uint32_t gPmgrLogLevel;
extern _ziv_pmgr gDisplayPmgr;
extern _ziv_pmgr gDisplayClock;

// Maps and node table by chip revision (unpatched counts as 0), then
// starts both devices: the clock device's start status.
uint32_t pmgr_platform_init(uint32_t chip_revision);
// The selected node table and map (null without one), for tests.
PmgrNode* pmgr_nodes();
const PmgrMapEntry* pmgr_map();
PmgrNode* pmgr_find(uint32_t index);

void NVXPMGR_enable_device(uint32_t index, uint32_t mode);
void NVXPMGR_disable_device(uint32_t index);
void NVXPMGR_get_powerstate(uint32_t index, uint32_t* mode);
void NVXPMGR_sync_hw_sw_device_state(uint32_t index);
// 0, or 0xe00002c0 / 0xe00002bc.
uint32_t pmgr_reset_device(uint32_t number);

// A computed PLL's achieved frequency is kept below 2 ppm from the request.
bool pmgr_ppm_accepts(uint32_t achieved, uint32_t requested);
// Finds PLL settings for `frequency`: a built-in row, else a computed one
// under 2 ppm; an achieved frequency of 0 means none.
PmgrPllSetting pmgr_find_pll(uint32_t frequency);
// Programs the PLL of display 0 or 1 (another display stops the firmware).
void NVXPMGR_config_video_clock(uint32_t display, const PmgrPllSetting& pll);
void pmgr_clock_select(uint32_t display, uint32_t source, uint32_t divider);
