// The host messages of endpoint 32 by type, and their answers. A feature
// that is off, or not initialised yet, answers as its part does on failure
// (or not at all where its answer would claim success).
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/ehub.h"
#include "powermgmt/props/props.h"
#include "powermgmt/sampler/sampler.h"
#include "powermgmt/telemetry/telemetry.h"
#include "powermgmt/thermal/thermal.h"
#include "ziv/syslog.h"

namespace {

constexpr uint64_t kPayload = (1ull << 48) - 1;
constexpr uint64_t kLow52 = (1ull << 52) - 1;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

uint64_t bits(uint64_t word, unsigned first, unsigned count) { return (word >> first) & ((1ull << count) - 1); }
uint64_t answer(uint32_t type, uint32_t subtype, uint64_t payload) { return zura_word(type, subtype, payload); }

bool g_init_seen;

void on_init(uint64_t word) {
    if (g_init_seen) {
        _ziv_log(2, "zura", __LINE__, "init message again: refused");
        return;
    }
    // Bits 48-51 carry the subtype: the address is the payload.
    if (!pm_buffer_register(word & kPayload)) return;
    g_init_seen = true;
    zura_pm_init();
}

void on_property(uint64_t word) {
    uint32_t index = uint32_t(bits(word, 32, 8));
    uint32_t accepted = zura_initialised() ? pm_property_set(index, uint32_t(word)) : kAllOnes;
    zura_send(answer(0, 4, (uint64_t(index) << 32) | accepted));
}

void control(uint64_t word) {
    switch (zura_subtype(word)) {
        case 1: on_init(word); break;
        case 3: on_property(word); break;
        case 5: zura_send(answer(0, 6, 0)); break;
        default: break;
    }
}

void ehub(uint64_t word) {
    bool ready = zura_initialised() && pm_config.ehub;
    uint64_t mask = word & kPayload;
    uint32_t node = uint32_t(bits(word, 42, 6));
    uint64_t page = bits(word, 16, 26);
    switch (zura_subtype(word)) {
        case 0:
        case 2: {
            bool on = zura_subtype(word) == 0;
            zura_send(answer(1, zura_subtype(word) + 1, ready ? mask | pm_ehub_enable(on, mask) : mask));
            break;
        }
        case 4:
            if (ready) pm_ehub_attach_ring(node, page, uint32_t(bits(word, 0, 16)));
            zura_send(answer(1, 5, mask));
            break;
        case 6: {
            uint32_t index = ready ? pm_ehub_detach_ring(node, page) & 0xFFFF : 0;
            zura_send(answer(1, 7, (mask & ~0xFFFFull) | index));
            break;
        }
        case 1:
        case 3:
        case 5: zura_send((1ull << 52) | (word & kLow52)); break;
        default: break;
    }
}

void telemetry(uint64_t word) {
    const zura_patch_values& p = zura_patch;
    uint64_t out = 0;
    if (zura_initialised() && (p.pmut || p.pmon || p.pbat) && pm_telemetry_host_message(word, &out)) zura_send(out);
}

void sampler(uint64_t word) {
    constexpr uint64_t kEcho = 7ull << 27;
    constexpr uint64_t kStart = 1ull << 29;
    if (zura_initialised() && zura_patch.smpl) {
        zura_send(pm_sampler_host_message(word));
        return;
    }
    zura_send((uint64_t(5) << 52) | (word & kEcho) | ((word & kStart) ? 0xFFFFFF : 0));
}

void battery(uint64_t word) {
    if (zura_subtype(word) != 0) return;
    uint64_t out = 0;
    if (zura_initialised() && zura_patch.pbat) {
        if (pm_battery_host_message(word, &out)) zura_send(out);
        return;
    }
    zura_send(answer(6, 1, 0));
}

void fast_die(uint64_t word) {
    uint64_t out = 0;
    if (zura_initialised() && zura_patch.fstd) {
        if (pm_fast_die_host_message(word, &out)) zura_send(out);
        return;
    }
    if (zura_subtype(word) == 0) zura_send(answer(7, 1, 0));
}

void ignore(uint64_t) {}

void (*const kByType[16])(uint64_t) = {
    control, ehub,    ignore,  control, telemetry, sampler, battery, fast_die,
    control, control, control, control, control,   control, control, control,
};

}  // namespace

void zura_dispatch(uint64_t word) { kByType[zura_type(word)](word); }
