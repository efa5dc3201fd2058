// The exposure and white-balance filters on their tasks: statistics
// messages in on input 0 (the record, the frame's metadata), results out
// in buffers of the channel's pool, every buffer back in its pool.
#include <math.h>
#include <string.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/awb/awb_filter.h"
#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/services/classifier_service.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/algorithms/ae/tests/ae_filter_rig.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/timer/timer_manager.h"

namespace camtest {
namespace {

using namespace aerig;

// The pipes and result pool of one exposure ("AE2IC") or white-balance
// ("AWB2IC", "AWB2Algo") filter on channel 0, and the statistics frames
// of its input 0. Bind ties a filter to them, with any further inputs
// (pin, pipe), and starts the channel.
template <class F>
struct Wires {
    static constexpr bool kAE = std::is_same_v<F, CAECorvane>;
    explicit Wires(uint32_t buffers = 4, unsigned long icDepth = 8)
        : out(kAE ? "AEFLASHDATA" : "AWBMETADATA1", nullptr, buffers, 1, &outBytes, &kAlign, &kZero),
          ic(kAE ? "AE2IC" : "AWB2IC", nullptr, icDepth) {}
    void Bind(F& f, bool toAlgo = true, std::initializer_list<std::pair<unsigned long, CPipe*>> more = {}) {
        EXPECT_EQ(f.BindInput(0, 0, 0, &stat), 0);
        for (const auto& [pin, pipe] : more) {
            EXPECT_EQ(f.BindInput(0, 0, pin, pipe), 0);
        }
        EXPECT_EQ(f.BindOutput(0, 0, 0, &ic), 0);
        if (!kAE && toAlgo) {
            EXPECT_EQ(f.BindOutput(0, 0, 1, &algo), 0);
        }
        EXPECT_EQ(f.BindBufferPool(0, 0, 0, &out), 0);
        EXPECT_EQ(f.ChannelStart(0), 0);
    }
    Inputs in;
    const unsigned long outBytes = kAE ? 8448 : 1024;
    CBufferPoolStatic out;
    CPipe stat{kAE ? "Algo2AE" : "Stat2AWB", nullptr, 8}, ic, algo{"AWB2Algo", nullptr, 8};
};
using AEWires = Wires<CAECorvane>;
using AWBWires = Wires<CAWBCorvane>;

TEST(AEFilter, EachStatisticsMessageGivesOneResultOnAE2IC) {
    Camera c;
    std::vector<sAEMetaData> got;
    int statsBack = 0, outBack = 0;
    c.run([&] {
        AEWires w;
        Sink sink(&w.ic);
        {
            CAECorvane ae("AE", nullptr);
            w.Bind(ae);
            EXPECT_TRUE(ae.ChannelActive(0));
            for (uint32_t frame = 1; frame <= 3; ++frame) {
                w.in.Post(w.stat, frame, 30);
                CBuffer* r = Take(sink, frame - 1);
                ASSERT_TRUE(r) << frame;
                sAEMetaData a;
                memcpy(&a, r->BlockAddress(0), sizeof a);
                got.push_back(a);
                r->Release(false, false);
            }
            // The reset command starts the core over in the sensor's mode.
            CAEChannel* ch = ae.Channel(0);
            ASSERT_TRUE(ch);
            EXPECT_FALSE(ch->core.restartPending);
            EXPECT_EQ(ae.Reset(0, true), 0);
            EXPECT_TRUE(ch->core.restartPending);
            EXPECT_EQ(ch->core.virtFrmWidth, 480u);
            // Nothing is sent since: the next step starts from the exposure applied.
            EXPECT_EQ(ch->core.sentExposure, nullptr);
            ae.ChannelStop(0, -1);
            statsBack = w.in.stats.BufferInPoolGet();
            outBack = w.out.BufferInPoolGet();
        }
    });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].frameNumber, 2);
    EXPECT_EQ(got[0].updateFlags, 0x5E);     // the first frame always recomputes
    EXPECT_GT(got[0].exposure, 200u * 480);  // a dark frame: longer
    EXPECT_EQ(got[0].frameLength, 2000u);
    EXPECT_EQ(got[0].binningGain, 256);
    EXPECT_EQ(got[0].controlKind, 0);
    EXPECT_EQ(statsBack, 2);
    EXPECT_EQ(outBack, 4);
}

// The controller's boundaries replace the simulated sensor's mode in the
// channel's core, also across a full reset; a record without line length
// is refused and changes nothing; a context past 4 is refused. Its typed
// tables reach the core too.
TEST(AEFilter, TheControllersBoundariesReplaceTheSensorsMode) {
    Camera c;
    struct Got {
        int set, update;
        uint32_t width, height, maxHeight, clock;
    };
    std::vector<Got> got;
    int bad = 0, past = 0, tableKept = -2, tableSet = -2;
    uint32_t afterReset = 0, afterResetHeight = 0, keptCount = 0, setCount = 0, countAfterReset = 0,
             countAfterEmpty = 0;
    c.run([&] {
        CAECorvane ae("AE", nullptr);
        auto look = [&](int set, int update) {
            const CAEChannel* ch = ae.Channel(0);
            got.push_back({set, update, ch ? ch->core.virtFrmWidth : 0, ch ? ch->core.virtFrmHeight : 0,
                           ch ? ch->core.maxVirtFrmHeight : 0, ch ? ch->core.pixelClock : 0});
        };
        aecore::sEITParams p = CAEChannel::SimulatedSensorMode();
        p.lineLength = 600;
        p.minFrameHeight = 1000;
        p.maxFrameHeight = 2000;
        p.pixelClock = 12000000;
        const int set = ae.EITBoundariesSet(0, 0, &p, true);
        look(set, ae.EITBoundariesUpdate(0, 0, true));
        aecore::sEITParams none = p;
        none.lineLength = 0;
        bad = ae.EITBoundariesSet(0, 0, &none, true);
        look(bad, ae.EITBoundariesUpdate(0, 0, true));
        past = ae.EITBoundariesSet(0, 5, &p, true);
        // The controller's empty typed table asks the sensor tuning's,
        // which this system has not: the host-style one stays; a host list
        // replaces it.
        tableKept = ae.ExpGainTableSet(0, aecore::kTypeCustomAE, 0, nullptr, 0, true);
        uint8_t kind = 0;
        uint32_t n = 0;
        aecore::sCAEExpGainEntry e[16] = {};
        ae.Channel(0)->core.ExposureGainTableGet(aecore::kTypeCustomAE, &n, e, &kind);
        keptCount = n;
        const aecore::sCAEExpGainEntry list[2] = {{2000000, 256, {}}, {30000000, 512, {}}};
        tableSet = ae.ExpGainTableSet(0, aecore::kTypeCustomAE, 2, list, 1, true);
        ae.Channel(0)->core.ExposureGainTableGet(aecore::kTypeCustomAE, &n, e, &kind);
        setCount = n;
        ae.Reset(0, true);
        if (const CAEChannel* ch = ae.Channel(0)) {
            afterReset = ch->core.virtFrmWidth;
            afterResetHeight = ch->core.virtFrmHeight;
        }
        // The host's table outlives a full reset, until an empty one asks
        // for the tuning's again.
        ae.Channel(0)->core.ExposureGainTableGet(aecore::kTypeCustomAE, &n, e, &kind);
        countAfterReset = n;
        ae.ExpGainTableSet(0, aecore::kTypeCustomAE, 0, nullptr, 0, true);
        ae.Reset(0, true);
        ae.Channel(0)->core.ExposureGainTableGet(aecore::kTypeCustomAE, &n, e, &kind);
        countAfterEmpty = n;
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].set, 0);
    EXPECT_EQ(got[0].update, 0);
    EXPECT_EQ(got[0].width, 600u);
    EXPECT_EQ(got[0].height, 1000u);
    EXPECT_EQ(got[0].maxHeight, 2000u);
    EXPECT_EQ(got[0].clock, 12000000u);
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(got[1].width, 600u);  // the refused record left the given one
    EXPECT_EQ(past, -1);
    EXPECT_EQ(afterReset, 600u);
    EXPECT_EQ(afterResetHeight, 1000u);
    EXPECT_EQ(tableKept, 0);
    EXPECT_EQ(keptCount, CAEChannel::kTableEntries);
    EXPECT_EQ(tableSet, 0);
    EXPECT_EQ(setCount, 2u);
    EXPECT_EQ(countAfterReset, 2u);
    EXPECT_EQ(countAfterEmpty, CAEChannel::kTableEntries);
}

// A consumer that copies every AE result it gets and gives the buffer back.
class ResultSink : public CFilter {
public:
    static constexpr uint32_t kKept = 64;
    explicit ResultSink(CPipe* pipe) : CFilter("ResultSink", nullptr, 40, 1, 0, 0) {
        Spawn(2048, 0, nullptr, true);
        Setup();
        Start();
        BindInput(0, pipe);
    }
    ~ResultSink() override {
        Stop();
        TearDown();
    }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) override {
        if (count && b[0] && kept < kKept) {
            memcpy(&got[kept], b[0]->BlockAddress(0), sizeof got[0]);
            ++kept;
        }
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
    }
    sAEMetaData got[kKept] = {};
    std::atomic<uint32_t> kept{0};
};

// The loop through the filter's task: each frame's statistics follow the
// exposure of the results before it (integration two frames after its
// result, gain one frame after); a grey scene settles on target and a
// brighter one halves the exposure.
TEST(AEFilter, ClosedLoopThroughTheTaskSettles) {
    Camera c;
    std::vector<double> eit;
    c.run(
        [&] {
            AEWires w;
            ResultSink sink(&w.ic);
            CAECorvane ae("AE", nullptr);
            w.Bind(ae);
            uint32_t lines = 200, gain = 256, pendingLines = 200, pendingGain = 256, lineAt = 0, gainAt = 0;
            double scene = 50.0 / 240000;
            for (uint32_t frame = 1; frame <= 60; ++frame) {
                if (frame == 41) scene *= 2;
                if (lineAt && frame >= lineAt) lines = pendingLines, lineAt = 0;
                if (gainAt && frame >= gainAt) gain = pendingGain, gainAt = 0;
                const double e = static_cast<double>(lines) * 480 * gain / 256;
                eit.push_back(e);
                const double level = scene * e;
                w.in.Post(w.stat, frame, static_cast<uint32_t>(level > 255 ? 255 : level), lines,
                          static_cast<uint16_t>(gain));
                for (int i = 0; i < 100 && sink.kept < frame; ++i) ZIV_scheduler_pause(1000);
                ASSERT_EQ(sink.kept, frame);
                const sAEMetaData& r = sink.got[frame - 1];
                if (!r.updateFlags) continue;
                pendingLines = static_cast<uint32_t>(r.exposure / 480);
                pendingGain = r.analogGain;
                lineAt = frame + 2;
                gainAt = frame + 1;
            }
            ae.ChannelStop(0, -1);
        },
        4000000);
    ASSERT_EQ(eit.size(), 60u);
    EXPECT_NEAR(eit[39], 240000, 240000 * 0.05);
    EXPECT_NEAR(eit[38], eit[39], eit[39] * 0.01);
    EXPECT_NEAR(eit[59], 120000, 120000 * 0.05);
}

