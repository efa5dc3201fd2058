// Node log rings: host pages a channel's accounting writes entries into.
// Everything the host's attach names (channel, page, entry count) is
// checked before any memory is registered.
#include <string.h>

#include "powermgmt/ehub/ehub.h"
#include "powermgmt/ehub/ehub_internal.h"
#include "ziv/syslog.h"

namespace {

constexpr uint32_t kLogLevel = 3;
constexpr uint64_t kPage = 4096;

void refuse(uint32_t line, const char* why, uint32_t channel, uint64_t page, uint32_t entries) {
    _ziv_log(kLogLevel, "ehub", line, "ring attach refused (%s): channel %u page 0x%llx entries %u\n", why, channel,
             (unsigned long long)page, entries);
}

bool inside_dram(uint64_t pa, uint64_t bytes) {
    const pm_ehub_config* cfg = pm_ehub_cfg();
    uint64_t base = cfg->ring_dram_base, size = cfg->ring_dram_bytes;
    return pa >= base && bytes <= size && pa - base <= size - bytes;
}

pm_ehub_ring* free_slot(pm_ehub_channel& ch) {
    for (auto& r : ch.rings)
        if (!r.entries) return &r;
    return nullptr;
}

pm_ehub_ring* ring_of(pm_ehub_channel& ch, uint64_t page) {
    for (auto& r : ch.rings)
        if (r.entries && r.page == page) return &r;
    return nullptr;
}

}  // namespace

void pm_ehub_attach_ring(uint32_t channel, uint64_t page, uint32_t entries) {
    if (!pm_ehub.live) return;
    if (channel >= pm_ehub.channel_count) return refuse(__LINE__, "no such channel", channel, page, entries);
    if (entries == 0) return refuse(__LINE__, "no entries", channel, page, entries);
    uint64_t pa = page * kPage;
    uint64_t bytes = (uint64_t(entries) * kEhubRingEntryBytes + kPage - 1) & ~(kPage - 1);
    if (page == 0 || !inside_dram(pa, bytes)) return refuse(__LINE__, "outside DRAM", channel, page, entries);
    pm_ehub_channel& ch = pm_ehub.channels[channel];
    ZIV_lock_lock(&pm_ehub.lock);
    bool room = free_slot(ch) != nullptr;
    ZIV_lock_unlock(&pm_ehub.lock);
    if (!room) return refuse(__LINE__, "no free slot", channel, page, entries);

    uint64_t address = 0;
    _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
    if (ZIV_mc_register_remote(pa, bytes, &address, &cookie, ZIV_MC_KIND_PERSISTENT) != ZIV_ST_OK)
        return refuse(__LINE__, "not mappable", channel, page, entries);
    if (ZIV_mc_assume(cookie) != ZIV_ST_OK) {
        ZIV_mc_unregister(cookie);
        return refuse(__LINE__, "not mappable", channel, page, entries);
    }
    ZIV_lock_lock(&pm_ehub.lock);
    pm_ehub_ring* slot = free_slot(ch);  // taken meanwhile?
    if (slot) *slot = pm_ehub_ring{cookie, reinterpret_cast<pm_ehub_ring_entry*>(address), page, entries, 0};
    ZIV_lock_unlock(&pm_ehub.lock);
    if (!slot) {
        ZIV_mc_release(cookie, 0);
        ZIV_mc_unregister(cookie);
        return refuse(__LINE__, "no free slot", channel, page, entries);
    }
    pm_ehub_enable(true, 1ull << channel);
}

uint32_t pm_ehub_detach_ring(uint32_t channel, uint64_t page) {
    if (!pm_ehub.live || channel >= pm_ehub.channel_count) return 0;
    pm_ehub_channel& ch = pm_ehub.channels[channel];
    ZIV_lock_lock(&pm_ehub.lock);
    pm_ehub_ring* r = ring_of(ch, page);
    pm_ehub_ring gone{};
    if (r) {
        gone = *r;
        *r = pm_ehub_ring{};
    }
    ZIV_lock_unlock(&pm_ehub.lock);
    if (!gone.entries) return 0;
    ZIV_mc_release(gone.cookie, 1);
    ZIV_mc_unregister(gone.cookie);
    pm_ehub_enable(false, 1ull << channel);
    return ((gone.write ? gone.write : gone.count) - 1) & 0xFFFF;
}

void pm_ehub_rings_write(pm_ehub_channel& ch, const pm_ehub_ring_entry& entry) {
    ZIV_lock_lock(&pm_ehub.lock);
    for (auto& r : ch.rings) {
        if (!r.entries) continue;
        r.entries[r.write] = entry;
        ZIV_mc_clean_range(r.cookie, uint64_t(r.write) * kEhubRingEntryBytes, kEhubRingEntryBytes);
        r.write = (r.write + 1) % r.count;
    }
    ZIV_lock_unlock(&pm_ehub.lock);
}
