// K9x's infrared channel as the camera driver reads the depth filter's
// outputs: each delivery that carries a depth map (channel 3's pool id of
// the depth output) is checked with the host metadata delivered with it
// (sim/host/zizazoz_depth_check.h).
#include <algorithm>
#include <cstring>
#include <memory>

#include "sim/board/kernel_board.h"
#include "sim/devices/vd56g0_dot_pattern.h"
#include "sim/host/host_link.h"
#include "sim/host/zizazoz_host.h"

namespace sim {

namespace {

// The host's depth calibration record (13,128 bytes) for the simulated
// VD56G0's scene, the one tools/camera/depth_scene.py writes: the infrared
// camera and the pattern's camera at F = 1.85 mm on 3 um pixels, 640 x 480
// about the centre, without distortion (identity tables over 0 to 2.4 mm);
// the colour camera's model; identity rotations; the plane at 600 mm; the
// projector 30 mm along the image's x axis.
constexpr size_t kPatternCamAt = 0x18, kColourCamAt = 0x10C0, kColourPoseAt = 0x2168, kCamTranslationAt = 0x21C8,
                 kPlaneAt = 0x21E0, kPadLeftAt = 0x2200, kPadRightAt = 0x2202, kIrCamAt = 0x2228,
                 kProjectorRotationAt = 0x32D0, kProjectorTranslationAt = 0x3318;
// One camera model: pitch, focal length, principal point (mm, f64), the
// undistort and distort tables (256 f64 each), the picture's size (u16).
constexpr size_t kPitchAt = 0x0, kFocalAt = 0x8, kCentreXAt = 0x10, kCentreYAt = 0x18, kUndistortAt = 0x20,
                 kDistortAt = 0x820, kWidthAt = 0x10A0, kHeightAt = 0x10A2, kTableEntries = 256;
constexpr double kTableEndMm = 2.4, kIrPitchMm = 0.003, kPlaneMm = 600.0, kBaselineMm = 30.0;
constexpr uint32_t kDepthWidth = 640, kDepthHeight = 480;

template <typename T>
void put(std::vector<uint8_t>* b, size_t at, T v) {
    std::memcpy(b->data() + at, &v, sizeof v);
}

void camera_model(std::vector<uint8_t>* b, size_t at, double pitch, double focal, double cx, double cy, uint16_t w,
                  uint16_t h) {
    put(b, at + kPitchAt, pitch);
    put(b, at + kFocalAt, focal);
    put(b, at + kCentreXAt, cx);
    put(b, at + kCentreYAt, cy);
    for (size_t i = 0; i < kTableEntries; ++i) {
        const double r = kTableEndMm * static_cast<double>(i) / static_cast<double>(kTableEntries - 1);
        put(b, at + kUndistortAt + 8 * i, r);
        put(b, at + kDistortAt + 8 * i, r);
    }
    put(b, at + kWidthAt, w);
    put(b, at + kHeightAt, h);
}

std::vector<uint8_t> face_calibration() {
    std::vector<uint8_t> b(ZizazozDepthCheck::kCalibrationBytes, 0);
    const double cx = kDepthWidth * kIrPitchMm / 2, cy = kDepthHeight * kIrPitchMm / 2;
    camera_model(&b, kIrCamAt, kIrPitchMm, Vd56g0DotPattern::kFocalMm, cx, cy, kDepthWidth, kDepthHeight);
    camera_model(&b, kPatternCamAt, kIrPitchMm, Vd56g0DotPattern::kFocalMm, cx, cy, kDepthWidth, kDepthHeight);
    camera_model(&b, kColourCamAt, 0.0014, 4.2, 2.0, 1.5, 2880, 2160);
    for (size_t i = 0; i < 9; ++i) {
        put(&b, kColourPoseAt + 8 * i, i % 4 == 0 ? 1.0 : 0.0);
        put(&b, kProjectorRotationAt + 8 * i, i % 4 == 0 ? 1.0 : 0.0);
    }
    put(&b, kPlaneAt, kPlaneMm);
    put(&b, kPlaneAt + 24, 1.0);
    put(&b, kPadLeftAt, uint16_t{20});
    put(&b, kPadRightAt, uint16_t{24});
    put(&b, kProjectorTranslationAt, kBaselineMm);
    put(&b, kCamTranslationAt, kBaselineMm);
    return b;
}

// The reference: the dot pattern as the sensor interface lays the
// VD56G0's frame (1104 x 1312 16-bit samples on 2240-byte lines), raw,
// then the trailer {u32 index, u32 slot, f64 temperature, u32 extra}:
// index 0 of slot 1 at 0 degrees.
std::vector<uint8_t> face_reference() {
    constexpr uint32_t kWidth = 1104, kHeight = 1312, kStride = 2240, kSlot = 1;
    std::vector<uint16_t> pattern;
    Vd56g0DotPattern::reference(kWidth, kHeight, &pattern);
    std::vector<uint8_t> b(size_t{kStride} * kHeight + 20, 0);
    for (uint32_t y = 0; y < kHeight; ++y)
        std::memcpy(b.data() + size_t{y} * kStride, pattern.data() + size_t{y} * kWidth, 2 * size_t{kWidth});
    const size_t t = size_t{kStride} * kHeight;
    put(&b, t + 4, kSlot);
    put(&b, t + 8, 0.0);
    return b;
}

}  // namespace

void ZizazozHost::face_depth_session() {
    constexpr uint32_t kIr = 3, kSpotDb = 19, kCalibration = 255, kReference = 256, kRefLast = 511;
    if (options_.platform < 0x54 || options_.platform > 0x57) return;
    for (const Options::DataFile& f : options_.data_files)
        if (f.channel == kIr && (f.type == kSpotDb || (f.type >= kCalibration && f.type <= kRefLast))) return;
    // After the channel's first run and its DEBUG info.
    auto at = std::find_if(options_.requests.begin(), options_.requests.end(),
                           [](const Request& r) { return r.debug == "info $FrontIR"; });
    if (at == options_.requests.end()) return;
    constexpr uint16_t kStartCh = 0x0100, kStopCh = 0x0101, kBufferReturn = 0x0104, kConfigSelect = 0x0107,
                       kPixelFormat = 0x0115, kPoolConfigSet = 0x0117, kDataFileLoad = 0x0118, kPropertyWrite = 0x0122,
                       kPdeOutputConfig = 0x6002;
    constexpr uint16_t kDone = 0;
    const auto done = [](uint16_t id, std::vector<uint32_t> words, std::string name) {
        return Request{id, std::move(words), std::move(name),
                       [](uint32_t length, uint16_t status, const std::vector<uint32_t>&) {
                           return length == kRoom && status == kDone;
                       }};
    };
    const auto lend = [](uint32_t pool, uint32_t count, std::vector<uint32_t> planes) {
        Request r{0, {}, host_format("lend %u buffers to pool id %u", count, pool), nullptr};
        r.lend_pool = pool;
        r.lend_count = count;
        r.lend_planes = std::move(planes);
        return r;
    };
    // The pool layout (156 bytes): channel, pool, then per plane {size,
    // stride, ...} from word 2 (8 words a plane), the alignment at 34 and
    // the plane count at 35.
    const auto pool = [&done](uint32_t number, std::vector<std::pair<uint32_t, uint32_t>> planes, const char* what) {
        std::vector<uint32_t> w((156 - 8) / 4, 0);
        w[0] = kIr;
        w[1] = number;
        for (size_t i = 0; i < planes.size(); ++i) w[2 + 8 * i] = planes[i].first, w[3 + 8 * i] = planes[i].second;
        w[34] = 0x40;
        w[35] = static_cast<uint32_t>(planes.size());
        return done(kPoolConfigSet, w, host_format("BUFFER_POOL_CONFIG_SET of %s pool %u of channel 3", what, number));
    };
    std::vector<uint8_t> calibration = face_calibration();
    depth_.set_calibration(calibration);
    std::vector<Request> s;
    const auto file = [&](uint32_t type, std::vector<uint8_t> bytes, const char* what) {
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        Request r = done(kDataFileLoad, {kIr, type, 0, size},
                         host_format("DATA_FILE_LOAD type %u: the host's %u-byte %s for channel 3", type, size, what));
        r.data_file = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        s.push_back(std::move(r));
    };
    file(kCalibration, std::move(calibration), "depth calibration");
    file(kReference, face_reference(), "reference of the dot pattern");
    // The VD56G0's 10-bit frames unpacked (format 1, pack type 1); the raw,
    // picture and host-metadata pools with the depth section (44, property
    // 0x502) in each metadata buffer; the depth map (type 4) and normalised
    // disparity (type 3) at the depth preset's 640 x 480 on 1280-byte lines;
    // frames without the projector go on to the run (property 0x400D).
    constexpr uint32_t kPools = 34, kRawBytes = 2945600, kLuma = 1511424, kChroma = 755712, kMetaBytes = 20480,
                       kMapBytes = 614400;
    s.push_back(done(kPixelFormat, {kIr, 0x101}, "SIF_PIXEL_FORMAT_SET 10-bit unpacked of channel 3"));
    s.push_back(pool(3, {{kRawBytes, 2240}}, "raw"));
    s.push_back(pool(1, {{kLuma, 1152}, {kChroma, 1152}}, "picture"));
    s.push_back(done(kPropertyWrite, {kIr, 0x502, 44}, "PROPERTY_WRITE 0x502 = 44 (the depth section) of channel 3"));
    s.push_back(pool(0, {{kMetaBytes, 0}}, "metadata"));
    Request recycle{0, {}, "recycle delivered buffers", nullptr};
    recycle.recycle = true;
    s.push_back(recycle);
    s.push_back(lend(kPools * kIr + 0, 4, {kMetaBytes}));
    s.push_back(lend(kPools * kIr + 3, 3, {kRawBytes}));
    s.push_back(lend(kPools * kIr + 1, 3, {kLuma, kChroma}));
    s.push_back(done(kPdeOutputConfig, {kIr, 640u << 16 | 4, 1280u << 16 | 480, 0},
                     "PDE_OUTPUT_CONFIG depth map of channel 3"));
    s.push_back(done(kPdeOutputConfig, {kIr, 640u << 16 | 3, 1280u << 16 | 480, 0},
                     "PDE_OUTPUT_CONFIG normalised disparity of channel 3"));
    s.push_back(lend(kPools * kIr + 17, 2, {kMapBytes}));
    s.push_back(lend(kPools * kIr + 15, 2, {kMapBytes}));
    s.push_back(
        done(kPropertyWrite, {kIr, 0x400D, 1}, "PROPERTY_WRITE 0x400D = 1 (runs without the projector) of channel 3"));
    s.push_back(done(kConfigSelect, {kIr, 0}, "CAMERA_CONFIG_SELECT 0 of channel 3 (face depth)"));
    s.push_back(done(kStartCh, {kIr}, "CH_START of channel 3 (face depth)"));
    Request stream{0, {}, "face depth for 80 ms", nullptr};
    stream.wait_us = 80000;
    s.push_back(stream);
    s.push_back(done(kStopCh, {kIr}, "CH_STOP of channel 3 (face depth)"));
    Request keep{0, {}, "keep delivered buffers", nullptr};
    keep.recycle_off = true;
    s.push_back(keep);
    s.push_back(done(kBufferReturn, {kIr}, "CH_BUFFER_RETURN of channel 3: the lent buffers back"));
    for (const char* command : {"find PDE", "info $PDE"}) {
        Request info{0, {}, std::string("debug ") + command, nullptr};
        info.debug = command;
        s.push_back(info);
    }
    options_.requests.insert(at + 1, s.begin(), s.end());
}

void ZizazozHost::depth_delivery(const std::vector<ZizazozBufferHost::Lent>& group) {
    // Pool ids: 34 a channel; kind 0 the host metadata, 17 the depth output
    // (640 x 480 on the 1280-byte lines the host configures).
    constexpr uint32_t kIrChannel = 3, kPoolIds = 34, kMetaKind = 0, kDepthKind = 17, kStride = 1280;
    if (options_.platform < 0x54 || options_.platform > 0x57) return;
    const ZizazozBufferHost::Lent *meta = nullptr, *depth = nullptr;
    for (const ZizazozBufferHost::Lent& l : group) {
        if (l.pool == kPoolIds * kIrChannel + kMetaKind) meta = &l;
        if (l.pool == kPoolIds * kIrChannel + kDepthKind) depth = &l;
    }
    if (!depth) return;
    std::string line;
    bool ok = false;
    if (!meta) {
        line = "depth: a depth map delivered without its host metadata";
    } else {
        std::vector<uint8_t> m(meta->bytes), d(depth->block_bytes[0]);
        board_.soc().dram().read(meta->at, m.data(), m.size());
        board_.soc().dram().read(depth->at, d.data(), d.size());
        ok = depth_.section(m.data(), m.size(), &line);
        say(line + (ok ? "" : ": WRONG"));
        ok = depth_.depth(d.data(), d.size(), kStride, &line) && ok;
    }
    say(line + (ok ? "" : ": WRONG"));
    all_ok_ = all_ok_ && ok;
}

}  // namespace sim

