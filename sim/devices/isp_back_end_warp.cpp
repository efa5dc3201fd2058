// The back end's warp block on scaler 0's picture: see IspBackEnd::warp_grid.
#include <algorithm>
#include <cmath>

#include "sim/devices/isp_back_end.h"

namespace sim {

namespace {

// kWarpDma is the start of a register block: the enable bit is in its first word, the command's
// address at +16 and its length at +20.
constexpr uint64_t kWarpDma = 0x32014C, kWarpOptions = 0x2304FC;
constexpr uint32_t kEnable = 1, kModeMask = 3, kModeDma = 3, kOptionOff = 4, kAddressBits = 0xFFFFFFC0u;

}  // namespace

// Three conditions must hold together: the DMA enabled, both mode bits set and the off bit clear.
// Options of 3 pass, 7 do not.
bool IspBackEnd::warp_on(const Run& run) const {
    const uint64_t bank = run.bank * kBankStride;
    const uint32_t options = space_.reg(kWarpOptions + bank);
    return (space_.reg(kWarpDma + bank) & kEnable) && (options & kModeMask) == kModeDma && !(options & kOptionOff);
}

// Fetches the command from DRAM and turns it into grid points. On false, run.note says why, and
// *grid may already hold the refused result, so a caller has to go by the return value.
bool IspBackEnd::warp_grid(Run& run, WarpCore::Grid* grid) {
    const uint64_t block = kWarpDma + run.bank * kBankStride;
    const uint64_t address = space_.reg(block + 16) & kAddressBits;
    const uint32_t length = space_.reg(block + 20) & 0x3FFFFFF;
    // The length counts 32-bit words. It is bounded before the buffer is sized from it, and the
    // whole range must lie in DRAM.
    if (!length || length > kMaxWarpWords || !dram_.contains(address, uint64_t{length} * 4)) {
        run.note = "warp command of " + std::to_string(length) + " words not read";
        return false;
    }
    run.warp_words.assign(length, 0);
    dram_.read(address, run.warp_words.data(), size_t{length} * 4);
    *grid = WarpCore::points(run.warp_words);
    if (!grid->fault.empty()) {
        run.note = "warp command refused: " + grid->fault;
        return false;
    }
    run.warp_columns = grid->columns, run.warp_rows = grid->rows;
    return true;
}

// The result replaces warped_. Luma goes through WarpCore::resample; chroma is interpolated here,
// at positions taken from the same grid.
void IspBackEnd::warp_picture(const Yuv& in, const WarpCore::Grid& grid, uint32_t width, uint32_t height) {
    warped_.width = width, warped_.height = height;
    std::vector<uint16_t> luma(in.y.begin(), in.y.end());
    const std::vector<uint16_t> out = WarpCore::resample(luma, in.width, in.height, 1, grid, width, height);
    warped_.y.assign(out.begin(), out.end());
    // Cleared before the early return, so a picture without chroma doesn't keep the previous
    // one's.
    warped_.uv.clear();
    warped_.chroma_lines = 0;
    if (in.uv.empty() || !in.chroma_lines || out.empty()) return;
    // Chroma rows cover one luma row (4:2:2) or two (4:2:0).
    const uint32_t rows_per = in.chroma_lines == in.height ? 1 : 2, cw = (in.width + 1) / 2;
    warped_.chroma_lines = rows_per == 1 ? height : (height + 1) / 2;
    const uint32_t ow = (width + 1) / 2;
    warped_.uv.resize(size_t{ow} * 2 * warped_.chroma_lines);
    // Coordinates are signed and clamped, so a position beyond the picture repeats its edge
    // sample.
    auto at = [&](int64_t x, int64_t y, uint32_t c) {
        x = std::clamp<int64_t>(x, 0, cw - 1), y = std::clamp<int64_t>(y, 0, in.chroma_lines - 1);
        return static_cast<double>(in.uv[(size_t(y) * cw + size_t(x)) * 2 + c]);
    };
    for (uint32_t r = 0; r < warped_.chroma_lines; ++r)
        for (uint32_t c = 0; c < ow; ++c) {
            double sx = 0, sy = 0;
            // The grid works in luma samples, so the chroma position is scaled up to ask and the
            // answer scaled down again. A source column of 101 becomes 50.5, an equal mix of
            // chroma columns 50 and 51.
            WarpCore::source(grid, 2 * c, r * rows_per, &sx, &sy);
            sx /= 2, sy /= rows_per;
            // floor, not a cast, keeps the fractions in 0 to 1 left of or above the picture: -0.25
            // gives column -1 and fraction 0.75.
            const double fx = std::floor(sx), fy = std::floor(sy), px = sx - fx, py = sy - fy;
            const int64_t ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
            for (uint32_t k = 0; k < 2; ++k) {
                const double top = at(ix, iy, k) * (1 - px) + at(ix + 1, iy, k) * px;
                const double low = at(ix, iy + 1, k) * (1 - px) + at(ix + 1, iy + 1, k) * px;
                warped_.uv[(size_t(r) * ow + c) * 2 + k] =
                    static_cast<uint8_t>(std::clamp(std::round(top * (1 - py) + low * py), 0.0, 255.0));
            }
        }
}

}  // namespace sim
