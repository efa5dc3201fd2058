/*
 * Moves sampling unit settings between the records in the host's runtime block and the registers
 * of up to four hardware units. Records are filled or cleared first, programming copies them to
 * registers and marks them dirty, starting writes eight control registers per unit, and saving
 * stops the units and reads two registers back. Hardware unit k takes its configuration,
 * selections and saved values from record kOrder[k], but its buffers from record k. Waits on the
 * hardware end when its bits clear or a fault is latched.
 */
#include "graphics/render/units.h"

#include <string.h>

#include <initializer_list>

#include "graphics/core/state.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/pstate/pstate.h"
#include "graphics/host/fields.h"

uint32_t vrezUnitCount;

namespace {

using vrez_fields::get;
using vrez_fields::set;

// Unit record fields (our layout inside the host's 1080 bytes; the two
// saved registers at 16 and 24 and the configuration word at 1072 are the
// host's).
constexpr uint32_t kDirty = 0, kConfigByte = 1, kConfigHalf = 2, kSize = 4, kAddress = 8, kSaved0 = 16, kSaved1 = 24,
                   kFurther0 = 32, kFurther1 = 40, kFinal0 = 48, kFinal1 = 56, kSelectionCount = 64, kSelections = 68,
                   kConfigWord = 1072, kLastWord = 1076;
// The selection list ends where the configuration word begins, so this bound keeps a large count
// in the record from running into that word.
constexpr uint32_t kSelectionRoom = (kConfigWord - kSelections) / 4;  // 251
constexpr uint32_t kCounterMode = 0x245, kControlFlags = 0x246, kPeriod = 0x248;

constexpr uint32_t kOrder[4] = {0, 1, 16, 17};
constexpr uint32_t kConfigRegister[4] = {0x2628, 0x2E28, 0x3628, 0x3E28};
constexpr uint32_t kSelectionRegister[4] = {0x2000, 0x2800, 0x3000, 0x3800};
// Buffer registers: start, end, third, fourth, fifth, sixth, seventh (unit k at + 0x800·k).
constexpr uint32_t kBufferRegister[7] = {0x2648, 0x2650, 0x2640, 0x2658, 0x2660, 0x2630, 0x2638};
// kSavedA and kSavedB are the third and fifth buffer registers, the ones program_buffers loads
// from kFurther0 and kFurther1.
constexpr uint32_t kUnitRegisters = 0x2400, kBusy = 0x2440, kPending = 0x2618, kDrain = 0x2620, kSavedA = 0x2640,
                   kSavedB = 0x2660;
// Covers bits 0 to 21, 32 to 39 and 48 to 55.
constexpr uint64_t kBusyMask = 0xFF00FF003FFFFFull;
// Keeps bits 4 to 39, that is, 16-byte aligned addresses below 2^40.
constexpr uint64_t kAddressMask = 0xFFFFFFFFF0ull;

// The index is not checked here, so callers must keep it below kVrezUnitRecords.
uint8_t* unit(uint32_t i) {
    return vrez_host.runtime ? vrez_host.runtime + kVrezUnitBase + kVrezUnitBytes * i : nullptr;
}
// A field without an address reads as 0, which callers see as an option that is off.
uint8_t runtime8(uint32_t offset) {
    volatile uint8_t* p = vrezRuntimeField<uint8_t>(offset);
    return p ? *p : 0;
}
uint32_t cfg32(uint32_t offset) {
    uint32_t v = 0;
    if (vrez_host.hwconfig) memcpy(&v, vrez_host.hwconfig + offset, 4);
    return v;
}
// Clamped at each use because the global can also be assigned without vrezUnitCountSet, and the
// four-entry tables are indexed up to this count.
uint32_t count() { return vrezUnitCount > kVrezUnitRoom ? kVrezUnitRoom : vrezUnitCount; }
uint32_t reg(uint32_t base, uint32_t k) { return base + 0x800 * k; }
uint32_t selections(const uint8_t* u) {
    uint32_t n = get<uint32_t>(u, kSelectionCount);
    return n > kSelectionRoom ? kSelectionRoom : n;
}

// The fault test ends the wait if the hardware never clears the bits, so a caller must not take a
// return as proof of idleness.
void wait_clear(uint32_t offset, uint64_t mask) {
    while ((vrezGpuRead64(offset) & mask) && !vrez.fault_latched) vrezSpin();
}
void zero_unit(uint32_t k) {
    for (uint32_t i = 0; i < 8; ++i) vrezGpuWrite64(reg(kUnitRegisters, k) + 8 * i, 0);
    wait_clear(reg(kBusy, k), kBusyMask);
}
bool any_pending() {
    for (uint32_t k = 0; k < count(); ++k)
        if (vrezGpuRead32(reg(kPending, k))) return true;
    return false;
}

// The end value is address + size - 16 rounded down to 16, because adding 0xFFFFFFFFF0 under a
// 40-bit mask subtracts 16. Address 0x100000 with size 0x1000 gives 0x100FF0.
void program_buffers(uint32_t j, const uint8_t* u) {
    uint64_t address = get<uint64_t>(u, kAddress), size = get<uint32_t>(u, kSize);
    uint64_t values[7] = {
        address & kAddressMask,
        (address + size + 0xFFFFFFFFF0ull) & kAddressMask,
        get<uint64_t>(u, kFurther0) & kAddressMask,
        get<uint64_t>(u, kFurther1) & kAddressMask,
        get<uint64_t>(u, kFurther1) & kAddressMask,
        (get<uint64_t>(u, kFinal0) & kAddressMask) | 1ull << 63,
        (get<uint64_t>(u, kFinal1) & kAddressMask) | 1ull << 63,
    };
    for (uint32_t i = 0; i < 7; ++i) vrezGpuWrite64(reg(kBufferRegister[i], j), values[i]);
}

// Registers 0x1310 and 0x1020 are shared by the units, so the first unit in kOrder that has
// selections triggers the setup and the loop returns. If no unit has any, both registers keep
// their contents.
void program_sampling_control() {
    for (uint32_t j = 0; j < count(); ++j) {
        const uint8_t* u = unit(kOrder[j]);
        if (!selections(u)) continue;
        uint32_t o = runtime8(kControlFlags);
        volatile uint32_t* pp = vrezRuntimeField<uint32_t>(kPeriod);
        uint64_t p = pp ? *pp : 0;
        // Clears bits 33 to 44 and 46 to 49, exactly the ones that flag 2 sets again on the next
        // line.
        uint64_t r = vrezGpuRead64(0x1310) & 0xFFFC2001FFFFFFFFull;
        if (o & 2) r |= 0x3DFFE00000000ull;
        // Empties the low 33 bits and bit 50, so that a period or enable from an earlier run can't
        // remain when the branches below don't set them.
        r &= 0xFFFBFFFE00000000ull;
        if ((o & 8) && cfg32(0x9BC)) {
            // In this branch the period goes to 0x1020 and not into 0x1310; a non-zero
            // configuration word at 0x9C0 takes precedence over the host's period.
            uint64_t q = cfg32(0x9C0) ? cfg32(0x9C0) : p;
            r |= 1ull << 50;
            vrezGpuWrite64(0x1020, q | 1ull << 32);
        } else {
            if (o & 8) r |= p | 1ull << 32;
            if (o & 1) {
                r |= 1ull << 50;
                vrezGpuWrite64(0x1020, p | 1ull << 32);
            } else {
                vrezGpuWrite64(0x1020, 0);
            }
        }
        vrezGpuWrite64(0x1310, r);
        return;
    }
}

}  // namespace

