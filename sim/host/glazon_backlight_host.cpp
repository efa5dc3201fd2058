#include "sim/host/glazon_backlight_host.h"

#include <cstdint>
#include <map>

namespace sim {

namespace {

// The board's calibration: the brightness node's product luminances (16.16
// nits) and the DAC-code model's first default set, which "DispTargetK45"
// uses: 550 nits at full code, codes 567 / 17370 / 65405 at the minimum,
// middle and maximum points, code-to-nits b0 + b1 y + b2 y^2 of y = code /
// 65405.
constexpr uint32_t kLmaxProduct = 600u << 16, kLmidProduct = 140u << 16, kLminProduct = 2u << 16;
constexpr uint32_t kNitsAtMaxCode = 550, kMinCode = 567, kMidCode = 17370, kMaxCode = 65405, kFullScale = 65405;
constexpr double kB2 = -0.077674685417676, kB1 = 1.07892359968507, kB0 = -0.001302304413454;

// The panel luminance of a code, in 16.16 nits truncated toward zero (the
// ratio in single precision, the polynomial in double, the nits as float).
uint32_t panel_nits(uint32_t code) {
    float y = float(code) / float(kFullScale);
    float nits = float((kB0 + (kB1 * y + kB2 * y * y)) * kNitsAtMaxCode);
    return uint32_t(int32_t(double(nits) * 65536.0));
}

}  // namespace

bool glazon_check_backlight_calibration(const QumbValue& value, std::string* why) {
    const std::map<std::string, uint32_t> expected = {
        {"nitsAtMaxCode", kNitsAtMaxCode},
        {"maxiDAC", kMaxCode},
        {"midiDAC", kMidCode},
        {"miniDAC", kMinCode},
        {"lMaxProduct", kLmaxProduct},
        {"lMidProduct", kLmidProduct},
        {"lMinProduct", kLminProduct},
        {"lMaxPanel", panel_nits(kMaxCode)},
        {"lMidPanel", panel_nits(kMidCode)},
        {"lMinPanel", panel_nits(kMinCode)},
    };
    if (value.kind != QumbValue::kDictionary) {
        *why = "not a dictionary";
        return false;
    }
    if (value.entries.size() != expected.size()) {
        *why = std::to_string(value.entries.size()) + " entries, 10 expected";
        return false;
    }
    for (const auto& [key, v] : value.entries) {
        if (key.kind != QumbValue::kString || v.kind != QumbValue::kNumber) {
            *why = "\"" + key.text + "\": a string key and a number expected";
            return false;
        }
        auto it = expected.find(key.text);
        if (it == expected.end()) {
            *why = "unexpected key \"" + key.text + "\"";
            return false;
        }
        if (v.number != it->second) {
            *why =
                "\"" + key.text + "\" is " + std::to_string(v.number) + ", " + std::to_string(it->second) + " expected";
            return false;
        }
    }
    *why = "the ten numbers of the board's calibration";
    return true;
}

}  // namespace sim

namespace sim {

namespace {
template <class T>
void put(std::vector<uint8_t>& v, T value) {
    for (size_t i = 0; i < sizeof value; ++i) v.push_back(uint8_t(uint64_t(value) >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> dsb_access(uint16_t address, uint32_t length, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> p;
    put<uint16_t>(p, address);
    put<uint16_t>(p, 0);
    put<uint32_t>(p, length);
    put<uint32_t>(p, uint32_t(12 + data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

std::vector<uint8_t> dsb_sequence(uint32_t count, uint32_t read_length, const std::vector<uint8_t>& entries) {
    std::vector<uint8_t> p(12, 0);
    put<uint32_t>(p, count);
    put<uint16_t>(p, 1000);
    put<uint16_t>(p, 0);
    put<uint32_t>(p, read_length);
    p.insert(p.end(), entries.begin(), entries.end());
    return p;
}

std::vector<uint8_t> dsb_read_entry(uint16_t address, uint16_t length) {
    std::vector<uint8_t> e = {0, 0};
    put<uint16_t>(e, address);
    put<uint16_t>(e, length);
    return e;
}

std::vector<uint8_t> dsb_wait_entry(uint16_t address, uint8_t mask, uint8_t value) {
    std::vector<uint8_t> e = {3, 0};
    put<uint16_t>(e, address);
    e.push_back(mask);
    e.push_back(value);
    return e;
}

}  // namespace sim