// A frame that comes with its host metadata gets the white-balance section
// its header word at 36 places, when the buffer holds all of it; one
// placed too near the end, or at 0, is left alone.
TEST(AWBFilter, TheHostsWhiteBalanceSectionIsWrittenWhereItFits) {
    struct Case {
        uint32_t at;
        bool written;
    } const cases[] = {{1024, true},
                       {static_cast<uint32_t>(Inputs::kHostBytes - CAWBAFE::kSharedAWBBytes), true},
                       {static_cast<uint32_t>(Inputs::kHostBytes - CAWBAFE::kSharedAWBBytes + 4), false},
                       {0, false}};
    for (const Case& k : cases) {
        Camera c;
        std::vector<uint16_t> marks;
        uint32_t cct = 0, coreCct = 1;
        c.run([&] {
            AWBWires w;
            Sink icSink(&w.ic);
            static uint8_t host[Inputs::kHostBytes];
            memset(host, 0, sizeof host);
            memcpy(host + 36, &k.at, 4);
            w.in.host = host;
            CAWBCorvane awb("AWB", nullptr);
            w.Bind(awb, false);
            w.in.Post(w.stat, 1, 80);
            CBuffer* r = Take(icSink, 0);
            ASSERT_TRUE(r);
            r->Release(false, false);
            coreCct = awb.Channel(0)->core.cct;
            // The filter gave the frame's buffers back: both of the pool's.
            CBuffer* b[2] = {w.in.hostPool.Get(0), w.in.hostPool.Get(0)};
            for (CBuffer* x : b) {
                if (!x) continue;
                const auto* h = static_cast<const uint8_t*>(x->BlockAddress(0));
                const uint32_t at = k.at ? k.at : 1024;
                uint16_t mark;
                memcpy(&mark, h + at, 2);
                marks.push_back(mark);
                if (mark == 1) memcpy(&cct, h + at + 8, 4);
                x->Release(false, false);
            }
        });
        SCOPED_TRACE(k.at);
        ASSERT_EQ(marks.size(), 2u);
        EXPECT_EQ(marks[0] == 1 || marks[1] == 1, k.written);
        if (k.written) {
            EXPECT_EQ(cct, coreCct);
        }
    }
}

// The record goes to capture on every frame and, in the same buffer, to
// algorithm control only on a frame whose bracketing entry asks for it.
// A suspended channel still posts each frame, marked, and keeps its last
// good record.
TEST(AWBFilter, TheRecordGoesToAlgorithmControlOnlyWhenTheBracketingEntryAsks) {
    Camera c;
    sAWBMetaData toIC{}, toAlgo{};
    awbfilter::sAWBResultTail tails[3] = {};
    int outBack = 0;
    bool same = false;
    uint32_t algoPosts = 0;
    c.run([&] {
        AWBWires w;
        Sink icSink(&w.ic), algoSink(&w.algo);
        {
            CAWBCorvane awb("AWB", nullptr);
            w.Bind(awb);
            w.in.Post(w.stat, 1, 80);
            CBuffer* r0 = Take(icSink, 0);
            ASSERT_TRUE(r0);
            memcpy(&tails[0], static_cast<uint8_t*>(r0->BlockAddress(0)) + awbfilter::ResultTailOffset(),
                   sizeof tails[0]);
            r0->Release(false, false);
            w.in.Post(w.stat, 2, 80, 200, 256, 1);
            CBuffer* ra = Take(icSink, 1);
            CBuffer* rb = Take(algoSink, 0);
            ASSERT_TRUE(ra && rb);
            same = ra == rb;
            memcpy(&toIC, ra->BlockAddress(0), sizeof toIC);
            memcpy(&toAlgo, rb->BlockAddress(0), sizeof toAlgo);
            ra->Release(false, false);
            rb->Release(false, false);
            EXPECT_EQ(awb.UpdateSuspend(0, true), 0);
            w.in.Post(w.stat, 3, 20);
            CBuffer* rs = Take(icSink, 2);
            ASSERT_TRUE(rs);
            memcpy(&tails[2], static_cast<uint8_t*>(rs->BlockAddress(0)) + awbfilter::ResultTailOffset(),
                   sizeof tails[2]);
            rs->Release(false, false);
            EXPECT_EQ(memcmp(&awb.Record(0)->last, &toIC, sizeof toIC), 0);  // kept while suspended
            algoPosts = awb.Record(0)->posted[1];
            EXPECT_EQ(awb.Channel(0)->core.frameCount, 3);
            EXPECT_EQ(awb.ResetChannel(0, false), 0);
            EXPECT_EQ(awb.Channel(0)->core.frameCount, 0);
            awb.ChannelStop(0, -1);
            outBack = w.out.BufferInPoolGet();
        }
    });
    EXPECT_TRUE(same);
    EXPECT_EQ(algoPosts, 1u);
    EXPECT_EQ(tails[0].frame, 1u);
    EXPECT_EQ(tails[0].suspended, 0);
    EXPECT_EQ(tails[0].flash, 0);
    EXPECT_EQ(tails[2].suspended, 1);
    EXPECT_EQ(toIC.state, 5);
    EXPECT_EQ(toIC.gain[0], 4096);  // a grey frame under grey world
    EXPECT_EQ(toIC.gain[3], 4096);
    EXPECT_EQ(memcmp(&toIC, &toAlgo, sizeof toIC), 0);
    EXPECT_EQ(outBack, 4);
}

// The frames' flash states drive the machine: each pre-flash phase's
// frames post their record marked done, its end posts nothing, the main
// flash goes to both consumers, the next normal frame posts the record
// from before the flash again; a state past 6 posts nothing.
TEST(AWBFilter, FlashFramesDriveTheMachine) {
    using namespace awbfilter;
    struct Step {
        uint32_t type;
        eAWBState state;
        uint32_t ic, algo;
    };
    const Step steps[] = {{1, kRunning, 1, 0},        {2, kAfterPreflash1, 2, 0}, {3, kAfterPreflash1, 2, 0},
                          {4, kAfterPreflash2, 3, 0}, {5, kAfterPreflash2, 3, 0}, {6, kMainFlash, 4, 1},
                          {1, kRunning, 5, 1},        {7, kRunning, 5, 1},        {0, kRunning, 6, 1}};
    Camera c;
    std::vector<sAWBMetaData> recs;
    std::vector<sAWBResultTail> tails;
    c.run([&] {
        AWBWires w(8);
        Sink icSink(&w.ic), algoSink(&w.algo, false);
        CAWBCorvane awb("AWB", nullptr);
        w.Bind(awb);
        uint32_t frame = 0;
        for (const Step& k : steps) {
            w.in.frameType = k.type;
            ++frame;
            w.in.Post(w.stat, frame, frame == 1 ? 80 : 40);
            ZIV_scheduler_pause(3000);
            EXPECT_EQ(awb.Record(0)->state, k.state) << frame;
            EXPECT_EQ(awb.Record(0)->posted[0], k.ic) << frame;
            EXPECT_EQ(awb.Record(0)->posted[1], k.algo) << frame;
        }
        for (uint32_t i = 0; i < icSink.kept; ++i) {
            const auto* p = static_cast<const uint8_t*>(icSink.got[i]->BlockAddress(0));
            recs.emplace_back();
            memcpy(&recs.back(), p, sizeof recs.back());
            tails.emplace_back();
            memcpy(&tails.back(), p + ResultTailOffset(), sizeof tails.back());
            recs.back().filter = {};  // the filter's own bytes are the frame's
            icSink.got[i]->Release(false, false);
        }
        awb.ChannelStop(0, -1);
    });
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(tails[1].flash, 1);  // the first phase done on its first frame
    EXPECT_EQ(tails[2].flash, 1);
    EXPECT_EQ(tails[3].flash, 1);  // the main flash
    EXPECT_EQ(tails[4].flash, 0);
    EXPECT_EQ(memcmp(&recs[4], &recs[0], sizeof recs[0]), 0);  // from before the flash
    EXPECT_EQ(tails[4].frame, 7u);
}

// A consumer that holds its first message until let go.
class Blocker : public CFilter {
public:
    explicit Blocker(CPipe* pipe) : CFilter("Blocker", nullptr, 40, 1, 0, 0) {
        Spawn(2048, 0, nullptr, true);
        Setup();
        Start();
        BindInput(0, pipe);
    }
    ~Blocker() override {
        hold = false;
        Stop();
        TearDown();
    }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) override {
        while (hold) ZIV_scheduler_pause(1000);
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
    }
    std::atomic<bool> hold{true};
};

// The way back from a flash posts the record from before it; when
// "AWB2IC" refuses it the machine stays in the flash state and the next
// normal frame tries again.
TEST(AWBFilter, AReturnToNormalThatFindsTheOutputFullTriesAgain) {
    using namespace awbfilter;
    Camera c;
    std::vector<std::pair<int, uint32_t>> seen;
    c.run([&] {
        AWBWires w(8, 1);
        Blocker consumer(&w.ic);
        CAWBCorvane awb("AWB", nullptr);
        w.Bind(awb, false);
        uint32_t frame = 0;
        const auto step = [&](uint32_t type) {
            w.in.frameType = type;
            w.in.Post(w.stat, ++frame, 40);
            ZIV_scheduler_pause(3000);
            seen.emplace_back(awb.Record(0)->state, awb.Record(0)->posted[0]);
        };
        step(1);  // held by the consumer
        step(6);  // fills the pipe
        step(1);
        consumer.hold = false;
        ZIV_scheduler_pause(3000);
        step(1);
        awb.ChannelStop(0, -1);
    });
    const std::vector<std::pair<int, uint32_t>> expected = {
        {kRunning, 1}, {kMainFlash, 2}, {kMainFlash, 2}, {kRunning, 3}};
    EXPECT_EQ(seen, expected);
}

