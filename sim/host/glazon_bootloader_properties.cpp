#include "sim/host/glazon_bootloader_properties.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

using Bytes = GlazonLinkPeer::Bytes;

// A grey level the pipe clamps to 255, a boolean it refuses, a boolean and a
// 16.16 value it keeps, one nothing registers, and the first id past the
// table.
constexpr uint8_t kGray = 78, kNormalMode = 76, kDarkBoot = 42, kBrightness = 15, kKernelTests = 54, kPast = 146;
// Switched on here; the normal-mode swap's frames are traced and uploaded
// when the host switches it off (GlazonPeer::frame_info_upload).
constexpr uint8_t kFrameInfoTrace = 60;
constexpr uint32_t kLastCategory = 18;

Bytes set_input(uint8_t id, uint32_t value, bool byte) {
    Bytes b(byte ? 5 : 8, 0);
    b[0] = id;
    if (byte) b[4] = static_cast<uint8_t>(value);
    else std::memcpy(b.data() + 4, &value, 4);
    return b;
}

Bytes pair(uint32_t id, uint32_t value) {
    Bytes b(8);
    std::memcpy(b.data(), &id, 4);
    std::memcpy(b.data() + 4, &value, 4);
    return b;
}

}  // namespace

void GlazonPropertyCalls::run(std::function<void()> done) {
    done_ = std::move(done);
    auto set = [](const char* what, uint32_t s, uint8_t id, uint32_t value, uint32_t category, bool any = false) {
        return Call{what, s, set_input(id, value, s == glazon_selector("A200")), 4, category, any};
    };
    auto get = [](const char* what, uint32_t s, uint8_t id, uint32_t value) {
        return Call{what, s, Bytes{id}, s == glazon_selector("A204") ? 1u : 4u, value};
    };
    calls_ = {
        set("\"A201\" sets OmkvDefaultGrayValue to 300, category 0", glazon_selector("A201"), kGray, 300, 0),
        get("\"A205\" reads it back clamped to 255", glazon_selector("A205"), kGray, 255),
        set("\"A200\" keeps NormalModeEnable on, category 0", glazon_selector("A200"), kNormalMode, 1, 0),
        get("\"A204\" reads NormalModeEnable 1", glazon_selector("A204"), kNormalMode, 1),
        set("\"A200\" with value byte 7 sets darkBoot, category 0", glazon_selector("A200"), kDarkBoot, 7, 0),
        get("\"A204\" reads it 1", glazon_selector("A204"), kDarkBoot, 1),
        set("\"A200\" clears it again, category 0", glazon_selector("A200"), kDarkBoot, 0, 0),
        set("\"A203\" applies raw 7 to it as a boolean, category 0", glazon_selector("A203"), kDarkBoot, 7, 0),
        get("\"A204\" reads it 1 again", glazon_selector("A204"), kDarkBoot, 1),
        set("\"A200\" clears it, category 0", glazon_selector("A200"), kDarkBoot, 0, 0),
        set("\"A202\" sets GLBBrightnessLevel to 0.5, category 0", glazon_selector("A202"), kBrightness, 0x8000, 0),
        get("\"A206\" reads 0x8000", glazon_selector("A206"), kBrightness, 0x8000),
        set("\"A202\" sets it back to 1.0, category 0", glazon_selector("A202"), kBrightness, 0x10000, 0),
        set("\"A200\" on EnableKernelTests, which nothing registers, answers category 2", glazon_selector("A200"),
            kKernelTests, 1, 2),
        get("\"A204\" reads it 0", glazon_selector("A204"), kKernelTests, 0),
        set("\"A203\" applies 254 to OmkvDefaultGrayValue, category 0", glazon_selector("A203"), kGray, 254, 0),
        get("\"A205\" reads 254", glazon_selector("A205"), kGray, 254),
        get("\"A204\" on the 32-bit OmkvDefaultGrayValue reads 0", glazon_selector("A204"), kGray, 0),
        set("\"A201\" on the boolean NormalModeEnable answers category 1", glazon_selector("A201"), kNormalMode, 1, 1),
        set("\"A201\" on id 146 is refused with a category", glazon_selector("A201"), kPast, 1, 0, true),
        set("\"A203\" on id 255 answers category 4", glazon_selector("A203"), 255, 1, 4),
        get("\"A205\" reads id 146 as 0", glazon_selector("A205"), kPast, 0),
        Call{"\"A469\" applies 200 to OmkvDefaultGrayValue, category 0", glazon_selector("A469"), pair(kGray, 200), 4,
             0},
        get("\"A205\" reads 200", glazon_selector("A205"), kGray, 200),
        Call{"\"A469\" on id 146 answers category 4", glazon_selector("A469"), pair(kPast, 1), 4, 4},
        Call{"\"A352\" applies 250 to OmkvDefaultGrayValue, category 0", glazon_selector("A352"), pair(kGray, 250), 4,
             0},
        get("\"A205\" reads 250", glazon_selector("A205"), kGray, 250),
        Call{"\"A352\" on id 146 answers category 4", glazon_selector("A352"), pair(kPast, 1), 4, 4},
        // Records shorter than their fields.
        Call{"\"A201\" with only the id byte is refused with a category", glazon_selector("A201"), Bytes{kGray}, 4, 0,
             true},
        Call{"\"A205\" without its id reads 0", glazon_selector("A205"), Bytes{}, 4, 0},
        Call{"\"A469\" with only the id word is refused with a category", glazon_selector("A469"),
             Bytes{kGray, 0, 0, 0}, 4, 0, true},
        Call{"\"A352\" with only the id word is refused with a category", glazon_selector("A352"),
             Bytes{kGray, 0, 0, 0}, 4, 0, true},
        get("\"A205\" reads OmkvDefaultGrayValue still 250", glazon_selector("A205"), kGray, 250),
        set("\"A200\" switches the frame-information trace on, category 0", glazon_selector("A200"), kFrameInfoTrace, 1,
            0),
        get("\"A204\" reads it 1", glazon_selector("A204"), kFrameInfoTrace, 1),
    };
    at_ = 0;
    next();
}

void GlazonPropertyCalls::next() {
    if (at_ >= calls_.size()) {
        if (auto d = std::move(done_)) d();
        return;
    }
    const Call& c = calls_[at_];
    const bool sent = link_.call(c.selector, c.input, c.output_size, [this](uint32_t status, const Bytes& out) {
        const Call& c = calls_[at_];
        uint32_t v = 0;
        if (out.size() == c.output_size) std::memcpy(&v, out.data(), out.size() < 4 ? out.size() : 4);
        const bool value_ok = c.any_refusal ? v != 0 && v <= kLastCategory : v == c.want;
        check_("properties: " + c.what, status == 0 && out.size() == c.output_size && value_ok,
               host_format("link status 0x%x, %zu bytes, %u", status, out.size(), v));
        ++at_;
        next();
    });
    if (!sent) {
        check_("properties: " + c.what, false, "no free host stream");
        ++at_;
        next();
    }
}

}  // namespace sim