namespace sim {

void ZizazozHost::rear_depth_delivery(const std::vector<ZizazozBufferHost::Lent>& group) {
    // Pool ids: 34 a channel; the tele channel's kind 0 host metadata, 14 the
    // point copy (one 64064-byte line), 15 the normalised disparity (640 x
    // 480 on the 1280-byte lines the host configures).
    constexpr uint32_t kTele = 1, kPoolIds = 34, kMetaKind = 0, kPointKind = 14, kMapKind = 15, kStride = 1280;
    if (options_.platform != 0xE3) return;
    const ZizazozBufferHost::Lent *meta = nullptr, *map = nullptr, *points = nullptr;
    for (const ZizazozBufferHost::Lent& l : group) {
        if (l.pool == kPoolIds * kTele + kMetaKind) meta = &l;
        if (l.pool == kPoolIds * kTele + kMapKind) map = &l;
        if (l.pool == kPoolIds * kTele + kPointKind) points = &l;
    }
    if (!map) return;
    auto read = [&](const ZizazozBufferHost::Lent* l) {
        std::vector<uint8_t> b(l ? l->block_bytes[0] : 0);
        if (l) board_.soc().dram().read(l->at, b.data(), b.size());
        return b;
    };
    const std::vector<uint8_t> m = read(meta), d = read(map), p = read(points);
    std::string line;
    const bool ok = rear_depth_.delivery(meta ? m.data() : nullptr, m.size(), {d.data(), d.size(), 640, 480, kStride},
                                         points ? p.data() : nullptr, p.size(), &line);
    say(line + (ok ? "" : ": WRONG"));
    all_ok_ = all_ok_ && ok;
}

}  // namespace sim