// With both inputs bound a frame waits until each pin has delivered since
// the last one (a pin's second delivery replaces its first), and takes
// the metadata of the pin that completed it; with input 0 alone every
// delivery is a frame. What a pin holds goes back at the frame and at a
// stop.
TEST(AWBFilter, AFrameWaitsForEveryBoundInput) {
    Camera c;
    struct Seen {
        uint32_t posted, held0, held1;
    };
    std::vector<Seen> seen;
    std::vector<uint32_t> frames;
    uint32_t back0 = 0, back1 = 0, soloPosted = 0;
    c.run([&] {
        AWBWires w(8);
        Inputs& in0 = w.in;
        Inputs in1;
        CPipe& stat = w.stat;
        CPipe second("Stat2AWB1", nullptr, 4);
        Sink icSink(&w.ic);
        {
            CAWBCorvane awb("AWB", nullptr);
            w.Bind(awb, false, {{1, &second}});
            const auto step = [&](Inputs& in, CPipe& p, uint32_t frame) {
                in.Post(p, frame, 40);
                ZIV_scheduler_pause(3000);
                seen.push_back({awb.Record(0)->posted[0], static_cast<uint32_t>(2 - in0.stats.BufferInPoolGet()),
                                static_cast<uint32_t>(2 - in1.stats.BufferInPoolGet())});
            };
            step(in0, stat, 1);
            step(in0, stat, 2);    // replaces the first
            step(in1, second, 3);  // completes the frame
            step(in1, second, 4);
            step(in0, stat, 5);
            step(in1, second, 6);  // waits again
            awb.ChannelStop(0, -1);
            back0 = in0.stats.BufferInPoolGet();
            back1 = in1.stats.BufferInPoolGet();
        }
        for (uint32_t i = 0; i < icSink.kept; ++i) {
            awbfilter::sAWBResultTail t;
            memcpy(&t, static_cast<uint8_t*>(icSink.got[i]->BlockAddress(0)) + awbfilter::ResultTailOffset(), sizeof t);
            frames.push_back(t.frame);
            icSink.got[i]->Release(false, false);
        }
        CAWBCorvane solo("AWB", nullptr);
        w.Bind(solo, false);
        for (uint32_t frame = 1; frame <= 2; ++frame) {
            in0.Post(stat, frame, 40);
            ZIV_scheduler_pause(3000);
        }
        soloPosted = solo.Record(0)->posted[0];
        solo.ChannelStop(0, -1);
    });
    const uint32_t posted[] = {0, 0, 1, 1, 2, 2};
    ASSERT_EQ(seen.size(), 6u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].posted, posted[i]) << i;
        EXPECT_EQ(seen[i].held0, i == 0 || i == 1 ? 1u : 0u) << i;
        EXPECT_EQ(seen[i].held1, i == 3 || i == 5 ? 1u : 0u) << i;
    }
    EXPECT_EQ(frames, (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(back0, 2u);
    EXPECT_EQ(back1, 2u);
    EXPECT_EQ(soloPosted, 2u);
}

// "AWBBRGB0" (use case 4) serves channels 0, 1 and 4; "AWBFRGB2" (use case
// 1) channel 2.
TEST(AWBFilter, TheUseCasesChannelsAloneAreServed) {
    Camera c;
    c.run([&] {
        CAWBCorvane t("AWBBRGB0", nullptr, 40, 4);
        EXPECT_EQ(t.ChannelCount(), 5u);
        for (uint64_t ch : {0u, 1u, 4u}) EXPECT_TRUE(t.ChannelInMF(ch)) << ch;
        for (uint64_t ch : {2u, 3u, 5u}) EXPECT_FALSE(t.ChannelInMF(ch)) << ch;
        EXPECT_EQ(t.UpdateSuspend(2, true), -1);
        EXPECT_EQ(Camera::count("AWBBRGB0: command (1) send to wrong channel 2"), 1u);
        EXPECT_EQ(t.UpdateSuspend(9, true), 0);  // the last channel: 4
        EXPECT_EQ(t.Record(4)->suspended, 1);
        CAWBCorvane front("AWBFRGB2", nullptr, 40, 1);
        EXPECT_TRUE(front.ChannelInMF(2));
        EXPECT_FALSE(front.ChannelInMF(0));
    });
}

// The way back from a main flash restores the state from before it, also
// when no pre-flash came first; a stop in a flash state returns to running.
TEST(AWBFilter, MainFlashEntrySavesThePreflashState) {
    Camera c;
    c.run([&] {
        CAWBCorvane t("AWB", nullptr);
        t.ChannelStart(0);
        using namespace awbfilter;
        EXPECT_EQ(t.Record(0)->state, kRunning);
        EXPECT_EQ(t.Event(0, kEvMainFlashFrame), 0);
        EXPECT_EQ(t.Record(0)->state, kMainFlash);
        EXPECT_EQ(t.Record(0)->preflashSaved, 1);
        EXPECT_EQ(t.Event(0, kEvStop), 0);
        EXPECT_EQ(t.Record(0)->state, kRunning);
        EXPECT_EQ(t.Event(0, kEvPreflash1Frame), 0);
        EXPECT_EQ(t.Record(0)->state, kPreflash1);
        EXPECT_EQ(t.Event(0, kEvPreflash1Done), 0);
        EXPECT_EQ(t.Event(0, kEvPreflash2Frame), 0);
        EXPECT_EQ(t.Record(0)->state, kPreflash2);
        EXPECT_EQ(t.Event(0, kEvMainFlashFrame), 0);
        EXPECT_EQ(t.Record(0)->state, kMainFlash);
        EXPECT_EQ(t.Event(0, kEvBracketStart), 0);  // not taken in main flash
        EXPECT_EQ(t.Record(0)->state, kMainFlash);
        EXPECT_EQ(t.Event(0, kEvNormalFrame), 0);
        EXPECT_EQ(t.Record(0)->state, kRunning);
        EXPECT_EQ(t.Event(0, kEvBracketStart), 0);
        EXPECT_EQ(t.Record(0)->state, kBracketing);
        EXPECT_EQ(t.Event(0, kEvBracketEnd), 0);
        EXPECT_EQ(t.Record(0)->state, kRunning);
        t.ChannelStop(0, -1);
        EXPECT_EQ(t.Record(0)->state, kIdle);
        // The filter's stop cleans up its running channels too.
        t.ChannelStart(0);
        EXPECT_EQ(t.Record(0)->state, kRunning);
        t.Stop();
        EXPECT_EQ(t.Record(0)->state, kIdle);
        t.Start();
    });
}

// Each frame takes the newest node of its camera from the region-of-
// interest service: frontal faces over 50000 px2 of the output, their
// rolls from the bodies they sit on; a node claiming more faces and
// objects than it holds is read no further than 10 of each, and a box
// outside the picture is not used.
TEST(AWBFilter, EachFrameTakesTheNewestFacesAndBodies) {
    Camera c;
    awbfilter::sAWBFaceInput got[5] = {};
    c.run([&] {
        AWBWires w;
        CROIService roi("ROI", nullptr, 35, 5);
        CAWBCorvane awb("AWB", nullptr);
        w.Bind(awb);
        w.in.Post(w.stat, 1, 80);
        ZIV_scheduler_pause(3000);
        got[0] = awb.Record(0)->faces;
        const auto face = [](_sROIInfoNode& n, uint32_t i, const float(&box)[4], float score, float roll, uint32_t id,
                             uint8_t frontal) {
            uint8_t* e = n.bytes + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * i;
            memcpy(e, box, sizeof box);
            memcpy(e + 52, &score, 4);
            memcpy(e + 56, &roll, 4);
            memcpy(e + 72, &id, 4);
            e[76] = frontal;
        };
        _sROIInfoNode n{};
        const uint64_t stamp = 500;
        const uint32_t word = 0xABCD, faces = 4, objects = 2, body = 1, other = 2;
        memcpy(n.bytes + _sROIInfoNode::kTimestampAt, &stamp, 8);
        memcpy(n.bytes + 16, &word, 4);
        memcpy(n.bytes + _sROIInfoNode::kList1CountAt, &faces, 4);
        face(n, 0, {0.0f, 0.0f, 0.5f, 0.5f}, 100, 90, 7, 1);
        face(n, 1, {0.1f, 0.1f, 0.6f, 0.6f}, 100, 0, 8, 0);  // not frontal
        face(n, 2, {0.5f, 0.5f, 0.45f, 0.45f}, 700, 90, 9, 1);
        face(n, 3, {0.5f, 0.5f, 1e30f, 0.45f}, 700, 90, 10, 1);  // no picture's box
        memcpy(n.bytes + _sROIInfoNode::kList2CountAt, &objects, 4);
        // An object of another kind over the face (a better score than the
        // body's, no direction) is not the face's body.
        uint8_t* o = n.bytes + _sROIInfoNode::kList2At;
        const float over[4] = {0.0f, 0.0f, 0.55f, 0.55f}, box[4] = {0.2f, -0.125f, 0.6f, 1.25f};
        memcpy(o + 4, &other, 4);
        memcpy(o + 8, over, sizeof over);
        o += _sROIInfoNode::kList2Bytes;
        memcpy(o + 4, &body, 4);
        memcpy(o + 8, box, sizeof box);
        ASSERT_EQ(roi.AddROI(1, &n), 0);
        w.in.Post(w.stat, 2, 80);
        ZIV_scheduler_pause(3000);
        got[1] = awb.Record(0)->faces;
        const uint32_t lying = 1000;  // past both lists
        memcpy(n.bytes + _sROIInfoNode::kList1CountAt, &lying, 4);
        memcpy(n.bytes + _sROIInfoNode::kList2CountAt, &lying, 4);
        const uint64_t later = 600;
        memcpy(n.bytes + _sROIInfoNode::kTimestampAt, &later, 8);
        ASSERT_EQ(roi.AddROI(1, &n), 0);
        w.in.Post(w.stat, 3, 80);
        ZIV_scheduler_pause(3000);
        got[2] = awb.Record(0)->faces;
        // A face without a body takes the newest gravity's roll.
        CMotionService motion("Motion", nullptr, 0, 0);
        sMotionDataMeta m{};
        m.packetType = 2;
        m.gravity[1] = -9.8f;  // turned a quarter: -90
        ASSERT_EQ(motion.AddMotionData(&m), 0);
        _sROIInfoNode lone{};
        const uint64_t last = 700;
        const uint32_t one = 1;
        memcpy(lone.bytes + _sROIInfoNode::kTimestampAt, &last, 8);
        memcpy(lone.bytes + _sROIInfoNode::kList1CountAt, &one, 4);
        face(lone, 0, {0.0f, 0.0f, 0.5f, 0.5f}, 100, 90, 11, 1);
        ASSERT_EQ(roi.AddROI(1, &lone), 0);
        w.in.Post(w.stat, 4, 80);
        ZIV_scheduler_pause(3000);
        got[3] = awb.Record(0)->faces;
        // The processing window's output and both crops move the faces.
        CProcWindowService pw("ProcWin", nullptr, 6);
        CProcWindowService::sRect rects[CProcWindowService::kRects] = {{10, 20, 900, 400}, {5, 5, 800, 300}};
        CProcWindowService::sSize sizes[CProcWindowService::kSizes] = {{1000, 500}};
        pw.ProcWindowSet(0, 0, rects, sizes, false, 0xFFFF, 0x3FFF, 1, 1, false, false, true, true);
        const uint64_t newest = 800;
        memcpy(n.bytes + _sROIInfoNode::kTimestampAt, &newest, 8);
        ASSERT_EQ(roi.AddROI(1, &n), 0);
        w.in.Post(w.stat, 5, 80);
        ZIV_scheduler_pause(3000);
        got[4] = awb.Record(0)->faces;
        awb.ChannelStop(0, -1);
    });
    EXPECT_EQ(got[0].count, 0u);
    const awbfilter::sAWBFaceInput& f = got[1];
    ASSERT_EQ(f.count, 2u);
    EXPECT_EQ(f.stamp, 500u);
    EXPECT_EQ(f.word, 0xABCDu);
    EXPECT_EQ(f.width, 640u);
    EXPECT_EQ(f.faces[0].id, 7u);
    EXPECT_EQ(f.faces[0].w, 320);
    EXPECT_EQ(f.faces[0].roll, 315);  // towards the body below it
    EXPECT_EQ(f.faces[1].id, 9u);
    EXPECT_EQ(f.faces[1].x, 320);
    EXPECT_EQ(f.faces[1].y, 240);
    EXPECT_EQ(f.faces[1].roll, 90);
    EXPECT_EQ(f.largest, 0);
    EXPECT_EQ(got[2].count, 2u);
    EXPECT_EQ(got[2].stamp, 600u);
    ASSERT_EQ(got[3].count, 1u);
    EXPECT_EQ(got[3].faces[0].roll, 270);
    ASSERT_EQ(got[4].count, 2u);
    EXPECT_EQ(got[4].width, 1000u);
    EXPECT_EQ(got[4].faces[1].x, 500 - 10 - 5);
    EXPECT_EQ(got[4].faces[1].y, 250 - 20 - 5);
    EXPECT_EQ(got[4].faces[1].w, 450);
}

// A fresh scene classification of the frame's camera becomes the core's
// hint (its ninth confidence of 1.0 or more: snow), once per message.
TEST(AWBFilter, AFreshSceneClassificationIsTheCoresHint) {
    Camera c;
    std::vector<uint32_t> counts;
    std::vector<uint8_t> snow;
    uint16_t first = 0;
    c.run([&] {
        AWBWires w;
        CClassifierService classifier("Classifier", nullptr);
        CAWBCorvane awb("AWB", nullptr);
        w.Bind(awb);
        const CAWBAFE& core = awb.Channel(0)->core;
        const auto frame = [&](uint32_t n) {
            w.in.Post(w.stat, n, 80);
            ZIV_scheduler_pause(3000);
            counts.push_back(core.sceneHintCount);
            snow.push_back(core.snowHint);
        };
        const auto message = [&](float ninth) {
            uint8_t m[80] = {};
            memcpy(m + CClassifierService::kConfidencesAt + 4 * 9, &ninth, 4);
            ASSERT_EQ(classifier.CClassifiersSet(0, m, sizeof m), 0);
        };
        frame(1);
        message(1.2f);
        frame(2);
        first = core.sceneHintHistory[0];
        frame(3);  // nothing new
        message(0.5f);
        frame(4);
        awb.ChannelStop(0, -1);
    });
    EXPECT_EQ(counts, (std::vector<uint32_t>{0, 1, 1, 2}));
    EXPECT_EQ(snow, (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(first, 255 + 256 * 2);  // the confidence held at 255, the frame's number above it
}

// Faces: at most 10, used with the tracker flag and an area above 50000
// px2; the inclusion score; the gravity roll; a slave camera's gains.
TEST(AWBFilter, FacesGravityAndSlaveGains) {
    using namespace awbfilter;
    const sFaceGeometry g{1000, 1000, 10, 20, 5, 5, false, 0};
    // 0.25 x 0.2 of 1000 x 1000: exactly 50000 px2, not used.
    sROIFace faces[12] = {};
    faces[0] = {1, 0.5f, 0.5f, 0.25f, 0.2f, 90, 10, 1};
    faces[1] = {2, 0.5f, 0.5f, 0.25f, 0.21f, 90, 10, 1};
    faces[2] = {3, 0.1f, 0.1f, 0.5f, 0.5f, 90, -30, 0};  // no tracker flag
    faces[3] = {4, 0.0f, 0.0f, 0.5f, 0.5f, 700, -30, 1};
    sAWBFaceInput in;
    BuildFaceInput(faces, 4, g, nullptr, 0, &in);
    ASSERT_EQ(in.count, 2u);
    EXPECT_EQ(in.faces[0].id, 2u);
    EXPECT_EQ(in.faces[0].x, 500 - 15);
    EXPECT_EQ(in.faces[0].y, 500 - 25);
    EXPECT_EQ(in.faces[1].x, 0);  // clamped
    EXPECT_EQ(in.faces[1].roll, 330);
    EXPECT_EQ(in.largest, 1);
    for (auto& f : faces) f = {9, 0.1f, 0.1f, 0.5f, 0.5f, 700, 0, 1};
    BuildFaceInput(faces, 12, g, nullptr, 0, &in);
    EXPECT_EQ(in.count, 10u);

    EXPECT_FLOAT_EQ(rectInclusionScore({0, 0, 1, 1}, {0, 0, 1, 1}), 1.0f);
    EXPECT_FLOAT_EQ(rectInclusionScore({5, 5, 1, 1}, {0, 0, 1, 1}), 0.0f);
    EXPECT_FLOAT_EQ(rectInclusionScore({0.5f, 0, 1, 1}, {0, 0, 1, 1}), 0.5f);
    bool valid = true;
    const float flat[3] = {0, 0, -9.8f}, upright[3] = {-9.8f, 0, 0}, edge[3] = {0, -4.3589f, 9.0f};
    EXPECT_EQ(getGravityRoll(upright, 0, &valid), 0);
    EXPECT_TRUE(valid);
    EXPECT_EQ(getGravityRoll(upright, 2, &valid), 180);
    getGravityRoll(flat, 0, &valid);
    EXPECT_FALSE(valid);
    getGravityRoll(edge, 0, &valid);  // |z| / |g| = 0.9
    EXPECT_FALSE(valid);
    EXPECT_EQ(getGravityRoll(nullptr, 0, &valid), 0);

    // Where the detector is unsure of a frontal face (confidence 599 or
    // less), the body it sits on (a score above 0.4) or gravity sets its roll.
    const float up[3] = {-9.8f, 0, 0};  // gravity's roll 0
    const sFaceGeometry big{1000, 1000, 0, 0, 0, 0, false, 0};
    const sWindow below{0.2f, -0.125f, 0.6f, 1.25f}, atScore04{0.25f, -0.125f, 0.5f, 1.25f},
        onFace{0.0f, 0.0f, 0.55f, 0.55f};
    ASSERT_EQ(rectInclusionScore({0, 0, 0.5f, 0.5f}, atScore04), 0.4f);
    struct RollCase {
        float confidence;
        const sWindow* body;
        const float* gravity;
        int32_t roll;
    } const rolls[] = {
        {100, &below, nullptr, 315},                            // the body's direction (-45) against the detector's 90
        {100, &atScore04, nullptr, 90},                         // a score of exactly 0.4 is no body
        {100, &below, up, 315},                                 // gravity (0) nearer the body's direction
        {200, &below, nullptr, 90},                             // a confident detector keeps its roll
        {100, &onFace, up, 0},                                  // no direction from a body on the face: gravity
        {200, &onFace, up, 90},         {700, &below, up, 90},  // confident enough: the detector's
    };
    for (const RollCase& k : rolls) {
        const sROIFace face{1, 0, 0, 0.5f, 0.5f, k.confidence, 90, 1};
        BuildFaceInput(&face, 1, big, k.gravity, 0, &in, k.body, 1);
        ASSERT_EQ(in.count, 1u);
        EXPECT_EQ(in.faces[0].roll, k.roll) << k.confidence;
    }

    // A node's roll past any angle (or NaN) is read as 0.
    {
        _sROIInfoNode node{};
        const uint32_t two = 2;
        memcpy(node.bytes + _sROIInfoNode::kList1CountAt, &two, 4);
        const float rolls[2] = {1e30f, NAN};
        for (uint32_t i = 0; i < 2; ++i)
            memcpy(node.bytes + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * i + 56, &rolls[i], 4);
        sROIFace read[sAWBFaceInput::kFaces];
        sWindow none[kNodeBodies];
        uint32_t bodies = 7;
        ASSERT_EQ(FacesOfNode(node.bytes, read, none, &bodies), 2u);
        EXPECT_EQ(read[0].roll, 0);
        EXPECT_EQ(read[1].roll, 0);
        EXPECT_EQ(bodies, 0u);
    }

    sAWBMetaData awb{};
    sSlaveEntry e{1, 1, {}, {4100, 4096, 4200}, 5000, 5000, 5000};
    memcpy(awb.slaveParam[1].bytes, &e, sizeof e);
    sAWBSlaveFrame f{};
    f.channel = 1;
    f.normalized = 1;
    EXPECT_EQ(SetStatsSlaveCameraAWBSetting(&f, &awb), 1);
    EXPECT_EQ(f.q, 4096u);
    EXPECT_EQ(f.norm[0], 5000);
    EXPECT_EQ(f.applied[3], 5000);
    EXPECT_EQ(f.matched[2], 4096);
    e.g3 = 10000;
    memcpy(awb.slaveParam[1].bytes, &e, sizeof e);
    EXPECT_EQ(SetStatsSlaveCameraAWBSetting(&f, &awb), 1);
    EXPECT_EQ(f.q, 8192u);
    EXPECT_EQ(f.applied[3], 5000);  // normalised
    f.channel = 2;
    EXPECT_EQ(SetStatsSlaveCameraAWBSetting(&f, &awb), 0);
    EXPECT_EQ(f.valid, 0);
}

// "AE0" of use case 5 serves channels 0, 1, 4 and 5: a command to another
// is refused with a line, bit 31 is ignored, a channel past the count
// addresses channel 5.
TEST(AEFilter, TheUseCasesChannelsAloneAreServed) {
    Camera c;
    c.run([&] {
        CAECorvane t("AE0", nullptr, 40, 5);
        EXPECT_EQ(t.ChannelCount(), 6u);
        for (uint64_t ch : {2u, 3u}) {
            EXPECT_EQ(t.PropertyWrite(ch, 1, 1, -1), -1);
            EXPECT_FALSE(t.Record(ch));
        }
        EXPECT_EQ(Camera::count("AE0: command (3) send to wrong channel 2\n"), 1u);
        EXPECT_EQ(Camera::count("AE0: command (3) send to wrong channel 3\n"), 1u);
        EXPECT_EQ(t.PropertyWrite(0x80000001ull, 1, 1, -1), 0);
        EXPECT_TRUE(t.Channel(1));
        EXPECT_EQ(t.PropertyWrite(9, 1, 1, -1), 0);
        // Each served channel has its core and detector from construction;
        // slots 2 and 3 stay empty.
        for (uint64_t ch : {0u, 1u, 4u, 5u}) ASSERT_TRUE(t.Channel(ch) && t.Detector(ch)) << ch;
        EXPECT_STREQ(t.Channel(4)->core.Name(), "AE0Dev04");
        EXPECT_STREQ(t.Detector(5)->Name(), "AE0AntiFlicker05");
        EXPECT_EQ(t.Detector(5)->Mode(), 1);
        EXPECT_EQ(t.Detector(5)->Threshold(), 7);
        for (uint64_t ch : {2u, 3u}) EXPECT_FALSE(t.Channel(ch) || t.Detector(ch)) << ch;
        EXPECT_FLOAT_EQ(t.Record(1)->focal[0], 1.7535f);
        EXPECT_FLOAT_EQ(t.Record(4)->focal[0], 2.611f);
        // Use case 2 serves channel 2 alone.
        CAECorvane front("AE2", nullptr, 40, 2);
        EXPECT_TRUE(front.ChannelInMF(2));
        EXPECT_FALSE(front.ChannelInMF(0));
        EXPECT_EQ(front.PropertyWrite(7, 1, 1, -1), 0);  // the last channel: 2
        EXPECT_EQ(front.PropertyWrite(0, 1, 1, -1), -1);
    });
}

// The row sums: 32 bins, each the mean of rows / 32 row bytes, standing
// for the rows' image lines (a decimated row for 2^shift); none without
// their enable word, or when they run past the record.
TEST(AEFilter, FlickerBinsAreMeansOfTheRowSums) {
    struct Case {
        uint16_t present, rows;
        uint8_t shift;
        uint32_t at, bytes;
        bool ok;
        uint32_t samples, lines, bin0, bin31;
    };
    constexpr uint32_t kAt = 16384;
    const Case cases[] = {
        {1, 256, 0, kAt, kAt + 256, true, 256, 256, 3, 251},     // eight rows a bin: (248 + ... + 255) / 8
        {1, 32, 0, kAt, kAt + 32, true, 32, 32, 0, 31},          // one a bin
        {1, 70, 0, kAt, kAt + 70, true, 64, 64, 0, 62},          // the rest past whole bins unused
        {1, 20, 0, kAt, kAt + 512, true, 0, 0, 0, 0},            // less than a row a bin: zeros
        {1, 256, 1, kAt, kAt + 256, true, 256, 512, 3, 251},     // halved rows: two lines a row
        {1, 256, 2, kAt, kAt + 256, true, 256, 1024, 3, 251},    // quartered
        {1, 256, 16, kAt, kAt + 256, true, 256, 0, 3, 251},      // a shift no block has: no lines
        {0, 256, 0, kAt, kAt + 256, false, 0, 0, 0, 0},          // no row sums
        {1, 256, 0, kAt, kAt + 255, false, 0, 0, 0, 0},          // past the record
        {1, 256, 0, 0xFFFFFF00u, kAt + 256, false, 0, 0, 0, 0},  // an offset far past it
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> stats(kAt + 512, 0);
        memcpy(&stats[168], &k.present, 2);
        memcpy(&stats[170], &k.rows, 2);
        stats[183] = k.shift;
        memcpy(&stats[16272], &k.at, 4);
        for (uint32_t i = 0; i < 256; ++i) stats[kAt + i] = static_cast<uint8_t>(i);
        uint32_t bins[32] = {}, samples = 7, lines = 7;
        EXPECT_EQ(aefilter::FlickerBins(stats.data(), k.bytes, bins, &samples, &lines), k.ok) << k.rows;
        if (!k.ok) continue;
        EXPECT_EQ(samples, k.samples) << k.rows;
        EXPECT_EQ(lines, k.lines) << k.rows << " shift " << int{k.shift};
        EXPECT_EQ(bins[0], k.bin0) << k.rows;
        EXPECT_EQ(bins[31], k.bin31) << k.rows;
    }
}

// A processed frame with a flicker section runs the channel's detector,
// marked, before the core's marks; its 60 Hz stays; a forced frequency and
// a skipped frame leave the detector out, a withdrawn one brings it back.
TEST(AEFilter, TheDetectorRunsOnFramesWithAFlickerSection) {
    Camera c;
    std::vector<std::string> names;
    uint32_t runs = 0, samples = 0, flicker = 0, forcedRuns = 0, forcedAt = 0, unforcedRuns = 0, unforcedAt = 0;
    c.run([&] {
        CTimeProfiler prof(
            "prof", nullptr, 32, [] { return 0ull; }, [] { return 1000u; }, [](unsigned int t) { return t; });
        CTimeProfiler* before = CTimeProfiler::instance;
        CTimeProfiler::instance = &prof;
        {
            Rig r;
            prof.ProfilingBegin();
            r.in.flickerBytes = 256;
            r.Frame(aefsm::kFrameNormal);
            runs = r.ae.Detector(0)->Runs();
            samples = r.ae.Detector(0)->LastSamples();
            flicker = r.ae.Flicker().current;
            ASSERT_EQ(r.ae.ProcessFreqSet(0, 0, true), 0);  // frame 0 only: this one skips
            r.Frame(aefsm::kFrameNormal);
            const uint16_t first[2] = {}, second[2] = {};
            const uint32_t freq = 50u << 16;
            ASSERT_EQ(r.ae.ProcessFreqSet(0, 1, true), 0);
            for (int i = 0; i < 5; ++i) r.ae.FlickerFreqSet(0, 1, 1, &freq, first, second, true, true);
            r.Frame(aefsm::kFrameNormal);
            forcedRuns = r.ae.Detector(0)->Runs();
            forcedAt = r.ae.Flicker().current;
            // Taken back (status 3): the detector answers again, never the
            // withdrawal word.
            r.ae.FlickerFreqSet(0, 3, 1, &freq, first, second, true, true);
            r.Frame(aefsm::kFrameNormal);
            unforcedRuns = r.ae.Detector(0)->Runs();
            unforcedAt = r.ae.Flicker().current;
        }
        CTimeProfiler::instance = before;
        for (int i = prof.First(); i != prof.Write(); i = (i + 1) % 32) names.emplace_back(prof.Event(i).name);
    });
    EXPECT_EQ(runs, 1u);
    EXPECT_EQ(samples, 256u);
    EXPECT_EQ(flicker, 60u << 16);
    EXPECT_EQ(forcedRuns, 1u);
    EXPECT_EQ(forcedAt, 50u << 16);
    EXPECT_EQ(unforcedRuns, 2u);
    EXPECT_EQ(unforcedAt, 60u << 16);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"B_LRS", "E_LRS", "B_AE", "E_AE"}));
}

