/*
 * Renders synthetic raw Bayer frames from a scene described in text. Parsing fills the scene's
 * parameters, and painting turns them into pixels: neutral light goes from black-body colour
 * ratios through bars, lens fall-off, patch and flicker to noise and a clipped code, while
 * textures come from hashed blocks that move with the frame number. Noise and texture depend only
 * on frame number, position and settings, so a frame can be painted again identically.
 * SensorScene's painting leaves the frame number in the first pixel, and the finger cover
 * preserves it; the two pair painters at the end work without a scene.
 */
#include "sim/devices/sensor_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

constexpr double kSecondRadiation = 1.438777e-2;  // h c / k, m K

// The ADC: the code at or below the level, within 0 to the clip.
uint16_t adc(double level) {
    // Written as a negated comparison so that NaN gives 0 too; converting NaN to an integer would
    // be undefined.
    if (!(level > 0)) return 0;
    // Above 0 the conversion's truncation is the floor.
    return static_cast<uint16_t>(level >= SensorScene::kClip ? SensorScene::kClip : level);
}

uint16_t code(double signal) { return adc(SensorScene::kBlack + (signal > 0 ? signal : 0)); }

// A standard normal draw, fixed by the frame and the pixel: four uniform
// quarters of one hashed word (their sum's variance is 1/3).
double noise(uint32_t frame, uint32_t x, uint32_t y) {
    // Row and column have 21 bits each and the frame number the 22 above, so frames 2^22 apart
    // draw the same noise. The steps after it are the SplitMix64 mixer, which makes neighbouring
    // pixels look unrelated.
    uint64_t h = (uint64_t{frame} << 42) ^ (uint64_t{y} << 21) ^ x;
    h += 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    // The quarters' sum of (q + 0.5) / 65536 in one division: each partial
    // sum is a multiple of 2^-17 below 4, so exact either way.
    const uint32_t quarters = static_cast<uint32_t>((h & 0xFFFF) + (h >> 16 & 0xFFFF) + (h >> 32 & 0xFFFF) + (h >> 48));
    // The 2 is four halves, one for each quarter. The sum has mean 2 and variance 1/3, so the
    // square root of 3 brings the deviation to 1; no draw goes beyond about 3.46 either way.
    const double sum = (quarters + 2) / 65536.0;
    return (sum - 2.0) * std::sqrt(3.0);
}

bool positive(const std::string& s, double* out) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // A non-zero character at the end pointer means trailing text, so "5x" fails, as do zero,
    // infinity and NaN. The output is written only on success.
    if (s.empty() || !end || *end || !(v > 0) || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

std::string host_bars(double p) {
    char t[64];
    std::snprintf(t, sizeof t, ", bars in focus at lens position %g", p);
    return t;
}

}  // namespace

// Planck's law without its constant factor: only ratios between wavelengths at one temperature
// mean anything. The function expm1 stays accurate where the exponent is small.
double black_body(double nm, double kelvin) {
    const double m = nm * 1e-9;
    return 1.0 / (std::pow(m, 5) * std::expm1(kSecondRadiation / (m * kelvin)));
}

