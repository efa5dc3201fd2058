// The depth filter's host commands: the calibration get before and after
// a set, messages too short refused untouched, and the properties.
#include <string.h>

#include <vector>

#include "camera/algorithms/depth/pde_proc.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

TEST(PDEProc, CalibrationCommandsAndProperties) {
    Camera c;
    c.run([&] {
        CPDEProc pde("PDE", nullptr);
        constexpr uint32_t kGet = 13213, kSet = 12 + 13128;
        std::vector<uint8_t> m(kGet, 0xEE);
        // No calibration: valid 0, the rest untouched.
        EXPECT_EQ(pde.CalDataGet(3, m.data(), kGet), 0);
        EXPECT_EQ(m[12], 0);
        EXPECT_EQ(m[13], 0xEE);
        EXPECT_EQ(m[20], 0xEE);
        std::vector<uint8_t> set(kSet, 0);
        for (uint32_t i = 0; i < 13128; ++i) set[12 + i] = static_cast<uint8_t>(i * 13);
        EXPECT_EQ(pde.CalDataSet(3, set.data(), kSet - 1), -1);  // one byte short
        EXPECT_EQ(pde.Zuriri()->Calibration(), nullptr);
        EXPECT_EQ(pde.CalDataSet(3, set.data(), kSet), 0);
        set[12] ^= 0xFF;  // the filter keeps its own copy
        std::vector<uint8_t> shortGet(kGet - 1, 0xEE);
        EXPECT_EQ(pde.CalDataGet(3, shortGet.data(), kGet - 1), -1);
        EXPECT_EQ(shortGet[12], 0xEE);
        EXPECT_EQ(pde.CalDataGet(3, m.data(), kGet), 0);
        EXPECT_EQ(m[12], 1);
        EXPECT_EQ(m[20], 0);
        EXPECT_EQ(m[21], 13);
        EXPECT_EQ(m[20 + 13127], static_cast<uint8_t>(13127 * 13));
        EXPECT_EQ(m[13148], 0);
        EXPECT_EQ(pde.CalDataGet(3, nullptr, kGet), -1);

        uint32_t v = 7;
        EXPECT_EQ(pde.PropertyRead(0x4010, &v), 0);
        EXPECT_EQ(v, 333333u);
        EXPECT_EQ(pde.PropertyRead(0x4008, &v), 0);
        EXPECT_EQ(v, 0u);  // not powered
        EXPECT_EQ(pde.PropertyWrite(3, 0x400A, 0x40), 0);
        EXPECT_EQ(pde.PropertyWrite(3, 0x400B, 5), 0);
        EXPECT_EQ(pde.PropertyRead(0x400A, &v), 0);
        EXPECT_EQ(v, 0xFFFFFFFFu);  // the poke spends its offset
        EXPECT_EQ(pde.PropertyWrite(3, 0x401E, 1), -1);
        EXPECT_EQ(pde.PropertyRead(0x4009, &v), -1);
    });
}

}  // namespace
}  // namespace camtest