// A record that would divide by zero is refused whole; a SIFR channel's
// fixed readout offset follows the group's slowest readout (16.086 ms at
// up to 30 frames a second, else 7.8 ms) rounded to the readout
// granularity; a group member without SIFR switches the other's off and
// the offsets to 0; the context made current configures the detector.
TEST(AEFilter, BoundariesRefuseZeroDivisorsAndSetTheGroupsReadoutOffset) {
    Camera c;
    c.run([&] {
        CAECorvane ae("AE0", nullptr, 40, 5);
        aecore::sEITParams p = CAEChannel::SimulatedSensorMode();
        p.pixelClock = 24000000;
        p.lineLength = 480;
        p.hdrReadoutMode = 1;
        p.sifrOffsetGranularity = 8;
        p.frameRateMax = 60 * 256;
        struct Bad {
            uint32_t clock, line, granularity;
            uint8_t sifr;
        } const bad[] = {{0, 480, 8, 1}, {24000000, 0, 8, 1}, {24000000, 480, 0, 1}};
        for (const Bad& b : bad) {
            aecore::sEITParams q = p;
            q.pixelClock = b.clock, q.lineLength = b.line, q.sifrOffsetGranularity = b.granularity;
            q.hdrReadoutMode = b.sifr;
            EXPECT_EQ(ae.EITBoundariesSet(4, 0, &q, true), -1) << b.clock << " " << b.line << " " << b.granularity;
            EXPECT_EQ(ae.Record(4)->timing.clock, 0u);
            EXPECT_EQ(ae.GivenEIT(4, 0).pixelClock, 0u);
        }
        EXPECT_EQ(Camera::count("EIT boundaries refused"), 3u);
        aecore::sEITParams plain = p;
        plain.hdrReadoutMode = 0;
        plain.sifrOffsetGranularity = 0;  // without SIFR nothing rounds to it
        EXPECT_EQ(ae.EITBoundariesSet(4, 0, &plain, true), 0);
        EXPECT_EQ(ae.Record(4)->timing.fixedSifrOffset, 0u);

        const uint8_t groups[2] = {3, 3};
        ASSERT_EQ(ae.MultiCamSessionSet(0, 2, groups), 0);
        ASSERT_EQ(ae.EITBoundariesSet(1, 0, &p, true), 0);      // alone in its group: 7.8 ms
        EXPECT_EQ(ae.Record(1)->timing.fixedSifrOffset, 392u);  // 390 lines up to 8
        aecore::sEITParams slow = p;
        slow.frameRateMax = 30 * 256;
        ASSERT_EQ(ae.EITBoundariesSet(0, 0, &slow, true), 0);
        for (uint64_t ch : {0u, 1u}) {
            EXPECT_EQ(ae.Record(ch)->timing.fixedSifrOffset, 808u) << ch;  // 804 lines up to 8
            EXPECT_EQ(ae.Channel(ch)->core.fixedSifrRdOffset, 808u) << ch;
        }
        slow.frameRateMax = 31 * 256;  // past 30 frames a second
        ASSERT_EQ(ae.EITBoundariesSet(0, 0, &slow, true), 0);
        EXPECT_EQ(ae.Record(0)->timing.fixedSifrOffset, 392u);
        EXPECT_EQ(ae.EITBoundariesSet(1, 0, &plain, true), 0);
        EXPECT_EQ(Camera::count("AE0: Disable ch 0 sifr due to ch 1 is non-sifr config.\n"), 1u);
        EXPECT_TRUE(ae.Channel(0)->core.sifrSwitchedOff);
        EXPECT_FALSE(ae.Channel(1)->core.sifrSwitchedOff);
        for (uint64_t ch : {0u, 1u}) EXPECT_EQ(ae.Channel(ch)->core.fixedSifrRdOffset, 0u) << ch;

        ASSERT_EQ(ae.EITBoundariesUpdate(1, 0, true), 0);
        EXPECT_EQ(ae.Detector(1)->Clock(), 24000000u);
        EXPECT_EQ(ae.Detector(1)->LineLength(), 480u);
        // A clean-up allows SIFR again.
        ASSERT_EQ(ae.ChannelStart(0), 0);
        ae.ChannelStop(0, -1);
        EXPECT_FALSE(ae.Channel(0)->core.sifrSwitchedOff);
    });
}

