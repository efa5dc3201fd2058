/*
 * Runs one picture through a pipe in a single call: run() picks the pipe from the source,
 * process() decodes the bank's registers into a Job, loads both planes from DRAM as 16-bit samples
 * and writes back the words that compute() returns. The checks all come before the first DRAM
 * write, so a refused run leaves memory as it was and only sets its note. compute() touches
 * neither registers nor memory and relies on the caller for a window that lies inside the picture.
 */
#include "sim/devices/cv_pipe_block.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint32_t kEnable = 1, kAddressBits = 0xFFFFFFC0u, kStrideBits = 0x3FFFFFC0u, kMaxSide = 8192;
constexpr int64_t kOne = 1 << 15;  // sample places in 1/32768 pixel

// Bit 16 is the sign: 0x1FFFF gives -1, 0x10000 gives -65536 and 0x0FFFF stays 65535.
int32_t signed17(uint32_t v) {
    v &= 0x1FFFF;
    return (v & 0x10000) ? static_cast<int32_t>(v) - 0x20000 : static_cast<int32_t>(v);
}

// Where output pixel i samples a window of n pixels: the left neighbour
// and the weight of the right one (of kOne), the edge held outside.
struct Tap {
    uint32_t at;
    int64_t frac;
};
// Needs n of at least 1, as n - 1 would wrap. With phase 0, a step of 16384 (1.0) puts output i
// exactly on pixel i; a step of 32768 (2.0) gives p = 16384 for output 0, halfway between pixels 0
// and 1, and 81920 for output 1, halfway between 2 and 3.
std::vector<Tap> taps(uint32_t outputs, uint32_t phase, uint32_t step, uint32_t n) {
    std::vector<Tap> t(outputs);
    for (uint32_t i = 0; i < outputs; ++i) {
        // phase / 16 + (i + 0.5) step / 16384 - 0.5, in 1/32768.
        const int64_t p = int64_t{phase} * 2048 + (2 * int64_t{i} + 1) * step - kOne / 2;
        // Handled before the division, which truncates toward zero and would give a negative
        // remainder as the weight.
        if (p <= 0) {
            t[i] = {0, 0};
            continue;
        }
        const int64_t k = p / kOne;
        t[i] = k >= int64_t{n} - 1 ? Tap{n - 1, 0} : Tap{static_cast<uint32_t>(k), p % kOne};
    }
    return t;
}

// Bilinear over a plane of `row` samples a row, pixels of `lanes`
// interleaved samples; (x0, y0) the window's origin in the plane's pixels.
uint32_t sample(const std::vector<uint16_t>& plane, uint32_t row, uint32_t lanes, uint32_t lane, uint32_t x0,
                uint32_t y0, const Tap& tx, const Tap& ty) {
    auto at = [&](uint32_t x, uint32_t y) {
        return int64_t{plane[size_t{y0 + y} * row + size_t{x0 + x} * lanes + lane]};
    };
    // With weight 0 the neighbour is the pixel itself, so the last column or row never reads one
    // past the window.
    const uint32_t x1 = tx.frac ? tx.at + 1 : tx.at, y1 = ty.frac ? ty.at + 1 : ty.at;
    const int64_t top = at(tx.at, ty.at) * (kOne - tx.frac) + at(x1, ty.at) * tx.frac;
    const int64_t bottom = at(tx.at, y1) * (kOne - tx.frac) + at(x1, y1) * tx.frac;
    // Adding half the divisor rounds to nearest. The weights multiply up to 2^30, so a 16-bit
    // sample needs about 46 bits here.
    return static_cast<uint32_t>((top * (kOne - ty.frac) + bottom * ty.frac + kOne * kOne / 2) / (kOne * kOne));
}

// Rounds 16 bits to 8: 0x1280 becomes 0x13, and 0xFF80 would become 256 without the clamp.
uint32_t eight(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>((v + 128) >> 8, 0, 255)); }

}  // namespace

