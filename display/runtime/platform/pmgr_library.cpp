// The power-manager register library (source "pmgr"). Callers hold the
// power-manager service's gate; the library's globals are touched only
// there. Register waits are unbounded busy polls, as the hardware's busy
// bits always clear.
#include "display/runtime/platform/pmgr_library.h"

#include <stdarg.h>
#include <stdio.h>

#include "display/runtime/object/qumb_log.h"
#include "display/runtime/platform/display_clock_manager.h"
#include "ziv/log_format.h"

// The kernel's power-manager methods (dev_pmgr).
extern "C" const ziv_method_t ZIV_dev_pmgr_dispatch[ZIV_PMGR_SLOTS];

// Messages above this level are dropped. At the default of 2 the library's own level 3 and 4
// traces stay silent.
uint32_t gPmgrLogLevel = 2;

namespace {

constexpr const char* kSource = "pmgr";
constexpr uint64_t kNone = ZIV_PMGR_ABSENT;
constexpr uint32_t kReference = 24000000;

// Shifts a device number into the index space the tables use, where 0 is reserved for "no parent"
// and for the end of a list.
constexpr uint8_t ix(uint32_t number) { return uint8_t(number + kPmgrFirstIndex); }

// The power tree of chip revisions 0x10 and 0x11, by device number.
constexpr PmgrNode kNodesB[] = {
    {ix(4), 0, 0, 0, 0},
    {ix(5), ix(4), 0, 0, 0},
    {ix(8), 0, 0, 0, 0x20000},
    {ix(9), 0, 0, 0, 0x20000},
    {ix(10), 0, 0, 0, 0x20000},
    {ix(6), 0, 0, 0, 0},
    {ix(7), 0, 0, 0, 0},
    {ix(12), 0, 0, 0, 0x20000},
    {ix(11), ix(12), 0, 0, 0x20000},
    {ix(15), 0, 0, 0, 0},
    {ix(16), ix(15), 0, 0, 0},
    {ix(20), ix(15), 0, 0, 0},
    {ix(17), 0, 0, 0, 0x20000},
    {ix(18), 0, 0, 0, 0x20000},
    {ix(19), 0, 0, 0, 0x20000},
    {ix(50), ix(4), 0, 0, 0x10},
    {ix(51), ix(12), 0, 0, 0x10},
    {ix(52), ix(5), 0, 0, 0x10},
    {ix(53), ix(16), 0, 0, 0x10},
    {0, 0, 0, 0, 0},
};
// Revisions 0 and 1: no device 12, 11 and 51 without a parent, 10 keeps
// its gating off after switching on.
constexpr PmgrNode kNodesA[] = {
    {ix(4), 0, 0, 0, 0},
    {ix(5), ix(4), 0, 0, 0},
    {ix(8), 0, 0, 0, 0x20000},
    {ix(9), 0, 0, 0, 0x20000},
    {ix(10), 0, 0, 0, 0x30000},
    {ix(6), 0, 0, 0, 0},
    {ix(7), 0, 0, 0, 0},
    {ix(11), 0, 0, 0, 0x20000},
    {ix(15), 0, 0, 0, 0},
    {ix(16), ix(15), 0, 0, 0},
    {ix(20), ix(15), 0, 0, 0},
    {ix(17), 0, 0, 0, 0x20000},
    {ix(18), 0, 0, 0, 0x20000},
    {ix(19), 0, 0, 0, 0x20000},
    {ix(50), ix(4), 0, 0, 0x10},
    {ix(51), 0, 0, 0, 0x10},
    {ix(52), ix(5), 0, 0, 0x10},
    {ix(53), ix(16), 0, 0, 0x10},
    {0, 0, 0, 0, 0},
};
// The counts include the closing zero row. s_nodes has room for 20, so a longer tree needs that
// array enlarged as well.
static_assert(sizeof kNodesB / sizeof kNodesB[0] == 20 && sizeof kNodesA / sizeof kNodesA[0] == 19);

constexpr PmgrMapEntry m(uint32_t number, uint64_t state, uint64_t second) {
    return {uint32_t(ix(number)), 0, kNone, state, second};
}
// State register offsets for chip revisions other than 0x10 and 0x11. kNone in the last column
// marks a device without a second register, and the zero row ends the search in map_entry.
constexpr PmgrMapEntry kMapA[] = {
    m(3, 0x10010, kNone),    m(4, 0x10018, kNone),    m(8, 0x10040, 0x1C1D8), m(9, 0x10028, 0x1C1F0),
    m(10, 0x10030, 0x1C208), m(11, 0x10038, 0x1C220), m(6, 0x10000, kNone),   m(7, 0x10008, kNone),
    m(5, 0x10020, kNone),    m(15, 0x370, kNone),     m(17, 0x380, 0x1C268),  m(18, 0x388, 0x1C280),
    m(19, 0x390, 0x1C298),   m(20, 0x3A0, kNone),     m(16, 0x398, kNone),    {0, 0, 0, 0, 0},
};
// Adds device 12 and moves several offsets, so the two maps cannot be mixed: device 4 is at
// 0x10020 here but at 0x10018 in the other. With its closing row it has 17 entries, exactly
// kMaxDomains.
constexpr PmgrMapEntry kMapB[] = {
    m(3, 0x10018, kNone),    m(4, 0x10020, kNone),    m(8, 0x10048, 0x1C1D8),  m(9, 0x10030, 0x1C1F0),
    m(10, 0x10038, 0x1C208), m(11, 0x10040, 0x1C220), m(12, 0x10010, 0x1C238), m(6, 0x10000, kNone),
    m(7, 0x10008, kNone),    m(5, 0x10028, kNone),    m(15, 0x370, kNone),     m(17, 0x380, 0x1C280),
    m(18, 0x388, 0x1C298),   m(19, 0x390, 0x1C2B0),   m(20, 0x3A0, kNone),     m(16, 0x398, kNone),
    {0, 0, 0, 0, 0},
};

// The kernel device's view of a map.
constexpr size_t kMaxDomains = 17;
template <size_t N>
constexpr void to_domains(const PmgrMapEntry (&map)[N], ziv_pmgr_domain* out) {
    // The closing row is copied too, so the kernel's list ends with index 0 just as the map does.
    for (size_t i = 0; i < N; ++i) out[i] = {map[i].index, kNone, map[i].stateOffset, map[i].secondOffset};
}
ziv_pmgr_domain s_domains[kMaxDomains];

// Working copy of the chosen tree. It holds the live reference counts, which is why the constant
// tables are copied and not used directly.
PmgrNode s_nodes[20];
bool s_have_nodes;
const PmgrMapEntry* s_map = kMapA;
bool s_parents_identified;
uint8_t s_parent_marker[kPmgrDeviceMax];
// Counters of a single ancestor walk. NVXPMGR_sync_hw_sw_device_state compares them and sets them
// back to zero before the next device.
uint32_t s_parents_visited, s_parents_on;

void lib_log(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void lib_log(uint32_t level, const char* format, ...) {
    if (gPmgrLogLevel < level) return;
    char text[160];
    va_list args;
    va_start(args, format);
    ZIV_vformat(text, sizeof text, format, args);
    va_end(args);
    QUMB_LOG(kQumbLogNote, kSource, "%s", text);
}

[[noreturn]] void fatal_node(const char* where, uint32_t line, uint32_t index) {
    ZIV_abort("%s:%u node for parent_id[%d] not found", where, unsigned(line), int(index - kPmgrFirstIndex));
}

// Never returns null: an index missing from the tree aborts with the caller's name and line. The
// same happens for any lookup on a revision without a tree.
PmgrNode* node_or_stop(uint32_t index, const char* where, uint32_t line) {
    PmgrNode* node = pmgr_find(index);
    if (!node) fatal_node(where, line, index);
    return node;
}

PmgrNode* device_or_stop(uint32_t index, const char* where, uint32_t line) {
    PmgrNode* node = pmgr_find(index);
    if (!node) ZIV_abort("%s:%u Unknown device[%d]", where, unsigned(line), int(index) - int(kPmgrFirstIndex));
    return node;
}

// Null for index 0 and for devices that have a node but no register, such as 50 to 53.
const PmgrMapEntry* map_entry(uint32_t index) {
    if (index == 0) return nullptr;
    for (const PmgrMapEntry* e = s_map; e->index; ++e)
        if (e->index == index) return e;
    return nullptr;
}

_ziv_device* pm() { return &gDisplayPmgr.base; }

template <class T>
T method(uint32_t slot) {
    return ZIV_DEVICE_METHOD(pm(), slot, T);
}
void pm_set(uint32_t slot, uint32_t index, uint64_t value) { method<ziv_pmgr_set_t>(slot)(pm(), index, value); }
uint32_t pm_get(uint32_t slot, uint32_t index) {
    // Preset so that a getter which writes nothing reads as 0.
    uint32_t value = 0;
    method<ziv_pmgr_get_t>(slot)(pm(), index, &value);
    return value;
}

// 2 on, 1 clock-gated, 0 off, 3 other, from the programmed field.
uint32_t level_of_code(uint32_t code) { return code == 0xF ? 2 : code == 4 ? 1 : code == 0 ? 0 : 3; }

// Writes *level only when there is a register to read. Callers start with 3, so a virtual or
// unmapped device comes back as "other", which counts as neither off nor fully on.
void nvxpmgr_get_manual_ps_reg(uint32_t index, uint32_t* level, uint32_t flags) {
    if (flags & kPmgrVirtual) {
        lib_log(4, "%s  Virtual device=%d, dev_flags=0x%X", "nvxpmgr_get_manual_ps_reg", int(index - kPmgrFirstIndex),
                flags);
        return;
    }
    const PmgrMapEntry* e = map_entry(index);
    if (!e || e->stateOffset == kNone) return;
    *level = level_of_code(ZIV_reg_read32(gDisplayPmgr.base.rdi.base + e->stateOffset) & 0xF);
}

// Programs one device in a fixed order: bit 28 is cleared before the state changes and set again
// only once the device is fully on, unless its flags say otherwise. Virtual devices have no
// register, so for them this does nothing but log.
void nvxpmgr_set_ps_reg(uint32_t index, uint32_t level, uint32_t flags) {
    int device = int(index - kPmgrFirstIndex);
    if (flags & kPmgrVirtual) {
        lib_log(4, "%s  Virtual device=%d, dev_flags=0x%X", "nvxpmgr_set_ps_reg", device, flags);
        return;
    }
    lib_log(3, "%s  device=%d, ps_level=0x%X, dev_flags=0x%X", "nvxpmgr_set_ps_reg", device, level, flags);
    (void)pm_get(ZIV_PMGR_GET_BIT28, index);
    pm_set(ZIV_PMGR_SET_BIT28, index, 0);
    // The auxiliary field brackets the state change: set to 3 before switching off, back to 0
    // after switching on.
    if (level == 0 && (flags & kPmgrSecondControl)) pm_set(ZIV_PMGR_SET_AUX_FIELD, index, 3);
    pm_set(ZIV_PMGR_SET_POWER_STATE, index, level);
    if (level != 0 && (flags & kPmgrSecondControl)) pm_set(ZIV_PMGR_SET_AUX_FIELD, index, 0);
    if (level == 2 && !(flags & kPmgrKeepGating)) pm_set(ZIV_PMGR_SET_BIT28, index, 1);
}

// Recurses to the root first, so power comes on from the top down and no device is switched on
// under a parent that is off. Each ancestor gains one reference, even if it was on already.
void nvxpmgr_enable_parent(uint32_t index) {
    lib_log(4, "%s  parent_id=%d", "nvxpmgr_enable_parent", int(index - kPmgrFirstIndex));
    PmgrNode* node = node_or_stop(index, "nvxpmgr_enable_parent", __LINE__);
    if (node->parent) {
        lib_log(4, "%s  parent's[%d] parent=%d", "nvxpmgr_enable_parent", int(index - kPmgrFirstIndex),
                int(node->parent - kPmgrFirstIndex));
        nvxpmgr_enable_parent(node->parent);
    } else {
        lib_log(4, "%s  ROOT Parent reached. parent's[%d] parent=%d", "nvxpmgr_enable_parent",
                int(index - kPmgrFirstIndex), 0);
    }
    nvxpmgr_set_ps_reg(index, 2, node->flags);
    ++node->refCount;
    lib_log(3, "%s  parent_id=%d, parent_node->ref_count=%d", "nvxpmgr_enable_parent", int(index - kPmgrFirstIndex),
            node->refCount);
}

// Walks from child to root and drops one reference per ancestor, switching off those that reach
// zero. With 16 and 20 both enabled, parent 15 holds two references; disabling 16 leaves it on
// with one, and disabling 20 then turns it off.
void nvxpmgr_disable_parent(uint32_t index) {
    for (uint32_t parent = index; parent;) {
        PmgrNode* node = node_or_stop(parent, "nvxpmgr_disable_parent", __LINE__);
        --node->refCount;
        lib_log(3, "%s  parent_id=%d, parent_node->ref_count=%d", "nvxpmgr_disable_parent",
                int(parent - kPmgrFirstIndex), node->refCount);
        if (node->refCount == 0) nvxpmgr_set_ps_reg(parent, 0, node->flags);
        if (!node->parent)
            lib_log(4, "%s  ROOT Parent reached. parent's[%d] parent=%d", "nvxpmgr_disable_parent",
                    int(parent - kPmgrFirstIndex), 0);
        parent = node->parent;
    }
}

// Counts the device and its ancestors without touching a register, for hardware that was found
// running.
void nvxpmgr_update_ref_count(uint32_t index) {
    PmgrNode* node = node_or_stop(index, "nvxpmgr_update_ref_count", __LINE__);
    if (node->parent) nvxpmgr_update_ref_count(node->parent);
    ++node->refCount;
    lib_log(4, "%s  device_id=%d, ref_count=%d", "nvxpmgr_update_ref_count", int(index - kPmgrFirstIndex),
            node->refCount);
}

// Tallies how many ancestors there are and how many are not off. An ancestor whose level cannot be
// read keeps 3 and counts as on.
void nvxpmgr_sync_parent_state(uint32_t index) {
    PmgrNode* node = node_or_stop(index, "nvxpmgr_sync_parent_state", __LINE__);
    ++s_parents_visited;
    uint32_t level = 3;
    nvxpmgr_get_manual_ps_reg(index, &level, node->flags);
    if (level != 0) ++s_parents_on;
    lib_log(4, "%s  device's[%d] ps_level=%x", "nvxpmgr_sync_parent_state", int(index - kPmgrFirstIndex), level);
    if (node->parent) {
        lib_log(4, "%s  device's[%d] parent=%d", "nvxpmgr_sync_parent_state", int(index - kPmgrFirstIndex),
                int(node->parent - kPmgrFirstIndex));
        nvxpmgr_sync_parent_state(node->parent);
    } else {
        lib_log(3, "%s  ROOT Parent reached. parent's[%d] parent=%d total_parents=%d, parents_on=%d",
                "nvxpmgr_sync_parent_state", int(index - kPmgrFirstIndex), 0, int(s_parents_visited),
                int(s_parents_on));
    }
}

// Marks the devices that appear as someone's parent, once after each pmgr_platform_init. The bound
// is checked because the marker array is indexed by device number.
void nvxpmgr_identify_parent_devices() {
    if (s_parents_identified) return;
    for (PmgrNode* n = s_nodes; s_have_nodes && n->index; ++n) {
        if (!n->parent) continue;
        if (n->parent >= kPmgrFirstIndex + kPmgrDeviceMax)
            ZIV_abort("%s:%d parent_id [%d] >= device_max[%d]", "nvxpmgr_identify_parent_devices", __LINE__,
                      int(n->parent - kPmgrFirstIndex), int(kPmgrDeviceMax));
        s_parent_marker[n->parent - kPmgrFirstIndex] = 1;
    }
    s_parents_identified = true;
}

bool is_parent(uint32_t index) {
    return index >= kPmgrFirstIndex && index < kPmgrFirstIndex + kPmgrDeviceMax &&
           s_parent_marker[index - kPmgrFirstIndex];
}

}  // namespace

// Both devices use the kernel's method table. This one carries the domain list, which
// pmgr_platform_init fills before starting it; the clock device has none.
_ziv_pmgr gDisplayPmgr = {{ZIV_dev_pmgr_dispatch, {kDisplayPmgrBase, kDisplayPmgrBytes, 0}}, s_domains};
_ziv_pmgr gDisplayClock = {{ZIV_dev_pmgr_dispatch, {kDisplayClockBase, kDisplayClockBytes, 0}}, nullptr};

PmgrNode* pmgr_nodes() { return s_have_nodes ? s_nodes : nullptr; }
const PmgrMapEntry* pmgr_map() { return s_map; }

PmgrNode* pmgr_find(uint32_t index) {
    if (!s_have_nodes || index == 0) return nullptr;
    for (PmgrNode* n = s_nodes; n->index; ++n)
        if (n->index == index) return n;
    return nullptr;
}

// Selects map and tree by revision and must run before any other call here that needs a node. It
// restarts the bookkeeping, so counts from an earlier run are lost. Revision 0xFFFFFFFF is taken
// as 0; a revision other than 0, 1, 0x10 and 0x11 gets map A without a tree. The clock device's
// start status is the one returned.
uint32_t pmgr_platform_init(uint32_t chip_revision) {
    if (chip_revision == 0xFFFFFFFFu) chip_revision = 0;
    s_parents_identified = false;
    for (uint8_t& marker : s_parent_marker) marker = 0;
    s_have_nodes = false;
    if (chip_revision == 0x10 || chip_revision == 0x11) {
        s_map = kMapB;
        to_domains(kMapB, s_domains);
        for (size_t i = 0; i < sizeof kNodesB / sizeof kNodesB[0]; ++i) s_nodes[i] = kNodesB[i];
        s_have_nodes = true;
    } else {
        s_map = kMapA;
        to_domains(kMapA, s_domains);
        if (chip_revision <= 1) {
            for (size_t i = 0; i < sizeof kNodesA / sizeof kNodesA[0]; ++i) s_nodes[i] = kNodesA[i];
            s_have_nodes = true;
        }
    }
    ZIV_DEVICE_CONTROL(&gDisplayPmgr.base, ZIV_DEV_START, 0, nullptr);
    return ZIV_DEVICE_CONTROL(&gDisplayClock.base, ZIV_DEV_START, 0, nullptr);
}

// Switches on the ancestors and then the device, with one reference for each. The target is always
// level 2: mode is logged but does not affect the result.
void NVXPMGR_enable_device(uint32_t index, uint32_t mode) {
    int device = int(index) - int(kPmgrFirstIndex);
    lib_log(3, "%s  device_id=%d, targetPSLevel=%d", "NVXPMGR_enable_device", device, int(mode));
    PmgrNode* node = device_or_stop(index, "NVXPMGR_enable_device", __LINE__);
    uint32_t level = 3;
    nvxpmgr_get_manual_ps_reg(index, &level, node->flags);
    lib_log(4, "%s  device_id=%d, curr_ps_level=%x", "NVXPMGR_enable_device", device, level);
    // A second enable adds no reference, so a single disable undoes both. A device already on in
    // hardware is skipped uncounted, and a later disable would ignore it;
    // NVXPMGR_sync_hw_sw_device_state supplies the missing count.
    if (node->refCount != 0 || level == 2) return;
    if (node->parent) {
        lib_log(4, "%s  device_id=%d, parent_id=%d", "NVXPMGR_enable_device", device,
                int(node->parent - kPmgrFirstIndex));
        nvxpmgr_enable_parent(node->parent);
    }
    nvxpmgr_set_ps_reg(index, 2, node->flags);
    ++node->refCount;
}

// Reverses an enable, device first and ancestors after, so a parent outlives its child. If 5 is
// enabled and then its virtual child 52, both 5 and 4 hold two references; disabling 52 brings
// each back to one and they stay on.
void NVXPMGR_disable_device(uint32_t index) {
    int device = int(index) - int(kPmgrFirstIndex);
    lib_log(3, "%s  device_id=%d", "NVXPMGR_disable_device", device);
    PmgrNode* node = device_or_stop(index, "NVXPMGR_disable_device", __LINE__);
    uint32_t level = 3;
    nvxpmgr_get_manual_ps_reg(index, &level, node->flags);
    lib_log(4, "%s  device_id=%d, curr_ps_level=%x", "NVXPMGR_disable_device", device, level);
    if (node->refCount == 0 || level == 0) return;
    if (--node->refCount == 0) nvxpmgr_set_ps_reg(index, 0, node->flags);
    if (node->parent) {
        lib_log(4, "%s  device_id=%d, parent_id=%d", "NVXPMGR_disable_device", device,
                int(node->parent - kPmgrFirstIndex));
        nvxpmgr_disable_parent(node->parent);
    }
}

void NVXPMGR_get_powerstate(uint32_t index, uint32_t* mode) {
    int device = int(index) - int(kPmgrFirstIndex);
    lib_log(3, "%s  device_id=%d", "NVXPMGR_get_powerstate", device);
    PmgrNode* node = device_or_stop(index, "NVXPMGR_get_powerstate", __LINE__);
    uint32_t level = 3;
    bool is_virtual = node->flags & kPmgrVirtual;
    if (is_virtual) lib_log(4, "%s  Virtual device=%d, dev_flags=0x%X", "nvxpmgr_get_ps_reg", device, node->flags);
    else level = pm_get(ZIV_PMGR_GET_POWER_STATE, index);
    // The software count decides first: an uncounted device reports 0 whatever its register says.
    // A counted one reports 0xF if virtual or at level 2, and 4 otherwise.
    if (node->refCount == 0) *mode = 0;
    else if (is_virtual) *mode = 0xF;
    else *mode = level == 2 ? 0xF : 4;
    lib_log(4, "%s  device_id=%d, devMode=%x", "NVXPMGR_get_powerstate", device, *mode);
}

// Takes over the state the hardware was found in by giving running devices their references. Call
// it once per device after an init, since each accepted call adds another reference to the device
// and its ancestors.
void NVXPMGR_sync_hw_sw_device_state(uint32_t index) {
    nvxpmgr_identify_parent_devices();
    PmgrNode* node = node_or_stop(index, "NVXPMGR_sync_hw_sw_device_state", __LINE__);
    if (is_parent(index)) return;  // counted through its children
    if (node->flags & kPmgrVirtual) {
        if (!node->parent) return;
        // A virtual device has no state of its own, so it counts as on when its whole ancestor
        // chain is. For 52 the walk visits 5 and 4: both on gives 2 of 2 and a reference for all
        // three, while one off gives 2 against 1 and no change.
        nvxpmgr_sync_parent_state(node->parent);
    } else {
        uint32_t level = 3;
        nvxpmgr_get_manual_ps_reg(index, &level, node->flags);
        if (level == 0) {
            s_parents_visited = s_parents_on = 0;
            return;
        }
    }
    // A real device that is on arrives with both counters at zero, so the comparison holds and it
    // is counted without looking at its parents.
    if (s_parents_visited == s_parents_on) nvxpmgr_update_ref_count(index);
    s_parents_visited = s_parents_on = 0;
}

// Takes the plain device number, unlike the functions above, which take the shifted index.
uint32_t pmgr_reset_device(uint32_t number) {
    uint32_t index = number + kPmgrFirstIndex;
    if (index >= 127) return 0xe00002c0u;
    const PmgrMapEntry* e = map_entry(index);
    if (!e || e->stateOffset == kNone) return 0xe00002bcu;
    // A reset is refused unless the programmed state field reads 0xF, fully on.
    if ((ZIV_reg_read32(gDisplayPmgr.base.rdi.base + e->stateOffset) & 0xF) != 0xF) return 0xe00002bcu;
    bool gating = pm_get(ZIV_PMGR_GET_BIT28, index) != 0;
    // Bit 28 is off during the pulse and comes back only if it was set before. This and the
    // control bit are restored even when the pulse fails, so the status is checked last.
    if (gating) pm_set(ZIV_PMGR_SET_BIT28, index, 0);
    pm_set(ZIV_PMGR_SET_CONTROL, index, 1);
    ziv_status_t pulse = _ziv_pmgr_reset(pm(), index);
    pm_set(ZIV_PMGR_SET_CONTROL, index, 0);
    if (gating) pm_set(ZIV_PMGR_SET_BIT28, index, 1);
    if (pulse == 0) return 0;
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]reset_device deviceId=%d failed (nvxstatus=%d)", int(number), int(pulse));
    return 0xe00002bcu;
}

