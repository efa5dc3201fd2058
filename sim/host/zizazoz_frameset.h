// The camera host model's frame-set injector (docs/camera.md, "Frame sets
// from the host"): "@frameset CH FILE" lays a frame set file's four
// buffers (raw frame, frame metadata, host metadata, network image) in the
// host-shared region with their descriptor, and the DEBUG tool's special
// function 1 on "FlowFDDcn" hands them to the face filter; "@faces" reads
// back each laid set's face section (35), attention section (40, with 41's
// mark) and check values (47), checking them against the host's own
// reading of the layout.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class Dram;

class ZizazozFrameSets {
public:
    // The file: "FSET", version 1 (u32), sub-input (u32: 0 infrared, 1
    // depth), 4 (u32); then four {bytes u32, stride u32}; then the four
    // blobs, each padded to 64 bytes. A blob of 0 bytes is a missing buffer.
    struct File {
        uint32_t sub = 0;
        std::vector<uint8_t> blob[4];
        uint32_t stride[4] = {};
    };
    // The file's sets, or an error naming what is wrong.
    static bool read_file(const std::string& path, File* file, std::string* error);

    using Allocate = std::function<uint64_t(uint64_t bytes)>;
    // Lays one set; the descriptor's address (0 when the region is full).
    uint64_t lay(Dram& dram, const Allocate& allocate, const File& file);
    // One line a set and one a face; false when a set's sections are not
    // as the filter must leave them.
    bool report(Dram& dram, const std::function<void(const std::string&)>& say) const;

private:
    // `frame`: section 0 (null when absent); `faces`: the face section's count.
    static bool report_attention(size_t k, const uint8_t* attn, const uint8_t* mark, const uint8_t* crc,
                                 const uint8_t* frame, uint32_t faces,
                                 const std::function<void(const std::string&)>& say);
    static std::string attention_rest(const uint8_t* attn, const uint8_t* frame, uint32_t entries, uint32_t faces);
    struct Laid {
        uint64_t host = 0;
        uint32_t host_bytes = 0;
        uint32_t sub = 0;
    };
    std::vector<Laid> laid_;
};

}  // namespace sim
