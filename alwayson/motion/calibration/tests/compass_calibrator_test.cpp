// The compass calibrator in "zma" on the kernel copy: the host's external
// calibration and reset, and a device turned in a field with a hard-iron
// offset, read back from the calibration report's own layout.
#include <gtest/gtest.h>
#include <math.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/calibration/compass_calibrator.h"
#include "alwayson/motion/core/magnetometer_source.h"
#include "alwayson/motion/service/tests/motion_fixture.h"

// Drives the compass calibrator from outside, through host commands and magnetometer records, and
// judges it by the packets it sends back. command() builds a zeroed payload of the length declared
// here, field() sends one reading through the magnetometer's row, and reports() turns packets of
// kind 24 into kinds, reset counts and offsets. The fixture adds the row and sets prepare_ before
// a test calls start(), and the reports are read once start() has returned.
uint32_t mtq_command_length(uint8_t code);

namespace {

using namespace motion_test;

// A magnetometer found by its usage pair; it takes every property.
class Magnetometer : public QelService {
public:
    uint32_t matches(uint32_t page, uint32_t usage) override { return page == 0xFF00 && usage == 10; }
    uint32_t setProperty(uint32_t, const void*, uint64_t, uint64_t) override { return 0; }
};

float f32_at(const std::vector<uint8_t>& b, size_t at) {
    float v;
    memcpy(&v, &b[at], 4);
    return v;
}

class MotionCompass : public MotionZma {
protected:
    void SetUp() override {
        MotionZma::SetUp();
        sensor_ = new Magnetometer;
        extraRows_.push_back(qel_row("compass", 0, sensor_));
        prepare_ = [] {
            new MtqMagnetometerSource;
            new MtqCompassCalibrator;
        };
    }
    static std::vector<uint8_t> command(uint8_t code) {
        std::vector<uint8_t> c(mtq_command_length(code), 0);
        // The code takes byte 0, so a command's arguments begin at byte 1. The length must be at
        // least 1 for this write to be in range.
        c[0] = code;
        return c;
    }
    // One field record of the magnetometer (µT in 16.16 fixed point).
    static void field(QelServiceTableEntry* row, MtqVec3 f, uint64_t t) {
        std::vector<uint8_t> p(22, 0);
        // In 16.16 a field of 15 µT is 15 * 65536 = 983040. lrintf rounds to the nearest step,
        // where a bare cast would cut toward zero.
        const int32_t raw[4] = {int32_t(lrintf(f.x * 65536)), int32_t(lrintf(f.y * 65536)),
                                int32_t(lrintf(f.z * 65536)), 25 << 16};
        // Four 4-byte values from byte 6 end exactly at byte 22. Byte 6 is not aligned for
        // int32_t, hence the copy.
        memcpy(&p[6], raw, sizeof raw);
        Qel_service_send_data(row, 195, 0, t, p.data(), 22);
    }
    Magnetometer* sensor_ = nullptr;
};

struct Report {
    uint8_t kind, resets;
    float offset[3];
};

std::vector<Report> reports() {
    std::vector<Report> out;
    for (const Packet& p : of_kind(24)) {
        EXPECT_EQ(p.bytes.size(), 77u);
        // EXPECT_EQ notes a wrong size but carries on, so the size is tested again to keep f32_at
        // inside the packet.
        if (p.bytes.size() != 77u) continue;
        out.push_back({p.bytes[1], p.bytes[2], {f32_at(p.bytes, 5), f32_at(p.bytes, 9), f32_at(p.bytes, 13)}});
    }
    return out;
}

TEST_F(MotionCompass, TheHostsCalibrationIsAdoptedAtOnceAndItsResetClearsIt) {
    start(100000, [&](QelServiceTableEntry* zma) {
        std::vector<uint8_t> c = command(37);
        const float offsets[3] = {10, -20, 30}, scales[3] = {1, 1, 1};
        memcpy(&c[1], offsets, 12);
        memcpy(&c[13], scales, 12);
        c[25] = 1;
        EXPECT_EQ(motion(zma, c), 0u);
        wait_us(10000);
        // A zero scale would turn every heading into NaN: refused.
        const float zero[3] = {1, 0, 1};
        memcpy(&c[13], zero, 12);
        // The refused command answers 0 as well, so the refusal shows in the report count: three
        // commands, two reports.
        EXPECT_EQ(motion(zma, c), 0u);
        wait_us(10000);
        EXPECT_EQ(motion(zma, command(20)), 0u);
        wait_us(10000);
    });
    std::vector<Report> r = reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, 4);
    EXPECT_EQ(r[0].resets, 0);
    EXPECT_EQ(r[0].offset[0], 10.0f);
    EXPECT_EQ(r[0].offset[1], -20.0f);
    EXPECT_EQ(r[0].offset[2], 30.0f);
    EXPECT_EQ(r[1].kind, 0);
    EXPECT_EQ(r[1].resets, 1);
}

TEST_F(MotionCompass, ADeviceTurnedInAFieldFindsItsOffset) {
    const MtqVec3 offset = {15, -30, 22};
    start(25'000'000, [&](QelServiceTableEntry*) {
        QelServiceTableEntry* row = nullptr;
        // A failed ASSERT here leaves the lambda, not the test body.
        ASSERT_TRUE(Qel_service_find(0xFF00, 10, &row));
        // Eight slow turns from one pole to the other in 20 s.
        const int n = 2000;
        for (int i = 0; i < n; ++i) {
            // At i = 1000 the polar angle is 1.57 and the azimuth 8π, so the field is about (15 +
            // 47, -30, 22).
            const float polar = 0.05f + 3.04f * float(i) / float(n);
            const float azimuth = 2.0f * 3.14159265f * 8.0f * float(i) / float(n);
            const MtqVec3 f = {offset.x + 47 * sinf(polar) * cosf(azimuth), offset.y + 47 * sinf(polar) * sinf(azimuth),
                               offset.z + 47 * cosf(polar)};
            field(row, f, Qel_get_current_timestamp());
            wait_us(10000);
        }
    });
    std::vector<Report> r = reports();
    ASSERT_FALSE(r.empty());
    const Report& last = r.back();
    EXPECT_NE(last.kind, 0);
    EXPECT_NEAR(last.offset[0], offset.x, 1.0f);
    EXPECT_NEAR(last.offset[1], offset.y, 1.0f);
    EXPECT_NEAR(last.offset[2], offset.z, 1.0f);
}

}  // namespace
