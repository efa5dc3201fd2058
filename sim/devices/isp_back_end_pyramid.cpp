// The auxiliary pyramid's chroma slots (185 ... 193, kind 4 at 0x350778 +
// 0x68 k): an enabled slot of level k's size (the luma level's) takes that
// level's interleaved CbCr, the 4:2:0 picture's Cb and Cr planes halved
// k + 1 times as the luma levels are, its width bytes a line on half its
// height's lines (rounded up), 8 bits a sample (format 22). The run keeps
// each level's sum and CRC-32 (its bytes line by line) for the request line.
#include <algorithm>

#include "sim/devices/isp_back_end.h"

namespace sim {

namespace {

// The picture's Cb and Cr planes, each a `width` x `height` plane.
void split(const IspBackEnd::Yuv& p, std::vector<uint8_t>* cb, std::vector<uint8_t>* cr, uint32_t* width,
           uint32_t* height) {
    *width = p.width / 2, *height = p.chroma_lines;
    const size_t n = size_t{*width} * *height;
    cb->assign(n, 0), cr->assign(n, 0);
    for (size_t i = 0; i < n && 2 * i + 1 < p.uv.size(); ++i) (*cb)[i] = p.uv[2 * i], (*cr)[i] = p.uv[2 * i + 1];
}

// The CRC-32 (the zlib polynomial, reflected) of `n` bytes, after `crc`.
uint32_t crc32(uint32_t crc, const uint8_t* p, size_t n) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

}  // namespace

void IspBackEnd::write_pyramid_chroma(Run& run, const Yuv& picture) {
    std::vector<Dma> slots;
    for (uint32_t k = 0; k < kPyrLevels; ++k) {
        const Dma d = dma(space_, kPyrChromaBlock + k * kPyrSlotStride, run.bank, kKind4FormatWord);
        if (d.enable) slots.push_back(d);
    }
    if (slots.empty()) return;
    // Only a 4:2:0 picture's chroma halves into the levels' own 4:2:0.
    if (picture.uv.empty() || picture.chroma_lines != (picture.height + 1) / 2) {
        run.pyramid_note += " chroma slots: the picture has no 4:2:0 chroma";
        return;
    }
    std::vector<uint8_t> cb, cr;
    uint32_t cw = 0, ch = 0, w = picture.width, h = picture.height;
    split(picture, &cb, &cr, &cw, &ch);
    std::vector<bool> used(slots.size(), false);
    for (uint32_t k = 0; k < kPyrLevels && cw > 1 && ch > 1 && w > 1 && h > 1; ++k) {
        uint32_t nw = cw, nh = ch;
        cb = half(cb, cw, ch, &nw, &nh);
        cr = half(cr, cw, ch, &cw, &ch);
        w = (w + 1) / 2, h = (h + 1) / 2;
        for (size_t s = 0; s < slots.size(); ++s) {
            const Dma& d = slots[s];
            if (d.width != w || d.height != h) continue;
            used[s] = true;
            const uint32_t lines = (h + 1) / 2;
            if (d.format != kPyrFormat || d.stride < d.x + w || lines > ch || w > 2 * cw) {
                run.pyramid_note += " chroma level " + std::to_string(k) + " format or stride not modelled";
                continue;
            }
            uint8_t* at = dram_.master_view(d.address, uint64_t{d.stride} * (d.y + lines));
            if (!at) {
                run.pyramid_note += " chroma level " + std::to_string(k) + " outside DRAM";
                continue;
            }
            uint64_t sum = 0;
            uint32_t crc = 0;
            for (uint32_t r = 0; r < lines; ++r) {
                uint8_t* line = at + uint64_t{d.stride} * (d.y + r) + d.x;
                for (uint32_t x = 0; x < w; ++x) {
                    const size_t i = size_t{r} * cw + x / 2;
                    line[x] = x & 1 ? cr[i] : cb[i];
                    sum += line[x];
                }
                crc = crc32(crc, line, w);
            }
            run.pyramid_chroma |= 1u << k;
            run.pyramid_chroma_sum[k] = sum;
            run.pyramid_chroma_crc[k] = crc;
        }
    }
    for (size_t s = 0; s < slots.size(); ++s)
        if (!used[s])
            run.pyramid_note += " chroma slot of " + std::to_string(slots[s].width) + "x" +
                                std::to_string(slots[s].height) + " not a level";
}

}  // namespace sim
