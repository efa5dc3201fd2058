// The back end's warp block, behaviourally: its core turns a command buffer
// (kind 6, 7 or the warp-only kind 1) into the source position of every
// 32-pixel tile corner of the output, and the block resamples a picture
// through those points. Positions are in 1/16 pixel, as the core writes
// them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class WarpCore {
public:
    static constexpr uint32_t kTile = 32, kMaxRecords = 74, kTableEntries = 256;
    struct Point {
        int32_t x = 0, y = 0;  // 12.4
    };
    struct Grid {
        uint32_t columns = 0, rows = 0;  // points: tiles + 1 each way
        std::vector<Point> points;       // row after row
        std::string fault;               // why the command gave no grid
    };
    // The points of one command (32-bit words as the core reads them); a
    // command that ends early, names no tiles or a row of more records than
    // the core holds gives no points and a fault.
    static Grid points(const std::vector<uint32_t>& words);
    // The picture (`channels` 16-bit values a pixel, width x height) at each
    // output pixel's source: the bilinear blend of its tile's four corner
    // points, then the bilinear blend of the four pixels around it, edges
    // held. An output larger than the grid covers is refused (empty).
    // The source (pixels) of output pixel (x, y) by the same blend of its
    // tile's corners; false past the grid.
    static bool source(const Grid& grid, uint32_t x, uint32_t y, double* sx, double* sy);
    static std::vector<uint16_t> resample(const std::vector<uint16_t>& picture, uint32_t width, uint32_t height,
                                          uint32_t channels, const Grid& grid, uint32_t out_width, uint32_t out_height);
};

}  // namespace sim
