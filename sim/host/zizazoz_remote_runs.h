// The host's own runs of the camera's remote procedures 18 (the blur
// metric's tile analysis over a pyramid) and 19 (the SPD filter's column
// smoothing of a split-photodiode raw image), written from the record
// layouts the camera hands over: the context's geometry in, the tile
// scores and the result word out; the SPD context's geometry in, the image
// filtered in place and the output geometry out. Each run checks the
// record it is given and says why it refuses one (empty `error` on
// success).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct HostBlurRun {
    static constexpr uint32_t kContextBytes = 591796;
    // `context` is the whole record; `levels` the three pyramid planes as
    // the request's entries gave them.
    static std::string run(std::vector<uint8_t>& context, const std::vector<uint8_t> levels[3]);
};

struct HostSpdRun {
    static constexpr uint32_t kContextBytes = 1048720;
    static std::string run(std::vector<uint8_t>& context, std::vector<uint8_t>& image);
};

}  // namespace sim
