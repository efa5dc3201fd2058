// The host model's lens-shading calibration record (the "@lsc" step) read
// back with a second, independent reading of its wire layout: the
// constants below are written from the record's layout alone, not from the
// host model's writer nor the firmware's reader, so a mistake the two sides
// share shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/host/zizazoz_host.h"

namespace {

using sim::ZizazozHost;

// The record, little-endian, offsets from the start of the message.
constexpr uint16_t kLscTableSetId = 0xC003;
constexpr size_t kCalibrationWidthAt = 14, kCalibrationHeightAt = 16;
constexpr size_t kDescriptorsAt = 18, kDescriptorBytes = 18, kDescriptorCount = 4;
constexpr size_t kUnreadAt = 90;  // two bytes between the descriptors and the table area
constexpr size_t kTableAreaAt = 92;
constexpr size_t kPlaneRoom = 4608;  // grid points a plane holds at most (64 x 72)
constexpr size_t kRecordBytes = kTableAreaAt + kDescriptorCount * kPlaneRoom * 2;
static_assert(kRecordBytes == 36956);
constexpr uint32_t kUnityGain = 8192;  // 13 fraction bits
// Fields inside a descriptor.
constexpr size_t kLargestGain = 0, kPitchX = 2, kPitchY = 4, kTableOffset = 6, kRowStrideBytes = 8, kOriginX = 10,
                 kOriginY = 12, kCountX = 14, kCountY = 16;

// The message as the host lays it: its words from byte 8 (the header's
// first eight bytes are the ring's: zero, the id, the status).
std::vector<uint8_t> request_message(const ZizazozHost::Request& r) {
    std::vector<uint8_t> m(8 + 4 * r.words.size(), 0);
    m[4] = static_cast<uint8_t>(r.id), m[5] = static_cast<uint8_t>(r.id >> 8);
    for (size_t i = 0; i < r.words.size(); ++i)
        for (size_t b = 0; b < 4; ++b) m[8 + 4 * i + b] = static_cast<uint8_t>(r.words[i] >> (8 * b));
    return m;
}

uint32_t u16_at(const std::vector<uint8_t>& m, size_t at) { return m.at(at) | uint32_t{m.at(at + 1)} << 8; }

struct Descriptor {
    uint32_t largest, pitch_x, pitch_y, table_offset, stride_bytes, origin_x, origin_y, count_x, count_y;
};

Descriptor descriptor_of(const std::vector<uint8_t>& m, size_t k) {
    const size_t d = kDescriptorsAt + kDescriptorBytes * k;
    return {u16_at(m, d + kLargestGain), u16_at(m, d + kPitchX),         u16_at(m, d + kPitchY),
            u16_at(m, d + kTableOffset), u16_at(m, d + kRowStrideBytes), u16_at(m, d + kOriginX),
            u16_at(m, d + kOriginY),     u16_at(m, d + kCountX),         u16_at(m, d + kCountY)};
}

// Grid entry (column c, row r) of a descriptor's plane, found by its table
// offset (16-bit entries from the table area) and its row stride in bytes.
uint32_t gain_at(const std::vector<uint8_t>& m, const Descriptor& d, uint32_t c, uint32_t r) {
    return u16_at(m, kTableAreaAt + 2 * (d.table_offset + r * d.stride_bytes / 2 + c));
}

// The gain that undoes a cos^4 fall-off of `corner_degrees` at the frame's
// corners, for the light the pixel at (x, y) receives (at its centre),
// 13 fraction bits, as the 16 bits carry it.
uint32_t inverse_cos4(double x, double y, double w, double h, double corner_degrees) {
    const double r = std::hypot(x + 0.5 - w / 2, y + 0.5 - h / 2) / std::hypot(w / 2, h / 2);
    const double t = r * std::tan(corner_degrees * M_PI / 180);
    const double gain = (1 + t * t) * (1 + t * t);  // 1 / cos^4(atan t)
    return static_cast<uint32_t>(std::min(65535.0, std::floor(kUnityGain * gain + 0.5)));
}

struct Calibration {
    uint32_t channel, width, height;
    double corner_degrees;
};
// Kaltro's 640 x 480 on channel 4, a 1080p and the rear's full 4224 x 3176
// frame, the parser's ends (1 x 1, 8192 x 8192) and a lens steep enough that
// the corners' gains pass what 16 bits hold.
const Calibration kCalibrations[] = {
    {4, 640, 480, 30}, {0, 1920, 1080, 30}, {1, 4224, 3176, 45}, {5, 1, 1, 30}, {2, 8192, 8192, 0}, {3, 1920, 1080, 80},
};

// Header, channel word, the record's length and where its words go: the
// whole record in one message past the small message area, with room for
// the answer.
TEST(LscRecord, HeaderChannelAndLengthAsTheLayoutSays) {
    for (const Calibration& c : kCalibrations) {
        const ZizazozHost::Request r = ZizazozHost::lsc_calibration(c.channel, c.width, c.height, c.corner_degrees);
        const std::vector<uint8_t> m = request_message(r);
        EXPECT_EQ(r.id, kLscTableSetId);
        ASSERT_EQ(m.size(), kRecordBytes) << "the request's length";
        EXPECT_TRUE(r.large);
        EXPECT_EQ(ZizazozHost::message_of(r), ZizazozHost::kLargeMessage);
        EXPECT_GE(ZizazozHost::room_of(r), kRecordBytes) << "the message area must hold the whole record";
        EXPECT_EQ(r.words.at(0), c.channel) << "channel in bits 0-15, not the multi-channel form";
        EXPECT_EQ(u16_at(m, 12), 0u) << "the header's last two bytes";
        EXPECT_EQ(u16_at(m, kUnreadAt), 0u);
        EXPECT_EQ(u16_at(m, kCalibrationWidthAt), c.width);
        EXPECT_EQ(u16_at(m, kCalibrationHeightAt), c.height);
    }
}

// Each descriptor, read field by field: a 17 x 13 grid from the frame's
// top-left pixel that reaches its far edges, rows packed (the full-image
// table reads entry column + row x count X, so the stride must say the
// same), planes apart inside the record; and the same geometry where other
// readers take it by offset (38, 40: pitches; 50, 52: counts of the second
// descriptor).
TEST(LscRecord, DescriptorsPlaceFourPackedGridsInsideTheRecord) {
    for (const Calibration& c : kCalibrations) {
        const std::vector<uint8_t> m =
            request_message(ZizazozHost::lsc_calibration(c.channel, c.width, c.height, c.corner_degrees));
        ASSERT_EQ(m.size(), kRecordBytes);
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        for (size_t k = 0; k < kDescriptorCount; ++k) {
            const Descriptor d = descriptor_of(m, k);
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", descriptor " << k);
            EXPECT_EQ(d.count_x, 17u);
            EXPECT_EQ(d.count_y, 13u);
            EXPECT_LE(d.count_x * d.count_y, kPlaneRoom);
            EXPECT_EQ(d.origin_x, 0u);
            EXPECT_EQ(d.origin_y, 0u);
            ASSERT_GE(d.pitch_x, 1u);
            ASSERT_GE(d.pitch_y, 1u);
            // Node k at origin + 2 pitch k: the last one on or past the last pixel.
            EXPECT_GE(d.origin_x + 2 * d.pitch_x * (d.count_x - 1), c.width - 1);
            EXPECT_GE(d.origin_y + 2 * d.pitch_y * (d.count_y - 1), c.height - 1);
            EXPECT_EQ(d.stride_bytes, 2 * d.count_x) << "rows packed";
            const uint32_t end = d.table_offset + (d.count_y - 1) * d.stride_bytes / 2 + d.count_x;
            EXPECT_LE(kTableAreaAt + 2 * end, kRecordBytes) << "the grid inside the record";
            spans.emplace_back(d.table_offset, end);
        }
        std::sort(spans.begin(), spans.end());
        for (size_t k = 1; k < spans.size(); ++k) EXPECT_LE(spans[k - 1].second, spans[k].first) << "grids overlap";
        const Descriptor second = descriptor_of(m, 1);
        EXPECT_EQ(u16_at(m, 38), second.pitch_x);
        EXPECT_EQ(u16_at(m, 40), second.pitch_y);
        EXPECT_EQ(u16_at(m, 50), second.count_x);
        EXPECT_EQ(u16_at(m, 52), second.count_y);
    }
}

