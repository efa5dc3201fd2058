// Runs the back end's picture path on one raw frame for the numpy/OpenCV
// oracle (isp_back_end_truth.py):
//   isp_back_end_tool RAW WIDTH HEIGHT DEPTH_CODE UNPACKED STRIDE OUT_W OUT_H OUT FORMAT
//                     [crop=X,Y,STEP_X,STEP_Y] [taps=FILE] [ccm=M0,..,M8,IN0,IN1,IN2,OUT0,OUT1,OUT2,MIN0,MAX0,MIN1,MAX1,MIN2,MAX2]
//                     [stats=TILES_X,TILES_Y] [blc=GAIN,INPUT,OUTPUT,MINIMUM,MAXIMUM] [dpc=E0,E1,...] [demosaic=W,H] [pyr=LEVELS]
//                     [first=PIXEL]
//                     [GAIN_GR GAIN_R GAIN_B GAIN_GB SHIFT INPUT OUTPUT MINIMUM MAXIMUM]
// With the gains the white-balance stage runs with them (the rest alike on
// every colour); without, it is bypassed. With a crop, back-end scaler 0
// starts there with those 16.16 steps; without, its registers stay 0.
// With taps, FILE's 144 little-endian 16-bit coefficients are scaler 0's
// luma tables, horizontal (0x230044) then vertical (0x230164).
// With a colour matrix the CCM runs with it (signed values); without, it
// stays bypassed as after reset. With stats, the go routes source 5 to
// statistics unit 0 (546 and 548, select 0x6E0), whose bank-1 registers
// take the frame's first pixel Gr, AE/AWB window 0, the histogram and a
// grid of TILES_X x TILES_Y tiles over the whole frame; DMA 37 takes the
// misc area, 38 the tiles, written to OUT.misc (3,136 bytes: the histogram
// and the window's element) and OUT.tiles (64 bytes a tile). A run that
// raises any front-end statistics bit fails. With blc, raw scaler 0's
// black-level stage runs with those fields on every colour; without, it is
// bypassed as after reset. With dpc, raw scaler 0's defect correction
// runs with those static-table entries (from DRAM); without, it is
// bypassed. With demosaic, the demosaic's frame size is W x H (half the
// raw width bins the mosaic across); without, it stays 0. With pyr, the pyramid's first LEVELS luma slots are on, each at
// its level's size, and each level is written to OUT.pyrK (K from 0).
// With first, the raw section's first pixel is PIXEL (0 R, 1 Gr, 2 Gb,
// 3 B); without, Gr.
// The raw frame goes into DRAM, the raw read (source 5's DMA 75) and the
// outputs (DMAs 198 and 199 in FORMAT: 16, 18 or 20) are programmed in
// bank 1 as the channel layouts say, source 5 goes, and the luma then the
// CbCr plane (if any) are written to OUT. Exit 0 once the run wrote its picture, else 1 with the
// run's note.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/fe_stats_block.h"
#include "sim/devices/isp_back_end.h"
#include "sim/devices/neural/register_file.h"

