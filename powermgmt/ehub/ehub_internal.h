// EHUB state shared by the page, ring, doorbell and sampling code.
#pragma once
#include <stdint.h>

#include "powermgmt/ehub/ehub_config.h"
#include "ziv/lock.h"
#include "ziv/mc.h"
#include "ziv/workloop.h"

// EHUB page layout.
constexpr uint32_t kEhubPageBytes = 4096;
constexpr uint32_t kEhubEnergy = 0;     // + 8 c: nJ, or the counter's physical address
constexpr uint32_t kEhubUpdated = 512;  // + 8 c: ticks of the last update
constexpr uint32_t kEhubNames = 1024;   // + 16 c
constexpr uint32_t kEhubNameBytes = 16;
constexpr uint32_t kEhubInterval = 2048;  // + 4 c
constexpr uint32_t kEhubScale = 2304;     // + 4 c
constexpr uint32_t kEhubSelector = 2560;  // + 4 c
constexpr uint32_t kEhubFields = 2816;    // + c, four arrays 64 bytes apart
constexpr uint32_t kEhubDoorbellAddr = 3072;
constexpr uint32_t kEhubDoorbellBit = 3080;
constexpr uint32_t kEhubHostMask = 3088;

constexpr uint32_t kEhubRingSlots = 4;
constexpr uint32_t kEhubRingEntryBytes = 32;
constexpr uint32_t kEhubHistory = 80;
constexpr uint32_t kEhubNoChannel = 0xFF;

struct pm_ehub_ring_entry {
    uint64_t count;
    uint64_t timestamp;
    uint32_t power_mw;
    uint32_t values[3];
};
static_assert(sizeof(pm_ehub_ring_entry) == kEhubRingEntryBytes, "ring entry");

struct pm_ehub_ring {
    _ziv_mc_cookie cookie;
    pm_ehub_ring_entry* entries;  // null: free slot
    uint64_t page;
    uint32_t count;
    uint32_t write;
};

struct pm_ehub_channel {
    uint8_t node;
    uint8_t instance;
    uint32_t enable_count;
    pm_ehub_ring rings[kEhubRingSlots];
    const pm_hist* power_hist;
};

struct pm_ehub_history {
    uint64_t total;
    uint64_t now;
};

struct pm_ehub_state {
    uint8_t* page;  // 4096 bytes, page aligned
    _ziv_mc_cookie page_cookie;
    uint8_t* node_first;  // first channel of each node; kEhubNoChannel when none
    bool live;            // the page is filled and handed to the block
    uint32_t anrg;
    uint32_t channel_count;
    uint64_t enabled_mask;
    pm_ehub_channel channels[kEhubMaxChannels];
    _ziv_lock lock;  // the rings' slots
    _ziv_eventsource doorbell;
    pm_ehub_history history[2][kEhubHistory];  // DRAM, DCS
    uint32_t history_next[2];
};
extern pm_ehub_state pm_ehub;

// Channel of (node, instance); kEhubNoChannel when there is none.
uint32_t pm_ehub_channel_of(uint32_t node, uint32_t instance);
uint64_t pm_ehub_page_read64(uint32_t offset);
void pm_ehub_page_write64(uint32_t offset, uint64_t value);
void pm_ehub_page_clean(uint32_t offset, uint32_t bytes);
void pm_ehub_doorbell_setup(const pm_ehub_config* cfg);
void pm_ehub_rings_write(pm_ehub_channel& channel, const pm_ehub_ring_entry& entry);
