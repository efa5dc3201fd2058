/*
 * Ties a delivered picture to the sensor frame it came from and tests whether the flash brightened
 * it by the right amount. sensor_frame() records start times and light, metadata() picks the
 * nearest start and holds it as pending, and picture() uses up that choice. Unlit pictures set the
 * brightness baseline, and the first lit picture that beats it sets the luma gained per code,
 * which later lit ones must match.
 */
#include "sim/host/zizazoz_flash_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/host/host_link.h"

namespace sim {

namespace {
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
}  // namespace

void ZizazozFlashPictureCheck::sensor_frame(uint32_t number, uint64_t start_us, double light) {
    starts_.push_back({number, start_us, light});
}

int64_t ZizazozFlashPictureCheck::nearest(uint64_t us) const {
    int64_t best = -1;
    uint64_t distance = UINT64_MAX;
    for (size_t i = 0; i < starts_.size(); ++i) {
        const uint64_t d = starts_[i].us > us ? starts_[i].us - us : us - starts_[i].us;
        // The strict comparison leaves a tie with the frame recorded first; with no frames
        // recorded the result stays -1.
        if (d < distance) distance = d, best = static_cast<int64_t>(i);
    }
    return best;
}

bool ZizazozFlashPictureCheck::metadata(const uint8_t* b, size_t bytes, std::string* line) {
    // Cleared first, so that metadata that is refused cannot leave an older frame for the next
    // picture.
    pending_ = -1;
    if (bytes < kMetaHeaderBytes + kTimestampHzAt + 4) {
        *line = host_format("flash metadata of %zu bytes: shorter than its header and section 0", bytes);
        return false;
    }
    const uint32_t format = b[0] | b[1] << 8, frame = get32(b + kFrameAt), first = get32(b + 20);
    const uint32_t hz = first == kMetaHeaderBytes ? get32(b + first + kTimestampHzAt) : 0;
    if (format != kMetaFormat || !hz) {
        *line = host_format("flash metadata: frame %u, format 0x%04x, section 0 at %u, rate %u: not the layout", frame,
                            format, first, hz);
        return false;
    }
    uint64_t code;
    std::memcpy(&code, b + kTimeCodeAt, sizeof code);
    // The rate over a million is ticks per microsecond: at 24000000 Hz, code 48000 is 2000 us.
    pending_ = nearest(static_cast<uint64_t>(static_cast<double>(code) / (hz / 1000000.0)));
    pending_frame_ = frame;
    *line = host_format("flash metadata: frame %u, sensor frame %lld", frame,
                        pending_ < 0 ? -1ll : static_cast<long long>(starts_[pending_].number));
    return pending_ >= 0;
}

bool ZizazozFlashPictureCheck::picture(const uint8_t* luma, size_t bytes, uint32_t width, uint32_t height,
                                       std::string* line) {
    if (pending_ < 0 || !width || !height || bytes < size_t{width} * height) {
        *line = host_format("flash picture of %zu bytes: without its frame's metadata or smaller than %u x %u", bytes,
                            width, height);
        return false;
    }
    const Start& s = starts_[static_cast<size_t>(pending_)];
    pending_ = -1;
    uint64_t sum = 0, n = 0;
    for (uint32_t y = 0; y < height; y += 4)
        for (uint32_t x = 0; x < width; x += 4, ++n) sum += luma[size_t{y} * width + x];
    const double mean = static_cast<double>(sum) / static_cast<double>(n);
    *line = host_format("flash picture: frame %lld, sensor frame %u, mean luma %.3f, light %.0f codes",
                        static_cast<long long>(pending_frame_), s.number, mean, s.light);
    if (s.light < 1.0) {
        if (unlit_luma_ >= 0) *line += host_format(" (%+.3f)", mean - unlit_luma_);
        unlit_luma_ = mean;
        return true;
    }
    ++lit_pictures_;
    if (unlit_luma_ < 0) {
        *line += " (no unlit picture before it to compare with)";
        return false;
    }
    // Light of 1.0 or more rounds to at least one code, so the ramp's rise is above zero here and
    // can divide.
    const double rise = mean - unlit_luma_, codes = ramp_rise(s.light), per_code = rise / codes;
    *line += host_format(" (%+.3f on the last unlit: %.4f a code of the %.2f the ramp gained)", rise, per_code, codes);
    if (!(rise > 0)) {
        *line += ", not brighter";
        return false;
    }
    if (luma_per_code_ < 0) {
        luma_per_code_ = per_code;
        return true;
    }
    if (std::fabs(per_code / luma_per_code_ - 1.0) > kAgreement) {
        *line += host_format(", not in proportion to the light (%.4f a code before)", luma_per_code_);
        return false;
    }
    return true;
}

double ZizazozFlashPictureCheck::ramp_rise(double light) {
    // p + a clipped at the top, over p = 0 .. kTop once each.
    const double a = std::min(std::floor(light + 0.5), kTop), n = kTop + 1;
    // The n - a codes that fit under the clip gain a each, the rest a - 1 down to 0. With a = 1023
    // that is (1023 + 522753) / 1024 = 511.5, the step from the ramp's mean to its top.
    return (a * (n - a) + a * (a - 1) / 2) / n;
}

}  // namespace sim