// Optional parts are peeled off the end, flicker (":m") first, then patch (":p"), then focus
// (":f"), which leaves codes per ms, kelvin and perhaps the corner angle between colons. The parts
// must therefore stand in the text in the reverse of that order. The output is untouched when
// parsing fails.
bool SensorScene::parse(const std::string& text, SensorScene* out) {
    if (text == "gradients") {
        *out = SensorScene{Kind::Gradients, 0, 0};
        return true;
    }
    if (text.rfind("texture:", 0) == 0) {
        int dx = 0, dy = 0, used = 0;
        const std::string value = text.substr(8);
        // The %n count is not part of sscanf's result; comparing it with the length rejects
        // trailing text. For "3,-2x" it is 4 against a length of 5.
        if (std::sscanf(value.c_str(), "%d,%d%n", &dx, &dy, &used) != 2 || static_cast<size_t>(used) != value.size())
            return false;
        if (std::abs(dx) > kMaxTextureMove || std::abs(dy) > kMaxTextureMove) return false;
        *out = SensorScene{Kind::Texture, 0, 0};
        out->texture_dx = dx, out->texture_dy = dy;
        return true;
    }
    std::string body = text;
    SensorScene s{Kind::Neutral, 0, 0};
    const size_t at_mains = body.rfind(":m");
    if (at_mains != std::string::npos) {
        double hz = 0, depth = 0, later = 0, at_us = 0;
        int used = 0;
        const std::string value = body.substr(at_mains + 2);
        // The two-number pattern also matches the start of "50,0.5,60@20000", but it consumes 6 of
        // the 15 characters, so the length check is what tells the two forms apart.
        const bool plain = std::sscanf(value.c_str(), "%lf,%lf%n", &hz, &depth, &used) == 2 &&
                           static_cast<size_t>(used) == value.size();
        used = 0;
        const bool changes = !plain &&
                             std::sscanf(value.c_str(), "%lf,%lf,%lf@%lf%n", &hz, &depth, &later, &at_us, &used) == 4 &&
                             static_cast<size_t>(used) == value.size();
        if (!plain && !changes) return false;
        // The scan accepts "nan", and these negated range checks reject it where plain
        // out-of-range tests would let it through.
        if (!(hz == 50 || hz == 60) || !(depth > 0 && depth <= 1)) return false;
        if (changes &&
            (!(later == 50 || later == 60) || later == hz || !(at_us > 0) || !(at_us <= kMaxFlickerChangeUs)))
            return false;
        s.flicker_hz = hz;
        s.flicker_depth = depth;
        s.flicker_later_hz = changes ? later : 0;
        s.flicker_change_us = changes ? at_us : 0;
        body = body.substr(0, at_mains);
    }
    const size_t at_patch = body.rfind(":p");
    if (at_patch != std::string::npos) {
        double v[5] = {};
        int used = 0;
        const std::string value = body.substr(at_patch + 2);
        if (std::sscanf(value.c_str(), "%lf,%lf,%lf,%lf,%lf%n", &v[0], &v[1], &v[2], &v[3], &v[4], &used) != 5 ||
            static_cast<size_t>(used) != value.size())
            return false;
        for (int i = 0; i < 4; ++i)
            if (!(v[i] >= 0 && v[i] <= 1)) return false;
        // The box is left, top, width and height as fractions of the frame; it must have an area
        // and end inside the frame.
        if (!(v[2] > 0 && v[3] > 0 && v[0] + v[2] <= 1 && v[1] + v[3] <= 1 && v[4] > 0 && v[4] <= kMaxPatchGain))
            return false;
        s.patch = true;
        for (int i = 0; i < 4; ++i) s.patch_box[i] = v[i];
        s.patch_gain = v[4];
        body = body.substr(0, at_patch);
    }
    const std::string whole = body;
    const size_t focus = whole.rfind(":f");
    if (focus != std::string::npos) {
        double p = -1;
        const std::string value = whole.substr(focus + 2);
        char* end = nullptr;
        p = value.empty() ? -1 : std::strtod(value.c_str(), &end);
        // Position 0 is valid here, which is why positive() is not used. Infinity fails the upper
        // bound and NaN the lower one.
        if (value.empty() || !end || *end || !(p >= 0) || p > kMaxFocusPosition) return false;
        s.focus_target = true;
        s.focus_position = p;
        body = whole.substr(0, focus);
    }
    const std::string& t = body;
    const size_t colon = t.find(':');
    if (colon == std::string::npos) return false;
    const size_t second = t.find(':', colon + 1);
    const std::string kelvin =
        t.substr(colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);
    // Everything after the second colon goes to positive() as one number, so a further colon makes
    // the parse fail.
    if (!positive(t.substr(0, colon), &s.codes_per_ms) || !positive(kelvin, &s.kelvin) || s.kelvin < kMinKelvin ||
        s.kelvin > kMaxKelvin)
        return false;
    if (second != std::string::npos &&
        (!positive(t.substr(second + 1), &s.corner_degrees) || s.corner_degrees > kMaxCornerDegrees))
        return false;
    *out = s;
    return true;
}