namespace {

constexpr uint64_t kRawAt = 0x100000, kLumaAt = 0x400000, kChromaAt = 0x600000, kBank = sim::IspBackEnd::kBankStride;
constexpr uint64_t kMiscAt = 0x800000, kTilesAt = 0x900000, kStatsBank1 = 0x128000, kDpcAt = 0xA00000;
constexpr uint64_t kPyrAt = 0xB00000;
constexpr uint32_t kMiscBytes = 3072 + 64;

void put(sim::RegisterFile& s, uint64_t block, unsigned word, uint32_t value) {
    s.poke(kBank + block + 4 * word, value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 11) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t w = uint32_t(atoi(argv[2])), h = uint32_t(atoi(argv[3])), code = uint32_t(atoi(argv[4]));
    const uint32_t unpacked = uint32_t(atoi(argv[5])), stride = uint32_t(atoi(argv[6]));
    const uint32_t ow = uint32_t(atoi(argv[7])), oh = uint32_t(atoi(argv[8])), format = uint32_t(atoi(argv[10]));
    const uint32_t chroma_lines = format == sim::IspBackEnd::kNv12     ? oh / 2
                                  : format == sim::IspBackEnd::kYuv422 ? oh
                                                                       : 0;
    sim::Clock clock(24000000);
    sim::Dram dram(16u << 20);
    sim::RegisterFile space;
    sim::FeConfigBlock config(space, [](unsigned, bool) {});
    sim::IspBackEnd be(clock, dram, space, config);
    sim::FeStatsBlock units(space, config, dram);
    be.set_stats(&units);
    uint8_t* at = dram.master_view(kRawAt, raw.size());
    if (!at) return 2;
    std::copy(raw.begin(), raw.end(), at);
    // Kind 0: control, two kept, format, address, stride, border, size.
    const uint64_t raw_block = sim::IspBackEnd::raw_read_block(5);
    put(space, raw_block, 0, 1);
    put(space, raw_block, 3, 2 | code << 8 | unpacked << 16);
    put(space, raw_block, 4, uint32_t(kRawAt));
    put(space, raw_block, 5, stride);
    put(space, raw_block, 7, w | h << 16);
    // Kind 4: control, two kept, select, format, address, stride, border, size.
    const uint32_t out_stride = (ow + 63) / 64 * 64;
    for (auto [block, address] : {std::pair<uint64_t, uint64_t>{0x330000, kLumaAt}, {0x330060, kChromaAt}}) {
        put(space, block, 0, 1);
        put(space, block, 4, 2 | format << 8);
        put(space, block, 5, uint32_t(address));
        put(space, block, 6, out_stride);
        put(space, block, 8, ow | oh << 16);
    }
    int first = 11;
    unsigned cx = 0, cy = 0, sx = 0, sy = 0;
    if (argc > first && sscanf(argv[first], "crop=%u,%u,%u,%u", &cx, &cy, &sx, &sy) == 4) {
        put(space, 0x230500, 0, cx << 16);
        put(space, 0x230508, 0, cy << 16);
        put(space, 0x230504, 0, sx);
        put(space, 0x23050C, 0, sy);
        ++first;
    }
    if (argc > first && strncmp(argv[first], "taps=", 5) == 0) {
        std::ifstream in(argv[first] + 5, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() != 144 * 2) {
            std::fprintf(stderr, "taps: %zu bytes, not 144 coefficients\n", bytes.size());
            return 1;
        }
        for (unsigned i = 0; i < 144; ++i) {
            const uint32_t v = static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8;
            put(space, i < 72 ? 0x230044 : 0x230164 - 72 * 4, i, v);
        }
        ++first;
    }
    if (argc > first && strncmp(argv[first], "ccm=", 4) == 0) {
        long v[21] = {};
        const char* p = argv[first] + 4;
        for (long& x : v) {
            char* end = nullptr;
            x = strtol(p, &end, 0);
            p = *end == ',' ? end + 1 : end;
        }
        const uint64_t ccm = sim::IspBackEnd::kCcmBlock;
        put(space, ccm, 0, 0);
        for (unsigned i = 0; i < 9; ++i) put(space, ccm, 6 + i, uint32_t(v[i]) & 0xFFFF);
        for (unsigned c = 0; c < 3; ++c) {
            put(space, ccm, 3 + c, uint32_t(v[9 + c]) & 0x1FFFF);
            put(space, ccm, 15 + c, uint32_t(v[12 + c]) & 0x1FFFF);
            put(space, ccm, 18 + c, uint32_t(v[15 + 2 * c]) & 0x1FFFF);
            put(space, ccm, 21 + c, uint32_t(v[16 + 2 * c]) & 0xFFFF);
        }
        ++first;
    }
    unsigned tx = 0, ty = 0;
    uint32_t go = 3;
    if (argc > first && sscanf(argv[first], "stats=%u,%u", &tx, &ty) == 2 && tx && ty) {
        auto s = [&](uint64_t at, uint32_t v) { space.poke(kStatsBank1 + at, v); };
        const uint32_t corner = w | h << 16;
        s(0x004, 1);
        s(0x20414, 1u << 31);
        s(0x20454, corner);
        s(0x20774, 1);
        s(0x207C4, corner);
        s(0x2047C, corner);
        s(0x20480, w / tx | (h / ty) << 16);
        for (auto [block, address, bytes] : {std::tuple<uint64_t, uint64_t, uint32_t>{0x310798, kMiscAt, kMiscBytes},
                                             {0x3107B4, kTilesAt, 64 * tx * ty}}) {
            put(space, block, 0, 1);
            put(space, block, 4, uint32_t(address));
            put(space, block, 5, bytes / 4);
        }
        space.poke(0x6E0, 5);
        go |= 1u << 15 | 1u << 17;
        ++first;
    }
    int b[5] = {};
    if (argc > first && sscanf(argv[first], "blc=%d,%d,%d,%d,%d", &b[0], &b[1], &b[2], &b[3], &b[4]) == 5) {
        const uint64_t blc = sim::IspBackEnd::kBlcBlock;
        put(space, blc, 0, 0);
        for (unsigned c = 0; c < 4; ++c) {
            put(space, blc, 5 + c, uint32_t(b[0]) & 0xFFFF);
            put(space, blc, 9 + c, uint32_t(b[1]) & 0x1FFFF);
            put(space, blc, 13 + c, uint32_t(b[2]) & 0x1FFFF);
            put(space, blc, 17 + c, uint32_t(b[3]) & 0x1FFFF);
            put(space, blc, 21 + c, uint32_t(b[4]) & 0xFFFF);
        }
        ++first;
    }
    if (argc > first && strncmp(argv[first], "dpc=", 4) == 0) {
        std::vector<uint32_t> entries;
        for (const char* p = argv[first] + 4; *p;) {
            char* end = nullptr;
            entries.push_back(uint32_t(strtoul(p, &end, 0)));
            p = *end == ',' ? end + 1 : end;
        }
        uint8_t* table = dram.master_view(kDpcAt, 4 * entries.size());
        if (!table) return 2;
        std::memcpy(table, entries.data(), 4 * entries.size());
        put(space, sim::IspBackEnd::kPdcControl, 0, 6);
        put(space, sim::IspBackEnd::kDpcBytes, 0, uint32_t(4 * entries.size()));
        put(space, sim::IspBackEnd::kDpcAddress, 0, uint32_t(kDpcAt));
        ++first;
    } else {
        put(space, sim::IspBackEnd::kPdcControl, 0, 1);
    }
    unsigned dw = 0, dh = 0;
    if (argc > first && sscanf(argv[first], "demosaic=%u,%u", &dw, &dh) == 2) {
        put(space, sim::IspBackEnd::kDemosaicSize, 0, (dw & 0x1FFF) | (dh & 0x1FFF) << 16);
        ++first;
    }
    // The pyramid's luma slots, each at its level's size (8-bit samples).
    unsigned pyr_levels = 0;
    std::vector<std::tuple<uint64_t, uint32_t, uint32_t, uint32_t>> pyr;  // address, stride, width, height
    if (argc > first && sscanf(argv[first], "pyr=%u", &pyr_levels) == 1) {
        uint32_t lw = ow, lh = oh;
        for (unsigned k = 0; k < pyr_levels && k < sim::IspBackEnd::kPyrLevels; ++k) {
            lw = (lw + 1) / 2, lh = (lh + 1) / 2;
            const uint32_t lstride = (lw + 63) / 64 * 64;
            const uint64_t address = kPyrAt + 0x20000 * k,
                           block = sim::IspBackEnd::kPyrLumaBlock + k * sim::IspBackEnd::kPyrSlotStride;
            put(space, block, 0, 1);
            put(space, block, 4, 2 | sim::IspBackEnd::kPyrFormat << 8);
            put(space, block, 5, uint32_t(address));
            put(space, block, 6, lstride);
            put(space, block, 8, lw | lh << 16);
            pyr.emplace_back(address, lstride, lw, lh);
        }
        ++first;
    }
    unsigned first_pixel = sim::IspBackEnd::kFirstGr;
    if (argc > first && sscanf(argv[first], "first=%u", &first_pixel) == 1) ++first;
    put(space, sim::IspBackEnd::kRawFirstPixel, 0, first_pixel & 3);
    const uint64_t wbg = sim::IspBackEnd::kWbgBlock;
    if (argc >= first + 9) {
        auto arg = [&](int i) { return uint32_t(strtol(argv[first - 11 + i], nullptr, 0)); };
        for (unsigned c = 0; c < 4; ++c) {
            put(space, wbg, 5 + c, arg(11 + int(c)) | arg(15) << 20);
            put(space, wbg, 9 + c, arg(16) & 0x1FFFF);
            put(space, wbg, 13 + c, arg(17) & 0x1FFFF);
            put(space, wbg, 17 + c, arg(18) & 0x1FFFF);
            put(space, wbg, 21 + c, arg(19) & 0xFFFF);
        }
    } else {
        put(space, wbg, 0, 1);
    }
    space.poke(0x14C + 4 * 5, 1u << 12);  // routed to the scaler
    space.poke(0x308 + 4 * 5, go);
    be.go(5, go);
    clock.advance_to(clock.now() + clock.us_to_ticks(sim::IspBackEnd::kRunUs));
    clock.fire_due();
    const sim::IspBackEnd::Run& r = be.last();
    if (be.runs() != 1 || !r.wrote || (space.reg(0x070) & 1) == 0 || (space.reg(0x308 + 4 * 5) & 1)) {
        fprintf(stderr, "no picture: %s\n", r.note.c_str());
        return 1;
    }
    if (tx) {
        if (r.stats != 1 || space.reg(0x738) || space.reg(0x740) || space.reg(0x07C)) {
            fprintf(stderr, "statistics: units %u, front-end bits %x %x %x\n", r.stats, space.reg(0x738),
                    space.reg(0x740), space.reg(0x07C));
            return 1;
        }
        for (auto [suffix, address, bytes] : {std::tuple<const char*, uint64_t, uint32_t>{".misc", kMiscAt, kMiscBytes},
                                              {".tiles", kTilesAt, 64 * tx * ty}}) {
            std::ofstream area(std::string(argv[9]) + suffix, std::ios::binary);
            area.write(reinterpret_cast<const char*>(dram.master_view(address, bytes)), bytes);
        }
    }
    if (r.pyramid != (1u << pyr.size()) - 1 || !r.pyramid_note.empty()) {
        fprintf(stderr, "pyramid: levels %x of %zu,%s\n", r.pyramid, pyr.size(), r.pyramid_note.c_str());
        return 1;
    }
    for (size_t k = 0; k < pyr.size(); ++k) {
        auto [address, lstride, lw, lh] = pyr[k];
        std::ofstream level(std::string(argv[9]) + ".pyr" + std::to_string(k), std::ios::binary);
        const uint8_t* at = dram.master_view(address, uint64_t{lstride} * lh);
        if (!at) return 2;
        for (uint32_t row = 0; row < lh; ++row)
            level.write(reinterpret_cast<const char*>(at + uint64_t{row} * lstride), lw);
    }
    std::ofstream out(argv[9], std::ios::binary);
    const uint8_t* y = dram.master_view(kLumaAt, uint64_t{out_stride} * oh);
    const uint8_t* uv = dram.master_view(kChromaAt, uint64_t{out_stride} * oh);
    if (!y || !uv) return 2;
    for (uint32_t row = 0; row < oh; ++row)
        out.write(reinterpret_cast<const char*>(y + uint64_t{row} * out_stride), ow);
    for (uint32_t row = 0; row < chroma_lines; ++row)
        out.write(reinterpret_cast<const char*>(uv + uint64_t{row} * out_stride), ow);
    return 0;
}
