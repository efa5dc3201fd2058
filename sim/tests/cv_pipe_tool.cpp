// Runs computer-vision pipe 0 on one picture for the OpenCV oracle
// (cv_pipe_truth.py):
//   cv_pipe_tool PLANES W H FORMAT X Y CW CH OW OH PHASES STEPS MATRIX OUT
// PLANES holds the luma codes (W x H) and then the interleaved Cb, Cr codes
// ((W / 2) pairs x (H + 1) / 2 rows), each a 16-bit little-endian word;
// FORMAT is 20 (eight bits) or 21 (ten); (X, Y, CW, CH) the read window;
// PHASES and STEPS four comma-separated values each (luma x, chroma x, luma
// y, chroma y); MATRIX nine comma-separated s4.12 coefficients (Cb and Cr
// centred at half range, limits 0 to 65535). The pipe is programmed
// through its registers and DMAs in bank 1 and run as operation source 16;
// OUT gets the output words row after row. Exit 1 when it wrote nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "sim/devices/cv_pipe_block.h"

namespace {

std::vector<int32_t> list(const char* text) {
    std::vector<int32_t> v;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        const long n = strtol(p, &end, 0);
        if (end == p) break;
        v.push_back(static_cast<int32_t>(n));
        p = *end == ',' ? end + 1 : end;
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    using B = sim::CvPipeBlock;
    if (argc != 15) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto arg = [&](int i) { return static_cast<uint32_t>(strtoul(argv[i], nullptr, 0)); };
    const uint32_t w = arg(2), h = arg(3), format = arg(4), ow = arg(9), oh = arg(10);
    const std::vector<int32_t> phases = list(argv[11]), steps = list(argv[12]), matrix = list(argv[13]);
    const size_t luma_samples = size_t{w} * h, chroma_samples = size_t{w / 2 * 2} * ((h + 1) / 2);
    if (phases.size() != 4 || steps.size() != 4 || matrix.size() != 9 ||
        bytes.size() < 2 * (luma_samples + chroma_samples))
        return 2;
    const uint32_t bpp = format == B::kFormat8 ? 1 : 2;
    const uint32_t stride = (w * bpp + 63) / 64 * 64, out_stride = (4 * ow + 63) / 64 * 64;
    constexpr uint64_t kLuma = 0x100000, kChroma = 0x900000, kOut = 0x1100000;
    sim::Dram dram(64u << 20);
    sim::RegisterFile isp;
    auto put = [&](uint64_t at, const std::vector<char>& src, size_t first, uint32_t row, uint32_t rows) {
        std::vector<uint8_t> line(stride, 0);
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t k = 0; k < row; ++k) {
                const size_t i = 2 * (first + size_t{y} * row + k);
                line[size_t{k} * bpp] = static_cast<uint8_t>(bytes[i]);
                if (bpp == 2) line[size_t{k} * 2 + 1] = static_cast<uint8_t>(bytes[i + 1]);
            }
            dram.write(at + uint64_t{y} * stride, line.data(), line.size());
        }
    };
    put(kLuma, bytes, 0, w, h);
    put(kChroma, bytes, luma_samples, w / 2 * 2, (h + 1) / 2);
    constexpr unsigned bank = 1;
    auto poke = [&](uint64_t at, uint32_t v) { isp.poke(at + bank * B::kBankStride, v); };
    const uint64_t b = B::kBlock[0], y = B::kLumaDma[0], c = B::kChromaDma[0], o = B::kOutDma[0];
    poke(b + 0x00, B::kMode420 << 4 | 1u << 7);
    poke(b + 0x04, w | h << 16);
    poke(b + 0x4C, ow | oh << 16);
    poke(b + 0x50, arg(5) | arg(6) << 16);
    poke(b + 0x54, arg(7) | arg(8) << 16);
    poke(b + 0x5C, uint32_t(phases[0]) | uint32_t(phases[2]) << 16);
    poke(b + 0x60, uint32_t(phases[1]) | uint32_t(phases[3]) << 16);
    poke(b + 0x64, uint32_t(steps[0]) | uint32_t(steps[2]) << 16);
    poke(b + 0x68, uint32_t(steps[1]) | uint32_t(steps[3]) << 16);
    poke(b + 0x70, 0);
    const uint32_t centre = 0x20000 - 32768;  // -32768 in 17 bits
    const uint32_t in_offsets[3] = {0, centre, centre};
    for (unsigned k = 0; k < 3; ++k) {
        poke(b + 0x7C + 4 * k, in_offsets[k]);
        poke(b + 0xAC + 4 * k, 0), poke(b + 0xB8 + 4 * k, 0), poke(b + 0xC4 + 4 * k, 0xFFFF);
    }
    for (unsigned k = 0; k < 9; ++k) poke(b + 0x88 + 4 * k, static_cast<uint16_t>(matrix[k]));
    poke(y + 0, 1), poke(y + 12, format << 8 | 2), poke(y + 16, kLuma), poke(y + 20, stride);
    poke(y + 32, w), poke(y + 36, h);
    poke(c + 0, 1), poke(c + 12, format << 8 | 2), poke(c + 16, kChroma), poke(c + 20, stride);
    poke(c + 28, w | h << 16);
    poke(o + 0, 1), poke(o + 16, B::kFormatOut << 8 | 2), poke(o + 20, kOut), poke(o + 24, out_stride);
    poke(o + 32, ow | oh << 16);
    B pipe(dram, isp);
    pipe.run(B::kSource0, bank);
    if (!pipe.last(0).written) {
        std::fprintf(stderr, "not written (%s)\n", pipe.last(0).note.c_str());
        return 1;
    }
    std::ofstream out(argv[14], std::ios::binary);
    std::vector<uint8_t> row(size_t{ow} * 4);
    for (uint32_t r = 0; r < oh; ++r) {
        dram.read(kOut + uint64_t{r} * out_stride, row.data(), row.size());
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    return 0;
}
