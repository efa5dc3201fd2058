/*
 * Checks the lens-related sections of a frame's host metadata and adds one report line for each
 * section present. decode_lens_metadata asks section_at for a pointer by header word, and gets
 * either a section that fits the buffer, an absent mark or a failure. Each section is tested by
 * itself and its result folded into ok, with no early return, so one bad section does not hide the
 * report of the next. Absent sections are skipped silently and leave the result as it was.
 */
#include "sim/host/zizazoz_lens_meta.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kHeaderBytes = 276, kOisWord = 0x48, kApsWord = 0x78, kMotionStatsWord = 0xD8, kApsStatsWord = 0xDC,
                   kOisStatsWord = 0xE0, kTransformsWord = 0x64, kAfAssistWord = 0x10C, kMotionWord = 0x68;
// Some sizes follow from the count limits: 8 + 48 * 36 = 1736 for the transforms and 8 + 110 * 100
// = 11008 for the motion samples. The count checks below therefore keep the loops inside their
// sections.
constexpr uint32_t kOisBytes = 54888, kApsBytes = 65288, kMotionStatsBytes = 32, kApsStatsBytes = 64,
                   kOisStatsBytes = 104, kTransformBytes = 1736, kAfAssistBytes = 76, kMotionBytes = 11008,
                   kMotionSampleBytes = 100, kMotionSamplesMax = 110;

uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
float f32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// All values travel as doubles, so the format must use floating conversions, %.0f even for whole
// numbers. Values the format does not name are ignored, and text beyond 255 characters is cut.
std::string format_values(const char* f, double a = 0, double b = 0, double c = 0, double d = 0) {
    char s[256];
    std::snprintf(s, sizeof s, f, a, b, c, d);
    return s;
}

// The section the header word names, when `need` bytes of it lie inside the
// buffer; null with `absent` when the header names none.
const uint8_t* section_at(const uint8_t* b, size_t bytes, uint32_t word, uint32_t need, bool* absent) {
    *absent = false;
    // Null with absent still false, so a buffer too short for its header makes every section
    // report a failure instead of passing as empty.
    if (bytes < kHeaderBytes) return nullptr;
    const uint32_t at = u32(b + word);
    if (!at) {
        *absent = true;
        return nullptr;
    }
    // The order matters: at is known not to exceed bytes when the subtraction is made, so it
    // cannot wrap. An offset into the header itself is refused.
    return at >= kHeaderBytes && at <= bytes && bytes - at >= need ? b + at : nullptr;
}

int32_t s32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t u64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The capture's motion samples (section 21): version 2, the count, then the
// samples from byte 8, each a decoded always-on sample (packet type 2) with
// a unit attitude (30 fractional bits) in time order.
bool decode_motion_samples(const uint8_t* s, std::vector<std::string>* lines) {
    const uint16_t version = u16(s), n = u16(s + 2);
    // The count is tested before the loop, which runs only while good holds, so too large a count
    // reads no sample.
    bool good = version == 2 && n <= kMotionSamplesMax;
    double peak = 0;
    uint64_t last = 0;
    // Stops after the first bad sample, so the peak covers the samples up to and including that
    // one.
    for (uint32_t i = 0; good && i < n; ++i) {
        const uint8_t* m = s + 8 + kMotionSampleBytes * i;
        double norm = 0;
        // The squares of the four components must add up to 1: a component of 1073741824, which is
        // 2^30, with three zeros gives exactly that.
        for (uint32_t k = 0; k < 4; ++k) norm += std::pow(s32(m + 24 + 4 * k) / 1073741824.0, 2);
        // The largest rate on a single axis, not the length of the rate vector; 65536 stands for 1
        // rad/s.
        for (uint32_t k = 0; k < 3; ++k) peak = std::max(peak, std::fabs(s32(m + 88 + 4 * k) / 65536.0));
        // Equal times pass, only a step back in time fails.
        good = u16(m + 16) == 2 && std::fabs(norm - 1.0) < 1e-3 && u64(m) >= last && u16(m + 80) <= 1;
        last = u64(m);
    }
    char line[128];
    std::snprintf(line, sizeof line, "lens meta: motion section version %u, samples %u, peak rate %.3f rad/s",
                  unsigned{version}, unsigned{n}, peak);
    lines->push_back(std::string(line) + (good ? "" : ": WRONG"));
    return good;
}

}  // namespace