// ---- pixel clocks ----

namespace {

// Looks for an exact frequency. It relies on the rows being in ascending order, since the loop
// ends at the first larger one; among rows with the same frequency the last wins. Without a
// started clock manager it finds nothing and the caller computes a setting.
bool table_setting(uint32_t frequency, PmgrPllSetting* out) {
    DisplayClockManager* manager = DisplayClockManager::instance();
    if (!manager) return false;
    uint32_t rows = 0;
    const DisplayPllSetting* table = manager->getPllTable(&rows);
    bool found = false;
    for (uint32_t i = 0; i < rows && table[i].frequency <= frequency; ++i) {
        const DisplayPllSetting& r = table[i];
        if (r.frequency != frequency) continue;
        *out = {r.frequency, r.feedbackInteger, r.preDivider, r.postCode,   r.outputDivider,
                r.tuningA,   r.tuningB,         r.numerator,  r.denominator};
        found = true;
    }
    return found;
}

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// The output divider is an 8-bit field: a clock so slow that the VCO would
// need a larger one has no setting (and the search ends there instead of
// counting towards 2^32).
constexpr uint32_t kMaxOutputDivider = 255;

// Finds the first divider pair whose VCO, rounded down to a multiple of 24 MHz, reaches 1.2 GHz,
// then approximates the remainder by a fraction. For 148500000 Hz the post divider 8 gives only
// 1176 MHz, so 9 is used: n is 55, the VCO 1320 MHz, and the missing 16.5 MHz become 11/16. A
// frequency of 0 in the result means that no setting was found.
PmgrPllSetting computed_setting(uint32_t frequency) {
    PmgrPllSetting s = {0, 0, 1, 0, 1, 3, 37, 0, 1};
    // p starts at the largest value so that the first increment wraps it to 0.
    uint32_t p = 0xFFFFFFFFu, d = 1, n = 0, vco = 0;
    do {
        if (++p == 32) {
            p = 0;
            if (++d > kMaxOutputDivider) return s;
        }
        n = d * frequency * (p + 1) / kReference;
        vco = n * kReference;
    } while (vco <= 1199999999u);
    uint32_t target = d * frequency * (p + 1);
    // A tenth of a millionth of the requested clock, so below 10 MHz the tolerance is 0 and the
    // search continues to an exact match or the size limit.
    int64_t tolerance = frequency / 10000000;
    int64_t error = int64_t(target) - int64_t(vco);
    uint32_t ln = 0, ld = 1, un = 1, ud = 1;
    while (magnitude(error) > tolerance) {
        // Narrows the range between 0/1 and 1/1 by the fraction of summed numerators and
        // denominators. For 11/16 it tries 1/2, 2/3, 3/4, 5/7, 7/10, 9/13 and then 11/16, where
        // the error is 0.
        uint32_t mn = ln + un, md = ld + ud;
        // Numerator and denominator each go into a 14-bit register field, so 16383 is the largest
        // value either may have.
        if (mn >= 16384 || md >= 16384) break;  // the last kept fraction stays
        uint64_t fractional = uint64_t(n) * kReference + uint64_t(kReference / md) * mn;
        s.numerator = mn;
        s.denominator = md;
        error = int64_t(target) - int64_t(fractional);
        if (fractional > target) un = mn, ud = md;
        else ln = mn, ld = md;
    }
    // Recomputes the clock from the chosen fields, so s.frequency is what the PLL will deliver and
    // not what was asked for. In the example, 1336.5 MHz divided by 9 gives back 148500000.
    double achieved_vco = (double(n) + double(s.numerator) / double(s.denominator)) * (kReference / s.preDivider);
    uint64_t output = uint64_t(achieved_vco) / (p + 1);
    s.frequency = uint32_t(output / d);
    s.feedbackInteger = uint16_t(n);
    s.postCode = uint8_t(p);
    s.outputDivider = uint8_t(d);
    if (!pmgr_ppm_accepts(s.frequency, frequency)) s.frequency = 0;
    return s;
}

uint64_t clock_reg(uint64_t offset) { return gDisplayClock.base.rdi.base + offset; }
// Bits outside the mask keep their register value, and a value too wide for its field is cut off
// instead of spilling into its neighbour.
void rmw(uint64_t offset, uint32_t mask, uint32_t bits) {
    ZIV_reg_write32(clock_reg(offset), (ZIV_reg_read32(clock_reg(offset)) & ~mask) | (bits & mask));
}
void wait_clear(uint64_t offset, uint32_t bit) {
    while (ZIV_reg_read32(clock_reg(offset)) & bit) {}
}

}  // namespace

