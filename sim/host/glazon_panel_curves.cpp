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

// Sets `bytes` as `key` on the host's service `tag`, then on the platform
// expert, which announces the name; the reply must come after exactly one
// "D400" read of the key.
void GlazonPeer::publish_calibration(const char* tag, const char* key, const std::vector<uint8_t>& bytes,
                                     std::function<void()> done) {
    service_host_->set_property(glazon_selector(tag), key, bytes);
    const auto expert = published_.find("lyxexpert-service");
    if (expert == published_.end() || expert->second.first != kExpertEndpoint) {
        check("calibration: the platform expert's interface on endpoint 34", false, "not published");
        return done();
    }
    const uint32_t length = uint32_t(strlen(key));
    std::vector<uint8_t> payload(4);
    std::memcpy(payload.data(), &length, 4);
    payload.insert(payload.end(), key, key + length);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    const uint32_t interface_id = expert->second.second;
    const size_t asked = service_host_->log().size();
    const std::string read = std::string("D400 ") + tag + " " + key;
    steps_.push_back(
        {host_format("calibration: \"%s\" (%zu bytes) set on the platform expert is answered 0 after the firmware "
                     "read it with \"D400\"",
                     key, bytes.size()),
         [this, interface_id, payload] { command(kExpertEndpoint, interface_id, kSetProperty, payload); },
         [this, asked, read, done](const Reply& r, std::string* d) {
             size_t reads = 0;
             const auto& log = service_host_->log();
             for (size_t i = asked; i < log.size(); ++i) reads += log[i] == read;
             *d = host_format("status 0x%x, %zu reply bytes, %zu reads", r.status, r.data.size(), reads);
             done();
             return r.status == 0 && r.data.empty() && reads == 1;
         }});
    if (!waiting_) advance();
}

void GlazonPeer::publish_panel_curves(std::function<void()> done) {
    publish_calibration("PROV", kCurvesKey, prc_curves::encode(prc_curves::sample_curves()).container, done);
}

// The product's primary calibration: version 1, then nine s7.24
// coefficients (a mild cross-talk of each primary, rows summing to 1.0).
// Location 8 must then read them back in 32.32 on zero offsets.
void GlazonPeer::publish_primary_matrix(std::function<void()> done) {
    static constexpr int32_t kCoefficients[9] = {0xF5C28F, 0x0A3D71, 0,        0x051EB8, 0xF0A3D7,
                                                 0x0A3D71, 0,        0x051EB8, 0xFAE148};
    std::vector<uint8_t> bytes(40, 0);
    bytes[0] = 1;
    for (int k = 0; k < 9; ++k) std::memcpy(bytes.data() + 4 + 4 * k, &kCoefficients[k], 4);
    publish_calibration("PROD", "primary-calibration-matrix", bytes, [this, done] {
        GlazonLinkPeer::Bytes read(4 + 116 + 1, 0);
        read[0] = 8;
        host_link_->call(
            glazon_selector("A122"), read, 124, [this, done](uint32_t status, const GlazonLinkPeer::Bytes& out) {
                bool same = status == 0 && out.size() == 124;
                std::string first;
                for (int i = 0; same && i < 15; ++i) {
                    int64_t v = 0;
                    std::memcpy(&v, out.data() + 8 * i, 8);
                    const int64_t want = i >= 3 && i < 12 ? int64_t(kCoefficients[i - 3]) * 256 : 0;
                    if (v != want)
                        same = false, first = host_format("value %d is 0x%llx, 0x%llx expected", i,
                                                          (unsigned long long)v, (unsigned long long)want);
                }
                uint32_t category = ~0u;
                if (out.size() == 124) std::memcpy(&category, out.data() + 120, 4);
                check(
                    "calibration: \"A122\" reads the published primary matrix back from location 8 in 32.32",
                    same && category == 0,
                    host_format("status 0x%x, %zu bytes, category %u %s", status, out.size(), category, first.c_str()));
                done();
            });
    });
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
