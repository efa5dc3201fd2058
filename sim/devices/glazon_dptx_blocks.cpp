/*
 * Wires the transmitter cores, wraps and PHY to the bus, their sinks and two interrupt lines. The
 * external sinks are attached from construction, while the panel is attached to the eDP core only
 * after its LCD supply has been on for the HPD delay. For each frame, carry_frame checks through
 * panel_showing that the eDP core is streaming, then hands the panel the picture with the format
 * the registers describe.
 */
#include "sim/devices/glazon_dptx_blocks.h"

namespace sim {

namespace {
constexpr uint64_t kVideoControl1 = 0x20;
constexpr uint32_t kStreamEnable = 1u << 7;
constexpr uint64_t kVTotal = 0x48, kHTotal = 0x5C, kVActive = 0x4C, kHActive = 0x60;
constexpr uint64_t kVideoControl2 = 0x24;
}  // namespace

GlazonDPTXBlocks::GlazonDPTXBlocks(Clock& clock, Bus& bus, SetLine set_line)
    : clock_(clock),
      bus_(bus),
      set_line_(std::move(set_line)),
      edp_core_(clock, [this](bool level) { set_line_(kEdpLine, level); }),
      external_cores_{GlazonDPTXCore(clock, [this](bool) { update_external_line(); }),
                      GlazonDPTXCore(clock, [this](bool) { update_external_line(); })} {
    for (unsigned i = 0; i < 2; ++i)
        external_cores_[i].attach_sink(&external_sinks_[i]), external_sinks_[i].set_clock(&clock);
    panel_.set_clock(&clock);
    // The panel's short pulses (its TCON and other interrupts) reach the eDP core as IRQ_HPD.
    panel_.on_hpd([this](bool long_pulse) {
        // Long pulses are dropped here: the core's hot-plug level follows the LCD supply instead.
        if (!long_pulse) edp_core_.raise_irq_hpd();
    });
    bus_.map(kEdpCoreBase, GlazonDPTXCore::kWindowBytes, &edp_core_);
    bus_.map(kEdpWrapBase, GlazonDPTXWrap::kWindowBytes, &edp_wrap_);
    bus_.map(kEdpPhyBase, GlazonLPDPPhy::kWindowBytes, &edp_phy_);
    for (unsigned i = 0; i < 2; ++i)
        bus_.map(kExternalCoreBase + kExternalCoreStride * i, GlazonDPTXCore::kWindowBytes, &external_cores_[i]);
    bus_.map(kExternalWrapBase, GlazonDPTXWrap::kWindowBytes, &external_wrap_);
}

GlazonDPTXBlocks::~GlazonDPTXBlocks() {
    // The scheduled callback captures this, so it must not outlive the object.
    if (panel_hpd_pending_) clock_.cancel(panel_hpd_);
    bus_.unmap(&edp_core_);
    bus_.unmap(&edp_wrap_);
    bus_.unmap(&edp_phy_);
    for (auto& c : external_cores_) bus_.unmap(&c);
    bus_.unmap(&external_wrap_);
}

void GlazonDPTXBlocks::set_panel_supply(GlazonEdpPanel::Supply supply, bool on) {
    const uint64_t now_us = clock_.ticks_to_us(clock_.now());
    // Read before set_supply changes it, so that repeating the LCD supply's state does not restart
    // the delay.
    const bool was = panel_.supply(GlazonEdpPanel::Supply::kLcd);
    panel_.set_supply(supply, on, now_us);
    if (supply != GlazonEdpPanel::Supply::kLcd || was == on) return;
    // Switching off within the delay cancels the plug, so the core never sees it.
    if (panel_hpd_pending_) clock_.cancel(panel_hpd_);
    panel_hpd_pending_ = false;
    if (on) {
        panel_hpd_ =
            clock_.schedule_after(clock_.us_to_ticks(GlazonEdpPanel::kHpdDelayUs), [this] { panel_hpd_due(); });
        panel_hpd_pending_ = true;
        return;
    }
    edp_core_.attach_sink(nullptr);
    edp_core_.set_hot_plug(false);
}

void GlazonDPTXBlocks::panel_hpd_due() {
    panel_hpd_pending_ = false;
    if (!panel_.hpd_level(clock_.ticks_to_us(clock_.now()))) return;
    // The sink is attached first because raising hot plug may run the line callback at once, and
    // AUX requests need a sink to be answered.
    edp_core_.attach_sink(&panel_);
    edp_core_.set_hot_plug(true);
}

bool GlazonDPTXBlocks::panel_showing() {
    bool stream = (edp_core_.reg(kVideoControl1) & kStreamEnable) != 0;
    if (stream && timing_generator_) {
        auto [h, v] = timing_generator_();
        // Both programmed totals must equal the timing generator's; without a generator the enable
        // bit alone decides.
        stream = edp_core_.reg(kHTotal) == h && edp_core_.reg(kVTotal) == v;
    }
    panel_.set_stream(stream);
    return panel_.showing();
}

void GlazonDPTXBlocks::carry_frame(const GlazonScanout::Picture& picture, uint64_t count) {
    if (!panel_showing()) return;
    static constexpr uint32_t kDepths[4] = {6, 8, 10, 12};
    const uint32_t control = edp_core_.reg(kVideoControl2);
    GlazonEdpPanel::Stream stream;
    stream.width = edp_core_.reg(kHActive), stream.height = edp_core_.reg(kVActive);
    // Bits 1:0 are the format and bits 5:4 index the depth: 0x12 gives format 2 at 8 bits.
    stream.format = control & 3, stream.depth = kDepths[control >> 4 & 3];
    panel_.carry({count, picture.frame_id, picture.width, picture.height, &picture.rgb, picture.composition}, stream);
}

// The two external cores share their block's line.
void GlazonDPTXBlocks::update_external_line() {
    // The level is recomputed from both cores, so one going low cannot drop the line while the
    // other holds it.
    set_line_(kExternalLine, external_cores_[0].line() || external_cores_[1].line());
}

}  // namespace sim
