// The host's runtime-property calls on the link, made in the same spell as
// the boot loader's property requests: "A200"-"A203" set a property as a
// boolean (u8 id at 0, u8 value at 4), a u32, a 16.16 value or raw (u8 id,
// u32 value at 4), each answered by a u32 status category; "A204"-"A206"
// read one (u8 id in; a u8, u32 or 16.16 value out); "A469" and "A352"
// apply {u32 id, u32 value} through the pipeline, answered by a category.
// Every answer's length is checked, and each value read back.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonPropertyCalls {
public:
    using Check = std::function<void(const std::string& what, bool ok, const std::string& detail)>;
    GlazonPropertyCalls(GlazonLinkPeer& link, Check check) : link_(link), check_(std::move(check)) {}

    // The calls one at a time, then `done`.
    void run(std::function<void()> done);

private:
    struct Call {
        std::string what;
        uint32_t selector;
        GlazonLinkPeer::Bytes input;
        uint32_t output_size;
        uint32_t want;             // the category or the value read
        bool any_refusal = false;  // any category but 0 will do
    };
    void next();

    GlazonLinkPeer& link_;
    Check check_;
    std::vector<Call> calls_;
    size_t at_ = 0;
    std::function<void()> done_;
};

}  // namespace sim
