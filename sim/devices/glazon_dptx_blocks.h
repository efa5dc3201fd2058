// The chip's two DisplayPort transmitter blocks as the board maps them:
// the embedded panel's (one core, the low-power PHY, its wrap) and the
// external ports' (two cores, their wrap). Each block's cores share one
// interrupt line. The panel (glazon_edp_panel.h) is reached only while its
// logic supply is on: the board switches its supplies as the SMC's keys
// change, and the panel's hot plug and AUX answers follow (after its HPD
// delay). The external sinks are plugged by the host's side.
//   0x2B1000000  eDP core 0         0x2B1010000  eDP wrap
//   0x2B1100000  eDP low-power PHY
//   0x2B1200000  external core 0    0x2B1204000  external core 1
//   0x2B1210000  external wrap
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "sim/core/bus.h"
#include "sim/devices/glazon_dptx.h"
#include "sim/devices/glazon_edp_panel.h"
#include "sim/devices/glazon_scanout.h"

namespace sim {

class GlazonDPTXBlocks {
public:
    static constexpr uint64_t kEdpCoreBase = 0x2B1000000ull;
    static constexpr uint64_t kEdpWrapBase = 0x2B1010000ull;
    static constexpr uint64_t kEdpPhyBase = 0x2B1100000ull;
    static constexpr uint64_t kExternalCoreBase = 0x2B1200000ull;
    static constexpr uint64_t kExternalCoreStride = 0x4000;
    static constexpr uint64_t kExternalWrapBase = 0x2B1210000ull;
    static constexpr unsigned kEdpLine = 8, kExternalLine = 9;
    using SetLine = std::function<void(unsigned line, bool level)>;

    GlazonDPTXBlocks(Clock& clock, Bus& bus, SetLine set_line);
    ~GlazonDPTXBlocks();

    GlazonDPTXCore& edp_core() { return edp_core_; }
    GlazonDPTXWrap& edp_wrap() { return edp_wrap_; }
    GlazonLPDPPhy& edp_phy() { return edp_phy_; }
    GlazonEdpPanel& panel() { return panel_; }
    // A panel supply switched (by its SMC key).
    void set_panel_supply(GlazonEdpPanel::Supply supply, bool on);
    // Whether the panel shows the pipe's frames now: its supplies up, its
    // link trained, the eDP core's stream on (video control 1, 0x20 bit 7)
    // and, with a timing generator, the stream's totals (0x5C horizontal,
    // 0x48 vertical) equal to the generator's.
    bool panel_showing();
    // A frame of the pipe as it ends: the eDP core's stream carries it to the
    // panel with the stream's attributes (active size 0x60 and 0x4C, colour
    // format and depth in video control 2, 0x24 bits 1:0 and 5:4).
    void carry_frame(const GlazonScanout::Picture& picture, uint64_t count);
    using Totals = std::function<std::pair<uint32_t, uint32_t>()>;
    void set_timing_generator(Totals totals) { timing_generator_ = std::move(totals); }
    GlazonDPTXCore& external_core(unsigned i) { return external_cores_[i & 1]; }
    GlazonDPTXWrap& external_wrap() { return external_wrap_; }
    GlazonDPSink& external_sink(unsigned i) { return external_sinks_[i & 1]; }

private:
    void update_external_line();

    void panel_hpd_due();

    Clock& clock_;
    Bus& bus_;
    SetLine set_line_;
    Totals timing_generator_;
    GlazonEdpPanel panel_;
    Clock::EventId panel_hpd_ = {};
    bool panel_hpd_pending_ = false;
    std::array<GlazonDPSink, 2> external_sinks_;
    GlazonDPTXCore edp_core_;
    GlazonDPTXWrap edp_wrap_;
    GlazonLPDPPhy edp_phy_;
    std::array<GlazonDPTXCore, 2> external_cores_;
    GlazonDPTXWrap external_wrap_;
};

}  // namespace sim
