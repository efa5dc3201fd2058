/*
 * Finds corners in a luma picture and writes them to DRAM as packed key words behind a record
 * head. run() decodes the bank's registers, boxes the picture down to the configured size, has
 * detect() score and pick the keys, and has head() lay out the statistics. Its checks all come
 * before the first DRAM write, so a refused run returns -1 with a note and leaves memory as it
 * was. detect() does not repeat them: it needs nonzero block sizes and a luma picture of exactly
 * the configured size.
 */
#include "sim/devices/keypoint_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {
namespace {

// The 5 x 5 window reaches 2 pixels from its centre and its gradients one further, so nothing
// nearer than 3 to the border can be scored. The address mask drops the low 6 bits.
constexpr uint32_t kMargin = 3, kAddressBits = 0xFFFFFFC0u;

uint32_t reg(const RegisterFile& isp, uint64_t offset, unsigned bank) {
    return isp.reg(offset + bank * KeypointDetector::kBankStride);
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    const uint16_t x = static_cast<uint16_t>(v);
    std::memcpy(&b[at], &x, 2);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// The source: the picture boxed down by whole ratios; empty when the
// source size is not a whole fraction of it.
std::vector<uint8_t> source(const std::vector<uint8_t>& y, uint32_t width, uint32_t height, uint32_t w, uint32_t h) {
    // Zero sizes must be ruled out before the remainders divide by them.
    if (!w || !h || width % w || height % h) return {};
    const uint32_t rx = width / w, ry = height / h;
    if (rx == 1 && ry == 1) return y;
    std::vector<uint8_t> out(size_t{w} * h);
    for (uint32_t v = 0; v < h; ++v)
        for (uint32_t u = 0; u < w; ++u) {
            uint32_t sum = 0;
            for (uint32_t j = 0; j < ry; ++j)
                for (uint32_t i = 0; i < rx; ++i) sum += y[size_t{v * ry + j} * width + u * rx + i];
            // Adding half the box area rounds to nearest: a 2 x 2 box with sum 10 gives (10 + 2) /
            // 4 = 3.
            out[size_t{v} * w + u] = static_cast<uint8_t>((sum + rx * ry / 2) / (rx * ry));
        }
    return out;
}

}  // namespace

KeypointDetector::Config KeypointDetector::read(const RegisterFile& isp, unsigned bank) {
    Config c;
    const uint32_t control = reg(isp, kBase, bank);
    // Bit 0 is a disable bit, so a register of 0 means the detector is on.
    c.on = !(control & 1);
    c.suppression = control >> 6 & 1;
    c.response_shift = control >> 8 & 0xF;
    const uint32_t size = reg(isp, kBase + 0x08, bank);
    c.width = size & 0x3FFF, c.height = size >> 16 & 0x1FFF;
    const uint32_t start = reg(isp, kBase + 0x14, bank), block = reg(isp, kBase + 0x18, bank);
    c.start_x = start & 0x7FF, c.start_y = start >> 16 & 0xFFF;
    c.block_w = block & 0x1FF, c.block_h = block >> 16 & 0x3FF;
    // Consecutive threshold registers go down a column of blocks: the row i steps 4 bytes, the
    // column j 0x14. detect() looks them up by row, then column.
    for (uint32_t i = 0; i < kBlocks; ++i)
        for (uint32_t j = 0; j < kBlocks; ++j)
            c.thresholds[i][j] = static_cast<uint16_t>(reg(isp, kBase + 0x1C + 4 * i + 0x14 * j, bank));
    c.key_out_shift = reg(isp, kBase + 0xEC, bank) & 0xF;
    c.max_keys = reg(isp, kBase + 0xF0, bank) & 0xFFFFF;
    return c;
}

// Works in two passes, since suppression compares a pixel with neighbours on all sides and so
// needs every response first. Each response is the smaller eigenvalue of the gradient products
// summed over a 5 x 5 window.
KeypointDetector::Result KeypointDetector::detect(const std::vector<uint8_t>& luma, const Config& c, uint32_t limit) {
    Result r;
    const uint32_t w = c.width, h = c.height;
    std::vector<uint32_t> response(size_t{w} * h, 0);
    std::vector<uint8_t> dark(size_t{w} * h, 0);
    const uint32_t grid_w = c.block_w * kBlocks, grid_h = c.block_h * kBlocks;
    auto at = [&](uint32_t x, uint32_t y) { return static_cast<double>(luma[size_t{y} * w + x]) * 16; };
    // The margin is added on the left, as h - kMargin would wrap for a height below 3.
    for (uint32_t y = kMargin; y + kMargin < h; ++y)
        for (uint32_t x = kMargin; x + kMargin < w; ++x) {
            // The tests against the start come first because the differences are unsigned. Pixels
            // outside the block grid keep response 0.
            if (x < c.start_x || y < c.start_y || x - c.start_x >= grid_w || y - c.start_y >= grid_h) continue;
            double xx = 0, yy = 0, xy = 0, mean = 0;
            for (uint32_t v = y - 2; v <= y + 2; ++v)
                for (uint32_t u = x - 2; u <= x + 2; ++u) {
                    const double gx = (at(u + 1, v) - at(u - 1, v)) / 2, gy = (at(u, v + 1) - at(u, v - 1)) / 2;
                    xx += gx * gx, yy += gy * gy, xy += gx * gy, mean += at(u, v);
                }
            // With xx = 400, yy = 100 and xy = 0 this is (500 - 300) / 2 = 100. A straight edge
            // has gradient in one direction only, so yy = 0 gives 0 and no key.
            const double smaller = ((xx + yy) - std::sqrt((xx - yy) * (xx - yy) + 4 * xy * xy)) / 2;
            // Rounding can leave a tiny negative value, which must become 0 before the unsigned
            // cast.
            const uint64_t s = smaller <= 0 ? 0 : static_cast<uint64_t>(std::floor(smaller)) >> c.response_shift;
            // Counts saturated pixels before thresholds and suppression, so it may exceed the
            // number of keys.
            if (s > 0xFFFF) ++r.clipped;
            response[size_t{y} * w + x] = static_cast<uint32_t>(std::min<uint64_t>(s, 0xFFFF));
            // mean holds the sum of the 25 samples, not their average, so the centre is scaled by
            // 25 to compare.
            dark[size_t{y} * w + x] = at(x, y) * 25 < mean;
        }
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = response[size_t{y} * w + x];
            // Besides saving work, this keeps the block lookup in range: only pixels inside the
            // grid have a nonzero response.
            if (!v) continue;
            const uint32_t bx = (x - c.start_x) / c.block_w, by = (y - c.start_y) / c.block_h;
            if (v < c.thresholds[by][bx]) continue;
            bool best = true;
            // With suppression off the loop never runs and best stays true.
            for (int dy = -1; best && c.suppression && dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int64_t u = int64_t{x} + dx, t = int64_t{y} + dy;
                    if ((!dx && !dy) || u < 0 || t < 0 || u >= w || t >= h) continue;
                    const uint32_t n = response[size_t(t) * w + size_t(u)];
                    // Earlier pixels win ties.
                    if (n > v || (n == v && (dy < 0 || (dy == 0 && dx < 0)))) {
                        best = false;
                        break;
                    }
                }
            if (!best) continue;
            // Keys come in scan order, not by strength, so a full list loses the lower part of the
            // picture.
            if (r.keys.size() >= limit) return r;
            // Nine bits are left for the magnitude above bit 22, hence the cap at 511.
            const uint32_t magnitude = std::min<uint32_t>(v >> c.key_out_shift, 511);
            // For example x = 5, y = 2, not dark, magnitude 3 packs to 0x01801005.
            r.keys.push_back(x | y << 11 | uint32_t{dark[size_t{y} * w + x]} << 22 | magnitude << 23);
            ++r.counts[by][bx];
        }
    return r;
}

