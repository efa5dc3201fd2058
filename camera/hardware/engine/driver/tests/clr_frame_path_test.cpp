// The colour driver reached from algorithm control's per-frame step: the
// host's manual matrix (colour-matrix control mode 2) programs the matrix
// stage of the pass, any other mode leaves it bypassed; the luma group
// sets the sharpening and (on a frame that feeds the temporal output) the
// local-contrast stages at the frame's gain.
#include <string.h>

#include "camera/control/algo/algo_ridez.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

struct FrameProbe : CAlgoControlRidez {
    FrameProbe() : CAlgoControlRidez("AlgoCtrl", nullptr, 40, 16, 6) {}
    using CAlgoControlRidez::RunSetups;
    uint8_t* const* Headers(uint64_t ch) {
        headers[0] = StatHeader(ch, 0), headers[1] = StatHeader(ch, 1);
        return headers;
    }
    uint8_t* headers[2] = {};
};

TEST(ColourFramePath, TheManualMatrixReachesTheStageAndOtherModesBypassIt) {
    struct Case {
        uint32_t mode;
        uint16_t gainFactor;
        bool bypass;
        uint32_t lce;
    };
    const Case cases[] = {{2, 0, false, 16}, {0, 16384, true, 7}, {1, 512, true, 16}};
    const int16_t manual[9] = {5000, -600, -304, -500, 5200, -604, 0, -900, 4996};
    for (const Case& k : cases) {
        Engine e;
        uint32_t bypass = 9, lce = 0, threshold = 0;
        int16_t matrix[9] = {};
        e.run([&] {
            auto* img = Engine::image("W");
            {
                FrameProbe p;
                ridez::CreateDrivers(p.Blocks(4)->drv, &p, 4, img, true, p.Headers(4));
                const_cast<ridez::sGenState*>(p.GenState(4))->regConfig = img;
                auto* g = const_cast<CAlgoControl::sGeneral*>(p.General(4));
                ASSERT_NE(g, nullptr);
                g->manualMode[1] = k.mode;
                memcpy(g->manualCcm, manual, sizeof manual);
                const unsigned long size = 8192, align = 64, stride = 0;
                CBufferPoolStatic pool("Frames", nullptr, 2, 1, &size, &align, &stride);
                CMsgQueue::sEntry entry{};
                entry.count = 2;
                entry.ref.buffers[0] = pool.Get(0);
                entry.ref.buffers[1] = pool.Get(0);
                // The frame feeds the temporal output: local contrast runs.
                entry.ref.extra[CAlgoControl::kFrameFlagsAt] = 1u << 3;
                sMetaData m{};
                m.width = 640, m.height = 480, m.gainFactor = k.gainFactor;
                m.blackLevels[0][0] = 264;  // the pedestal 8448 at the capture's 11 bits
                memcpy(entry.ref.buffers[1]->BlockAddress(0), &m, sizeof m);
                p.RunSetups(4, entry);
                bypass = img->ReadRawReg(0x2403C8) & 1;
                for (uint32_t i = 0; i < 9; ++i) matrix[i] = static_cast<int16_t>(img->ReadRawReg(0x2403E0 + 4 * i));
                lce = img->ReadRawReg(0x2406F0) >> 16 & 0x3FF;
                threshold = img->ReadRawReg(0x2500C8);
                for (CBuffer* b : {entry.ref.buffers[0], entry.ref.buffers[1]}) b->Release(false, false);
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        EXPECT_EQ(bypass, k.bypass ? 1u : 0u) << k.mode;
        if (!k.bypass) {
            EXPECT_EQ(memcmp(matrix, manual, sizeof manual), 0);
        }
        EXPECT_EQ(lce, k.lce) << k.mode;
        // The level gain over the range above the pedestal is 1.0: the
        // threshold of s = 1.
        EXPECT_EQ(threshold, 256u) << k.mode;
    }
}

}  // namespace
}  // namespace camtest