// Every node of every plane, reached by its descriptor: the inverse of the
// lens's cos^4 fall-off at the node's pixel (within the writer's rounding),
// 1.0 at the centre, the same grid for the four colour sites, and the
// descriptor's largest gain the plane's largest.
TEST(LscRecord, EveryNodeIsTheInverseFallOffAtItsPixel) {
    for (const Calibration& c : kCalibrations) {
        const std::vector<uint8_t> m =
            request_message(ZizazozHost::lsc_calibration(c.channel, c.width, c.height, c.corner_degrees));
        ASSERT_EQ(m.size(), kRecordBytes);
        const Descriptor d0 = descriptor_of(m, 0);
        for (size_t k = 0; k < kDescriptorCount; ++k) {
            const Descriptor d = descriptor_of(m, k);
            SCOPED_TRACE(testing::Message()
                         << c.width << " x " << c.height << ", " << c.corner_degrees << " degrees, plane " << k);
            uint32_t largest = 0;
            for (uint32_t row = 0; row < d.count_y; ++row)
                for (uint32_t col = 0; col < d.count_x; ++col) {
                    const uint32_t g = gain_at(m, d, col, row);
                    const uint32_t want =
                        inverse_cos4(d.origin_x + 2.0 * d.pitch_x * col, d.origin_y + 2.0 * d.pitch_y * row, c.width,
                                     c.height, c.corner_degrees);
                    EXPECT_NEAR(g, want, 1.0) << "node (" << col << ", " << row << ")";
                    EXPECT_EQ(g, gain_at(m, d0, col, row)) << "the four colour sites share the grid";
                    largest = std::max(largest, g);
                }
            EXPECT_EQ(d.largest, largest);
        }
        // The centre node lies on the frame's centre where the frame's size is
        // a whole number of node steps.
        const Descriptor d = d0;
        if (c.width == 2 * d.pitch_x * (d.count_x - 1) && c.height == 2 * d.pitch_y * (d.count_y - 1)) {
            EXPECT_EQ(gain_at(m, d, d.count_x / 2, d.count_y / 2), kUnityGain);
        }
    }
    // Kaltro's frame at 30 degrees by hand: the centre 1.0, the far corner
    // node (640, 480) just past the frame 1 / cos^4 30 = 16/9, the steep lens
    // held at the 16 bits' end.
    const std::vector<uint8_t> kaltro = request_message(ZizazozHost::lsc_calibration(4, 640, 480, 30));
    const Descriptor k = descriptor_of(kaltro, 0);
    EXPECT_EQ(k.pitch_x, 20u);
    EXPECT_EQ(k.pitch_y, 20u);
    EXPECT_EQ(gain_at(kaltro, k, 8, 6), kUnityGain);
    EXPECT_NEAR(gain_at(kaltro, k, 16, 12), kUnityGain * 16.0 / 9, 30);
    const std::vector<uint8_t> steep = request_message(ZizazozHost::lsc_calibration(3, 1920, 1080, 80));
    const Descriptor s = descriptor_of(steep, 0);
    EXPECT_EQ(gain_at(steep, s, 0, 0), 65535u);
    EXPECT_EQ(s.largest, 65535u);
}

// The answer the host takes: the command done; a refusal is a failure.
TEST(LscRecord, AnswerMustSayDone) {
    const ZizazozHost::Request r = ZizazozHost::lsc_calibration(4, 640, 480, 30);
    ASSERT_TRUE(r.expect);
    EXPECT_TRUE(r.expect(ZizazozHost::room_of(r), 0, {}));
    EXPECT_FALSE(r.expect(8, 1, {}));
    EXPECT_FALSE(r.expect(8, 2, {}));
}

}  // namespace