// The controller's boundaries give the channel its sensor timing: the
// simulated sensor's 24 MHz and 480-tick lines, T = 20 us and 4 T = 80
// us; a reset leaves it unknown. Property 271 is the focal-length ratio
// (8.8): on channel 0 any value but 1.0 moves to channel 1 and channel 0
// goes back to 1.0; 270 is kept and read back; 283 reaches the channels
// with timing.
TEST(AEFilter, BoundariesGiveTheTimingAndPropertiesTheRatios) {
    Camera c;
    c.run([&] {
        CAECorvane ae("AE0", nullptr, 40, 5);
        aecore::sEITParams p = CAEChannel::SimulatedSensorMode();
        p.pixelClock = 24000000;
        p.lineLength = 480;
        p.minFrameHeight = 2000;
        p.splitReadoutAllowed = 1;
        p.splitLineLength = 240;
        ASSERT_EQ(ae.EITBoundariesSet(1, 0, &p, true), 0);
        const aefilter::sSensorTiming& t = ae.Record(1)->timing;
        EXPECT_FLOAT_EQ(t.lineTime, 20.0f);
        EXPECT_FLOAT_EQ(t.lineTime4, 80.0f);
        EXPECT_FLOAT_EQ(t.exposureLineTime, 40000.0f);
        EXPECT_FLOAT_EQ(t.spdLineTime, 10.0f);
        EXPECT_FLOAT_EQ(t.spdLineTime4, 40.0f);
        EXPECT_EQ(t.master, 0);
        ASSERT_EQ(ae.EITBoundariesSet(0, 0, &p, true), 0);
        EXPECT_EQ(ae.Record(0)->timing.master, 1);
        aecore::sEITParams noClock = p;
        noClock.pixelClock = 0;
        EXPECT_EQ(ae.EITBoundariesSet(4, 0, &noClock, true), -1);
        EXPECT_EQ(ae.Record(4)->timing.clock, 0u);  // nothing taken
        struct Case {
            uint64_t ch;
            uint32_t value;
            float ch0, ch1;
        } const cases[] = {{0, 512, 1.0f, 2.0f}, {0, 256, 1.0f, 2.0f}, {1, 384, 1.0f, 1.5f}, {0, 128, 1.0f, 0.5f}};
        for (const Case& k : cases) {
            ASSERT_EQ(ae.PropertyWrite(k.ch, 271, k.value, -1), 0);
            EXPECT_FLOAT_EQ(ae.Record(0)->focal[1], k.ch0) << k.ch << " " << k.value;
            EXPECT_FLOAT_EQ(ae.Record(1)->focal[0], k.ch1) << k.ch << " " << k.value;
            EXPECT_FLOAT_EQ(ae.Record(1)->focal[1], k.ch1) << k.ch << " " << k.value;
        }
        unsigned v = 9;
        ASSERT_EQ(ae.PropertyWrite(5, 270, 7, -1), 0);
        ASSERT_EQ(ae.PropertyRead(5, 270, &v), 0);
        EXPECT_EQ(v, 1u);
        ASSERT_EQ(ae.PropertyWrite(5, 270, 0, -1), 0);
        ASSERT_EQ(ae.PropertyRead(5, 270, &v), 0);
        EXPECT_EQ(v, 0u);
        ASSERT_EQ(ae.PropertyWrite(1, 283, 12, -1), 0);
        ASSERT_EQ(ae.PropertyWrite(4, 283, 13, -1), 0);  // no timing: not given
        EXPECT_EQ(Camera::count("ch 1, set dynamic RD offset 12\n"), 1u);
        EXPECT_EQ(Camera::count("set dynamic RD offset 13"), 0u);
        // The EV-minus range: into the core, read back; a refused read
        // leaves its outputs.
        uint16_t lo = 1, hi = 2;
        ASSERT_EQ(ae.EVMinusMinMaxSet(4, 1000, 9000, true), 0);
        EXPECT_EQ(ae.Channel(4)->core.evMinusMin, 1000);
        EXPECT_EQ(ae.Channel(4)->core.evMinusMax, 9000);
        ASSERT_EQ(ae.EVMinusMinMaxGet(4, &lo, &hi), 0);
        EXPECT_EQ(lo, 1000);
        EXPECT_EQ(hi, 9000);
        lo = hi = 7;
        EXPECT_EQ(ae.EVMinusMinMaxGet(2, &lo, &hi), -1);
        EXPECT_EQ(lo + hi, 14);
        EXPECT_EQ(ae.EVMinusMinMaxSet(5, 3000, 4000, false), 0);  // waits for the frame trigger
        EXPECT_EQ(ae.Channel(5) ? ae.Channel(5)->core.evMinusMax : 0, ae.Channel(5) ? 7692 : 0);
        EXPECT_EQ(ae.Queues().Pending(), 1u);
        // Main-flash parameters per channel; a fresh channel's read gives
        // the flash steps' first values 2, 6, 2, 6.
        sAEMainFlashParams flash{{1, 2, 3, 4}, {10, 11, 12, 13, 14, 15, 16}}, back{};
        ASSERT_EQ(ae.MainFlashParamsSet(0, &flash, true), 0);
        ASSERT_EQ(ae.MainFlashParamsGet(0, &back), 0);
        EXPECT_EQ(memcmp(&back, &flash, sizeof back), 0);
        ASSERT_EQ(ae.MainFlashParamsGet(1, &back), 0);
        EXPECT_EQ(back.bytes[0] * 1000 + back.bytes[1] * 100 + back.bytes[2] * 10 + back.bytes[3], 2626);
        EXPECT_EQ(back.word[2], 0u);
        EXPECT_EQ(ae.MainFlashParamsGet(3, &back), -1);
        EXPECT_EQ(ae.ContextSwitchConfig(1, 1, true), 0);
        EXPECT_EQ(Camera::count("AE0: CmdContextSwitchConfig ignored.\n"), 1u);
        ASSERT_EQ(ae.Reset(0, true), 0);
        ASSERT_EQ(ae.MainFlashParamsGet(0, &back), 0);
        EXPECT_EQ(back.bytes[0] * 1000 + back.bytes[1] * 100 + back.bytes[2] * 10 + back.bytes[3], 2626);
        EXPECT_EQ(back.word[6], 0u);
        ASSERT_EQ(ae.Reset(1, true), 0);
        EXPECT_EQ(ae.Record(1)->timing.clock, 0u);
        EXPECT_EQ(ae.Record(1)->syncGroup, aefilter::kNoSyncGroup);
    });
}