// Green is the reference and carries the whole rate; red and blue follow from the black-body ratio
// to green and their sensitivities. At 10 codes per ms, 20 ms and gain 2, green is 400 codes above
// black.
std::array<double, 3> SensorScene::neutral_signal(double exposure_ms, double gain) const {
    const double g = codes_per_ms * exposure_ms * gain;
    const double green = black_body(kGreenNm, kelvin);
    return {g * black_body(kRedNm, kelvin) / green * kRedSensitivity, g,
            g * black_body(kBlueNm, kelvin) / green * kBlueSensitivity};
}

std::array<uint16_t, 3> SensorScene::neutral(double exposure_ms, double gain) const {
    const std::array<double, 3> s = neutral_signal(exposure_ms, gain);
    return {code(s[0]), code(s[1]), code(s[2])};
}

double SensorScene::falloff(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const {
    if (!(corner_degrees > 0) || width == 0 || height == 0) return 1.0;
    const double dx = x + 0.5 - width / 2.0, dy = y + 0.5 - height / 2.0;
    const double r = std::hypot(dx, dy) / std::hypot(width / 2.0, height / 2.0);
    const double c = std::cos(std::atan(r * std::tan(corner_degrees * M_PI / 180.0)));
    return c * c * c * c;
}

double SensorScene::blur_sigma(double lens) const {
    const double s = kBlurPerStep * std::fabs(lens - focus_position);
    return s < kMaxBlur ? s : kMaxBlur;
}

std::vector<double> SensorScene::bar_profile(uint32_t width, double sigma) const {
    std::vector<double> bars(width), out(width);
    for (uint32_t x = 0; x < width; ++x) bars[x] = 1.0 + 0.5 * std::sin(2 * M_PI * x / kBarPeriod);
    // Without blur the kernel below would divide by a sigma of zero, so the sharp bars are
    // returned as they are.
    if (!(sigma > 0.01)) return bars;
    // The Gaussian is cut at four sigma, and dividing by the weights' sum keeps the mean level
    // despite the cut. A sigma of 1.5 gives a radius of 6 and 13 weights.
    const int r = static_cast<int>(std::ceil(4 * sigma));
    std::vector<double> k(2 * r + 1);
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-0.5 * i * i / (sigma * sigma));
    // The edges mirror, as the optics see more of the same target there.
    for (uint32_t x = 0; x < width; ++x) {
        double v = 0;
        for (int i = -r; i <= r; ++i) {
            long xi = static_cast<long>(x) + i;
            // This repeats because the kernel can reach further than one row's width. In a row of
            // 4, position -6 mirrors to 5 and then to 2.
            while (xi < 0 || xi >= static_cast<long>(width))
                xi = xi < 0 ? -xi - 1 : 2 * static_cast<long>(width) - xi - 1;
            v += k[i + r] * bars[xi];
        }
        out[x] = v / sum;
    }
    return out;
}

// Light varies as a cosine at twice the mains frequency, and a row gets its mean over the exposure
// ending when the row is read. At 50 Hz a 10 ms exposure covers one full period, so the factor is
// 1 for every row.
double SensorScene::flicker_at(uint32_t y, double exposure_ms, double start_us, double line_us) const {
    if (!(flicker_hz > 0)) return 1;
    const double end = start_us + (y + 1.0) * line_us, e = exposure_ms * 1000;
    // A row's window takes the mains of its end.
    const double hz = flicker_later_hz > 0 && end >= flicker_change_us ? flicker_later_hz : flicker_hz;
    const double w = 2 * M_PI * 2 * hz * 1e-6;  // per microsecond
    // For a vanishing exposure the mean would become 0/0, so the light at the row's end is taken
    // instead.
    if (!(e * w > 1e-9)) return 1 + flicker_depth * std::cos(w * end);
    return 1 + flicker_depth * (std::sin(w * end) - std::sin(w * (end - e))) / (w * e);
}

