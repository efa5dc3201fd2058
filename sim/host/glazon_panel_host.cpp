// The internal panel from the host's side. Hot plug on the eDP port must
// match the agile display (the DisplayPort service on endpoint 40), whose
// AV service then publishes its video interface on endpoint 41; only then
// does the boot loader's driver ask about the display. At the end the
// panel itself must be trained on the board's "dp-link-data" of
// "DispTargetK45" (4 lanes, link-bandwidth code 9, enhanced framing), its
// stream on and its picture the pipe's, with no step of its power
// sequence out of order.
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_peer.h"

namespace sim {

namespace {

constexpr uint32_t kServiceEndpoint = 40, kInterfaceEndpoint = 41;
constexpr uint8_t kBoardLanes = 4, kBoardLinkRate = 9;
constexpr uint8_t kEnhancedFraming = 0x80;

}  // namespace

void GlazonPeer::on_panel_publish(uint32_t endpoint, const std::string& name, uint32_t, const QumbValue* properties) {
    // The first DisplayPort service is the panel's; the external sink's comes later.
    if (endpoint == kServiceEndpoint && qumb_text(properties, "OPUXName") == "lyxdp-service-opux") {
        if (panel_service_seen_) return;
        panel_service_seen_ = true;
        const std::string provider = qumb_text(properties, "OPUXProviderClass");
        check("panel: hot plug on the internal port matches the agile display (the service on endpoint 40)",
              provider == "CorvaneLyxAgileDPDisplay", "provider " + provider);
        return;
    }
    if (endpoint != kInterfaceEndpoint || qumb_text(properties, "OPUXName") != "lyxav-video-interface-opux") return;
    const std::string provider = qumb_text(properties, "OPUXProviderClass");
    check("panel: the AV service publishes its video interface on endpoint 41 (\"lyxav-interface\")",
          name == "lyxav-interface" && provider == "LyxAVSimpleVideoInterface",
          "name " + name + ", provider " + provider);
    if (panel_interface_published_) return;
    panel_interface_published_ = true;
    add_sac_panel_step();
    if (display_service_interface_ != kNoInterface) start_bootloader(display_service_interface_);
    if (auto waiting = std::move(panel_waiter_)) {
        panel_waiter_ = nullptr;
        waiting();
    }
}

// Each frame the panel kept must be the one the dump wrote with the same
// count: its frame id, size and pixels' CRC; the last the dump wrote must
// be the panel's last, pixel for pixel.
void GlazonPeer::check_panel_frames(const GlazonEdpPanel& panel, const GlazonScanout& scanout) {
    const std::vector<GlazonEdpPanel::Shown>& shown = panel.shown();
    const std::vector<GlazonScanout::Dumped>& dumped = scanout.dumped();
    size_t equal = 0, compared = 0;
    std::string first;
    // Both logs keep their latest frames: a frame the dump no longer holds
    // is not compared.
    const uint64_t oldest = dumped.empty() ? 0 : dumped.front().count;
    for (const GlazonEdpPanel::Shown& f : shown) {
        if (f.sequence < oldest) continue;
        ++compared;
        const GlazonScanout::Dumped* d =
            f.sequence - oldest < dumped.size() ? &dumped[size_t(f.sequence - oldest)] : nullptr;
        const bool same = d && d->count == f.sequence && d->frame_id == f.frame_id && d->width == f.width &&
                          d->height == f.height && d->crc == f.crc;
        if (same) {
            ++equal;
        } else if (first.empty()) {
            first = host_format("frame %llu (id %u, %ux%u, crc %08x)", static_cast<unsigned long long>(f.sequence),
                                f.frame_id, f.width, f.height, f.crc);
            first +=
                d ? host_format(" against the dump's id %u, %ux%u, crc %08x", d->frame_id, d->width, d->height, d->crc)
                  : std::string(" the dump never wrote");
        }
    }
    check("panel: each frame it showed is the one the dump wrote for it", compared && equal == compared,
          first.empty() ? host_format("%zu of %zu frames the dump wrote", compared, dumped.size()) : first);
    const GlazonScanout::Picture& last = scanout.last();
    const bool last_shown = !shown.empty() && !dumped.empty() && shown.back().sequence == dumped.back().count;
    const bool pixels = !shown.empty() && last.width == shown.back().width && last.height == shown.back().height &&
                        panel.picture() == last.rgb;
    const unsigned long long last_sequence = shown.empty() ? 0 : shown.back().sequence;
    check("panel: it shows the dump's last frame, pixel for pixel", last_shown && pixels,
          host_format("last shown %llu of %zu, pixels %s", last_sequence, dumped.size(), pixels ? "equal" : "differ"));
}

// The selected row's rate is the board link's (code 9): the PLL is set
// again in place for 2.43 Gbit/s (0x20B0 bits 9:0, 810), M_VID (0x140,
// 0x144, 0x148) becomes pixel clock x N_VID x 10 / rate for the board's
// 266.63 MHz with the core's N_VID (0x70C-0x714), and the wrap takes the
// change at its next opportunity (AGILE_CTL 0x44 bit 0).
void GlazonPeer::check_panel_rate() {
    constexpr uint64_t kPixelClock = 266630000, kRate = uint64_t(kBoardLinkRate) * 270000000;
    GlazonDPTXBlocks& blocks = board_->dptx();
    GlazonDPTXCore& core = blocks.edp_core();
    const uint64_t n_vid = core.reg(0x70C) | core.reg(0x710) << 8 | core.reg(0x714) << 16;
    const uint64_t m_vid = kPixelClock * n_vid * 10 / kRate;
    const uint32_t got = core.reg(0x140) | core.reg(0x144) << 8 | core.reg(0x148) << 16;
    const std::vector<uint32_t> pll = blocks.edp_phy().writes_to(0x20B0);
    bool deferred = false;
    for (uint32_t v : blocks.edp_wrap().writes_to(GlazonDPTXWrap::kAgileCtl)) deferred = deferred || (v & 1);
    check("panel: the selected eDP row moved its link in place: PLL, M_VID and the wrap's deferred update",
          n_vid != 0 && got == m_vid && !pll.empty() && (pll.back() & 0x3FF) == 810 && deferred,
          host_format("N_VID 0x%llx, M_VID %u (%llu expected), PLL integer %u, deferred update %d",
                      static_cast<unsigned long long>(n_vid), got, static_cast<unsigned long long>(m_vid),
                      pll.empty() ? 0u : pll.back() & 0x3FF, int(deferred)));
}

void GlazonPeer::check_panel() {
    if (!board_) return check("panel: the board", false, "none");
    GlazonDPTXBlocks& blocks = board_->dptx();
    const GlazonEdpPanel& panel = blocks.panel();
    const uint8_t rate = panel.dpcd(0x100), lanes = panel.dpcd(0x101);
    check("panel: the link is trained with the board's \"dp-link-data\": 4 lanes at code 9, enhanced framing",
          panel.link_trained() && rate == kBoardLinkRate && lanes == (kBoardLanes | kEnhancedFraming),
          host_format("trained %d, LINK_BW_SET 0x%02x, LANE_COUNT_SET 0x%02x", int(panel.link_trained()), rate, lanes));
    check("panel: its stream is on and it shows the pipe's frames", blocks.panel_showing(),
          host_format("lcd %d, backlight %d, trained %d, stream %d", int(panel.supply(GlazonEdpPanel::Supply::kLcd)),
                      int(panel.supply(GlazonEdpPanel::Supply::kBacklight)), int(panel.link_trained()),
                      int((blocks.edp_core().reg(0x20) >> 7) & 1)));
    check_panel_frames(panel, board_->display().scanout());
    check_panel_rate();
    std::string faults;
    for (const std::string& f : panel.faults()) faults += (faults.empty() ? "" : "; ") + f;
    check("panel: no fault: its supplies came in order, its stream was one it takes", panel.faults().empty(), faults);
}

}  // namespace sim
