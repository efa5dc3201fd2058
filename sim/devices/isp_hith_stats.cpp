/*
 * Builds tone histograms of a 16-bit RGB picture from register settings and stores them in a table
 * and in DRAM. The flow is read, then measure, then write, with the decoded Config passed to each
 * step. measure sizes the bins and counts the whole picture through count_rows, which can later
 * take a band of rows out and put it back in. The unsaturated local counts are the source from
 * which the 16-bit local bins are rebuilt after each band, so both vectors must stay together.
 */
#include "sim/devices/isp_hith_stats.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint64_t kLocalControl = 0x240310, kLocalStart = 0x240314, kLocalEnd = 0x240318, kLocalStep = 0x24031C,
                   kLocalWindow = 0x240320, kLocalOffset = 0x240324, kLocalScale = 0x240328;
constexpr uint64_t kGlobalControl = 0x24032C, kGlobalOffsets = 0x240330, kGlobalScales = 0x240340,
                   kGlobalStart = 0x240350, kGlobalEnd = 0x240354;
constexpr uint32_t kField = 0x1FFF;

int32_t signed16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// A value taken through an offset and a scale of `fraction` bits, clamped to 16 bits.
uint32_t scaled(uint32_t v, int32_t offset, uint32_t scale, unsigned fraction) {
    // The sum and product are taken in 64 bits because a negative offset may bring the sum below
    // zero and a 17-bit scale overflows 32 bits. With v 1000, offset 24, scale 512 and 9 fraction
    // bits the result is 1024, which is global bin 4.
    const int64_t s = (int64_t{v} + offset) * scale >> fraction;
    return static_cast<uint32_t>(std::clamp<int64_t>(s, 0, 0xFFFF));
}

// The weights add up to 10000, so grey keeps its value, and the largest sum, 65535 x 10000, still
// fits in 32 bits.
uint32_t luma(const uint16_t* p) { return (2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000; }

// Rows [from, to) of the picture counted into the bins (`in`) or out of them.
void global_rows(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, const IspHithStats::Config& c,
                 uint32_t from, uint32_t to, bool in, std::vector<uint32_t>& bins) {
    const IspHithStats::Region& r = c.global_region;
    // Region, picture and band are intersected here; an empty intersection leaves the loops
    // without a pass.
    const uint32_t x1 = std::min(r.x1, width), y0 = std::max(r.y0, from), y1 = std::min({r.y1, height, to});
    const uint32_t step = in ? 1u : ~0u;  // -1: the counts are whole, so out is exact
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = r.x0; x < x1; ++x) {
            const uint16_t* p = &rgb[(size_t{y} * width + x) * 3];
            const uint32_t v[4] = {p[0], p[1], p[2], luma(p)};
            for (unsigned k = 0; k < 4; ++k)
                bins[k * IspHithStats::kGlobalBins + (scaled(v[k], c.global_offset[k], c.global_scale[k], 9) >> 8)] +=
                    step;
        }
}

// The same for the local zones, their counts before they saturate.
void local_rows(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, const IspHithStats::Config& c,
                uint32_t from, uint32_t to, bool in, std::vector<uint32_t>& counts) {
    // When counting out, step is all ones, and adding it wraps modulo 2^32 to subtract one.
    const uint32_t every = 1u << c.shift, step = in ? 1u : ~0u;
    for (uint32_t j = 0; j < IspHithStats::kZonesY; ++j)
        for (uint32_t i = 0; i < IspHithStats::kZonesX; ++i) {
            uint32_t* zone = &counts[(j * IspHithStats::kZonesX + i) * IspHithStats::kLocalBins];
            // Zones overlap when the step is smaller than the window, and a pixel then counts in
            // each zone that covers it.
            const uint32_t x0 = c.local_region.x0 + i * c.step_w, y0 = c.local_region.y0 + j * c.step_h;
            const uint32_t x1 = std::min(x0 + c.window_w, width), y1 = std::min({y0 + c.window_h, height, to});
            // The zone's first sampled row at or past `from`.
            const uint32_t first = from <= y0 ? y0 : y0 + (from - y0 + every - 1) / every * every;
            // The start stays on the zone's own sampling grid, so a band counts the same rows as a
            // full pass. With y0 4, every 4 and from 10, first is 4 + 9 / 4 * 4 = 12.
            for (uint32_t y = first; y < y1; y += every)
                for (uint32_t x = x0; x < x1; x += every)
                    zone[scaled(luma(&rgb[(size_t{y} * width + x) * 3]), c.local_offset, c.local_scale, 11) >> 10] +=
                        step;
        }
}

}  // namespace