namespace {
// The colour (0 R, 1 G, 2 B) at a place of a part whose first pixel is
// `first`.
int colour_at(uint32_t x, uint32_t y, SensorScene::FirstPixel first) {
    // The two parities number the places of a quad 0 to 3, and the exclusive or shifts the pattern
    // to the part's first pixel. With a first pixel of 1 the upper row reads G R and the lower one
    // B G.
    const uint32_t c = (((y & 1) << 1) | (x & 1)) ^ static_cast<uint32_t>(first);
    return c == 0 ? 0 : c == 3 ? 2 : 1;
}
}  // namespace

void SensorScene::paint(SensorFrame& f, double exposure_ms, double gain, double lens, double start_us, double line_us,
                        const CameraShake* shake, FirstPixel first) const {
    // A ramp scene paints nothing here, and a pixel buffer too small for the frame is left alone.
    if (kind == Kind::Ramp || f.pixels.size() < size_t{f.width} * f.height) return;
    if (kind == Kind::Texture && shake && shake->on()) {
        paint_shaken(f, exposure_ms, start_us, line_us, *shake);
        return;
    }
    const bool flicker = flicker_hz > 0;
    if (kind == Kind::Neutral && focus_target) {
        const std::array<double, 3> s = neutral_signal(exposure_ms, gain);
        // A negative lens position stands for none given and draws the bars in focus.
        const std::vector<double> profile = bar_profile(f.width, blur_sigma(lens < 0 ? focus_position : lens));
        // In codes, shot noise variance grows with signal times gain, because at a higher gain
        // fewer electrons make the same code. Read noise is independent of it, so the variances
        // add.
        auto deviation = [gain](double signal) {
            return std::sqrt(signal * (gain > 0 ? gain : 0) / kElectronsPerCode + kReadNoiseCodes * kReadNoiseCodes);
        };
        // Without fall-off, patch or flicker (factors of exactly 1) a pixel's
        // signal and its deviation depend on its column and row parity alone.
        const bool plain = !(corner_degrees > 0) && !patch && !flicker;
        std::vector<double> plain_signal, plain_deviation;
        if (plain) {
            plain_signal.resize(size_t{2} * f.width);
            plain_deviation.resize(plain_signal.size());
            for (uint32_t parity = 0; parity < 2; ++parity)
                for (uint32_t x = 0; x < f.width; ++x) {
                    const int c = colour_at(x, parity, first);
                    const double signal = (s[c] > 0 ? s[c] : 0) * profile[x];
                    plain_signal[size_t{parity} * f.width + x] = signal;
                    plain_deviation[size_t{parity} * f.width + x] = deviation(signal);
                }
        }
        for (uint32_t y = 0; y < f.height; ++y) {
            uint16_t* row = &f.pixels[size_t{y} * f.width];
            // This path must give the same codes as the general loop below with all its factors at
            // 1, so a term added to one belongs in the other as well.
            if (plain) {
                const double* signal = &plain_signal[size_t{y & 1} * f.width];
                const double* sd = &plain_deviation[size_t{y & 1} * f.width];
                for (uint32_t x = 0; x < f.width; ++x) row[x] = adc(kBlack + signal[x] + sd[x] * noise(f.number, x, y));
                continue;
            }
            const double light = flicker_at(y, exposure_ms, start_us, line_us);
            for (uint32_t x = 0; x < f.width; ++x) {
                const int c = colour_at(x, y, first);
                const double signal = (s[c] > 0 ? s[c] : 0) * profile[x] * falloff(x, y, f.width, f.height) *
                                      patch_at(x, y, f.width, f.height) * light;
                row[x] = adc(kBlack + signal + deviation(signal) * noise(f.number, x, y));
            }
        }
        // The first pixel carries the low ten bits of the frame number in place of picture
        // content; frame 1025 reads as 1.
        f.pixels[0] = static_cast<uint16_t>(f.number & 0x3FF);
        return;
    }
    if (kind == Kind::Texture) {
        // A block's code fills its run of a row, and a row inside the same
        // row of blocks as the one above it is that row again.
        const int64_t ox = -int64_t{f.number} * texture_dx, oy = -int64_t{f.number} * texture_dy;
        for (uint32_t y = 0; y < f.height; ++y) {
            uint16_t* row = &f.pixels[size_t{y} * f.width];
            if (y > 0 && texture_block_index(y + oy) == texture_block_index(y - 1 + oy)) {
                std::copy_n(row - f.width, f.width, row);
                continue;
            }
            for (uint32_t x = 0; x < f.width;) {
                const int64_t sx = int64_t{x} + ox, next = (texture_block_index(sx) + 1) * kTextureBlock;
                // The block's end always lies beyond sx, so the loop advances. The first run is
                // shorter when the frame starts inside a block, and the last is cut at the row's
                // end.
                const uint32_t run = static_cast<uint32_t>(std::min<int64_t>(f.width - x, next - sx));
                std::fill_n(row + x, run, texture_block(sx, int64_t{y} + oy));
                x += run;
            }
        }
        f.pixels[0] = static_cast<uint16_t>(f.number & 0x3FF);
        return;
    }
    std::array<double, 3> level{}, sigma{};
    if (kind == Kind::Neutral) {
        const std::array<double, 3> s = neutral_signal(exposure_ms, gain);
        for (unsigned c = 0; c < 3; ++c) {
            const double signal = s[c] > 0 ? s[c] : 0;
            level[c] = kBlack + signal;
            sigma[c] =
                std::sqrt(signal * (gain > 0 ? gain : 0) / kElectronsPerCode + kReadNoiseCodes * kReadNoiseCodes);
        }
    }
    const uint32_t n = f.number;
    for (uint32_t y = 0; y < f.height; ++y) {
        uint16_t* row = &f.pixels[size_t{y} * f.width];
        auto colour = [y, first](uint32_t x) { return colour_at(x, y, first); };
        if (kind == Kind::Neutral && (corner_degrees > 0 || patch || flicker)) {
            const double light = flicker_at(y, exposure_ms, start_us, line_us);
            for (uint32_t x = 0; x < f.width; ++x) {
                const int c = colour(x);
                // Black is taken off first because the factors scale light, not the pedestal. The
                // deviation is then worked out from the scaled signal, so darker corners also get
                // less shot noise.
                const double signal =
                    (level[c] - kBlack) * falloff(x, y, f.width, f.height) * patch_at(x, y, f.width, f.height) * light;
                const double s =
                    std::sqrt(signal * (gain > 0 ? gain : 0) / kElectronsPerCode + kReadNoiseCodes * kReadNoiseCodes);
                row[x] = adc(kBlack + signal + s * noise(n, x, y));
            }
            continue;
        }
        if (kind == Kind::Neutral) {
            for (uint32_t x = 0; x < f.width; ++x) row[x] = adc(level[colour(x)] + sigma[colour(x)] * noise(n, x, y));
            continue;
        }
        for (uint32_t x = 0; x < f.width; ++x) {
            const int c = colour(x);
            // Red runs along the columns, green along the rows and blue along the diagonal, each
            // drifting at its own speed and wrapping at 512. In frame 3, red at column 510 gives
            // 522, which wraps to 10 above black.
            const uint32_t ramp = c == 0 ? (x + 4 * n) & 511 : c == 1 ? (y + 2 * n) & 511 : ((x + y) / 2 + n) & 511;
            row[x] = static_cast<uint16_t>(kBlack + ramp);
        }
    }
    f.pixels[0] = static_cast<uint16_t>(n & 0x3FF);
}

