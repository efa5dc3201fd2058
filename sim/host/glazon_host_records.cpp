// What the host's models kept and the run never showed, printed once the
// calls are done: the SMC's key writes (key, value, time), the panel's
// DPCD writes (address, bytes, time), the backlight controller's register writes and what the
// pipe published on the framebuffer's own service (its capabilities).
#include "sim/board/glazon_board.h"
#include "sim/devices/glazon_dptx_blocks.h"
#include "sim/devices/glazon_edp_panel.h"
#include "sim/host/glazon_peer.h"

namespace sim {

namespace {

std::string bytes_text(const std::vector<uint8_t>& bytes, size_t most = 16) {
    std::string t;
    for (size_t i = 0; i < bytes.size() && i < most; ++i) t += host_format(i ? " %02x" : "%02x", unsigned(bytes[i]));
    if (bytes.size() > most) t += host_format(" ... (%zu bytes)", bytes.size());
    return t;
}

std::string key_text(uint32_t key) {
    std::string t(4, ' ');
    for (int i = 0; i < 4; ++i) t[size_t(i)] = char(key >> (24 - 8 * i));
    return t;
}

}  // namespace

void GlazonPeer::print_host_records() {
    if (!board_) return;
    for (const GlazonSmc::KeyWrite& w : board_->smc().key_writes())
        link_.say(host_format("glazon: smc: %llu us key '%s' = %s", ull(w.time_us), key_text(w.key).c_str(),
                              bytes_text(w.value).c_str()));
    for (const GlazonDPSink::Write& w : board_->dptx().panel().writes())
        link_.say(
            host_format("glazon: dpcd: %llu us %05xh <- %s", ull(w.time_us), w.address, bytes_text(w.bytes).c_str()));
    for (const GlazonBacklightLp8549::Write& w : board_->lp8549().writes())
        link_.say(host_format("glazon: lp8549: %llu us register 0x%02x = 0x%02x", ull(w.time_us), unsigned(w.reg),
                              unsigned(w.value)));
    if (!service_host_) return;
    // The writes only: the reads ("D400", "D401", "D405"), the clocks ("D408")
    // and the platform functions ("D50x") are the firmware's questions.
    for (const std::string& line : service_host_->log()) {
        const std::string sel = line.substr(0, 4);
        if (sel == "D400" || sel == "D401" || sel == "D405" || sel == "D408" || !sel.compare(0, 3, "D50")) continue;
        link_.say("glazon: service: " + line);
    }
}

}  // namespace sim
