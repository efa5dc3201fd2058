// The panel's response curves published after start-up, as the host's
// display driver does once the firmware runs: the host's display node holds
// "gamma-calibration-lut" (the firmware reads it with "D400" while the link
// is up), and the host sets the same bytes on the platform expert with the
// set-property command (0x41) on the expert's endpoint, which announces
// the name to the display service. The swap that follows must leave the
// decoded curves in the PRC block's four polarity tables. The expected
// words come from the tables' layout, the curves from the host's encoder.
#include <cstring>

#include "sim/board/glazon_board.h"
#include "sim/host/glazon_bytes.h"
#include "sim/host/glazon_peer.h"
#include "sim/host/glazon_prc_curves.h"

namespace sim {

namespace {

constexpr uint32_t kExpertEndpoint = 34;
constexpr uint16_t kSetProperty = 0x41;
constexpr const char* kCurvesKey = "gamma-calibration-lut";
// Register order: high parts of polarity 0 and 1, low bytes of polarity 0
// and 1; each [bank 0-1][channel 0-2][64 words], then the tail words at
// 384 + bank x 3 + channel holding sample 256.
constexpr uint64_t kPolarityTables[4] = {0x11460C, 0x114C24, 0x11523C, 0x115854};
constexpr unsigned kRowWords = 64, kBankWords = 192, kTailAt = 384, kTableWords = 390, kLastSample = 256;

// Word `w` of table `t` for `curves`: four samples a word, low bytes or the
// six bits above them (seven for the tail's sample).
uint32_t expected_word(const prc_curves::Curves& curves, unsigned t, unsigned w) {
    const bool high = t < 2;
    if (w >= kTailAt) {
        const uint32_t s = uint32_t(curves[kLastSample * 3 + (w - kTailAt) % 3]);
        return high ? s >> 8 & 0x7F : s & 0xFF;
    }
    const unsigned channel = w % kBankWords / kRowWords, j = w % kRowWords;
    uint32_t word = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const uint32_t s = uint32_t(curves[(4 * j + k) * 3 + channel]);
        word |= (high ? s >> 8 & 0x3F : s & 0xFF) << (8 * k);
    }
    return word;
}

}  // namespace

void GlazonPeer::publish_panel_curves(std::function<void()> done) {
    const std::vector<uint8_t> container = prc_curves::encode(prc_curves::sample_curves()).container;
    service_host_->set_property(glazon_selector("PROV"), kCurvesKey, container);
    const auto expert = published_.find("lyxexpert-service");
    if (expert == published_.end() || expert->second.first != kExpertEndpoint) {
        check("calibration: the platform expert's interface on endpoint 34", false, "not published");
        return done();
    }
    const uint32_t key = uint32_t(strlen(kCurvesKey));
    std::vector<uint8_t> payload(4);
    std::memcpy(payload.data(), &key, 4);
    payload.insert(payload.end(), kCurvesKey, kCurvesKey + key);
    payload.insert(payload.end(), container.begin(), container.end());
    const uint32_t interface_id = expert->second.second;
    const size_t asked = service_host_->log().size();
    steps_.push_back(
        {host_format("calibration: \"gamma-calibration-lut\" (%zu bytes) set on the platform expert is answered 0 "
                     "after the firmware read it with \"D400\"",
                     container.size()),
         [this, interface_id, payload] { command(kExpertEndpoint, interface_id, kSetProperty, payload); },
         [this, asked, done](const Reply& r, std::string* d) {
             size_t reads = 0;
             const auto& log = service_host_->log();
             for (size_t i = asked; i < log.size(); ++i) reads += log[i] == std::string("D400 PROV ") + kCurvesKey;
             *d = host_format("status 0x%x, %zu reply bytes, %zu reads", r.status, r.data.size(), reads);
             done();
             return r.status == 0 && r.data.empty() && reads == 1;
         }});
    if (!waiting_) advance();
}

void GlazonPeer::check_panel_curves() {
    if (!board_) return check("calibration: the board", false, "none");
    const prc_curves::Curves curves = prc_curves::sample_curves();
    size_t wrong = 0;
    std::string first;
    for (unsigned t = 0; t < 4; ++t)
        for (unsigned w = 0; w < kTableWords; ++w) {
            const uint32_t held = uint32_t(board_->display().read(kPolarityTables[t] + 4 * w, 4));
            const uint32_t want = expected_word(curves, t, w);
            if (held != want && !wrong++)
                first = host_format("table 0x%llx word %u holds 0x%x, 0x%x expected",
                                    static_cast<unsigned long long>(kPolarityTables[t]), w, held, want);
        }
    check("calibration: the published curves reached the PRC block's four polarity tables, both banks and the tails",
          wrong == 0, host_format("%zu of %u words differ; %s", wrong, 4 * kTableWords, first.c_str()));
}

}  // namespace sim