double SensorScene::smooth_texture_at(double x, double y, uint32_t n) const {
    // Block centres lie at (i + 1/2) blocks; texture_at samples block i anywhere in it.
    const double bx = (x - n * texture_dx) / kTextureBlock - 0.5, by = (y - n * texture_dy) / kTextureBlock - 0.5;
    // The fractions weight the four nearest block centres, so a shift of less than a pixel changes
    // the code gradually, where the plain texture jumps at block edges. Exactly on a centre the
    // result is that block's own code.
    const double fx = std::floor(bx), fy = std::floor(by), ax = bx - fx, ay = by - fy;
    const auto code = [this](double cx, double cy) {
        const int64_t px = static_cast<int64_t>(cx) * kTextureBlock, py = static_cast<int64_t>(cy) * kTextureBlock;
        return static_cast<double>(texture_block(px, py));
    };
    return (1 - ay) * ((1 - ax) * code(fx, fy) + ax * code(fx + 1, fy)) +
           ay * ((1 - ax) * code(fx, fy + 1) + ax * code(fx + 1, fy + 1));
}

namespace {

// R(q) of the attitude: the turn about x, then the one about y.
std::array<double, 9> attitude_matrix(const std::array<double, 2>& a) {
    const double cx = std::cos(a[0]), sx = std::sin(a[0]), cy = std::cos(a[1]), sy = std::sin(a[1]);
    // Ry(y) . Rx(x)
    return {cy, sy * sx, sy * cx, 0, cx, -sx, -sy, cy * sx, cy * cx};
}

}  // namespace

