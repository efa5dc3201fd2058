// The host's side of an external port whose PHY it drives (endpoint 42,
// unit 0): it connects the core to a Kvt port, asks for the display and
// signals the plug of the external sink; the firmware then drives the PHY
// through the host's commands (answered by the host PHY model) and the
// sink over AUX. The host checks the sink came up, then unplugs it.
#include <cstring>

#include "sim/board/glazon_board.h"
#include "sim/host/glazon_peer.h"

namespace sim {

namespace {

constexpr uint32_t kRemotePortEndpoint = 42;
constexpr uint32_t kTrainingPatternSet = 0x102;
constexpr uint16_t kMessageType = 0xC0;
constexpr uint32_t kTag = 0x69706378;
constexpr size_t kHeader = 0x40;
// The port's own commands after the eight every AV client serves.
constexpr uint32_t kDisplayRequest = 8, kDisplayRelease = 9, kHotPlugChange = 10, kConnectTo = 13;
// A connection: role (bits 7:0, 1 a CIO downstream port), HPD support
// (bit 8), Kvt endpoint (35:32) and port (39:36), connected (bit 40).
constexpr uint64_t kConnection = 1ull | 1ull << 8 | 0ull << 32 | 1ull << 36 | 1ull << 40;

// The AV message: the 64-byte header {0, flags, code, body length, tag},
// then the body; an argument sits at +0x50.
std::vector<uint8_t> message(uint32_t code, uint32_t body, uint64_t argument) {
    std::vector<uint8_t> m(kHeader + body, 0);
    const uint32_t header[4] = {0, code, body, kTag};
    std::memcpy(m.data(), header, sizeof header);
    if (body >= 0x18) std::memcpy(&m[0x50], &argument, 8);
    return m;
}

}  // namespace

GlazonPeer::Step GlazonPeer::external_step(std::string what, uint32_t code, uint32_t body, uint64_t argument) {
    std::vector<uint8_t> m = message(code, body, argument);
    auto act = [this, m] { command(kRemotePortEndpoint, external_interface_, kMessageType, m); };
    // The message comes back whole, its status word at +0x40 written 0.
    auto answered = [m](const Reply& r, std::string* d) {
        uint32_t status = UINT32_MAX;
        if (r.data.size() >= kHeader + 4) std::memcpy(&status, &r.data[kHeader], 4);
        const bool same = r.data.size() == m.size() && std::equal(m.begin(), m.begin() + kHeader, r.data.begin());
        *d = host_format("endpoint status 0x%x, %zu bytes (%zu sent), status 0x%x", r.status, r.data.size(), m.size(),
                         status);
        return r.status == 0 && same && status == 0;
    };
    return {std::move(what), act, answered};
}

void GlazonPeer::add_external_steps() {
    steps_.push_back(external_step("external port: ConnectTo a Kvt port is answered 0", kConnectTo, 0x20, kConnection));
    steps_.push_back({"external port: the host asks for the display",
                      [this] { external_activations_ = remote_phy_.activations(); },
                      {}});
    steps_.push_back(external_step("external port: DisplayRequest is answered 0", kDisplayRequest, 0x10, 0));
    steps_.push_back({"external port: the external sink is plugged",
                      [this] {
                          if (board_)
                              board_->dptx().external_sink(0).on_write([this](uint32_t address, uint32_t) {
                                  if (address == kTrainingPatternSet) on_external_training();
                              });
                          start_plug_polls();
                      },
                      {}});
    steps_.push_back(external_step("external port: the plug is signalled and answered 0", kHotPlugChange, 0x20, 1));
}

// Training ends with the pattern switched off: the host checks the link
// then, once, and unplugs the sink and releases the display.
void GlazonPeer::on_external_training() {
    GlazonDPSink& sink = board_->dptx().external_sink(0);
    if (external_checked_ || sink.dpcd(kTrainingPatternSet) != 0) return;
    external_checked_ = true;
    sink.on_write(nullptr);
    stop_plug_polls();
    std::string why;
    const bool trained = external_trained(&why);
    check("external port: the host's PHY brought the external sink up: its lanes locked at the PHY's rate and width",
          trained, why);
    steps_.push_back(external_step("external port: the unplug is signalled and answered 0", kHotPlugChange, 0x20, 0));
    steps_.push_back(external_step("external port: DisplayRelease is answered 0", kDisplayRelease, 0x10, 0));
    advance();
}

// Endpoint 42's unit 0 is the port the host drives.
void GlazonPeer::on_external_publish(uint32_t endpoint, const std::string& name, uint32_t interface_id,
                                     const QumbValue* properties) {
    if (endpoint != kRemotePortEndpoint || name != "CorvaneLyxDPTXRemotePort" || !properties) return;
    const QumbValue* unit = properties->find("OPUXUnit");
    if (unit && unit->number == 0) external_interface_ = interface_id;
}

// Trained through the host's PHY: the sink's lanes locked and aligned at
// the rate and lane count the firmware gave both the sink and the PHY.
bool GlazonPeer::external_trained(std::string* why) {
    if (!board_) return true;
    GlazonDPSink& sink = board_->dptx().external_sink(0);
    const uint8_t rate = sink.dpcd(0x100), lanes = sink.dpcd(0x101) & 0x1F;
    bool locked = lanes >= 1 && lanes <= 4 && (sink.dpcd(0x204) & 1);
    for (uint8_t lane = 0; lane < lanes; ++lane)
        locked = locked && ((sink.dpcd(0x202 + lane / 2) >> (4 * (lane & 1))) & 7) == 7;
    const bool phy =
        remote_phy_.activations() > external_activations_ && remote_phy_.rate() == rate && remote_phy_.lanes() == lanes;
    if (why)
        *why = host_format(
            "sink rate 0x%x, %u lanes, pattern %u, 202h-204h %02x %02x %02x; PHY rate 0x%x, %u lanes, "
            "%u activations",
            rate, lanes, sink.dpcd(0x102), sink.dpcd(0x202), sink.dpcd(0x203), sink.dpcd(0x204), remote_phy_.rate(),
            remote_phy_.lanes(), remote_phy_.activations() - external_activations_);
    return locked && phy;
}

}  // namespace sim
