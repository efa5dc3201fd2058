// The synchronising sink against a played host exchange: host pools carry
// their ids (channel x 34 + kind), the test plays the producers (it posts
// and keeps its own references, as a flow does until it frees a job) and
// reads every hand-over the sink makes.
#include <string.h>

#include <vector>

#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/frame/sink/sync_sink.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

struct HandOver {
    unsigned long input, count;
    std::vector<int64_t> ids;
    std::vector<CBuffer*> buffers;
};

class PlayedSink : public CSyncSink {
public:
    PlayedSink() : CSyncSink("FlowSink", nullptr, 40, 6, 1, 10, nullptr) {}
    int HandToHost(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long, void*) override {
        HandOver h{input, count, {}, {}};
        for (unsigned long i = 0; i < count; ++i) {
            h.ids.push_back(HostPoolId(buffers[i]));
            h.buffers.push_back(buffers[i]);
        }
        given.push_back(h);
        return 0;
    }
    std::vector<HandOver> given;
};

// A pool the host gave: its id names the channel and the kind.
class HostPool : public CBufferPoolStatic {
public:
    HostPool(const char* name, unsigned long long id, unsigned long count, const unsigned long* size)
        : CBufferPoolStatic(name, nullptr, count, 1, size, &kAlign, &kStride) {
        mPoolId = id;
    }
    static constexpr unsigned long kAlign = 64, kStride = 0;
};

constexpr unsigned long kMetaBytes = 4096, kPictureBytes = 1024;
constexpr uint32_t kInputAt = 276, kInputBytes = 780, kChecksumAt = kInputAt + kInputBytes;

// Host metadata with its input section and the checksum header naming `length`.
void LayMeta(CBuffer* b, uint32_t frame, uint16_t length, uint32_t checksumAt = kChecksumAt) {
    auto* d = static_cast<uint8_t*>(b->BlockAddress(0));
    memset(d, 0, kMetaBytes);
    memcpy(d + 12, &frame, 4);
    const uint32_t input = kInputAt;
    memcpy(d + 20, &input, 4);
    memcpy(d + 20 + 4 * 47, &checksumAt, 4);
    for (uint32_t i = 0; i < kInputBytes; ++i) d[kInputAt + i] = static_cast<uint8_t>(i * 7 + frame);
    memset(d + kInputAt + 504, 0, 4);  // no sync tag: the frame counter names the frame
    if (uint64_t{checksumAt} + 4 <= kMetaBytes) memcpy(d + checksumAt + 2, &length, 2);
}

uint16_t Checksum(const CBuffer* b, uint32_t checksumAt = kChecksumAt) {
    uint16_t v = 0;
    memcpy(&v, static_cast<const uint8_t*>(b->BlockAddress(0)) + checksumAt, 2);
    return v;
}

struct Bench {
    unsigned long metaSize = kMetaBytes, picSize = kPictureBytes;
    HostPool meta{"HostMeta", 0 * 34 + 0, 20, &metaSize};    // channel 0, kind 0
    HostPool pictures{"Preview", 0 * 34 + 4, 20, &picSize};  // channel 0, kind 4
    CPipe pins[10] = {{"VFlowFrameOut", nullptr, 16}, {"Algo2FDSink", nullptr, 4},   {"PDE2Sink", nullptr, 4},
                      {"FrameVaultSink", nullptr, 5}, {"SFlowFrameOut", nullptr, 4}, {"UserAgent2Sink", nullptr, 4},
                      {"Vio2Sink", nullptr, 4},       {"ICSink", nullptr, 4},        {"GDR2Sink", nullptr, 4},
                      {"PDEGP2Sink", nullptr, 4}};
    PlayedSink sink;
    Bench() {
        for (unsigned long p = 0; p < 10; ++p) sink.BindInput(0, 0, p, &pins[p]);
        sink.Start();
        sink.ChannelStart(0);
    }
    ~Bench() {
        sink.ChannelStop(0);
        for (unsigned long p = 0; p < 10; ++p) sink.BindInput(0, 0, p, nullptr);
    }
    // Posts the buffers on a pin; the caller keeps its own references.
    void Post(uint32_t pin, std::initializer_list<CBuffer*> buffers) {
        std::vector<CBuffer*> v(buffers);
        ruzMsg m;
        uint32_t frame = 0;
        m.SetBuffers(0, v.size(), v.data(), sizeof frame, &frame);
        pins[pin].Post(&m, 0);
        settle();
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) ZIV_scheduler_pause(200);
    }
};

