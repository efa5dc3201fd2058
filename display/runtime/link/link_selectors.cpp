// The callee selectors: every known one has a slot; the subsystems that
// own them fill it. A host call to an empty slot stops the firmware with
// its own text, apart from a selector that is not known at all.
#include "display/runtime/link/ap_link.h"
#include "ziv/status.h"

namespace {

struct Family {
    char letter;
    uint32_t first, last;  // the three digits
};
const Family kFamilies[] = {{'A', 0, 44},    {'A', 100, 132}, {'A', 200, 206}, {'A', 300, 301},
                            {'A', 350, 358}, {'A', 400, 479}, {'A', 500, 501}};
constexpr uint32_t kSlots = 45 + 33 + 7 + 2 + 9 + 80 + 2;
static_assert(kSlots == 178);

LinkHandler g_handlers[kSlots];

int32_t slot_of(uint32_t selector) {
    char c[4] = {char(selector >> 24), char(selector >> 16), char(selector >> 8), char(selector)};
    for (int i = 1; i < 4; ++i)
        if (c[i] < '0' || c[i] > '9') return -1;
    uint32_t number = uint32_t(c[1] - '0') * 100 + uint32_t(c[2] - '0') * 10 + uint32_t(c[3] - '0');
    int32_t base = 0;
    for (const Family& f : kFamilies) {
        if (c[0] == f.letter && number >= f.first && number <= f.last) return base + int32_t(number - f.first);
        base += int32_t(f.last - f.first + 1);
    }
    return -1;
}

}  // namespace

bool link_selector_known(uint32_t selector) { return slot_of(selector) >= 0; }

uint32_t link_register_callee(uint32_t selector, LinkHandler handler) {
    int32_t slot = slot_of(selector);
    if (slot < 0 || !handler) return ZIV_ST_INVALID_PARAMETER;
    LinkHandler expected = nullptr;
    if (!__atomic_compare_exchange_n(&g_handlers[slot], &expected, handler, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return 0x80000009u;
    return ZIV_ST_OK;
}

LinkHandler link_rpc_lookup(uint32_t selector) {
    int32_t slot = slot_of(selector);
    return slot < 0 ? nullptr : __atomic_load_n(&g_handlers[slot], __ATOMIC_ACQUIRE);
}