bool vrezUnitCountSet(uint32_t n) {
    if (n > kVrezUnitRoom) {
        vrezFirmwareLog("units: count %u refused (at most %u)", n, kVrezUnitRoom);
        return false;
    }
    vrezUnitCount = n;
    return true;
}

void vrezUnitsProgram() {
    if (!vrez_host.runtime) return;
    ZIV_lock_lock(&vrezRegisterLock);
    uint32_t k = count();
    for (uint32_t j = 0; j < k; ++j) {
        const uint8_t* u = unit(kOrder[j]);
        // A half of 0x12 and a byte of 0x34 give 0x1234.
        vrezGpuWrite32(kConfigRegister[j], uint32_t(get<uint16_t>(u, kConfigHalf)) << 8 | u[kConfigByte]);
    }
    // The buffer tables are indexed by the unit's place in the order, so
    // each of the four units gets its own registers.
    for (uint32_t j = 0; j < k; ++j) program_buffers(j, unit(j));
    vrezGpuWrite64(0x10A8, 0xFEEDCBA987654321ull);
    for (uint32_t j = 0; j < k; ++j) {
        const uint8_t* u = unit(kOrder[j]);
        uint32_t n = selections(u);
        for (uint32_t i = 0; i < n; ++i)
            vrezGpuWrite32(kSelectionRegister[j] + 4 * i, get<uint32_t>(u, kSelections + 4 * i));
    }
    if (runtime8(kCounterMode) == 1) vrezGpuWrite32(0x11300, (vrezGpuRead32(0x11300) & ~4u) | 1);
    program_sampling_control();
    // Goes over the whole record table, so that a record left dirty by an earlier, larger count is
    // reset too.
    for (uint32_t i = 0; i < kVrezUnitRecords; ++i) {
        uint8_t* u = unit(i);
        if (i < k) u[kDirty] = 1;
        else {
            u[kDirty] = 0;
            set<uint32_t>(u, kLastWord, 0);
        }
    }
    ZIV_lock_unlock(&vrezRegisterLock);
}