// Each row is drawn with the camera's attitude at its own time, so a turn during readout skews the
// picture as a rolling shutter does. Neither gain nor noise enters.
void SensorScene::paint_shaken(SensorFrame& f, double exposure_ms, double start_us, double line_us,
                               const CameraShake& shake) const {
    const double fp = shake.focal_px, cx = (f.width - 1) / 2.0, cy = (f.height - 1) / 2.0;
    for (uint32_t y = 0; y < f.height; ++y) {
        // The row's exposure ends one line time after its start, as in flicker_at, and 500 is half
        // a millisecond's microseconds. Row 99 at 10 us a line with a 1 ms exposure has its middle
        // 500 us after the frame's start.
        const double mid_us = start_us + (y + 1.0) * line_us - exposure_ms * 500.0;
        std::array<double, 9> r = attitude_matrix(shake.attitude(mid_us));
        // M^T R M with M the half turn about y: the x axis's turn and the z
        // axis's reverse.
        if (shake.front) r[1] = -r[1], r[3] = -r[3], r[5] = -r[5], r[7] = -r[7];
        uint16_t* row = &f.pixels[size_t{y} * f.width];
        for (uint32_t x = 0; x < f.width; ++x) {
            // The camera's ray in the gyro's axes, turned into the world's; where
            // the camera at rest sees that direction.
            const double c0 = (y - cy) / fp, c1 = (x - cx) / fp;
            const double d0 = r[0] * c0 + r[1] * c1 + r[2], d1 = r[3] * c0 + r[4] * c1 + r[5],
                         d2 = r[6] * c0 + r[7] * c1 + r[8];
            // A ray at or behind the camera plane meets no image point and gets black. With no
            // turn, d equals c and the pixel samples its own position.
            const double v = d2 > 1e-6 ? smooth_texture_at(cx + fp * d1 / d2, cy + fp * d0 / d2, f.number) : kBlack;
            // The half makes adc's truncation round to the nearest code.
            row[x] = adc(v + 0.5);
        }
    }
    f.pixels[0] = static_cast<uint16_t>(f.number & 0x3FF);
}

// Division rounded down. Plain integer division rounds toward zero and would make the block at the
// origin twice as wide; here -1 falls in block -1 and the position one block size plus one below
// zero in block -2.
int64_t SensorScene::texture_block_index(int64_t v) {
    return v >= 0 ? v / kTextureBlock : -((-v + kTextureBlock - 1) / kTextureBlock);
}

uint16_t SensorScene::texture_block(int64_t sx, int64_t sy) const {
    // The casts wrap negative indices into unsigned values, where the hash's overflow is well
    // defined.
    uint32_t h = static_cast<uint32_t>(texture_block_index(sx)) * 73856093u ^
                 static_cast<uint32_t>(texture_block_index(sy)) * 19349663u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    return static_cast<uint16_t>(kBlack + h % 800);
}

// The pixel that paint gives for an unshaken texture, except at the first pixel, which holds the
// frame number there.
uint16_t SensorScene::texture_at(uint32_t x, uint32_t y, uint32_t n) const {
    return texture_block(int64_t{x} - int64_t{n} * texture_dx, int64_t{y} - int64_t{n} * texture_dy);
}

