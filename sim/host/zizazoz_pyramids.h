// The camera host model's pyramid injector (docs/camera.md, "Pyramids from
// the host"): "@pyramid CH FILE" lays a pyramid file's frame metadata, its
// three luma and chroma levels and an empty detection block in the
// host-shared region with their descriptor, and the DEBUG tool's special
// function 1 on "FlowDADiv" hands the frame to the detection filter;
// "@zerx" reads back every laid block, checking it against the host's own
// reading of the 12,672-byte layout.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class Dram;

class ZizazozPyramids {
public:
    static constexpr uint32_t kBlockBytes = 12672, kMetaBytes = 12928, kLevels = 3;
    // The file: "ZPYR", version 1 (u32), full width and height (u16 each),
    // frame number (u32); then three levels, each {width, height, stride}
    // (u32) followed by its luma plane (stride x height bytes) and its
    // interleaved chroma plane (stride x ((height + 1) / 2) bytes).
    struct File {
        uint32_t channel = 0;
        uint16_t width = 0, height = 0;
        uint32_t frame = 0;
        uint32_t w[kLevels] = {}, h[kLevels] = {}, stride[kLevels] = {};
        std::vector<uint8_t> luma[kLevels], chroma[kLevels];
    };
    static bool read_file(const std::string& path, File* file, std::string* error);

    using Allocate = std::function<uint64_t(uint64_t bytes)>;
    // Lays one frame; the descriptor's address (0 when the region is full).
    uint64_t lay(Dram& dram, const Allocate& allocate, const File& file);
    // One line a block, one a face and one an object; false when a block is
    // not as the filter must leave it.
    bool report(Dram& dram, const std::function<void(const std::string&)>& say) const;

private:
    struct Laid {
        uint64_t block = 0;
        uint32_t frame = 0, channel = 0;
    };
    std::vector<Laid> laid_;
};

}  // namespace sim