TEST(SyncSink, TheFlowsFrameAndTheHistorysPairBecomeOneGroupHandedOverOnceBothLetGo) {
    Camera c;
    c.run([] {
        Bench b;
        CBuffer* pic = b.pictures.Get(0);
        CBuffer* meta = b.meta.Get(0);
        LayMeta(meta, 7, 512);
        b.Post(0, {pic, meta});  // the video flow's frame-out
        meta->Retain(false, false);
        b.Post(3, {meta});  // frame history's metadata pair shares the metadata buffer
        EXPECT_EQ(b.sink.Queued(0), 1u);
        EXPECT_TRUE(b.sink.given.empty());
        pic->Release(false, false);  // the flow frees its job
        Bench::settle();
        EXPECT_TRUE(b.sink.given.empty());  // frame history still holds the metadata
        meta->Release(false, false);
        Bench::settle();
        meta->Release(false, false);
        Bench::settle();
        ASSERT_EQ(b.sink.given.size(), 1u);
        EXPECT_EQ(b.sink.given[0].count, 2u);
        EXPECT_EQ(b.sink.given[0].ids, (std::vector<int64_t>{4, 0}));
        EXPECT_EQ(b.sink.given[0].input, 0u);
        EXPECT_EQ(b.sink.Queued(0), 0u);
        // The host exchange holds nothing here: both buffers are home.
        EXPECT_EQ(b.meta.BufferInPoolGet(), 20);
        EXPECT_EQ(b.pictures.BufferInPoolGet(), 20);
    });
}

TEST(SyncSink, ACompleteRecordWaitsBehindAnIncompleteOneAndBothGoInOrder) {
    Camera c;
    c.run([] {
        Bench b;
        CBuffer* first = b.pictures.Get(0);
        CBuffer* second = b.pictures.Get(0);
        CBuffer* firstMeta = b.meta.Get(0);
        CBuffer* secondMeta = b.meta.Get(0);
        LayMeta(firstMeta, 1, 0);
        LayMeta(secondMeta, 2, 0);
        b.Post(0, {first, firstMeta});
        b.Post(0, {second, secondMeta});
        for (CBuffer* x : {second, secondMeta}) x->Release(false, false);
        Bench::settle();
        EXPECT_TRUE(b.sink.given.empty());
        EXPECT_EQ(b.sink.Queued(0), 2u);
        for (CBuffer* x : {first, firstMeta}) x->Release(false, false);
        Bench::settle();
        ASSERT_EQ(b.sink.given.size(), 2u);
        EXPECT_EQ(b.sink.given[0].buffers[0], first);
        EXPECT_EQ(b.sink.given[1].buffers[0], second);
    });
}