double SensorScene::patch_at(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const {
    if (!patch || width == 0 || height == 0) return 1;
    // Pixel centres are tested against a box that excludes its right and lower edges, so adjoining
    // boxes share no pixel. A box from 0.2 with width 0.3 covers columns 20 to 49 of 100.
    const double fx = (x + 0.5) / width, fy = (y + 0.5) / height;
    const bool in = fx >= patch_box[0] && fx < patch_box[0] + patch_box[2] && fy >= patch_box[1] &&
                    fy < patch_box[1] + patch_box[3];
    return in ? patch_gain : 1;
}

std::string SensorScene::describe() const {
    char text[96];
    if (kind == Kind::Ramp) return "the ramp";
    if (kind == Kind::Gradients) return "gradients";
    if (kind == Kind::Texture)
        return "a texture moving by " + std::to_string(texture_dx) + "," + std::to_string(texture_dy) + " a frame";
    std::snprintf(text, sizeof text, "a neutral patch of %g codes/ms at %g K", codes_per_ms, kelvin);
    std::string d = text;
    if (corner_degrees > 0)
        d += " behind a lens of " + std::to_string(static_cast<int>(corner_degrees)) + " degrees to the corners";
    if (focus_target) d += host_bars(focus_position);
    if (patch) {
        char text[160];
        std::snprintf(text, sizeof text, " with a face patch at %g,%g of %gx%g, light x%g", patch_box[0], patch_box[1],
                      patch_box[2], patch_box[3], patch_gain);
        d += text;
    }
    if (flicker_hz > 0) {
        char text[64];
        std::snprintf(text, sizeof text, " under %g Hz flicker of depth %g", flicker_hz, flicker_depth);
        d += text;
        if (flicker_later_hz > 0) {
            std::snprintf(text, sizeof text, ", %g Hz from %.0f us on", flicker_later_hz, flicker_change_us);
            d += text;
        }
    }
    return d;
}

}  // namespace sim

namespace sim {

void cover_with_finger(SensorFrame& f, unsigned percent) {
    if (percent == 0 || f.width == 0 || f.pixels.size() < size_t{f.width} * f.height) return;
    // Percentages above 100 cover the whole width. The product is taken in 64 bits so that it
    // cannot overflow; 25 percent of 4000 columns darkens columns 0 to 999.
    const uint32_t columns = static_cast<uint32_t>(uint64_t{f.width} * std::min(percent, 100u) / 100);
    const uint16_t first = f.pixels[0];
    for (uint32_t y = 0; y < f.height; ++y) {
        uint16_t* row = f.pixels.data() + size_t{y} * f.width;
        for (uint32_t x = 0; x < columns; ++x) row[x] = static_cast<uint16_t>(row[x] >> kFingerLightShift);
    }
    f.pixels[0] = first;
}

void paint_pair_texture(SensorFrame& f, int32_t dx, int32_t dy) {
    f.pixels.resize(size_t{f.width} * f.height);
    // The block under a frame coordinate, rounded down (the moved field
    // reaches below 0).
    auto block = [](int64_t v) { return v >= 0 ? v / kPairBlock : -((-v + kPairBlock - 1) / kPairBlock); };
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) {
            // The position is rounded to its quad before the move is added, so an odd move cannot
            // split a quad: with a move of 3, columns 4 and 5 both sample 7. A positive move
            // shifts the picture left, opposite to the scene texture.
            const int64_t qx = int64_t{x & ~1u} + dx, qy = int64_t{y & ~1u} + dy;  // one code a quad
            uint32_t k = static_cast<uint32_t>(block(qx)) * 73856093u ^ static_cast<uint32_t>(block(qy)) * 19349663u;
            k ^= k >> 13, k *= 0x5bd1e995u, k ^= k >> 15;
            f.pixels[size_t{y} * f.width + x] = static_cast<uint16_t>(200 + k % 500);
        }
}

void paint_pair_scene(SensorFrame& f) {
    f.pixels.resize(size_t{f.width} * f.height);
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) {
            const uint64_t qx = x & ~1u, qy = y & ~1u;  // one code a quad
            // Both slopes stay below their full 500 and 250, so codes run from 200 to under 950.
            // In a 1000 x 500 frame, column 501 of row 101 gets 200 + 250 + 50 = 500.
            f.pixels[size_t{y} * f.width + x] = static_cast<uint16_t>(200 + qx * 500 / f.width + qy * 250 / f.height);
        }
}

}  // namespace sim
