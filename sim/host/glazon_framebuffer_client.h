// The host framebuffer driver's swap client: it builds the records of
// "A407" (start a swap), "A408" (submit it with its surfaces, 2218 bytes),
// "A409" (signal a layer), "A466" (wait for a swap: u8 options, u32 id at
// 1, u32 mode at 5, u32 time-out at 9; a status back) and "A479" (the
// completion counters), and reads
// each answer after checking its exact length and its fields; what fails is
// kept in problems(), every answer decoded in log(). The host fills each
// output buffer with 0xEE before the call, so a field written that should
// not be shows.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonFramebufferClient {
public:
    using Bytes = GlazonLinkPeer::Bytes;
    struct Layer {
        bool surface = false;  // a surface record travels with the layer
        bool required = false;
        uint32_t surface_id = 0, format = 0x42475241, width = 1920, height = 1080;
        // Where the surface's bytes lie in host DRAM (the record's first
        // internal block, offset 57) and its row pitch; 0: not given.
        uint64_t address = 0;
        uint32_t stride = 0;
        uint32_t rotation = 0;     // the layer's transform
        uint32_t plane_count = 0;  // the record's count of described planes (offset 3)
        // Described planes: width, height, byte offset from the address, pitch,
        // tiling kind (+41: 0 linear, 2 twiddled, 3 tiled, 5 compressed-tiled)
        // and, for a tiled one, bytes per element (+24); an entry of width 0
        // is written as plane 0.
        struct Plane {
            uint32_t width, height, offset, stride;
            uint8_t tiling = 0;
            uint16_t bytes_per_element = 4;
        } planes[3] = {};
        uint32_t matrix = 0;        // the matrix-coefficients code (offset 15)
        uint8_t alpha_blended = 0;  // the alpha flag (offset 2): blend by the surface's alpha
        int32_t src[4] = {0, 0, 1920, 1080}, dst[4] = {0, 0, 1920, 1080};
    };
    struct Swap {
        uint32_t id = 0, enabled = 1, completed = 1, intent = 0;
        uint64_t target_time = 0;  // ns of the firmware's system time; 0: at once
        Layer layers[3];
        uint32_t layer_values[3] = {0, 0, 0};  // the call's, beside the record
        uint32_t options = 0;                  // bit 0: every enabled layer fullscreen
        uint64_t extra_block = 0;              // host memory of a 524-byte block to copy; 0: none
    };
    struct Request {
        uint32_t selector;
        Bytes input;
        uint32_t output_size;
    };

    // A layer showing the whole of a `width` x `height` surface of 32-bit
    // pixels at `address` in host DRAM, its top left at (x, y).
    static Layer surface_layer(uint32_t surface_id, uint64_t address, uint32_t width, uint32_t height, int32_t x = 0,
                               int32_t y = 0);

    Request start(uint64_t handle) const;
    Request submit(const Swap& swap) const;
    Request signal(uint32_t id, uint32_t layer) const;
    Request completed() const;
    Request wait(uint8_t options, uint32_t id, uint32_t mode, uint32_t timeout_ms) const;
    // "A428" cancel a pending swap, "A429" cancel a swap, "A430" cancel from
    // a time (u64), each answered by a status; "A431" whether a surface is
    // free (u32 id, u8 free, u8 absent; back u8 free and the status at 1).
    Request cancel_pending(uint32_t id) const;
    Request cancel(uint32_t id) const;
    Request cancel_from(uint64_t time) const;
    Request surface_free(uint32_t surface_id) const;
    // "A422": a host matrix for a pipe location, answered by a status. The
    // 72-byte matrix is nine signed 32.32 coefficients row by row (the
    // location's offsets are 0); null sends it marked absent.
    Request set_matrix(uint32_t location, const int64_t* coefficients) const;
    // "A421": the same record asked back (the matrix travels preset with
    // `preset`), answered by the 72 bytes and a status at 72.
    Request get_matrix(uint32_t location, const int64_t* preset) const;

    // The answers: (swap id, category), (dropped, category), category, count.
    std::pair<uint32_t, uint32_t> started(const Request& request, const Bytes& out);
    std::pair<bool, uint32_t> submitted(const Request& request, const Bytes& out);
    uint32_t signalled(const Request& request, const Bytes& out);
    uint32_t completed_count(const Bytes& out);
    uint32_t waited(const Request& request, const Bytes& out);
    // A status alone ("A422", "A428"-"A430"); (free, category) of "A431".
    uint32_t status(const Request& request, const Bytes& out);
    std::pair<bool, uint32_t> freed(const Request& request, const Bytes& out);
    // "A421"'s nine coefficients and category.
    std::pair<std::vector<int64_t>, uint32_t> matrix(const Bytes& out);

    const std::vector<std::string>& log() const { return log_; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    bool length(const char* name, const Bytes& out, size_t want);
    uint32_t category(const char* name, const Bytes& out, size_t at);

    std::vector<std::string> log_, problems_;
};

}  // namespace sim
