// The host's side of the driver's debug information: "D583" carries
// {u64 job, u64 buffer address (only the low 32 bits used), u32 length,
// u8 no-buffer, three zero bytes} (24 bytes in, one byte out: non-zero
// accepts). With a buffer the host reads the length's bytes from its DRAM
// and decodes them as the binary serialization; without one the address
// and length are 0. What breaks the layout is kept in problems().
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"
#include "sim/host/glazon_opux.h"

namespace sim {

class GlazonDebugHost {
public:
    // `dram`: the host's view of `bytes` of its memory at an address (null
    // when outside it).
    using Dram = std::function<const uint8_t*(uint64_t address, size_t bytes)>;
    GlazonDebugHost(GlazonLinkPeer& peer, Dram dram);

    uint8_t accept = 1;
    struct Report {
        uint64_t job, address;
        uint32_t length;
        bool no_buffer;
        QumbValue value;  // decoded, with a buffer
    };
    const std::vector<Report>& reports() const { return reports_; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    Dram dram_;
    std::vector<Report> reports_;
    std::vector<std::string> problems_;
};

}  // namespace sim