std::vector<uint32_t> CvPipeBlock::compute(const Picture& in, const Job& j) {
    // The chroma width rounds down and the height up, so a 7 x 7 window has 3 x 4 pairs; the floor
    // of 1 keeps taps() valid for a window one pixel wide.
    const uint32_t cw = std::max<uint32_t>(1, j.crop_width / 2), ch = std::max<uint32_t>(1, (j.crop_height + 1) / 2);
    const std::vector<Tap> lx = taps(j.out_width, j.phase[0], j.step[0], j.crop_width);
    const std::vector<Tap> ly = taps(j.out_height, j.phase[2], j.step[2], j.crop_height);
    const std::vector<Tap> cx = taps(j.out_width, j.phase[1], j.step[1], cw);
    const std::vector<Tap> cy = taps(j.out_height, j.phase[3], j.step[3], ch);
    const uint32_t pairs = in.width / 2;
    std::vector<uint32_t> out(size_t{j.out_width} * j.out_height);
    for (uint32_t y = 0; y < j.out_height; ++y)
        for (uint32_t x = 0; x < j.out_width; ++x) {
            const int64_t s[3] = {
                sample(in.luma, in.width, 1, 0, j.crop_x, j.crop_y, lx[x], ly[y]),
                sample(in.chroma, 2 * pairs, 2, 0, j.crop_x / 2, j.crop_y / 2, cx[x], cy[y]),
                sample(in.chroma, 2 * pairs, 2, 1, j.crop_x / 2, j.crop_y / 2, cx[x], cy[y]),
            };
            int64_t c[3] = {s[0], s[1], s[2]};
            if (j.convert)
                for (int r = 0; r < 3; ++r) {
                    // A matrix entry of 4096 is 1.0. Three products of a 17-bit sum and a 16-bit
                    // factor can pass 32 bits, hence the wide accumulator.
                    int64_t acc = 0;
                    for (int k = 0; k < 3; ++k) acc += int64_t{j.matrix[3 * r + k]} * (s[k] + j.in_offset[k]);
                    c[r] = std::clamp<int64_t>(((acc + 2048) >> 12) + j.out_offset[r], j.lower[r], j.upper[r]);
                }
            // With the conversion bypassed, Y, Cb and Cr land in the R, G and B places.
            out[size_t{y} * j.out_width + x] = 0xFFu << 24 | eight(c[0]) << 16 | eight(c[1]) << 8 | eight(c[2]);
        }
    return out;
}

void CvPipeBlock::run(unsigned source, unsigned bank) {
    if (source < kSource0 || source >= kSource0 + kPipes) return;
    const unsigned pipe = source - kSource0;
    Run r;
    // Counted before the work and stored after it, so refused runs count too and replace the
    // previous result and note.
    ++runs_[pipe];
    r.written = process(pipe, bank, r);
    last_[pipe] = r;
}