TEST(SyncSink, TheFifteenthPendingRecordDropsTheOldestWithItsBuffersAndCountsTheDrop) {
    Camera c;
    c.run([] {
        Bench b;
        // The oldest is of channel 2's pool: the drop names its kind (4), not its id.
        HostPool other{"Preview2", 2 * 34 + 4, 1, &b.picSize};
        std::vector<CBuffer*> held;
        for (int i = 0; i < 15; ++i) {
            CBuffer* p = i ? b.pictures.Get(0) : other.Get(0);
            held.push_back(p);
            b.Post(0, {p});
        }
        EXPECT_EQ(b.sink.Queued(0), 14u);
        EXPECT_EQ(b.sink.Stats(0).drops, 1u);
        EXPECT_EQ(b.sink.Stats(0).waterMark, 14u);
        EXPECT_EQ(Camera::count("sync buffer for ch=0 is full!!"), 1u) << fwtest::gPrinted;
        EXPECT_EQ(Camera::count("  SyncBufQ Head: buffers=1 are dropped to avoid out-of-order delivery"), 1u);
        EXPECT_EQ(Camera::count("    ID=4, RetainCnt=2"), 1u);
        EXPECT_EQ(held[0]->GetRetain(), 1);  // only the producer's reference is left
        EXPECT_TRUE(b.sink.given.empty());
        for (CBuffer* p : held) p->Release(false, false);
        Bench::settle();
        EXPECT_EQ(b.sink.given.size(), 14u);
        EXPECT_EQ(b.pictures.BufferInPoolGet(), 20);
        EXPECT_EQ(other.BufferInPoolGet(), 1);
    });
}

// The producers let go on one core while the sink, woken by the previous
// release, delivers on the other: each release hook may find its record
// delivered and cleared under it. Several interleavings of the two cores.
TEST(SyncSink, ReleasesBackToBackWhileTheSinkDeliversOnTheOtherCore) {
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        Camera c(seed);
        c.run([] {
            Bench b;
            std::vector<CBuffer*> held;
            for (int i = 0; i < 14; ++i) {
                held.push_back(b.pictures.Get(0));
                b.Post(0, {held.back()});
            }
            for (CBuffer* p : held) p->Release(false, false);
            Bench::settle();
            ASSERT_EQ(b.sink.given.size(), 14u);
            for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(b.sink.given[i].buffers[0], held[i]);
            EXPECT_EQ(b.pictures.BufferInPoolGet(), 20);
        });
        if (HasFailure()) FAIL() << "cores interleaved by seed " << seed;
    }
}

TEST(SyncSink, AStillOnPin4GoesAtOnceWithItsChecksumRefreshed) {
    Camera c;
    c.run([] {
        Bench b;
        CBuffer* pic = b.pictures.Get(0);
        CBuffer* meta = b.meta.Get(0);
        LayMeta(meta, 3, 512);
        const uint16_t want = static_cast<uint16_t>(CRC16Truncated(
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(meta->BlockAddress(0)) + kInputAt), 512,
            512));
        b.Post(4, {pic, meta});
        ASSERT_EQ(b.sink.given.size(), 1u);
        EXPECT_EQ(b.sink.given[0].count, 2u);
        EXPECT_EQ(b.sink.given[0].input, 4u);
        EXPECT_EQ(Checksum(meta), want);
        EXPECT_EQ(b.sink.Queued(0), 0u);
        pic->Release(false, false);
        meta->Release(false, false);
    });
}

TEST(SyncSink, AChecksumWhoseSectionOrLengthLeavesTheBufferIsLeftAlone) {
    struct Case {
        uint32_t headerAt;
        uint16_t length;
        bool refreshed;
    };
    const Case cases[] = {
        {kChecksumAt, 512, true},      {kChecksumAt, 0, false},  // no length: nothing to check
        {kMetaBytes - 2, 512, false},                            // the header runs past the buffer
        {kChecksumAt, 4000, false},                              // the input section would run past it
        {kMetaBytes + 64, 512, false},                           // the header's offset lies past it
    };
    Camera c;
    c.run([&] {
        unsigned long size = kMetaBytes;
        HostPool meta{"HostMeta", 0, 1, &size};
        for (const Case& k : cases) {
            CBuffer* b = meta.Get(0);
            LayMeta(b, 9, k.length, k.headerAt);
            EXPECT_EQ(CSyncSink::RefreshChecksum(b), k.refreshed) << k.headerAt << " " << k.length;
            b->Release(false, false);
        }
    });
}

