// The host's side of slow adaptive clocking on "lyxav-sac-ep" (endpoint
// 38): its requests in the scenario, and its answers to the aggressor
// tables the firmware sends once the host's boot is complete.
#include <algorithm>

#include "sim/host/glazon_peer.h"
#include "sim/host/glazon_sac_peer.h"

namespace sim {

namespace {

constexpr uint32_t kSacEndpoint = 38;
constexpr uint16_t kMessageType = 0xC0;
// The panel's one eDP row: the board's link ("dp-link-data" code 9, 2.43
// Gbit/s a lane) radiates at its 8b/10b symbol clock, code x 27 MHz, with
// the boards' noise width.
constexpr uint64_t kBoardLinkClock = 9 * 27000000ull;
constexpr uint32_t kBoardNoiseWidth = 1500000;

}  // namespace

GlazonPeer::Step GlazonPeer::sac_step(std::string what, GlazonSACPeer::Bytes message, uint32_t expected) {
    auto act = [this, message] {
        command(kSacEndpoint, published_["lyxav-sac-controller"].second, kMessageType, message);
    };
    // The message comes back with only its status word written.
    auto answered = [message, expected](const Reply& r, std::string* d) {
        uint32_t status = 0;
        std::string why;
        bool ok = GlazonSACPeer::check_status_answer(message, r.status, r.data, &status, &why);
        *d = ok ? host_format("status 0x%x, 0x%x expected", status, expected) : why;
        return ok && status == expected;
    };
    return {std::move(what), act, answered};
}

void GlazonPeer::add_sac_steps() {
    steps_.push_back(sac_step("SAC: a row selected before any table answers 0xe00002c7",
                              GlazonSACPeer::select_command(0, 0), 0xe00002c7));
    steps_.push_back(
        sac_step("SAC: an LCD index past 1 answers 0xe00002c2", GlazonSACPeer::select_command(2, 0), 0xe00002c2));
    steps_.push_back(sac_step("SAC: the host's boot-complete answers 0", GlazonSACPeer::boot_complete_command(), 0));
}

// Once the panel's interface is there: its one eDP row (LCD index 1), which
// the display applies as its video link runs.
void GlazonPeer::add_sac_panel_step() {
    steps_.push_back(sac_step("SAC: the panel's eDP row selected answers 0", GlazonSACPeer::select_command(1, 0), 0));
    add_external_steps();
    advance();
}

// A table is answered once its layout holds; a malformed one fails the run
// and gets no answer.
void GlazonPeer::answer_sac(Endpoint& e, uint32_t interface_id, const OpuxSubPacket& s) {
    if (s.payload.size() < 4) return check("SAC: a command without its leading word", false, "short");
    GlazonSACPeer::Bytes message(s.payload.begin() + 4, s.payload.end());
    GlazonSACPeer::AggressorFunction f;
    std::string why;
    bool ok = GlazonSACPeer::decode_aggressor_function(message, &f, &why);
    check("SAC: the firmware's aggressor table", ok,
          ok ? host_format("domain %u, %zu rows", f.domain, f.rows.size()) : why);
    if (!ok) return;
    if (f.domain == 1) {
        const bool clock =
            f.rows.size() == 1 && f.rows[0].aggressor == kBoardLinkClock && f.rows[0].noise_width == kBoardNoiseWidth;
        check("SAC: the eDP row is the board link's clock (243 MHz, 1.5 MHz wide)", clock,
              f.rows.empty()
                  ? std::string("no rows")
                  : host_format("%zu rows, the first %llu Hz, %u wide", f.rows.size(),
                                static_cast<unsigned long long>(f.rows[0].aggressor), f.rows[0].noise_width));
    }
    link_.say(host_format("glazon: SAC: %s table of %zu rows answered", f.domain ? "eDP" : "CDI", f.rows.size()));
    std::vector<uint8_t> payload(4, 0);
    payload.insert(payload.end(), message.begin(), message.end());
    std::fill_n(payload.begin() + 4 + GlazonSACPeer::kHeader, 4, 0);  // status 0; decoding checked the size
    answer(e, interface_id, s, std::move(payload));
}

}  // namespace sim