// The lambdas read the block and the three DMA records of the chosen bank. Each refusal uses the
// comma operator to set the note and return false in one statement.
bool CvPipeBlock::process(unsigned pipe, unsigned bank, Run& r) {
    auto b = [&](uint64_t o) { return reg(kBlock[pipe] + o, bank); };
    auto y = [&](unsigned i) { return reg(kLumaDma[pipe] + 4 * i, bank); };
    auto c = [&](unsigned i) { return reg(kChromaDma[pipe] + 4 * i, bank); };
    auto o = [&](unsigned i) { return reg(kOutDma[pipe] + 4 * i, bank); };
    if (const uint32_t mode = b(0x00) >> 4 & 7; mode != kMode420)
        return r.note = "mode " + std::to_string(mode) + " is not modelled", false;
    const uint32_t w = b(0x04) & 0x3FFF, h = b(0x04) >> 16 & 0x1FFF;
    r.in_width = w, r.in_height = h;
    if (!(y(0) & kEnable) || !(c(0) & kEnable)) return r.note = "input DMA disabled", false;
    if (!(o(0) & kEnable)) return r.note = "output DMA disabled", false;
    if (w < 2 || !h || w > kMaxSide || h > kMaxSide) return r.note = "no source size", false;
    if (w & 1) return r.note = "odd source width (chroma comes in pairs)", false;
    if ((y(8) & 0xFFFF) != w || (y(9) & 0xFFFF) != h) return r.note = "size is not the luma DMA's", false;
    const uint32_t format = y(3) >> 8 & 0xFF;
    if ((format != kFormat8 && format != kFormat10) || (c(3) >> 8 & 0xFF) != format)
        return r.note = "input format " + std::to_string(format) + " has no reading", false;
    if ((o(4) >> 8 & 0xFF) != kFormatOut) return r.note = "output format is not 9", false;
    Job j;
    j.crop_x = b(0x50) & 0x1FFF, j.crop_y = b(0x50) >> 16 & 0x1FFF;
    j.crop_width = b(0x54) & 0x3FFF, j.crop_height = b(0x54) >> 16 & 0x1FFF;
    j.out_width = b(0x4C) & 0xFFF, j.out_height = b(0x4C) >> 16 & 0x1FFF;
    r.out_width = j.out_width, r.out_height = j.out_height;
    if (!j.crop_width || !j.crop_height || j.crop_x + j.crop_width > w || j.crop_y + j.crop_height > h)
        return r.note = "window outside the source", false;
    if (!j.out_width || !j.out_height) return r.note = "no output size", false;
    j.phase[0] = b(0x5C) & 0x3F, j.phase[2] = b(0x5C) >> 16 & 0x3F;
    j.phase[1] = b(0x60) & 0x3F, j.phase[3] = b(0x60) >> 16 & 0x3F;
    j.step[0] = b(0x64) & 0xFFFF, j.step[2] = b(0x64) >> 16;
    j.step[1] = b(0x68) & 0xFFFF, j.step[3] = b(0x68) >> 16;
    j.convert = !(b(0x70) & 1);
    // Offsets and lower limits are signed 17-bit fields; the upper limit is unsigned, so 0xFFFF
    // means 65535 and not -1.
    for (unsigned k = 0; k < 3; ++k) {
        j.in_offset[k] = signed17(b(0x7C + 4 * k));
        j.out_offset[k] = signed17(b(0xAC + 4 * k));
        j.lower[k] = signed17(b(0xB8 + 4 * k));
        j.upper[k] = static_cast<int32_t>(b(0xC4 + 4 * k) & 0xFFFF);
    }
    for (unsigned k = 0; k < 9; ++k) j.matrix[k] = static_cast<int16_t>(b(0x88 + 4 * k) & 0xFFFF);

    // The planes, as 16-bit samples.
    const uint32_t bpp = format == kFormat8 ? 1 : 2, shift = format == kFormat8 ? 8 : 6;
    Picture pic;
    pic.width = w, pic.height = h;
    // Borders count single samples, which for chroma means Cb and Cr separately. The whole span is
    // checked before the plane is allocated, and its last row needs only its samples, not a full
    // stride. Callers pass at least one row, or rows - 1 would wrap.
    auto read = [&](uint64_t base, uint32_t stride, uint32_t bx, uint32_t by, uint32_t samples, uint32_t rows,
                    std::vector<uint16_t>& plane) {
        const uint64_t first = base + uint64_t{bx} * bpp + uint64_t{by} * stride;
        const uint64_t line_bytes = uint64_t{samples} * bpp;
        if (stride < line_bytes || !dram_.contains(first, uint64_t{rows - 1} * stride + line_bytes)) return false;
        plane.assign(size_t{samples} * rows, 0);
        std::vector<uint8_t> line(size_t{samples} * bpp);
        for (uint32_t row = 0; row < rows; ++row) {
            dram_.read(first + uint64_t{row} * stride, line.data(), line.size());
            for (uint32_t k = 0; k < samples; ++k) {
                // Ten-bit samples drop the upper six bits of their two bytes: 0x34, 0x02 is 0x234,
                // stored as 0x8D00 after the shift by 6.
                const uint32_t v = bpp == 1 ? line[k] : (line[2 * k] | line[2 * k + 1] << 8) & 0x3FF;
                plane[size_t{row} * samples + k] = static_cast<uint16_t>(v << shift);
            }
        }
        return true;
    };
    if (!read(y(4) & kAddressBits, y(5) & kStrideBits, y(6) & 0xFFFFF, y(7) & 0xFFFFF, w, h, pic.luma))
        return r.note = "luma outside DRAM", false;
    if (!read(c(4) & kAddressBits, c(5) & kStrideBits, c(6) & 0x1FFF, c(6) >> 16 & 0x1FFF, w / 2 * 2, (h + 1) / 2,
              pic.chroma))
        return r.note = "chroma outside DRAM", false;

    // A DMA size below the block's cuts the picture at the right and bottom; the steps are
    // unchanged, so nothing is rescaled.
    const uint32_t ow = std::min(o(8) & 0x3FFF, j.out_width), oh = std::min(o(8) >> 16 & 0x3FFF, j.out_height);
    const uint32_t ostride = o(6) & kStrideBits;
    const uint64_t obase =
        (o(5) & kAddressBits) + uint64_t{o(7) & 0x1FFF} * 4 + uint64_t{o(7) >> 16 & 0x1FFF} * ostride;
    if (!ow || !oh || ostride < uint64_t{ow} * 4 ||
        !dram_.contains(obase, uint64_t{oh - 1} * ostride + uint64_t{ow} * 4))
        return r.note = "output outside DRAM", false;
    // Only the outputs the DMA takes: each place depends on its index alone.
    j.out_width = ow, j.out_height = oh;
    const std::vector<uint32_t> words = compute(pic, j);
    // Written row by row, so the bytes between a row's end and the next stride keep their
    // contents.
    for (uint32_t row = 0; row < oh; ++row)
        dram_.write(obase + uint64_t{row} * ostride, &words[size_t{row} * ow], size_t{ow} * 4);
    return true;
}

}  // namespace sim