// One zeroed 8448-byte result per frame on "AE2IC"; with processing
// frequency 3 frames 0, 3 and 6 run the core and the others still post a
// skipped result; frequency 0 runs frame 0 only. The counter grows with
// every result that requests an exposure.
TEST(AEFilter, ProcessingFrequencyGatesTheCoreAndSkippedResultsArePosted) {
    struct Case {
        uint16_t freq;
        std::vector<int> runs;
    };
    const Case cases[] = {{3, {1, 0, 0, 1, 0, 0, 1}}, {0, {1, 0, 0, 0, 0, 0, 0}}, {1, {1, 1, 1, 1, 1, 1, 1}}};
    for (const Case& k : cases) {
        std::vector<int> ran;
        std::vector<uint16_t> counters;
        std::vector<unsigned long> sizes;
        Camera c;
        c.run([&] {
            AEWires w(8);
            Sink sink(&w.ic);
            CAECorvane ae("AE", nullptr);
            w.Bind(ae);
            ASSERT_EQ(ae.ProcessFreqSet(0, k.freq, true), 0);
            for (uint32_t frame = 0; frame < 7; ++frame) {
                w.in.Post(w.stat, frame, 30);
                CBuffer* r = Take(sink, frame);
                ASSERT_TRUE(r) << frame;
                const auto* bytes = static_cast<const uint8_t*>(r->BlockAddress(0));
                aefilter::sAEResultTail tail;
                memcpy(&tail, bytes + aefilter::ResultTailOffset(), sizeof tail);
                ran.push_back(tail.skip != aefilter::kSkipWord);
                counters.push_back(tail.counter);
                sizes.push_back(r->BlockPayload(0));
                if (tail.skip == aefilter::kSkipWord) {
                    sAEMetaData a;
                    memcpy(&a, bytes, sizeof a);
                    EXPECT_EQ(a.updateFlags, 0) << frame;
                    EXPECT_EQ(tail.request, 0) << frame;
                }
                r->Release(false, false);
            }
            EXPECT_EQ(ae.Posted(0), 7u);
            // A start of a running channel changes nothing.
            const uint16_t counter = ae.Record(0)->updateCounter;
            const uint32_t history = ae.Record(0)->history.Count();
            ae.ChannelStart(0);
            EXPECT_EQ(ae.Record(0)->updateCounter, counter);
            EXPECT_EQ(ae.Record(0)->history.Count(), history);
            ae.ChannelStop(0, -1);
            EXPECT_EQ(ae.Record(0)->history.Count(), 0u);
            EXPECT_EQ(ae.Record(0)->stopped, 1);
        });
        EXPECT_EQ(ran, k.runs) << k.freq;
        for (unsigned long n : sizes) EXPECT_EQ(n, 8448u);
        EXPECT_GE(counters.front(), 1);  // the first frame always requests
        for (size_t i = 1; i < counters.size(); ++i) EXPECT_GE(counters[i], counters[i - 1]);
        if (k.freq == 0) {
            EXPECT_EQ(counters.back(), 1);
        }
    }
}

