// The host's framebuffer driver as it calls the display pipe's own
// entries "A100"-"A132" of framebuffer 0, on two host streams side by
// side, each reply checked for its length and its fields.
//
// Records (packed, little-endian); an output the host may leave out is
// its value followed by a u8 absent flag, and the firmware then writes
// nothing of it (the host's bytes stay as they were):
//   "A100" {u8 output-absent} -> {3084-byte parameter set, u32 category}
//   "A102" {u32 selector, u32 save} -> {u32 category}; selectors 0, 1, 2
//          and 5 name a state, any other answers unsupported (2)
//   "A103" {u32 a, u32 b, u8 a-absent, u8 b-absent} -> {u32 a, u32 b},
//          preset from the request; "A104" {u32 a, u32 b} sets the pair,
//          "A105" programs it
//   "A109" {} -> {u8}; "A114" {} clears `AOTEnable`, "A115" {} -> {u8}
//          its value; "A116" {} -> {u8 0}
//   "A118" {u32 w, u32 h, u8 w-absent, u8 h-absent} -> {u32 w, u32 h, u8}
//   "A120" {u32 request, u32 unused, u32 type, u32 must-be-zero, 64-byte
//          argument area, u32 argument length, u32 value} -> {4096 data
//          bytes, u32 category}; "A119" and "A121" carry a 4096-byte data
//          area, a u64 and a u8 after the argument length -> {u32 category}
//   "A122" {u32 location, 116 bytes, u8 absent} -> {15 signed 32.32
//          values, u32 category}; "A123" {u32 location, 15 values, u8
//          absent} -> {u32 category}
//   "A124" {48 bytes, u8 absent} -> {six u64, u32 answer (0 or 1)}
//   "A127" {eight f32 chromaticities} -> {u32 category}
//   "A128" {} -> {u32 maximum brightness, 16.16}
//   "A131" {} -> {u32 category}
// Categories: 0 done, 1 refused (0x8000000A), 2 unsupported
// (0x8000000B), 4 bad argument (0x80000001).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonPipeRpcHost {
public:
    using Bytes = GlazonLinkPeer::Bytes;
    using Check = std::function<void(const std::string& what, bool ok, const std::string& detail)>;

    GlazonPipeRpcHost(GlazonLinkPeer& link, Check check) : link_(link), check_(std::move(check)) {}
    // The whole conversation; `done` once the last reply was checked.
    void run(std::function<void()> done);

private:
    struct Step {
        const char* selector;
        Bytes input;
        uint32_t output_size;
        std::function<void(const Bytes& out)> check;
    };
    // Two host streams at once, each one call at a time, as the host's
    // threads make them: the queries and matrices on one, the frame pair and
    // the block requests on the other.
    struct Chain {
        std::vector<Step> steps;
        size_t at = 0;
    };
    void build();
    void next(Chain& chain);
    void step(const char* selector, Bytes input, uint32_t output_size,
              std::function<void(const Bytes&)> check = nullptr);
    void category(const char* selector, Bytes input, uint32_t output_size, uint32_t at, std::vector<uint32_t> want,
                  const std::string& what);
    void frame_dimensions();
    void matrices();
    void blocks();
    void expect(const std::string& what, bool ok, const std::string& detail) { check_(what, ok, detail); }

    GlazonLinkPeer& link_;
    Check check_;
    Chain chains_[2];
    std::vector<Step>* steps_ = nullptr;  // the chain being built
    unsigned running_ = 0;
    uint32_t width_ = 0, height_ = 0;  // the pair "A103" answered first
    std::function<void()> done_;
};

}  // namespace sim