// An error above 1 ppm counts by its integer part.
bool pmgr_ppm_accepts(uint32_t achieved, uint32_t requested) {
    if (requested == 0) return false;
    double ppm = (double(achieved) - double(requested)) * 1000000.0 / double(requested);
    double size = ppm < 0 ? -ppm : ppm;
    // In effect errors below 2 ppm pass: 1.9 counts as 1, while 2.0 is refused. At 148500000 Hz,
    // 296 Hz off is accepted and 297 Hz is not.
    return !(size > 1.0 && uint64_t(size) >= 2);
}

// Table rows take precedence over the search. The caller has to check the result's frequency,
// since 0 marks a clock that cannot be made.
PmgrPllSetting pmgr_find_pll(uint32_t frequency) {
    PmgrPllSetting s = {};
    if (table_setting(frequency, &s)) return s;
    return computed_setting(frequency);
}

// Writes the PLL fields of display 0 or 1 and then starts the PLL; another display number aborts.
// outputDivider is not programmed here: the divider register belongs to pmgr_clock_select.
void NVXPMGR_config_video_clock(uint32_t display, const PmgrPllSetting& pll) {
    if (display > 1) ZIV_abort("%s: PLL config failed", "NVXPMGR_config_video_clock");
    uint64_t base = display == 0 ? 0x8000 : 0x18000;
    if (pll.numerator != 0) {
        rmw(base + 0x10, 0x3FFF, pll.numerator);
        rmw(base + 0x0C, 0xFFFC0000u, pll.denominator << 18);
    } else {
        // A zero numerator means a whole multiple of the reference; the denominator field is
        // cleared so that one from an earlier clock does not remain.
        rmw(base + 0x0C, 0xFFFC0000u, 0);
    }
    rmw(base + 0x0C, 0x3FFC0u, uint32_t(pll.tuningB) << 6 | uint32_t(pll.tuningA) << 13);
    // Bits 14 to 18 take the post code, 20 to 28 the feedback integer and 29 to 31 the
    // pre-divider, while bit 19 is preserved. Codes 8, 55 and 1 give 0x23720000.
    rmw(base + 0x10, 0xFFF7C000u,
        uint32_t(pll.postCode) << 14 | uint32_t(pll.feedbackInteger) << 20 | uint32_t(pll.preDivider) << 29);
    // Comes after the field writes, so the PLL starts with the complete setting; bit 31 of the
    // first register then shows when it is done.
    rmw(base + 0x08, 0x80000001u, 0x80000001u);
    wait_clear(base, 1u << 31);
}

// Sets the source and waits for it to settle before writing the divider. Source 5 writes
// 0x85000000 into its field, and divider 1 writes 0xA0000001. Unlike the PLL setup, a display
// above 1 is ignored without an abort.
void pmgr_clock_select(uint32_t display, uint32_t source, uint32_t divider) {
    if (display > 1) return;
    uint64_t source_reg = display == 0 ? 0x40088 : 0x400A4;
    uint64_t divider_reg = display == 0 ? 0x4008C : 0x400A8;
    rmw(source_reg, 0x8F000000u, (source & 0xF) << 24 | 1u << 31);
    wait_clear(source_reg, 1u << 30);
    rmw(divider_reg, 0xA00003FFu, (divider & 0x3FF) | 1u << 29 | 1u << 31);
    wait_clear(divider_reg, 1u << 30);
}