TEST(SyncSink, ARecordOfMoreThanEightBuffersIsHandedOverInOrderInPartsOfEight) {
    Camera c;
    c.run([] {
        Bench b;
        std::vector<CBuffer*> ten;
        for (int i = 0; i < 10; ++i) ten.push_back(b.pictures.Get(0));
        ruzMsg m;
        uint32_t frame = 0;
        m.SetBuffers(0, 10, ten.data(), sizeof frame, &frame);
        b.pins[0].Post(&m, 0);
        for (CBuffer* p : ten) p->Release(false, false);
        Bench::settle();
        ASSERT_EQ(b.sink.given.size(), 2u);
        EXPECT_EQ(b.sink.given[0].count, 8u);
        EXPECT_EQ(b.sink.given[1].count, 2u);
        EXPECT_EQ(b.sink.given[0].buffers[0], ten[0]);
        EXPECT_EQ(b.sink.given[1].buffers[1], ten[9]);
    });
}

TEST(SyncSink, BuffersOfNoHostPoolAreNotGroupedAndALoneMetadataIsNotHandedOver) {
    Camera c;
    c.run([] {
        Bench b;
        unsigned long size = 256, align = 64, stride = 0;
        CBufferPoolStatic local("Local", nullptr, 2, 1, &size, &align, &stride);
        CBuffer* own = local.Get(0);
        b.Post(0, {own});
        EXPECT_EQ(b.sink.Queued(0), 0u);
        own->Release(false, false);
        CBuffer* meta = b.meta.Get(0);
        LayMeta(meta, 4, 0);
        b.Post(0, {meta});
        meta->Release(false, false);
        Bench::settle();
        EXPECT_TRUE(b.sink.given.empty());
        EXPECT_EQ(b.meta.BufferInPoolGet(), 20);
    });
}

TEST(SyncSink, TheFirstDeliveryLeavesTheStatisticsAloneAndTheSecondPrintsTheExtremes) {
    Camera c;
    c.run([] {
        CConfigDrv* clock = CConfigDrv::Instance(nullptr);  // the time code the sink reads
        ASSERT_NE(clock, nullptr);
        Bench b;
        for (uint32_t frame = 1; frame <= 2; ++frame) {
            CBuffer* meta = b.meta.Get(0);
            LayMeta(meta, frame, 0);
            CBuffer* pic = b.pictures.Get(0);
            b.Post(0, {pic, meta});
            pic->Release(false, false);
            meta->Release(false, false);
            ZIV_scheduler_pause(40000);
        }
        ASSERT_EQ(b.sink.given.size(), 2u);
        EXPECT_EQ(Camera::count("SINK: ch=0, frame=2,0, maxLatency="), 1u) << fwtest::gPrinted;
        EXPECT_EQ(Camera::count("SINK: ch=0, frame=1,"), 0u);
        EXPECT_GT(b.sink.Stats(0).maxCadence, 0u);
        EXPECT_LT(b.sink.Stats(0).maxCadence, CSyncSink::kCadenceLimitUs);
    });
}

TEST(SyncSink, AChannelStopDeliversWhatIsQueuedAtOnceInOrder) {
    Camera c;
    c.run([] {
        Bench b;
        CBuffer* first = b.pictures.Get(0);
        CBuffer* second = b.pictures.Get(0);
        b.Post(0, {first});
        b.Post(0, {second});
        EXPECT_EQ(b.sink.Queued(0), 2u);
        b.sink.ChannelStop(0);
        EXPECT_EQ(b.sink.Queued(0), 0u);
        ASSERT_EQ(b.sink.given.size(), 2u);
        EXPECT_EQ(b.sink.given[0].buffers[0], first);
        EXPECT_EQ(b.sink.given[1].buffers[0], second);
        EXPECT_EQ(Camera::count("ch=0, masterCh=0, msSyncEn=0, syncQSize=2"), 1u) << fwtest::gPrinted;
        EXPECT_EQ(first->GetRetain(), 1);  // the producer's own reference is all that is left
        first->Release(false, false);
        second->Release(false, false);
        b.sink.ChannelStart(0);
    });
}

}  // namespace
}  // namespace camtest