bool decode_lens_metadata(const uint8_t* b, size_t bytes, std::vector<std::string>* lines) {
    // ok starts true, so metadata without a single one of these sections is accepted.
    bool ok = true, absent = false;
    if (const uint8_t* s = section_at(b, bytes, kOisWord, kOisBytes, &absent)) {
        const uint16_t version = u16(s), ois = u16(s + 2), motion = u16(s + 4);
        const bool good = version == 7 && ois <= 510 && motion <= 110;
        lines->push_back(
            format_values("lens meta: ois version %.0f, ois samples %.0f, motion samples %.0f", version, ois, motion) +
            (good ? "" : ": WRONG"));
        ok = ok && good;
    } else if (!absent) {
        lines->push_back("lens meta: ois section outside the buffer: WRONG");
        ok = false;
    }
    if (const uint8_t* s = section_at(b, bytes, kApsWord, kApsBytes, &absent)) {
        const uint16_t version = u16(s), n = u16(s + 2);
        const bool good = version == 9 && n <= 510;
        char line[128];
        // The status is the last word of the section, 65284 + 4 being its full 65288 bytes. It is
        // printed without being judged.
        std::snprintf(line, sizeof line, "lens meta: aps version %u, aps samples %u, status 0x%x", unsigned{version},
                      unsigned{n}, u32(s + 65284));
        lines->push_back(std::string(line) + (good ? "" : ": WRONG"));
        ok = ok && good;
    } else if (!absent) {
        lines->push_back("lens meta: aps section outside the buffer: WRONG");
        ok = false;
    }
    if (const uint8_t* s = section_at(b, bytes, kMotionStatsWord, kMotionStatsBytes, &absent)) {
        const uint16_t version = u16(s);
        const uint32_t direction = u32(s + 28);
        const float rate_max = f32(s + 20), rate_min = f32(s + 24);
        // A maximum of -100 with a minimum of 100 marks a run without samples. It would fail the
        // ordering test below, so it is recognised first and printed as 0 to 0.
        const bool none = rate_max == -100.0f && rate_min == 100.0f;
        const bool good =
            version == 4 && s[2] == 1 && direction <= 6 && (none || (rate_min <= rate_max && rate_min >= 0));
        lines->push_back(format_values("lens meta: motion stats version %.0f, direction %.0f, rate %.4f to %.4f rad/s",
                                       version, direction, none ? 0 : rate_min, none ? 0 : rate_max) +
                         (none ? ", no samples" : "") + (good ? "" : ": WRONG"));
        ok = ok && good;
    } else if (!absent) {
        lines->push_back("lens meta: motion stats section outside the buffer: WRONG");
        ok = false;
    }
    if (const uint8_t* s = section_at(b, bytes, kApsStatsWord, kApsStatsBytes, &absent)) {
        const uint16_t version = u16(s);
        int32_t hi, lo;
        // Highest and lowest position, signed and in 1/256 µm.
        std::memcpy(&hi, s + 8, 4), std::memcpy(&lo, s + 12, 4);
        const bool valid = s[2] == 1;
        // Byte 2 says whether there were steps. At 0 the positions are not compared, and at 1 they
        // must be in order.
        const bool good = version == 11 && s[2] <= 1 && (!valid || (hi >= lo && f32(s + 4) >= 0));
        char line[160];
        std::snprintf(line, sizeof line, "lens meta: aps stats version %u, %s, position %.2f to %.2f um",
                      unsigned{version}, valid ? "valid" : "no steps", lo / 256.0, hi / 256.0);
        lines->push_back(std::string(line) + (good ? "" : ": WRONG"));
        ok = ok && good;
    } else if (!absent) {
        lines->push_back("lens meta: aps stats section outside the buffer: WRONG");
        ok = false;
    }
    if (const uint8_t* s = section_at(b, bytes, kOisStatsWord, kOisStatsBytes, &absent)) {
        const uint16_t version = u16(s);
        uint64_t steps = 0;
        // Six 32-bit counters are added in 64 bits, so the total cannot overflow.
        for (uint32_t i = 0; i < 6; ++i) steps += u32(s + 28 + 4 * i);
        // The mean coil power (mA) is the coils' combined current: no
        // more than the largest OIS current (their sum) at 100.
        const float power = f32(s + 52);
        // The radii are compared only when steps were counted, and otherwise printed as 0. The
        // power ceiling has a slack of 1 mA: with 120 stored at byte 100, 121 still passes.
        const bool good = version == 8 && s[2] == 1 && f32(s + 4) >= 0 && (steps == 0 || f32(s + 16) >= f32(s + 20)) &&
                          std::isfinite(power) && power >= 0 && power <= u16(s + 100) + 1.0f;
        char line[256];
        // The last settling measurement after a recentre: its settle count
        // (samples), step and residual (1/256 um), each the larger axis's.
        std::snprintf(line, sizeof line,
                      "lens meta: ois stats version %u, steps %llu, radius %.2f to %.2f um, coil power %.1f mA, "
                      "settle %u step %u residual %u",
                      unsigned{version}, static_cast<unsigned long long>(steps), steps ? f32(s + 20) : 0.0,
                      steps ? f32(s + 16) : 0.0, power, u32(s + 64), u32(s + 68), u32(s + 72));
        lines->push_back(std::string(line) + (good ? "" : ": WRONG"));
        ok = ok && good;
    } else if (!absent) {
        lines->push_back("lens meta: ois stats section outside the buffer: WRONG");
        ok = false;
    }
    if (const uint8_t* s = section_at(b, bytes, kTransformsWord, kTransformBytes, &absent)) {
        // Version and count are 32-bit words here, not the 16-bit pair most sections open with.
        const uint32_t version = u32(s), n = u32(s + 4);
        bool good = version == 4 && n <= 48;
        // A strip's transform maps an output pixel near the input's: a finite
        // matrix close to a zoom with a shift.
        double shift = 0;
        // Nine floats of 4 bytes make a transform of 36 bytes. The loop ends after the first one
        // with a value that is not finite.
        for (uint32_t i = 0; good && i < n; ++i) {
            const uint8_t* m = s + 8 + 36 * i;
            for (uint32_t e = 0; e < 9; ++e) good = good && std::isfinite(f32(m + 4 * e));
            // Bytes 8 and 20 are elements 2 and 5, the shift in x and y of a matrix stored row by
            // row; shifts of 3 and 4 print as 5.00 px. Only the first strip's is reported.
            if (i == 0 && good) shift = std::hypot(f32(m + 8), f32(m + 20));
        }
        lines->push_back(format_values("lens meta: stabilisation transforms %.0f, strip 0 offset %.2f px", n, shift) +
                         (good ? "" : ": WRONG"));
        ok = ok && good;
    } else if (!absent) {
        lines->push_back("lens meta: stabilisation section outside the buffer: WRONG");
        ok = false;
    }
    // The AF assist's frame: version 3, the spot region's depth (mm) and its
    // lens position (0-255), the confidence byte, the flags bytes and the
    // position error and correction (1/256 µm).
    if (const uint8_t* s = section_at(b, bytes, kAfAssistWord, kAfAssistBytes, &absent)) {
        const float depth = f32(s + 32), position = f32(s + 20), raw = f32(s + 40), corr = f32(s + 44);
        // These six bytes are yes-or-no values, so anything above 1 is wrong. Three of them, at
        // 57, 58 and 72, are checked but not printed.
        const bool flags = s[1] <= 1 && s[2] <= 1 && s[56] <= 1 && s[57] <= 1 && s[58] <= 1 && s[72] <= 1;
        // Position needs no finite test of its own, since a NaN or an infinity already fails the
        // 0..255 range.
        const bool good = s[0] == 3 && flags && std::isfinite(depth) && depth >= 0 && position >= 0 &&
                          position <= 255 && std::isfinite(raw) && std::isfinite(corr);
        char line[200];
        std::snprintf(line, sizeof line,
                      "lens meta: af assist version %u, depth %.0f mm, position %.0f, confidence %u, depth valid %u, "
                      "window %u, locked %u, error %.1f, correction %.1f",
                      unsigned{s[0]}, depth, position, unsigned{s[3]}, unsigned{s[1]}, unsigned{s[2]}, unsigned{s[56]},
                      raw, corr);
        lines->push_back(std::string(line) + (good ? "" : ": WRONG"));
        ok = ok && good;
    } else if (!absent) {
        lines->push_back("lens meta: af assist section outside the buffer: WRONG");
        ok = false;
    }
    if (const uint8_t* s = section_at(b, bytes, kMotionWord, kMotionBytes, &absent)) {
        // The call stands before ok on purpose: the other way round, an earlier failure would skip
        // it and its line would be missing.
        ok = decode_motion_samples(s, lines) && ok;
    } else if (!absent) {
        lines->push_back("lens meta: motion section outside the buffer: WRONG");
        ok = false;
    }
    return ok;
}

}  // namespace sim
