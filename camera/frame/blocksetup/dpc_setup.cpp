/*
 * Builds a defect table per raw scaler and hands it to the hardware. PrepareStaticDPCBuffer
 * compares each scaler's window and list digest with those of its last table; on a change it drops
 * the old buffer, takes another, fills it through BuildStaticDpcTable, cleans the cache and points
 * the scaler at it. The sStaticDpc holds the buffers between frames until StaticDpcRelease gives
 * them back.
 */
#include "camera/frame/blocksetup/dpc_setup.h"

#include <stdlib.h>

#include "camera/frame/blocksetup/algo_frame_geometry.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

namespace ridez {
namespace {

constexpr uint32_t kColumn = 0x1FFF, kRowShift = 13, kBandRows = 0x7FF, kLow24 = 0xFFFFFF, kBandFlags = 3u << 24;

uint32_t Rebase(const uint32_t* list, uint32_t count, const sDpcWindow& w, uint32_t* out, uint32_t room) {
    uint32_t n = 0, band = 0;
    // Entries are taken in list order, so once `out` is full the rest of the list is lost before
    // any sorting.
    for (uint32_t i = 0; i < count && n < room; ++i) {
        const uint32_t e = list[i];
        if ((e & kLow24) == kLow24) {
            band = kDpcBand;
            continue;
        }
        // Signed 64-bit values let an entry left of or above the window go negative and be
        // dropped. Column 100, row 50 after a marker, in a window at (64, 2000), becomes column
        // 36, row 98.
        const int64_t c = int64_t{e & kColumn} - w.x, r = int64_t{(e >> kRowShift & kBandRows) + band} - w.y;
        if (c < 0 || r < 0 || c >= w.width || r >= w.height) continue;
        // The six bits above the entry are the buffer's old contents in the
        // list's own form: none of them reaches the scaler.
        out[n++] = static_cast<uint32_t>(r) << kRowShift | static_cast<uint32_t>(c);
    }
    return n;
}

}  // namespace

uint32_t BuildStaticDpcTable(const uint32_t* list, uint32_t count, const sDpcWindow& w, bool rebase, uint32_t* out,
                             uint32_t capacity) {
    // A capacity of 0 has to stop here, since `capacity - 1` below would wrap.
    if (!list || !out || !capacity) return 0;
    if (!rebase) {
        const uint32_t n = count < capacity ? count : capacity;
        for (uint32_t i = 0; i < n; ++i) out[i] = list[i];
        return n;
    }
    // One place is kept for the marker.
    uint32_t n = Rebase(list, count, w, out, capacity - 1);
    // The marker search needs this order: rows from 2048 on must lie together at the end, because
    // one marker covers all that follow it.
    qsort(out, n, sizeof *out, algoctl::CompareAddr2);
    for (uint32_t i = 0; i < n; ++i) {
        // A re-based row of 2048 or more spills into bit 24. Rows 10 and 2050 become row 10, the
        // marker, row 2.
        if (!(out[i] & kBandFlags)) continue;
        for (uint32_t k = n; k > i; --k) out[k] = out[k - 1];
        out[i] = kDpcMarker;
        // Counted before the masking, so that the loop also reaches the last entry, which has
        // moved up by one.
        ++n;
        for (uint32_t k = i + 1; k < n; ++k) out[k] &= kLow24;
        break;
    }
    return n;
}

namespace {

// The window and digest stay as they were; it is the null buffer that forces the next rebuild.
void Drop(sStaticDpc& s, uint32_t i) {
    if (s.buffer[i]) s.buffer[i]->Release(false, false);
    s.buffer[i] = nullptr;
    s.count[i] = 0;
}

// FNV-1a over the list's entries; 0 for none.
uint32_t ListDigest(const uint32_t* list, uint32_t count) {
    if (!list || !count) return 0;
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < count; ++i) h = (h ^ list[i]) * 16777619u;
    // A hash of 0 is moved to 1, as 0 stands for no list.
    return h ? h : 1;
}

}  // namespace

void StaticDpcRelease(sStaticDpc& s) {
    for (uint32_t i = 0; i < 2; ++i) Drop(s, i);
}

void PrepareStaticDPCBuffer(sStaticDpc& s, CBufferPool* pool, CISPRawScaleDrvRidez* const rscl[2],
                            const sStaticDpcFrame& f) {
    const uint32_t source = ListDigest(f.list, f.count);
    for (uint32_t i = 0; i < 2; ++i) {
        // Cleared ahead of the `dual` test, so an idle second scaler reads as not loaded while its
        // buffer is kept.
        s.loaded[i] = false;
        if (i == 1 && !f.dual) break;
        CISPRawScaleDrvRidez* r = rscl ? rscl[i] : nullptr;
        // Each scaler keeps its own window: with one for both, two scalers
        // would rebuild both tables every frame.
        if (s.buffer[i] && s.window[i] == f.window[i] && s.source[i] == source) {
            // A table can be empty when no defect lies in the window; its buffer is still kept,
            // which avoids a rebuild every frame.
            s.loaded[i] = s.count[i] != 0;
            continue;
        }
        s.window[i] = f.window[i];
        s.source[i] = source;
        Drop(s, i);
        if (!f.list || !f.count) {
            if (r) r->DPCInputStaticTableConfig(0, 0);
            continue;
        }
        s.buffer[i] = pool ? pool->Get(0) : nullptr;
        if (!s.buffer[i]) CLogger::Error("ALGO ERR: ", __FILE__, __LINE__, "Static DPC buffer unavailable\n");
        uint32_t* table =
            s.buffer[i] && s.buffer[i]->BlockCount() ? static_cast<uint32_t*>(s.buffer[i]->BlockAddress(0)) : nullptr;
        // Without a buffer the capacity is 0, the build answers 0, and the scaler is given address
        // 0 and length 0.
        const uint32_t capacity = table ? static_cast<uint32_t>(s.buffer[i]->BlockSize(0) / sizeof(uint32_t)) : 0;
        const uint32_t n = BuildStaticDpcTable(f.list, f.count, f.window[i], f.rebase, table, capacity);
        s.count[i] = n;
        if (n) {
            s.loaded[i] = true;
            // The scaler fetches from memory, so the entries must leave the CPU's cache before it
            // is pointed at them.
            ZIV_cache_clean(table, n * sizeof(uint32_t));
        }
        if (r) r->DPCInputStaticTableConfig(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table)), n * 4);
    }
}

void DpcSettingsWrite(CISPRawScaleDrvRidez* const rscl[2], bool dual, const sRawProcDPCRiloSettings& s,
                      uint32_t control) {
    for (uint32_t i = 0; rscl && i < (dual ? 2u : 1u); ++i) {
        if (!rscl[i]) continue;
        rscl[i]->DPCConfigSettings(&s);
        rscl[i]->DPCConfig(control);
    }
}

}  // namespace ridez
