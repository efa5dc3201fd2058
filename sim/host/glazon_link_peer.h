// The host's side (side 0) of Glazon's host link on endpoint 55: the
// 768 KiB region with its header words, the init handshake, calls into
// the firmware on the host's four streams (one outstanding per stream)
// and the firmware's calls into the host's selectors, nested calls both
// ways included. Frames the firmware describes are checked against the
// stream buffer before they are read.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/host/host_link.h"

namespace sim {

class GlazonLinkPeer {
public:
    static constexpr uint32_t kEndpoint = 55;
    static constexpr uint64_t kRegionBytes = 0xc0000;
    static constexpr uint32_t kHalf = 0x40000, kStreamBytes = 0x8000, kNested = 0x20000;
    static constexpr uint8_t kUnwritten = 0xEE;  // a host call's output before the firmware answers

    using Bytes = std::vector<uint8_t>;
    using Done = std::function<void(uint32_t status, const Bytes& output)>;
    // A host selector: answers with its output, or first makes a nested
    // call back into the firmware and answers once that returned.
    struct Answer {
        Bytes output;
        uint32_t nested_selector = 0;
        Bytes nested_input;
        uint32_t nested_output_size = 0;
        std::function<Bytes(const Bytes& nested_output)> then;
    };
    using Handler = std::function<Answer(const Bytes& input, uint32_t output_size)>;

    // `region` is host memory of kRegionBytes; `alignment` the host's frame
    // alignment word written into the region's header.
    GlazonLinkPeer(HostLink& link, uint64_t region, uint32_t alignment, uint32_t endpoint = kEndpoint);

    void on_message(uint64_t payload);
    bool up() const { return up_; }
    uint64_t now_us() const { return link_.now_us(); }
    uint32_t firmware_alignment() const { return firmware_alignment_; }
    void handle(uint32_t selector, Handler handler) { handlers_[selector] = std::move(handler); }
    // An outermost call on a free host stream; false when none is free.
    bool call(uint32_t selector, const Bytes& input, uint32_t output_size, Done done);
    // Calls the host made and answered, firmware calls it served.
    unsigned calls_done() const { return calls_done_; }
    unsigned calls_served() const { return calls_served_; }
    // The deepest frame stack a firmware stream buffer held, in frames.
    unsigned deepest_nesting() const { return deepest_; }
    static std::string describe(bool from_host, uint64_t payload);

private:
    struct Pending {
        bool busy = false;
        uint32_t offset = 0, size = 0, input_size = 0, output_size = 0;
        Done done;
    };
    struct Served {
        uint64_t request = 0;
        uint64_t frame = 0;  // physical address of the firmware's frame
        uint32_t input_size = 0, output_size = 0;
        uint32_t nested_offset = 0;
        Answer answer;
    };
    void serve(uint64_t payload);
    void reply_served(Served& served, const Bytes& output);
    void start_call(uint32_t side, uint32_t stream, bool is_new, uint64_t buffer, uint32_t top, uint32_t selector,
                    const Bytes& input, uint32_t output_size, Pending* pending);
    void fail(const std::string& why);

    HostLink& link_;
    uint32_t endpoint_;
    uint64_t region_;
    uint32_t alignment_;
    bool up_ = false;
    uint32_t firmware_alignment_ = 0;
    Pending host_streams_[4];               // the host's own outermost calls
    Pending nested_[4];                     // host calls nested in a firmware call on stream s
    std::map<uint32_t, Served> served_[2];  // per side: firmware calls being answered, by stream
    std::map<uint32_t, Handler> handlers_;
    unsigned calls_done_ = 0, calls_served_ = 0, deepest_ = 0;
    std::map<uint32_t, unsigned> depth_;  // firmware frames outstanding per host stream
};

}  // namespace sim
