// Guarded-mode memory management. Page-table changes, the low region's
// switch to a graphics context's tables, the host's flush requests and the
// address translator's idle and wake are packed into request records and
// handed to the guarded dispatcher, one at a time with IRQs masked. This
// core has no guarded mode of its own, so _mmu_halq_enter calls the
// dispatcher directly on the caller's stack (docs/grafel.md).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/status.h"

enum vrez_halq_op : uint32_t {
    kHalqMevraIdle = 2,
    kHalqMevraWake = 3,
    kHalqMap = 16,
    kHalqUpdate = 17,
    kHalqUnmap = 18,
    kHalqSwitchContext = 32,
    kHalqFlush = 33,
};

struct _ziv_halq_request {
    uint32_t op;
    void* arguments;
    uint32_t result;
};

struct __attribute__((packed)) vrez_halq_map_args {
    uint64_t virtual_page;
    uint64_t physical_page;
    uint64_t pages;
    uint32_t attributes;
};
struct vrez_halq_switch_args {
    uint32_t region;
    uint32_t context;
};
struct vrez_halq_flush_args {
    uint32_t unused;
    uint32_t slot;
};

// The hand-off block shared with the host's page-protection layer.
struct _ziv_omq_handoff {
    uint64_t host_magic;
    uint64_t firmware_magic;
    uint8_t flag[2];  // Dekker flags: 0 the host, 1 the firmware
    uint8_t pad0[2];
    uint32_t turn;
    uint32_t current_context;
    uint32_t pad1;
    struct {
        uint32_t state;  // 1 requested, 2 done
        uint32_t pad;
        uint64_t address;
        uint64_t bytes;
    } slot[65];
    uint8_t idle;
};
static_assert(offsetof(_ziv_omq_handoff, flag) == 16 && offsetof(_ziv_omq_handoff, turn) == 20);
static_assert(offsetof(_ziv_omq_handoff, current_context) == 24 && offsetof(_ziv_omq_handoff, slot) == 32);
static_assert(offsetof(_ziv_omq_handoff, idle) == 1592);

constexpr uint64_t kOmqMagic = 0x4f6d714866663031ull;  // "10ffHqmO"
constexpr uint32_t kNoContext = 0xFFFFFFFFu;
constexpr uint32_t kFlushSlots = 65, kFlushAnyContext = 64, kContextEntriesUsable = 64;
constexpr uint32_t kSlotRequested = 1, kSlotDone = 2;
constexpr uint32_t kFirmwareParty = 1;

// The graphics additions to the kernel's MMU configuration.
struct vrez_mmu_config {
    uint64_t* context_table;  // per-context root table (16-byte entries), null when absent
    uint32_t context_entries;
    _ziv_omq_handoff* handoff;
    uint32_t current_context;
    uint32_t select_bitmap;  // the image's region selection (2)
    bool configured;         // the guarded side's configuration entry has run
};
extern vrez_mmu_config _mmu_config_gfx;

// Normal side.
void _ziv_mmu_halq_call(_ziv_halq_request* request);
uint32_t _ziv_mmu_halq_map(uint64_t physical_page, uint64_t virtual_page, uint64_t pages, uint32_t attributes);
uint32_t _ziv_mmu_halq_update(uint64_t virtual_page, uint64_t pages, uint32_t attributes);
uint32_t _ziv_mmu_halq_unmap(uint64_t virtual_page, uint64_t pages);
uint32_t vrezHalqRequest(uint32_t op, void* arguments);  // IRQs masked around the entry
// Start-up: the root table and the hand-off block from the loader's
// records, and the guarded side's first entry.
void vrezHalqSetup();

// Guarded side.
void _ziv_mmu_halq_config();
void _ziv_mmu_halq_dispatcher(_ziv_halq_request* request);
ziv_status_t ZIV_mmu_switch_region_base(uint32_t region, uint64_t root, uint32_t bits);
ziv_status_t _ziv_mmu_switch_region_base_by_contextID(uint32_t region, uint32_t context);
ziv_status_t _ziv_mmu_mevra_flush_request(uint32_t slot);
void _ziv_mmu_mevra_idle();
void _ziv_mmu_mevra_wake();
void dekkerlock_lock(volatile uint8_t* flags, volatile uint32_t* turn, uint32_t me);
void dekkerlock_unlock(volatile uint8_t* flags, volatile uint32_t* turn, uint32_t me);