// Fields of a disabled half keep their defaults, so two configurations compare equal whatever its
// registers hold.
IspHithStats::Config IspHithStats::read(const RegisterFile& space, unsigned bank) {
    auto reg = [&](uint64_t a) { return space.reg(a + bank * kBankStride); };
    auto region = [&](uint64_t start, uint64_t end) {
        return Region{reg(start) & kField, reg(start) >> 16 & kField, reg(end) & kField, reg(end) >> 16 & kField};
    };
    Config c;
    c.global = reg(kGlobalControl) & 1;
    c.local = reg(kLocalControl) & 1;
    if (c.global) {
        c.global_region = region(kGlobalStart, kGlobalEnd);
        for (unsigned k = 0; k < 4; ++k) {
            c.global_offset[k] = signed16(reg(kGlobalOffsets + 4 * k));
            c.global_scale[k] = reg(kGlobalScales + 4 * k) & 0xFFFF;
        }
    }
    if (c.local) {
        c.local_region = region(kLocalStart, kLocalEnd);
        c.step_w = reg(kLocalStep) & kField, c.step_h = reg(kLocalStep) >> 16 & kField;
        c.window_w = reg(kLocalWindow) & kField, c.window_h = reg(kLocalWindow) >> 16 & kField;
        c.shift = reg(kLocalControl) >> 16 & 7;
        c.local_offset = signed16(reg(kLocalOffset));
        c.local_scale = reg(kLocalScale) & 0x1FFFF;
        c.local_dma = reg(kLocalDma) & 1;
        c.local_address = reg(kLocalDma + 16) & 0xFFFFFFC0u;
        // The length register counts words, and its 26 bits times 4 still fit in 32 bits.
        c.local_room = (reg(kLocalDma + 20) & 0x3FFFFFF) * 4;
    }
    return c;
}

IspHithStats IspHithStats::measure(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, const Config& c) {
    IspHithStats s;
    // A picture shorter than its stated size leaves all vectors empty, which write takes as
    // nothing to store.
    if (rgb.size() < size_t{width} * height * 3) return s;
    if (c.global) s.global.assign(4 * kGlobalBins, 0);
    if (c.local && c.local_dma) s.local_counts.assign(kZonesX * kZonesY * kLocalBins, 0);
    s.count_rows(rgb, width, height, 0, height, c, true);
    return s;
}

void IspHithStats::count_rows(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, uint32_t from,
                              uint32_t to, const Config& c, bool in) {
    // To update a changed band, call this with `in` false on the old pixels and then true on the
    // new ones, with the same configuration as measure. Bins that measure did not size are left
    // alone.
    if (rgb.size() < size_t{width} * height * 3) return;
    if (c.global && global.size() == 4 * kGlobalBins) global_rows(rgb, width, height, c, from, to, in, global);
    if (!(c.local && c.local_dma) || local_counts.size() != kZonesX * kZonesY * kLocalBins) return;
    local_rows(rgb, width, height, c, from, to, in, local_counts);
    // Each bin a u16 that saturates: it holds its count up to the top.
    local.resize(local_counts.size());
    // A bin of 70000 reads 65535 here; taking 5000 out gives exactly 65000, which the saturated
    // value could not yield.
    for (size_t k = 0; k < local.size(); ++k)
        local[k] = static_cast<uint16_t>(std::min<uint32_t>(local_counts[k], 0xFFFF));
}

void IspHithStats::write(const Config& c, IspTablePorts* ports, Dram& dram, unsigned bank, std::string* note) const {
    // The copy ends at the shorter of the bins and the table's entries.
    if (c.global && ports && global.size() == 4 * kGlobalBins)
        for (unsigned i = 0; i < global.size() && i < ports->entries(kGlobalTable); ++i)
            ports->set_entry(bank, kGlobalTable, 0, i, global[i]);
    if (!c.local || !c.local_dma || local.size() * 2 != kLocalBytes) return;
    // The transfer is all or nothing: a short length never asks for the DRAM view, and a null view
    // ends in the same note.
    uint8_t* p = c.local_room >= kLocalBytes ? dram.master_view(c.local_address, kLocalBytes) : nullptr;
    if (!p) {
        if (note) *note += "; local histograms: no room for 6144 bytes in " + std::to_string(c.local_room);
        return;
    }
    for (size_t k = 0; k < local.size(); ++k) {
        // Low byte first, so the layout in DRAM does not depend on the host's byte order.
        p[2 * k] = static_cast<uint8_t>(local[k]);
        p[2 * k + 1] = static_cast<uint8_t>(local[k] >> 8);
    }
}

}  // namespace sim