std::vector<uint8_t> KeypointDetector::head(const Config& c, const Result& r) {
    std::vector<uint8_t> b(124, 0);  // up to the sequence word, which stays the buffer's
    put32(b, 4, r.clipped);
    put32(b, 8, static_cast<uint32_t>(r.keys.size()));
    for (uint32_t i = 0; i < kBlocks; ++i)
        for (uint32_t j = 0; j < kBlocks; ++j) {
            // Both tables are stored row by row, unlike the threshold registers.
            put16(b, 12 + 2 * (kBlocks * i + j), r.counts[i][j]);
            put16(b, 62 + 2 * (kBlocks * i + j), c.thresholds[i][j]);
        }
    put16(b, 112, c.start_x), put16(b, 114, c.start_y), put16(b, 116, c.block_w), put16(b, 118, c.block_h);
    b[120] = static_cast<uint8_t>(c.response_shift);
    b[121] = static_cast<uint8_t>(c.key_out_shift);
    b[122] = 0;
    return b;
}

int KeypointDetector::run(Dram& dram, const RegisterFile& isp, unsigned bank, const std::vector<uint8_t>& y,
                          uint32_t width, uint32_t height, std::string* note) {
    const Config c = read(isp, bank);
    // The comma expression sets the note and then yields -1, so note must not be null.
    if (!c.on) return *note = "detector off", -1;
    if (!(reg(isp, kListDma, bank) & 1)) return *note = "key DMA off", -1;
    const uint64_t address = reg(isp, kListDma + 16, bank) & kAddressBits;
    const uint32_t words = reg(isp, kListDma + 20, bank) & 0x3FFFFFF;
    // The first test keeps the subtraction from wrapping. The range covers the head and the full
    // list size, whatever number of keys is found.
    if (address < kHeadRoom || !dram.contains(address - kHeadRoom, kHeadRoom + uint64_t{words} * 4))
        return *note = "record outside DRAM", -1;
    const std::vector<uint8_t> luma = source(y, width, height, c.width, c.height);
    if (luma.empty())
        return *note = "source " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                       " not a whole fraction of " + std::to_string(width) + "x" + std::to_string(height),
               -1;
    // Keeps every scored pixel within the source and the block sizes nonzero, as detect() divides
    // by them.
    if (!c.block_w || !c.block_h || c.start_x + c.block_w * kBlocks > c.width ||
        c.start_y + c.block_h * kBlocks > c.height)
        return *note = "block grid outside the source", -1;
    // Including words holds the list inside the range checked above.
    const uint32_t limit = std::min({c.max_keys, words, kMaxKeys});
    const Result r = detect(luma, c, limit);
    const std::vector<uint8_t> h = head(c, r);
    const uint32_t offset = kKeyOffset;
    dram.write(address - kHeadRoom, h.data(), 124);
    // Written apart from the head so that bytes 124 to 127, the sequence word, keep what the
    // buffer had.
    dram.write(address - kHeadRoom + 128, &offset, 4);
    if (!r.keys.empty()) dram.write(address, r.keys.data(), r.keys.size() * 4);
    return static_cast<int>(r.keys.size());
}

}  // namespace sim
