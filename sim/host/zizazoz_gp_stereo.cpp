// "@gp-stereo CH SESSION": a general-process request of a stereo-depth
// session (type 3): two 640 x 480 images of 8-bit samples (the P812
// register set's format 0; the second a far plane on the left moved 3
// pixels right and a near one on the right moved 6), a
// parameter buffer whose word at 32 names the depth configuration (a count
// of 1, then one 8-byte entry of output type 3, a normalised disparity,
// with flags bit 1, the register-update option, set) and
// whose word at 36 names the 576-byte calibration (two cameras of focal
// length 500 px at the images' centre, 10 mm apart along x, in the P812
// layout: four 48-byte intrinsics around two 96-byte poses), an output
// record whose word at 12 names where the two disparity factors go (byte
// 16), and one output of one 640 x 480 plane of 16-bit samples (width and
// height at +16 of its entry). The answer is the request as sent with flags
// 0; when the output record comes back its factors must be finite with a
// slope other than 0 (the depth engine filled them for the run), and when
// the output arrives with the images its disparities must give each plane's
// inverse depth through those factors.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/core/dram.h"
#include "sim/host/host_link.h"
#include "sim/host/zizazoz_host.h"

namespace sim {

namespace {

constexpr uint16_t kGeneralProcess = 0x012D, kDone = 0;
constexpr uint64_t kArea = 0x17800000ull;  // offsets into the region
// The P812 register set reads 8-bit samples (format 0); the output is
// 16-bit, a normalised disparity in whole pixels (the option's long stages).
constexpr uint32_t kW = 640, kH = 480, kImageBytes = kW * kH, kOutBytes = 2 * kW * kH, kPlane = 0x1000, kPoolId = 32;
// The scene: a far plane on the left half, a near one on the right, their
// disparities in pixels; samples within kEdge of the step are not checked.
constexpr int kFar = 3, kNear = 6;
constexpr uint32_t kStep = kW / 2, kEdge = 16;
int shift_at(uint32_t x) { return x < kStep ? kFar : kNear; }
constexpr double kFocalPx = 500, kBaselineMm = 10;  // the calibration's two cameras
constexpr uint32_t kMargin = 16;                    // the window's reach and the shift, kept off the check
constexpr uint16_t kNoDisparity =
    16352;  // the block's code of no match  // pixels: the second image is the first moved right
constexpr uint32_t kParamBytes = 0x400, kList = 0x40, kCal = 0x100, kCalBytes = 576, kFactorsAt = 16;
constexpr uint32_t kRecordTag = 0xC2, kParamTag = 0xC1;
// The output's flags bit 1: the register-update option. With it the map
// is in whole pixels and the factors are per pixel.
constexpr uint8_t kRuOption = 1u << 1;
constexpr uint32_t kImageSpan = (kOutBytes + kPlane - 1) / kPlane * kPlane;

void put(std::vector<uint8_t>& b, size_t at, const void* v, size_t n) { std::memcpy(&b[at], v, n); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { put(b, at, &v, 4); }
void putd(std::vector<uint8_t>& b, size_t at, double v) { put(b, at, &v, 8); }

std::vector<uint8_t> parameters() {
    std::vector<uint8_t> b(kParamBytes, 0);
    put32(b, 32, kList);
    put32(b, 36, kCal);
    put32(b, kList, 1);  // one output: a normalised disparity
    b[kList + 8] = 3;
    b[kList + 12] = kRuOption;  // the register-update option, as Kaltro's driver asks
    // The P812 record: intrinsics 0 and 1, poses 0 and 1, intrinsics 2 and 3.
    for (uint32_t i = 0; i < 4; ++i) {
        const size_t at = kCal + (i < 2 ? 0 : 288) + 48 * (i % 2);
        putd(b, at, kFocalPx);
        putd(b, at + 16, kW / 2.0);
        putd(b, at + 24, kH / 2.0);
        const uint16_t size[2] = {kW, kH};
        put(b, at + 36, size, 4);
    }
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t d = 0; d < 3; ++d) putd(b, kCal + 96 + 96 * k + 32 * d, 1.0);  // identity rotations
    putd(b, kCal + 96 + 96 + 72, kBaselineMm);
    return b;
}

// A texture of one sample a pixel that varies in every direction, so that
// a 7 x 7 window matches only in its own place; the second image moves
// each plane right by its disparity.
uint8_t texture(int x, int y) {
    const double u = x, v = y;
    return static_cast<uint8_t>(128 + 60 * std::sin(u * 0.61 + v * 0.23) + 60 * std::cos(v * 0.47 - u * 0.17));
}
std::vector<uint8_t> image(bool second) {
    std::vector<uint8_t> b(kImageBytes);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) b[size_t{y} * kW + x] = texture(int(x) - (second ? shift_at(x) : 0), int(y));
    return b;
}

}  // namespace

