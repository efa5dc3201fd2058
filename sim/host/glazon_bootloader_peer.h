// The boot loader's display driver on the display service's endpoint (35):
// one request per OPUX packet of type 0xC0, sent back to back, each reply's
// status, length and fields checked against the request table. While the
// host's framebuffer client owns the screen it sends what leaves the swap
// queue alone: hot plug and the mode lists, mode, power, brightness,
// parameters, diagnostics, properties by id and by name, blocks and
// resources (a calibration container it builds in host DRAM), then
// malformed requests of every type. Once the client is done it shows a test pattern of its own,
// and when the host has seen the screen settle it checks the frame, then
// builds a swap layer by layer, whose programming it checks later.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/glazon_bootloader_requests.h"
#include "sim/devices/glazon_scanout.h"
#include "sim/host/host_link.h"

namespace sim {

class GlazonBoard;

class GlazonBootloaderPeer {
public:
    static constexpr uint32_t kEndpoint = 35;
    struct Reply {
        uint32_t status = 0;
        BootBytes data;
        uint16_t sequence = 0;
    };
    // Sends one request; answers the sequence number its packet carries.
    using Send = std::function<uint16_t(const BootBytes& request)>;
    using Check = std::function<void(const std::string& what, bool ok, const std::string& detail)>;

    GlazonBootloaderPeer(HostLink& link, GlazonBoard* board, Send send, Check check)
        : link_(link), board_(board), send_(std::move(send)), check_(std::move(check)) {}

    // The display service published its interface.
    void start();
    // Calls its argument once no swap is current or queued.
    using Settled = std::function<void(std::function<void()>)>;
    // The swaps; `done` once their last answer came.
    void swaps(Settled settled, std::function<void()> done);
    void on_reply(const Reply& reply);
    // Once the layered swap had time to be programmed: the scan-out's
    // registers describe it (the next frame would show it).
    void check_layered_swap();
    // Until its swaps are done.
    bool busy() const { return next_ < steps_.size() || !swaps_started_; }

private:
    using Verdict = std::function<bool(const Reply&, std::string*)>;
    struct Step {
        std::string what;                    // empty: a line only when it fails
        std::function<BootBytes()> request;  // empty: runs `then` alone
        Verdict check;
        std::function<void()> then;
        // Set: the walk waits until it calls its argument.
        std::function<void(std::function<void()>)> outside;
    };
    void add(std::string what, std::function<BootBytes()> request, Verdict check);
    void group(const std::string& what);
    void advance();
    void malformed();
    void queries();
    void settings();
    void properties();
    void blocks();
    void resources();
    void swap_steps();
    bool draw_pattern();
    bool frame_shows_pattern(std::string* why) const;
    bool shows(const GlazonScanout::Picture& p, bool corner, std::string* why) const;

    HostLink& link_;
    GlazonBoard* board_;
    Send send_;
    Check check_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool waiting_ = false, started_ = false, swaps_started_ = false;
    unsigned group_failures_ = 0;
    std::function<void()> done_;
    Settled settled_;
    uint64_t pattern_ = 0, container_ = 0;
    uint32_t container_bytes_ = 0, swap_id_ = 0;
    uint16_t sequence_ = 0;  // of the request awaiting its answer
};

}  // namespace sim
