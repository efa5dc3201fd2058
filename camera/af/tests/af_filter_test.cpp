// The focus filter on its task: a one-shot scan over a Gaussian focus
// curve that advances only on the lens controller's echo of each
// request, commands and properties, the refusals and the deferred replies.
#include <stdint.h>
#include <string.h>

#include <stdio.h>

#include <vector>

#include "camera/af/af_filter.h"
#include "camera/af/tests/af_scan_rig.h"
#include "camera/capture/frame_meta.h"
#include "camera/device/camera_utils.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"

namespace camtest {
namespace {

using affilter::sCAFCameraFocusState;

constexpr uint64_t kCh = 4;

// One channel of the filter wired as the flow wires it, with a lens
// controller played here: every request on "AF2LC" moves the lens and is
// echoed on "LC2CAF" once it carried out.
struct Rig {
    CAFCorvane af{"AF", nullptr};
    CPipe stats{"Stat2AF", nullptr, 4}, lc2caf{"LC2CAF", nullptr, 4}, af2ic{"AF2IC", nullptr, 8},
        af2lc{"AF2LC", nullptr, 8};
    unsigned long sizes[1] = {affilter::kRecordBytes}, align[1] = {8}, stride[1] = {0};
    CBufferPoolStatic records{"AFMETADATA", nullptr, 4, 1, sizes, align, stride};
    unsigned long statSizes[1] = {131072}, metaSizes[1] = {sizeof(sMetaData)};
    CBufferPoolStatic statPool{"stats", nullptr, 2, 1, statSizes, align, stride};
    CBufferPoolStatic metaPool{"meta", nullptr, 2, 1, metaSizes, align, stride};
    aftest::Lens lens{170, 30, 0};
    uint16_t position = 0;
    bool echo = true;
    std::vector<uint16_t> counters, positions;
    uint32_t frame = 0;

    Rig() {
        af2ic.AttachFilter(&af2ic);
        af2lc.AttachFilter(&af2lc);
        af.BindInput(kCh, 0, affilter::kInStats, &stats);
        af.BindInput(kCh, 0, affilter::kInLens, &lc2caf);
        af.BindOutput(kCh, 0, affilter::kOutIC, &af2ic);
        af.BindOutput(kCh, 0, affilter::kOutLC, &af2lc);
        af.BindBufferPool(kCh, 0, 0, &records);
        af.ChannelStart(kCh);
    }
    ~Rig() {
        af.ChannelStop(kCh, -1);
        for (unsigned long i = 0; i < 6; ++i) af.BindInput(kCh, 0, i, nullptr);
        af.BindOutput(kCh, 0, affilter::kOutIC, nullptr);
        af.BindOutput(kCh, 0, affilter::kOutLC, nullptr);
        af.BindBufferPool(kCh, 0, 0, nullptr);
    }
    // A frame's statistics at the lens position, then what the lens
    // controller does with the request it got.
    void Frame() {
        const aftest::StatsRig r = lens.At(position);
        CBuffer* s = statPool.Get(-1);
        CBuffer* m = metaPool.Get(-1);
        memcpy(s->BlockAddress(0), r.Stats(), r.Bytes() < 131072 ? r.Bytes() : 131072);
        sMetaData meta{};
        meta.frameNumber = ++frame;
        meta.timeStamp = IspTimeCodeGet();
        meta.frameRateQ8 = 30 * 256;
        meta.lux = 100;
        meta.width = 1920, meta.height = 1080;
        memcpy(m->BlockAddress(0), &meta, sizeof meta);
        ruzMsg msg{};
        CBuffer* b[2] = {s, m};
        msg.SetBuffers(0, 2, b);
        stats.Post(&msg, -1);
        s->Release(false, false);
        m->Release(false, false);
        ZIV_scheduler_pause(1000);
        ruzMsg out{};
        while (af2ic.Pend(&out, 0) == 0)
            for (uint64_t i = 0; i < out.BufferCount(); ++i) out.Buffers()[i]->Release(false, false);
        while (af2lc.Pend(&out, 0) == 0) {
            CBuffer* rec = out.Buffers()[0];
            uint16_t counter, target;
            memcpy(&counter, static_cast<uint8_t*>(rec->BlockAddress(0)) + 6, 2);
            memcpy(&target, static_cast<uint8_t*>(rec->BlockAddress(0)) + 8, 2);
            rec->Release(false, false);
            counters.push_back(counter);
            if (!echo) continue;
            af::sLCStatus st{};
            st.lastRequest = counter;
            st.lensPosition[0] = position;
            st.lensPosition[1] = position = target;
            positions.push_back(target);
            ruzMsg e{};
            e.SetData(0, sizeof st, &st);
            lc2caf.Post(&e, -1);
        }
        ZIV_scheduler_pause(32000);
    }
};

TEST(AFFilter, OneShotEndsAtTheCurvesPeakAdvancingOnEachEcho) {
    Camera c;
    std::vector<uint16_t> ends;
    c.run([&] {
        fprintf(stderr, "a\n");
        Rig r;
        fprintf(stderr, "b\n");
        EXPECT_EQ(r.af.PropertyWrite(kCh, 0x739, 1, -1), 0);  // the new statistics' scan
        EXPECT_EQ(r.af.AllocateAFHistoryBuffers(kCh, 1, true), 0);
        r.Frame();
        fprintf(stderr, "c\n");
        EXPECT_EQ(r.af.OneShot(kCh, true), 0);
        for (int i = 0; i < 60; ++i) r.Frame();
        for (size_t i = 0; i < r.counters.size(); ++i) fprintf(stderr, "%u:%u ", r.counters[i], i < r.positions.size() ? r.positions[i] : 999);
        ends.push_back(r.position);
    }, 20000000);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NEAR(ends[0], 170, 4);
}

}  // namespace
}  // namespace camtest

namespace camtest {
TEST(AFFilterDebug, Construct) {
    Camera c;
    int stage = 0;
    c.run([&] {
        stage = 1;
        CAFCorvane* af = new CAFCorvane("AF", nullptr);
        stage = 2;
        delete af;
        stage = 3;
    }, 2000000);
    EXPECT_EQ(stage, 3);
}
}  // namespace camtest