bool ZizazozHost::parse_gp_stereo(std::istringstream& head, int n, std::vector<Request>* out, std::string* error) {
    long ch = -1, session = -1;
    std::string rest;
    head >> ch >> session;
    if (ch < 0 || ch > 5 || session < 0 || session > 0xFFFF || (head >> rest)) {
        *error = host_format("line %d: \"@gp-stereo\" takes a channel (0-5) and a session", n);
        return false;
    }
    const uint32_t at = static_cast<uint32_t>(kSharedBase + kArea);
    const uint32_t record = at + kParamBytes, output = record + kPlane, first = output + kImageSpan,
                   second = first + kImageSpan;
    std::vector<uint32_t> w(47 + 18, 0);
    w[0] = static_cast<uint32_t>(ch);
    w[1] = static_cast<uint32_t>(session);
    w[6] = kW | kH << 16;
    w[7] = 1;                                           // format 1: one plane
    w[10] = first, w[11] = kImageBytes, w[13] = 0xC0;   // input 0 at 48, its id at 60
    w[25] = 1;                                          // input 1's format at 108
    w[28] = second, w[29] = kImageBytes, w[31] = 0xC3;  // input 1 at 120, its id at 132
    w[38] = at, w[39] = kParamBytes, w[40] = kParamTag;
    w[42] = record, w[43] = kPlane, w[44] = kRecordTag;
    w[46] = 1u | 0xFFFFu << 16;  // one output; flags the firmware must answer
    const size_t e = 47;
    w[e + 4] = kW | kH << 16;  // the output's size at +16
    w[e + 5] = 3;              // type 3: one plane
    w[e + 8] = output, w[e + 9] = kOutBytes, w[e + 11] = 0xC4;
    Request r{
        kGeneralProcess, {}, host_format("GENERAL_PROCESS stereo of session %ld on channel %ld", session, ch), nullptr};
    auto hand = [&r](uint32_t address, uint32_t bytes, uint32_t tag) {
        ZizazozBufferHost::Lent l{address, bytes, kPoolId, tag, false};
        l.block[0] = address, l.block_bytes[0] = bytes;
        r.hands.push_back(l);
    };
    hand(at, kParamBytes, kParamTag);
    hand(record, kPlane, kRecordTag);
    r.hands.back().stereo_record = true;
    hand(first, kImageBytes, 0xC0);
    hand(second, kImageBytes, 0xC3);
    hand(output, kOutBytes, 0xC4);
    r.hands.back().stereo_output = true;
    std::vector<uint32_t> want = w;
    want[46] = 1;
    r.words = std::move(w);
    r.expect = [want](uint32_t length, uint16_t status, const std::vector<uint32_t>& v) {
        // In the host's room: the request's words as answered, then what it left.
        return length == ZizazozHost::kRoom && status == kDone && v.size() >= want.size() &&
               std::equal(want.begin(), want.end(), v.begin());
    };
    std::vector<uint8_t> rec(kPlane, 0);
    put32(rec, 12, kFactorsAt);
    r.lays.push_back({kArea, parameters()});
    r.lays.push_back({kArea + (record - at), std::move(rec)});
    r.lays.push_back({kArea + (first - at), image(false)});
    r.lays.push_back({kArea + (second - at), image(true)});
    for (size_t i : {size_t{10}, size_t{28}, size_t{38}, size_t{42}, e + 8}) r.region_words.push_back(i);
    out->push_back(std::move(r));
    return true;
}

bool ZizazozHost::gp_stereo_back(const ZizazozBufferHost::Lent& l) {
    if (!l.stereo_record) return false;
    double f[2] = {};
    board_.soc().dram().read(l.block[0] + kFactorsAt, f, sizeof f);
    gp_factors_[0] = f[0], gp_factors_[1] = f[1];
    const bool ok = std::isfinite(f[0]) && std::isfinite(f[1]) && f[1] != 0;
    say(host_format("general-process stereo: disparity factors %.6g, %.6g%s", f[0], f[1],
                    ok ? "" : ": WRONG (not filled)"));
    all_ok_ = all_ok_ && ok;
    return true;
}

// The output against the simulated block's rule: d = Dmax - D, in whole
// pixels with the long stages the option asks for, for a match at D
// pixels. Through the factors (inverse depth in 1/m = offset +
// slope x d) every valid inner sample off the step must give its plane's
// own inverse depth, 1000 D / (f B) for its disparity, within half a
// pixel's worth (two depths: the factors' slope and offset both count);
// and the texture matches everywhere, so most of them are valid.
bool ZizazozHost::gp_stereo_output(const ZizazozBufferHost::Lent& l) {
    std::vector<uint16_t> map(size_t{kW} * kH);
    board_.soc().dram().read(l.block[0], map.data(), kOutBytes);
    const double per_pixel = 1000.0 / (kFocalPx * kBaselineMm);
    size_t valid = 0, inner = 0, off = 0;
    double worst = 0;
    for (uint32_t y = kMargin; y < kH - kMargin; ++y)
        for (uint32_t x = kMargin; x < kW - kMargin; ++x) {
            if (x + kEdge > kStep && x < kStep + kEdge) continue;
            ++inner;
            const double want = shift_at(x) * per_pixel;
            const uint16_t d = map[size_t{y} * kW + x];
            if (d == kNoDisparity) continue;
            ++valid;
            const double e = std::fabs(gp_factors_[0] + gp_factors_[1] * d - want);
            worst = std::max(worst, e);
            if (e > per_pixel / 2) ++off;
        }
    const bool ok = valid * 10 >= inner * 9 && off == 0;
    say(
        host_format("general-process stereo output: %zu of %zu inner samples valid, %zu off the planes' inverse depths "
                    "%.3g and %.3g by more than half a pixel (worst %.3g)%s",
                    valid, inner, off, kFar * per_pixel, kNear * per_pixel, worst, ok ? "" : ": WRONG"));
    all_ok_ = all_ok_ && ok;
    return true;
}

}  // namespace sim
