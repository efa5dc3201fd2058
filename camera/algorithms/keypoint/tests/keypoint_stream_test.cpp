// The keypoint output in a preview frame's set-up: off, the detector stays
// off and the frame asks for no vision destinations; on (the host's
// enable), a 1080p frame programs the detector over its picture with the
// filter's reset configuration and asks for the vision pipe's keypoint
// destination.
#include <string.h>

#include "camera/control/algo/algo_ridez.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

struct KeyProbe : CAlgoControlRidez {
    KeyProbe() : CAlgoControlRidez("AlgoCtrl", nullptr, 40, 16, 6) { Start(); }
    ~KeyProbe() override { Stop(); }
    using CAlgoControlRidez::RunSetups;
    uint8_t* const* Headers(uint64_t ch) {
        headers[0] = StatHeader(ch, 0), headers[1] = StatHeader(ch, 1);
        return headers;
    }
    uint8_t* headers[2] = {};
};

constexpr uint32_t kKey = CISPVisionDetKeyDrvRidez::kBase;

struct Seen {
    uint32_t control, size, start, block, threshold[2], outShift, most, flags;
};

TEST(KeypointStream, TheHostsEnableSetsTheDetectorUpOverThePicture) {
    Engine e;
    Seen off{}, on{};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            KeyProbe p;
            ridez::CreateDrivers(p.Blocks(4)->drv, &p, 4, img, true, p.Headers(4));
            const_cast<ridez::sGenState*>(p.GenState(4))->regConfig = img;
            const unsigned long size = sizeof(sMetaData), align = 64, stride = 0;
            CBufferPoolStatic pool("Frames", nullptr, 2, 1, &size, &align, &stride);
            CMsgQueue::sEntry entry{};
            entry.count = 2;
            entry.ref.buffers[0] = pool.Get(0);
            entry.ref.buffers[1] = pool.Get(0);
            sMetaData m{};
            m.width = 1920, m.height = 1080, m.frameNumber = 7;
            memcpy(entry.ref.buffers[1]->BlockAddress(0), &m, sizeof m);
            auto read = [&](Seen& s) {
                s.control = img->ReadRawReg(kKey);
                s.size = img->ReadRawReg(kKey + 0x08);
                s.start = img->ReadRawReg(kKey + 0x14);
                s.block = img->ReadRawReg(kKey + 0x18);
                s.threshold[0] = img->ReadRawReg(kKey + 0x1C);
                s.threshold[1] = img->ReadRawReg(kKey + 0x1C + 4 * 4 + 0x14 * 4);
                s.outShift = img->ReadRawReg(kKey + 0xEC);
                s.most = img->ReadRawReg(kKey + 0xF0);
                s.flags = p.Blocks(4)->outputFlags;
            };
            p.RunSetups(4, entry);
            read(off);
            p.KeyPointEnableSet(4, true);
            p.RunSetups(4, entry);
            read(on);
            for (CBuffer* b : {entry.ref.buffers[0], entry.ref.buffers[1]}) b->Release(false, false);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(off.control & 1, 1u);  // bit 0 set: off
    EXPECT_EQ(off.flags & 0x300, 0u);
    EXPECT_EQ(on.control & 1, 0u);
    EXPECT_EQ(on.control >> 6 & 1, 1u);    // 3 x 3 suppression
    EXPECT_EQ(on.control >> 8 & 0xF, 9u);  // the reset response shift
    EXPECT_EQ(on.size, 1920u | 1080u << 16);
    EXPECT_EQ(on.start, 0u);
    EXPECT_EQ(on.block, 384u | 216u << 16);
    EXPECT_EQ(on.threshold[0] & 0xFFFF, 400u);
    EXPECT_EQ(on.threshold[1] & 0xFFFF, 400u);
    EXPECT_EQ(on.outShift & 0xF, 5u);
    EXPECT_EQ(on.most & 0xFFFFF, 4096u);
    EXPECT_EQ(on.flags & 0x300, 0x300u);  // the vision pipe's picture and keypoint destinations
}

}  // namespace
}  // namespace camtest