// Pin 1's HDR statistics are refused with a line; secondary statistics
// (descriptor bit 6 of byte 38) make no result; the 101st frame skipped
// in a row is an error, and so is every one after; a frame-done time-out
// on pin 4 dumps the channel's history, using up at most 20 entries.
TEST(AEFilter, OtherPinsSecondaryStatisticsAndLongSkips) {
    Camera c;
    uint32_t errorsAt100 = 9, errorsAt101 = 9, errorsAt102 = 9, postedBeforeSifr = 0, postedAfterSifr = 0;
    uint32_t historyBefore = 0, historyAfter = 0, historyAfterSecond = 0;
    int statsBack = 0, outBack = 0;
    c.run([&] {
        AEWires w;
        Inputs& in = w.in;
        CPipe& algo = w.stat;
        CPipe hdr("HDR2AE", nullptr, 4), fdto("IC2AE", nullptr, 4);
        Sink drain(&w.ic, false);
        {
            CAECorvane ae("AE", nullptr);
            w.Bind(ae, true, {{1, &hdr}, {4, &fdto}});
            const auto settle = [&](uint32_t n) {
                for (int i = 0; i < 200 && drain.taken < n; ++i) ZIV_scheduler_pause(1000);
            };
            // Frequency 1: a result for each frame, most with a history entry.
            for (uint32_t frame = 0; frame < 30; ++frame) in.Post(algo, frame, 10 + frame * 7 % 40), settle(frame + 1);
            historyBefore = ae.Record(0)->history.Count();
            in.Post(fdto, 90, 30);
            for (int i = 0; i < 20; ++i) ZIV_scheduler_pause(1000);
            historyAfter = ae.Record(0)->history.Count();
            in.Post(fdto, 91, 30);
            for (int i = 0; i < 20; ++i) ZIV_scheduler_pause(1000);
            historyAfterSecond = ae.Record(0)->history.Count();
            in.Post(hdr, 92, 30);
            uint8_t descriptor[40] = {};
            descriptor[38] = 0x40;
            postedBeforeSifr = ae.Posted(0);
            in.Post(algo, 30, 30, 200, 256, 0, descriptor, sizeof descriptor);
            for (int i = 0; i < 20; ++i) ZIV_scheduler_pause(1000);
            postedAfterSifr = ae.Posted(0);
            // Frequency 0: every frame but frame 0 is skipped.
            ASSERT_EQ(ae.ProcessFreqSet(0, 0, true), 0);
            const uint32_t base = drain.taken;
            for (uint32_t k = 1; k <= 102; ++k) {
                in.Post(algo, 100 + k, 30);
                settle(base + k);
                if (k == 100) errorsAt100 = Camera::count("AE: too many frames");
                if (k == 101) errorsAt101 = Camera::count("AE: too many frames (101) skipped for ch 0!");
            }
            errorsAt102 = Camera::count("AE: too many frames");
            ae.ChannelStop(0, -1);
        }
        statsBack = in.stats.BufferInPoolGet();
        outBack = w.out.BufferInPoolGet();
    });
    EXPECT_EQ(Camera::count("AE: HDR Input not supported!"), 1u);
    EXPECT_EQ(Camera::count("AE: Received FDTO at ch 0, syncGroup 0xff"), 2u);
    EXPECT_GT(historyBefore, 20u);
    EXPECT_EQ(historyAfter, historyBefore - 20);
    EXPECT_EQ(historyAfterSecond, 0u);  // fewer than 20 left: the dump used them all
    // Two lines an entry: the exposure, then its SIFR, readout and frame time.
    EXPECT_EQ(Camera::count("FDTO ch 0: cntr "), historyBefore);
    EXPECT_EQ(Camera::count("FDTO ch 0: sifr 0 exp "), historyBefore);
    EXPECT_EQ(Camera::count("frameTime 0.000 ms"), historyBefore);  // no timing given: no clock
    EXPECT_EQ(postedAfterSifr, postedBeforeSifr);
    EXPECT_EQ(errorsAt100, 0u);
    EXPECT_EQ(errorsAt101, 1u);
    EXPECT_EQ(errorsAt102, 2u);
    // Each error says what held the channel: its roles, waits, state and
    // counters (the frames carry counter 0), then the
    // skip's causes (frame 201 is the 101st skipped).
    EXPECT_EQ(Camera::count("AE ch 0 m 1 sbFirst 0 Wait 0 0 FSM -1 cntrs 0 "), 2u);  // no machine here
    EXPECT_EQ(Camera::count("forceSkip 0 SyncTags 0 0 fcnt 201 procFreq 0 StillCapTp 0"), 1u);
    EXPECT_EQ(Camera::count("forceSkip 0 SyncTags 0 0 fcnt 202 procFreq 0 StillCapTp 0"), 1u);
    EXPECT_EQ(statsBack, 2);
    EXPECT_EQ(outBack, 4);
}

// The history keeps 20 entries, the 21st overwrites the first; a result
// of request 1 adds none.
TEST(AEFilter, HistoryHoldsTwentyEntries) {
    aefilter::CAEHistory h;
    sAEMetaData a{};
    a.exposure = 1000;
    a.analogGain = 512;
    a.digitalGain = 256;
    a.ispGain = 256;
    h.Seed(a, 0);
    EXPECT_EQ(h.Newest()->request, 0);
    EXPECT_EQ(h.Newest()->bracket, 255);
    EXPECT_EQ(h.Newest()->total, 2000u);
    a.updateFlags = 1;
    EXPECT_FALSE(h.Update(a, 1));
    EXPECT_EQ(h.Count(), 1u);
    a.updateFlags = 2;
    for (uint16_t i = 1; i <= 20; ++i) {
        a.exposure = 1000 + i;
        EXPECT_TRUE(h.Update(a, i));
    }
    EXPECT_EQ(h.Count(), 21u);
    EXPECT_EQ(h.At(0).counter, 20);  // the first entry overwritten
    EXPECT_EQ(h.Newest()->exposure, 1020u);
    EXPECT_EQ(h.At(1).counter, 1);
}

// A channel's first entry joins its group's SIFR: marked SIFR when the
// group's camera runs it, with a quarter of the exposure at unit gains and
// the fixed readout offset unless its own SIFR values are all given.
TEST(AEFilter, TheFirstHistoryEntryFollowsTheGroupsSifr) {
    const struct {
        const char* what;
        int group;
        uint64_t sifrExposure;
        uint32_t sifr, exposure, rdo;
        uint16_t gains;
    } cases[] = {
        {"no group", -1, 0, 0, 0, 0, 0},
        {"group without SIFR", 0, 0, 0, 0, 0, 0},
        {"SIFR group", 1, 0, 1, 1000, 816, 256},
        {"SIFR group, own values", 1, 300, 1, 300, 90, 512},
    };
    for (const auto& k : cases) {
        aefilter::CAEHistory h;
        sAEMetaData a{};
        a.exposure = 4000;
        a.analogGain = a.digitalGain = a.ispGain = 256;
        if (k.sifrExposure) {
            a.sifrExposure = k.sifrExposure;
            a.sifrAnalogGain = a.sifrDigitalGain = 512;
            a.sifrReadoutOffset = 90;
        }
        h.Seed(a, 0, k.group, 816);
        const aefilter::sAEHistoryEntry& e = *h.Newest();
        EXPECT_EQ(e.sifr, k.sifr) << k.what;
        EXPECT_EQ(e.sifrExposure, k.exposure) << k.what;
        EXPECT_EQ(e.readoutOffset, k.rdo) << k.what;
        EXPECT_EQ(e.sifrGains[0], k.gains) << k.what;
        EXPECT_EQ(e.sifrGains[1], k.gains) << k.what;
        EXPECT_EQ(e.exposure, 4000u) << k.what;
    }
}

// At most 10 faces reach the core; a node of more than 16 is not trusted.
TEST(AEFilter, FacesAreCappedAtTen) {
    Camera c;
    c.run([&] {
        CAECorvane ae("AE", nullptr);
        aefilter::sFaceNode faces[17] = {};
        for (uint32_t i = 0; i < 17; ++i) faces[i] = {0.5f, 0.25f, 0.1f, 0.2f, 90.0f, 1, i};
        aefilter::sFaceFrame f{7, 0, 1920, 1080, {{10, 20, 0, 0}, {100, 200, 0, 0}}, false};
        EXPECT_EQ(ae.FacesSet(0, f, faces, 12), 10);
        const aefilter::sAEFaceData& d = ae.Record(0)->faces;
        EXPECT_EQ(d.count, 10u);
        EXPECT_EQ(d.faces[9].id, 9u);
        EXPECT_EQ(d.faces[0].rect.x, 960 - 110);
        EXPECT_EQ(d.faces[0].rect.y, 270 - 220);
        EXPECT_EQ(d.faces[0].rect.w, 192);
        f.cropSelect = true;
        EXPECT_EQ(ae.FacesSet(0, f, faces, 16), 10);
        EXPECT_EQ(d.faces[0].rect.x, 950);
        EXPECT_EQ(ae.FacesSet(0, f, faces, 17), 0);
        EXPECT_EQ(d.count, 0u);
        EXPECT_EQ(Camera::count("Invalid ZERX input for face: 17=0x11 => force 0"), 1u);
    });
    const aefilter::sRect r = aefilter::MapObjectAbsoluteRectToStats({960, 540, 480, 270}, {0, 0, 1920, 1080}, 32, 32);
    EXPECT_EQ(r.x, 16);
    EXPECT_EQ(r.y, 16);
    EXPECT_EQ(r.w, 8);
    EXPECT_EQ(r.h, 8);
    const aefilter::sRect out =
        aefilter::MapObjectAbsoluteRectToStats({-100, 1000, 5000, 500}, {0, 0, 1920, 1080}, 32, 32);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.w, 32);
    EXPECT_EQ(out.y + out.h, 32);
}

