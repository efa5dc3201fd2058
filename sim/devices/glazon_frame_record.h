// The frame dump's record of what the scan-out shows: each time a frame
// starts on a picture other than the last one recorded (its background,
// its layers' rectangles, flips, alpha flags or source pixels differ), it
// appends one line per layer to DIR/swaps.txt,
//   S L F src x y w h dst x y w h transform T background RRGGBB format FMT alpha A
// (S counts the pictures from 1, L is the blender input, F the count of the
// first frame that shows it, T 0, 4 (vertical flip), 5 (horizontal) or
// 4+5), or "S - F background RRGGBB" for a picture of no layer, and
// writes the layer's source rectangle as DIR/swap-S-layer-L.png (RGBA).
// While the white-point stage is on each line ends with its state,
//   white C0,...,C8 pre P0,P1,P2 post Q0,Q1,Q2 [uniformity 1]
// (coefficients in units of 1/4096, offsets of 1/4194304, applied to the
// colour manager's output on 0-1.0), a change of which starts a picture.
// Frames up to the next picture's first show the same, so every frame-N.png
// can be rebuilt from the lines of the last picture whose F is at most N.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A layer the blender drew, as latched; `rgba`, when kept, holds its source
// rectangle as the pipe fetched it (8-bit "BGRA" layers only: R, G, B, A
// bytes, row by row).
struct GlazonShownLayer {
    uint32_t input = 0, sx = 0, sy = 0, sw = 0, sh = 0, dx = 0, dy = 0, dw = 0, dh = 0;
    bool vflip = false, hflip = false, alpha = false;
    std::string format;  // "BGRA", "w30r", "YCbCr"
    std::vector<uint8_t> rgba;
    bool operator==(const GlazonShownLayer&) const = default;
};

// `channels` (3: RGB, 4: RGBA) bytes a pixel, row by row.
bool glazon_write_png(const std::string& path, uint32_t width, uint32_t height, unsigned channels,
                      const std::vector<uint8_t>& bytes);

class GlazonFrameRecord {
public:
    void set_dir(std::string dir) { dir_ = std::move(dir); }
    // Frame `frame` starts on this picture.
    void starts(uint64_t frame, uint32_t background, const std::vector<GlazonShownLayer>& layers,
                const std::string& white_point = {});
    uint64_t pictures() const { return pictures_; }

private:
    std::string dir_;
    uint64_t pictures_ = 0;
    bool any_ = false;
    uint32_t background_ = 0;
    std::vector<GlazonShownLayer> layers_;
    std::string white_point_;
};

}  // namespace sim
