// The host's framebuffer driver as it reaches the display pipe: the pipe's
// entries "A000"-"A044" and its data blocks through the block calls
// "A442" (set), "A443" (get) and "A444" (buffered get).
//
// Block request (4188 bytes for a set or buffered get, 92 for a get): u64
// request value at 0, u32 block type at 8, u32 the record's byte count at
// 12, eight u64 arguments at 16 and their count at 80, the 4096-byte data
// area at 84 and a u64 at 4180 (a get carries a u64 at 84 instead). A set
// answers a u32 status category; a get its 4096 data bytes and the
// category at 4096. Categories: 0 done, 1 refused (0x8000000A), 2
// unsupported (0x8000000B), 4 bad argument, 8 not ready (0x80000007).
//
// Records (little-endian, version 1 first): 7 CA parameters (2880 bytes:
// table size 600 at 64, words 2776-2783 zero in a get); 29 tap
// configuration (52: kind 1 {kind, first, second, colour-manager tap,
// blend tap}); 30 tap read-out (152, answered only once a frame captured
// it); 44 "bcon" registers (2056: version, count, data bytes; arguments
// {count, register, index}, at most three); 48 "lume" registers (12:
// version, u16 address, 6 data bytes; arguments {address, byte count});
// the pipe's own 38 brightness report (48), 39/40/41 always-on records
// (20/188/32), 1 2D temperature record (1788), 6 brightness table (348)
// and 0 temperature table (384, set only, at most one argument); 49
// calibration matrix and 50 calibration curve (64 each, set only).
//
// The host checks each reply's length and fields; what fails goes to the
// check callback. With `panel` the panel's registers are reachable (the
// pipe's microcontroller answers), else every register access is refused.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonPipeHost {
public:
    using Bytes = GlazonLinkPeer::Bytes;
    using Check = std::function<void(const std::string& what, bool ok, const std::string& detail)>;
    static constexpr uint32_t kSetBytes = 4188, kGetBytes = 92, kDataBytes = 4096;
    // The host's answer to "D101", the default row pitch: the panel's 2560
    // pixels of four bytes.
    static constexpr uint32_t kDefaultStride = 2560 * 4;
    // The host's answers to the pipe's "D000" and "D001" notices.
    static constexpr uint32_t kNoticeAnswers[2] = {0, 1};
    enum Category : uint32_t { kDone = 0, kRefused = 1, kUnsupported = 2, kBadArgument = 4, kNotReady = 8 };
    // Block types the Overview lists as the host's.
    static const std::vector<int32_t> kListedTypes;

    // Also answers the pipe's notifications "D004" and "D005": an 8-byte
    // record {byte, u32 at 1, three zero bytes}, no reply; and its
    // capability calls "D101", "D000" and "D001": nothing in, four bytes out.
    // `powered`: the pipe has powered on once, so its own block types are
    // served (before that every one of them is unsupported).
    GlazonPipeHost(GlazonLinkPeer& link, Check check, bool panel, bool powered = true);
    struct Notice {
        uint32_t selector;
        uint8_t a;
        uint32_t b;
    };
    const std::vector<Notice>& notices() const { return notices_; }
    // The entries on one host stream and the data blocks on another, side
    // by side as the host's threads make them, each one call at a time;
    // `done` once both ended.
    void run(std::function<void()> done);

    static Bytes block_request(int32_t type, uint32_t size, const std::vector<uint64_t>& args, const Bytes& data);
    static Bytes get_request(int32_t type, uint32_t size, const std::vector<uint64_t>& args);

private:
    struct Step {
        uint32_t selector;
        Bytes input;
        uint32_t output_size;
        std::function<void(const Bytes& out)> check;
    };
    void entries();
    void blocks();
    void pipe_own_blocks();
    void colour_calibration();
    struct Chain {
        std::vector<Step> steps;
        size_t at = 0;
    };
    void next(Chain& chain);
    void step(const char* selector, Bytes input, uint32_t output_size, std::function<void(const Bytes&)> check);
    void set_block(const std::string& what, int32_t type, uint32_t size, std::vector<uint64_t> args, Bytes data,
                   std::vector<uint32_t> expected, uint32_t selector = 0);
    void get_block(const std::string& what, int32_t type, uint32_t size, std::vector<uint64_t> args,
                   std::vector<uint32_t> expected, std::function<void(const Bytes& data)> fields = nullptr);
    void expect(const std::string& what, bool ok, const std::string& detail = "") { check_(what, ok, detail); }

    GlazonLinkPeer& link_;
    Check check_;
    bool panel_, powered_;
    Chain chains_[2];
    std::vector<Step>* steps_ = nullptr;  // the chain being built
    unsigned running_ = 0;
    std::function<void()> done_;
    Bytes ca_;  // the CA record as the first get answered it
    std::vector<Notice> notices_;
};

}  // namespace sim