// Each frame takes the newest face node of the channel from the region-
// of-interest service: its first 10 faces over the frame's size; a node
// of 17 faces is not trusted; without the service no faces.
TEST(AEFilter, EachFrameTakesTheNewestFacesOfItsChannel) {
    Camera c;
    std::vector<uint32_t> counts;
    aefilter::sAEFaceEntry first{}, tenth{}, windowed{};
    c.run([&] {
        Rig r;
        r.Frame(aefsm::kFrameNormal);
        counts.push_back(r.ae.Record(0)->faces.count);
        {
            CROIService roi("ROI", nullptr, 35, 5);
            const auto add = [&](uint32_t n, uint64_t stamp) {
                _sROIInfoNode node{};
                memcpy(node.bytes + _sROIInfoNode::kTimestampAt, &stamp, 8);
                memcpy(node.bytes + _sROIInfoNode::kList1CountAt, &n, 4);
                for (uint32_t i = 0; i < n && i < _sROIInfoNode::kList1Max; ++i) {
                    const float rect[4] = {0.5f, 0.25f, (i + 1) / 64.0f, 0.1f}, score = 40.0f + i;
                    uint8_t* e = node.bytes + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * i;
                    memcpy(e, rect, sizeof rect);
                    memcpy(e + 52, &score, 4);
                    const uint32_t id = 100 + i;
                    memcpy(e + 72, &id, 4);
                    e[76] = i == 0;  // the frontal flag
                }
                ASSERT_EQ(roi.AddROI(1, &node), 0);
            };
            add(12, 100);
            r.Frame(aefsm::kFrameNormal);
            const aefilter::sAEFaceData& d = r.ae.Record(0)->faces;
            counts.push_back(d.count);
            first = d.faces[0];
            tenth = d.faces[9];
            add(17, 200);
            r.Frame(aefsm::kFrameNormal);
            counts.push_back(d.count);
            // The processing window's output size and its two crops.
            CProcWindowService pw("ProcWin", nullptr, 6);
            CProcWindowService::sRect rects[CProcWindowService::kRects] = {{10, 20, 900, 400}, {5, 5, 800, 300}};
            CProcWindowService::sSize sizes[CProcWindowService::kSizes] = {{1000, 500}};
            pw.ProcWindowSet(0, 0, rects, sizes, false, 0xFFFF, 0x3FFF, 1, 1, false, false, true, true);
            add(12, 300);
            r.Frame(aefsm::kFrameNormal);
            windowed = d.faces[0];
        }
        r.Frame(aefsm::kFrameNormal);
        counts.push_back(r.ae.Record(0)->faces.count);
    });
    EXPECT_EQ(counts, (std::vector<uint32_t>{0, 10, 0, 0}));
    EXPECT_EQ(first.rect.x, 320);
    EXPECT_EQ(first.rect.y, 120);
    EXPECT_EQ(first.rect.w, 10);  // 640 / 64
    EXPECT_EQ(first.rect.h, 48);
    EXPECT_EQ(first.confidence, 40);
    EXPECT_EQ(first.kind, 1);
    EXPECT_EQ(first.id, 100u);
    EXPECT_EQ(tenth.rect.w, 100);
    EXPECT_EQ(tenth.confidence, 49);
    EXPECT_EQ(tenth.kind, 0);
    EXPECT_EQ(tenth.id, 109u);
    EXPECT_EQ(windowed.rect.x, 500 - 10 - 5);
    EXPECT_EQ(windowed.rect.y, 125 - 20 - 5);
    EXPECT_EQ(windowed.rect.w, 15);  // 1000 / 64
    EXPECT_EQ(windowed.rect.h, 50);
}

// The detection filter's node (faces and bodies with its identities, as it
// lays them in the region-of-interest service) reaches the core's face
// metering: its tracker follows the identities and pairs the face with its
// body. Boxes that are not about the picture are left out with a line; a
// node claiming more faces (17) or objects (11) than it holds gives none
// of them, with a warning.
TEST(AEFilter, TheDetectionNodeFeedsFaceMetering) {
    Camera c;
    aecore::ts_ZERXAE_TrackedObject face{}, body{};
    uint32_t trackedFaces = 0, tracked = 0;
    c.run([&] {
        Rig r;
        aecore::CAEAFE& core = r.ae.Channel(0)->core;
        const aecore::sCAEFDExposureParameters p{120, 0, 0, 0, 4096, 0, 0, 140, 1024, 102, 512, 922};
        core.SetFDMeteringParams(&p);
        core.SetMeteringMode(1);
        CROIService roi("ROI", nullptr, 35, 5);
        const auto put = [](uint8_t* at, const float(&v)[4]) { memcpy(at, v, sizeof v); };
        for (uint32_t k = 0; k < 4; ++k) {
            _sROIInfoNode n{};
            const uint64_t stamp = 100 + k;
            memcpy(n.bytes + _sROIInfoNode::kTimestampAt, &stamp, 8);
            const uint32_t faces = k == 3 ? 17 : 16, objects = k == 3 ? 11 : 10;  // the last: beyond the tables
            memcpy(n.bytes + _sROIInfoNode::kList1CountAt, &faces, 4);
            memcpy(n.bytes + _sROIInfoNode::kList2CountAt, &objects, 4);
            for (uint32_t i = 0; i < _sROIInfoNode::kList1Max; ++i) {
                uint8_t* e = n.bytes + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * i;
                // The others apart from each other and the body, along the top.
                const float x = i == 1 ? NAN : 0.06f * static_cast<float>(i);
                put(e, {i ? x : 0.4f, i ? 0.02f : 0.3f, i ? 0.02f : 0.05f, i ? 0.02f : 0.05f});
                const uint32_t id = 42 + i;
                memcpy(e + 72, &id, 4);
                e[76] = i == 0;  // only the first is frontal
            }
            for (uint32_t i = 0; i < _sROIInfoNode::kList2Max; ++i) {
                uint8_t* o = n.bytes + _sROIInfoNode::kList2At + _sROIInfoNode::kList2Bytes * i;
                const uint32_t id = 7 + i, category = i == 0 ? 1 : 3;
                memcpy(o, &id, 4);
                memcpy(o + 4, &category, 4);
                put(o + 8, {0.35f, 0.25f, i == 2 ? 1e30f : 0.3f, 0.7f});
            }
            ASSERT_EQ(roi.AddROI(1, &n), 0);
            r.Frame(aefsm::kFrameNormal);
            const aecore::sDetectionNode* d = r.ae.Channel(0)->detections;
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->faceCount, k == 3 ? 0u : 15u) << k;  // the NaN one left out
            EXPECT_EQ(d->objectCount, k == 3 ? 0u : 9u) << k;
        }
        EXPECT_TRUE(core.fdMetered);
        aecore::CZERXAETracking* t = aecore::getZERXTrackerForChannel(0);
        ASSERT_NE(t, nullptr);
        for (const auto& e : t->objects) {
            if (!e.objectId) continue;
            ++tracked;
            trackedFaces += e.type == 0;
            if (e.objectId == 42) face = e;
            if (e.objectId == 7) body = e;
        }
        int fb = 0, bb = 0;
        EXPECT_EQ(t->getFaceAndBodyCounts(&fb, &bb), static_cast<int>(tracked));
        EXPECT_EQ(bb, 1);
    });
    EXPECT_EQ(face.objectId, 42u);
    EXPECT_EQ(face.type, 0u);
    EXPECT_EQ(face.assId, 7u);
    EXPECT_EQ(body.objectId, 7u);
    EXPECT_EQ(body.type, 1u);
    EXPECT_EQ(body.assId, 42u);
    EXPECT_GT(face.last.surface, 0.0f);
    EXPECT_EQ(trackedFaces, 15u);  // 16 faces read, the NaN one left out
    EXPECT_EQ(tracked, 16u);       // and the one body: the other objects are not bodies
    EXPECT_GE(Camera::count("frame 1: 2 bad boxes left out"), 1u);
    EXPECT_EQ(Camera::count("Invalid ZERX input for objects: 11=0xb => force 0"), 1u);
    EXPECT_EQ(Camera::count("Invalid ZERX input for face: 17=0x11 => force 0"), 1u);
}

// The lens's newest sample scales the channel's focal factor by
// (pfl / efl)^2 within 0.9 to 1.25; a ratio outside it, a length not
// positive or no sample keep the first factor.
TEST(AEFilter, TheLensFocalLengthsScaleTheFocalFactor) {
    Camera c;
    std::vector<float> factors;
    c.run([&] {
        Rig r;
        r.Frame(aefsm::kFrameNormal);
        factors.push_back(r.ae.Record(0)->focal[1]);
        CLensService lens("lens", nullptr, 0, 0);
        uint64_t t = 0;
        for (const auto& [efl, pfl] :
             std::initializer_list<std::pair<float, float>>{{4.0f, 4.4f}, {4.0f, 5.2f}, {0.0f, 4.0f}, {4.0f, 3.6f}}) {
            _sLenPositionAPS a{};
            a.timestamp = ++t, a.efl = efl, a.pfl = pfl;
            ASSERT_EQ(lens.AddLenAPSPos(0, &a), 0);
            r.Frame(aefsm::kFrameNormal);
            factors.push_back(r.ae.Record(0)->focal[1]);
        }
    });
    ASSERT_EQ(factors.size(), 5u);
    EXPECT_FLOAT_EQ(factors[0], 1.0f);
    EXPECT_NEAR(factors[1], 1.21f, 1e-5f);
    EXPECT_FLOAT_EQ(factors[2], 1.0f);
    EXPECT_FLOAT_EQ(factors[3], 1.0f);
    EXPECT_NEAR(factors[4], 0.81f, 1e-5f);
}

// Only pin 0 of a served channel carries the frames: the same message on
// pin 1 (HDR statistics) gives no result and its buffers go back.
TEST(AEFilter, OtherPinsGiveNoResult) {
    Camera c;
    uint32_t posted = 1;
    int statsBack = 0;
    c.run([&] {
        AEWires w(2);
        CPipe hdr("HDR2AE", nullptr, 4);
        Sink sink(&w.ic);
        {
            CAECorvane ae("AE", nullptr);
            w.Bind(ae, true, {{1, &hdr}});
            w.in.Post(hdr, 1, 30);
            EXPECT_FALSE(Take(sink, 0));
            posted = ae.Posted(0);
            ae.ChannelStop(0, -1);
        }
        statsBack = w.in.stats.BufferInPoolGet();
    });
    EXPECT_EQ(posted, 0u);
    EXPECT_EQ(statsBack, 2);
}

}  // namespace
}  // namespace camtest