void vrezUnitsStart() {
    if (!vrez_host.runtime) return;
    uint32_t c = runtime8(kControlFlags);
    // Zeroes the units and waits for them before any is set up; one whose configuration word is 0
    // is then left zeroed.
    for (uint32_t k = 0; k < count(); ++k) zero_unit(k);
    for (uint32_t k = 0; k < count(); ++k) {
        uint32_t word = get<uint32_t>(unit(kOrder[k]), kConfigWord);
        if (!word) continue;
        uint64_t base = uint64_t(word - 1) << 44;
        bool wide = c & 2;
        // Differs from c only under the override, and feeds just the eighth register.
        uint32_t last = c;
        if (cfg32(kHwUnitOverride) && (c & 8)) last = (c | 1) & ~8u;
        uint64_t v[8] = {
            base | uint64_t((c >> 2) & 1) << 15,
            base | (wide ? (1u << 3 | 1u << 5) : 0),
            base | (wide ? (1u << 2 | 1u << 4) : 0),
            base | (wide ? (1u << 7 | 1u << 9 | 1u << 11) : 0),
            base | (wide ? (1u << 6 | 1u << 8 | 1u << 10) : 0),
            base | (wide ? (1u << 13 | 1u << 18 | 1u << 20) : 0),
            base | (wide ? (1u << 12 | 1u << 17 | 1u << 19) : 0),
            base | uint64_t((last >> 3) & 1) << 1 | uint64_t(last & 1) << 21,
        };
        for (uint32_t i = 0; i < 8; ++i) vrezGpuWrite64(reg(kUnitRegisters, k) + 8 * i, v[i]);
    }
}

// Zeroes the control registers, waits for the drain, and only then clears the pending register and
// reads kSavedB. Since pending is cleared, a second call normally returns at once.
void vrezUnitsQuiesce() {
    if (!vrez_host.runtime || !any_pending()) return;
    if (runtime8(kControlFlags) & 4) vrezCpmsStop();
    for (uint32_t k = 0; k < count(); ++k) zero_unit(k);
    for (uint32_t k = 0; k < count(); ++k) {
        wait_clear(reg(kDrain, k), 0x7F);
        vrezGpuWrite32(reg(kPending, k), 0);
        set<uint64_t>(unit(kOrder[k]), kSaved1, vrezGpuRead64(reg(kSavedB, k)));
    }
}

void vrezUnitsSave() {
    if (!vrez_host.runtime) return;
    uint8_t options = runtime8(vrez_layout::kOptionBits);
    if (options & 0x20) vrezGpuWrite32(0x11070, vrezGpuRead32(0x11070) & ~0x20u);
    bool dirty = false;
    for (uint32_t i = 0; i < kVrezUnitRecords; ++i) dirty |= unit(i)[kDirty] != 0;
    // No dirty record means nothing was programmed since the last save, so the values saved then
    // are kept.
    if (!dirty) return;
    if (runtime8(kCounterMode) == 1) vrezGpuWrite32(0x11300, vrezGpuRead32(0x11300) & ~1u);
    vrezGpuWrite64(0x1310, 0);
    // May return at once when nothing is pending, so the loop below reads both saved registers
    // whatever happened here.
    vrezUnitsQuiesce();
    for (uint32_t k = 0; k < count(); ++k) {
        uint8_t* u = unit(kOrder[k]);
        set<uint64_t>(u, kSaved0, vrezGpuRead64(reg(kSavedA, k)));
        set<uint64_t>(u, kSaved1, vrezGpuRead64(reg(kSavedB, k)));
    }
    for (uint32_t i = 0; i < kVrezUnitRecords; ++i) unit(i)[kDirty] = 0;
}

// Needs 32 readable bytes at entry and skips the reserved word at 12. The dirty byte, selections,
// saved registers and configuration word keep their values, and an index beyond the table is
// ignored.
void vrezUnitRecordFill(uint32_t i, const uint8_t* entry, uint8_t config_byte, uint16_t config_half,
                        uint64_t list_place) {
    uint8_t* u = i < kVrezUnitRecords ? unit(i) : nullptr;
    if (!u) return;
    set<uint64_t>(u, kAddress, get<uint64_t>(entry, 0));
    set<uint32_t>(u, kSize, get<uint32_t>(entry, 8));
    u[kConfigByte] = config_byte;
    set<uint16_t>(u, kConfigHalf, config_half);
    set<uint64_t>(u, kFurther0, get<uint64_t>(entry, 16));
    set<uint64_t>(u, kFurther1, get<uint64_t>(entry, 24));
    set<uint64_t>(u, kFinal0, list_place);
    set<uint64_t>(u, kFinal1, 0);
}

// Resets the same fields that vrezUnitRecordFill writes, and leaves the rest of the record alone.
void vrezUnitRecordClear(uint32_t i) {
    uint8_t* u = i < kVrezUnitRecords ? unit(i) : nullptr;
    if (!u) return;
    set<uint32_t>(u, kSize, 0);
    for (uint32_t field : {kAddress, kFurther0, kFurther1, kFinal0, kFinal1}) set<uint64_t>(u, field, 0);
    u[kConfigByte] = 0;
    set<uint16_t>(u, kConfigHalf, 0);
}
