// The multi-camera frame history: channels 0 and 1 in one session, fed
// frames with the capture's sync tags as the wide and super-wide cameras
// send them; what leaves is read from both channels' pipes.
#include <string.h>

#include <string>
#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/frame/jobflow/flow_records.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/statemachine/fsm.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace framevault;

constexpr unsigned long kMeta = 0x4000, kHost = 0x2000, kImage = 1024;
constexpr uint32_t kInputAt = 276;

struct Pair {
    unsigned long metaSize = kMeta, hostSize = kHost, imageSize = kImage, align = 64, stride = 0;
    CBufferPoolStatic meta{"Meta", nullptr, 32, 1, &metaSize, &align, &stride};
    CBufferPoolStatic host{"HostMeta", nullptr, 32, 1, &hostSize, &align, &stride};
    CBufferPoolStatic images{"Images", nullptr, 32, 1, &imageSize, &align, &stride};
    CBufferPoolStatic stillMeta{"StillMeta", nullptr, 8, 1, &metaSize, &align, &stride};
    CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
    CPipe in[2] = {{"In0", nullptr, 8}, {"In1", nullptr, 8}};
    CPipe vision[2] = {{"VISRES0", nullptr, 8}, {"VISRES1", nullptr, 8}};
    CPipe out[2] = {{"FrameVaultOut0", nullptr, 16}, {"FrameVaultOut1", nullptr, 16}};
    CPipe sink{"FrameVaultSink", nullptr, 16};
    CObject reader{"Reader", nullptr};
    CFrameVaultSarn* fv = new CFrameVaultSarn("FrameVault", nullptr, 48, 16, 16);

    // The session's two channels: 0 and `second` (1 unless asked), the
    // pipes and pools by their place in it.
    explicit Pair(uint32_t started = 2, uint32_t second = 1) : chan{0, second} {
        uint8_t table[6] = {255, 255, 255, 255, 255, 255};
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t ch = chan[i];
            fv->BindInput(ch, 0, 0, &in[i]);
            fv->BindInput(ch, 0, 4, &vision[i]);
            fv->BindOutput(ch, 0, kOutFrames, &out[i]);
            fv->BindOutput(ch, 0, kOutSink, &sink);
            fv->BindBufferPool(ch, 0, 0, &host);
            fv->BindBufferPool(ch, 0, 1, &stillMeta);
            out[i].AttachFilter(&reader);
            table[ch] = 0;
        }
        sink.AttachFilter(&reader);
        const uint32_t masks[3] = {1u | 1u << second, 0, 0};
        fv->MultiCamSessionsCreate(true, 1, masks, table);
        fv->Start();
        for (uint32_t i = 0; i < started; ++i) fv->ChannelStart(chan[i]);
        this->started = started;
    }
    ~Pair() {
        for (uint32_t i = 0; i < started; ++i) fv->ChannelStop(chan[i], -1);
        for (CPipe* p : {&out[0], &out[1], &sink}) Drain(*p);
        delete fv;
        delete registry;
    }
    uint32_t started;
    const uint32_t chan[2];
    uint32_t Slot(uint32_t ch) const { return ch == chan[0] ? 0 : 1; }

    static void Drain(CPipe& p) {
        ruzMsg m;
        while (p.Pend(&m, 0) == 0)
            for (uint64_t i = 0; i < m.BufferCount() && i < 14; ++i)
                if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) ZIV_scheduler_pause(200);
    }
    // A capture frame of channel `ch`: the tag with the synchronised bit,
    // `inSync` in bits 24-27 (0: the session's started channels).
    struct Made {
        CBuffer *image, *meta, *host;
        uint32_t ch, number;
    };
    void Frame(uint32_t ch, uint32_t number, uint32_t tag, bool primary, uint32_t inSync = 0) {
        Send(Make(ch, number, tag, primary, inSync));
    }
    Made Make(uint32_t ch, uint32_t number, uint32_t tag, bool primary, uint32_t inSync = 0) {
        CBuffer* image = images.Get(0);
        CBuffer* m = meta.Get(0);
        CBuffer* h = host.Get(0);
        sMetaData md{};
        md.frameNumber = number;
        md.timeStamp = 1000ull * number;
        md.channel = ch;
        md.frameRateQ8 = 30 * 256;
        md.syncTag = tag | inSync << 24 | kSyncOnBit;
        md.sifrEnable = 1;  // both readouts, for the "both" stills
        md.aeMaster = primary;
        memcpy(m->BlockAddress(0), &md, sizeof md);
        auto* hd = static_cast<uint8_t*>(h->BlockAddress(0));
        memset(hd, 0, kHost);
        const uint32_t sections = 1, input = kInputAt, word = tag | kSyncOnBit;
        memcpy(hd + 12, &number, 4);
        memcpy(hd + 16, &sections, 4);
        memcpy(hd + 20, &input, 4);
        memcpy(hd + kInputAt + hostmeta::kCapSyncWordAt, &word, 4);
        return {image, m, h, ch, number};
    }
    static sMetaData* Record(const Made& f) { return static_cast<sMetaData*>(f.meta->BlockAddress(0)); }
    void Send(const Made& f) {
        CBuffer* b[3] = {f.image, f.meta, f.host};
        jobflow::sFrameExtraInfo x{};
        x.frameNumber = f.number;
        ruzMsg msg;
        msg.SetBuffers(0, 3, b, sizeof x, &x);
        in[Slot(f.ch)].Post(&msg, 0);
        for (CBuffer* p : b) p->Release(false, false);
        settle();
    }
    // The vision resize's picture of a made frame, as it posts it: the raw
    // image, the record, the host metadata and the picture.
    void Vision(const Made& f) {
        CBuffer* b[4] = {f.image, f.meta, f.host, images.Get(0)};
        ruzMsg msg;
        msg.SetBuffers(0, 4, b, 0, nullptr);
        vision[Slot(f.ch)].Post(&msg, 0);
        b[3]->Release(false, false);
        settle();
    }
    // What reached the sink: the frame number of each message's host
    // metadata, and whether a picture came with it.
    struct SinkMsg {
        uint32_t frame;
        bool picture;
    };
    std::vector<SinkMsg> SinkTake() {
        std::vector<SinkMsg> v;
        ruzMsg m;
        while (sink.Pend(&m, 0) == 0) {
            SinkMsg o{};
            if (CBuffer* h = m.Buffers()[0]) memcpy(&o.frame, static_cast<uint8_t*>(h->BlockAddress(0)) + 12, 4);
            o.picture = m.BufferCount() > 1 && m.Buffers()[1];
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
            v.push_back(o);
        }
        return v;
    }
    std::vector<uint32_t> PicturesAtSink() {
        std::vector<uint32_t> v;
        for (const SinkMsg& o : SinkTake())
            if (o.picture) v.push_back(o.frame);
        return v;
    }
    struct Out {
        uint32_t channel, frame, tag, hostSync;
        bool still, retain;
        sMetaData md;
    };
    std::vector<Out> Take(uint32_t pipe) {
        std::vector<Out> v;
        ruzMsg m;
        while (out[Slot(pipe)].Pend(&m, 0) == 0) {
            Out o{};
            jobflow::sFrameExtraInfo x;
            memcpy(&x, m.Extra(), sizeof x);
            o.still = x.frameKind == jobflow::kKindStill;
            o.retain = (x.flags & jobflow::kExtraRetain) != 0;
            if (CBuffer* meta = m.Buffers()[1]) {
                sMetaData& md = o.md;
                memcpy(&md, meta->BlockAddress(0), sizeof md);
                o.channel = static_cast<uint32_t>(md.channel);
                o.frame = md.frameNumber;
                o.tag = md.syncTag & kSyncTagMask;
            }
            if (CBuffer* h = m.Buffers()[2])
                memcpy(&o.hostSync, static_cast<uint8_t*>(h->BlockAddress(0)) + kInputAt + hostmeta::kCapSyncWordAt, 4);
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
            v.push_back(o);
        }
        Drain(sink);
        return v;
    }
    int Still(uint32_t mask = 0, uint16_t selection = 2, uint32_t frameType = 0, uint32_t tag = 0,
              uint32_t bracketing = kNoBracketing) {
        sFrameVaultSnapShot r{};
        r.tag = tag;
        r.numOfReqFrames = 1;
        r.selection = selection;
        r.frameType[0] = frameType;
        r.bracketingMode = bracketing;
        fv->SnapShot(0 | uint64_t{mask} << 16 | 1ull << 31, &r);
        settle();
        return static_cast<int>(r.status);
    }
};

TEST(FrameVaultMultiCamera, FramesPairBySyncTagAndLeaveTogetherEachOnItsChannel) {
    Camera c;
    c.run([] {
        Pair p;
        const unsigned long free = p.images.BufferCount();
        p.Frame(0, 1, 5, true);
        p.Frame(0, 2, 6, true);  // tag 5 never met its partner
        EXPECT_EQ(Camera::count("Frame drops without pairing! ch 0 syncTag 0x5 isPreview 1"), 1u) << fwtest::gPrinted;
        EXPECT_TRUE(p.Take(0).empty());
        p.Frame(1, 7, 6, false);
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const std::vector<Pair::Out> group = p.Take(ch);
            ASSERT_EQ(group.size(), 1u) << ch;
            EXPECT_EQ(group[0].channel, ch);
            EXPECT_EQ(group[0].tag, 6u);
            EXPECT_FALSE(group[0].still);
            EXPECT_EQ(group[0].hostSync, 6u | 2u << 24 | kSyncOnBit);  // the group's count beside the tag
            EXPECT_EQ(group[0].md.sessionPrimary, 0u) << ch;           // the primary's channel in both
        }
        EXPECT_EQ(p.fv->Pending(0) + p.fv->Pending(1), 0u);
        EXPECT_EQ(p.fv->SessionPrimary(0), 0);
        // A tag that reached channel 1 only is dropped by the next one.
        p.Frame(1, 8, 7, false);
        p.Frame(1, 9, 8, false);
        EXPECT_EQ(Camera::count("Frame drops without pairing! ch 1 syncTag 0x7"), 1u);
        p.fv->FlushMasterSlaveSyncFrames(1);
        EXPECT_EQ(p.fv->Pending(1), 0u);
        EXPECT_EQ(p.images.BufferInPoolGet(), static_cast<long>(free));  // nothing held back
    });
}

// The frames a group sends count its members but the front pair's
// (channels 2 and 3): with channel 2 beside channel 0, the primary's frame
// names one camera, channel 2's its own count of two.
TEST(FrameVaultMultiCamera, AFrontChannelKeepsItsOwnCountAndIsNotCountedInTheGroups) {
    Camera c;
    c.run([] {
        Pair p(2, 2);
        p.Frame(0, 1, 5, true);
        p.Frame(2, 11, 5, false);
        const std::vector<Pair::Out> primary = p.Take(0), front = p.Take(2);
        ASSERT_EQ(primary.size(), 1u) << fwtest::gPrinted;
        ASSERT_EQ(front.size(), 1u);
        EXPECT_EQ(primary[0].channel, 0u);
        EXPECT_EQ(front[0].channel, 2u);
        EXPECT_EQ(primary[0].hostSync, 5u | 1u << 24 | kSyncOnBit);
        EXPECT_EQ(front[0].hostSync, 5u | 2u << 24 | kSyncOnBit);
    });
}

// Every frame of the session names its session's primary: the primary's
// frames their own channel, the others the primary known so far (255
// before any), whether they go in a group or alone.
TEST(FrameVaultMultiCamera, EachFrameNamesItsSessionsPrimary) {
    Camera c;
    c.run([] {
        {
            Pair p;
            const auto named = [&](uint32_t ch) {
                const std::vector<Pair::Out> out = p.Take(ch);
                return out.size() == 1 ? out[0].md.sessionPrimary : 254u;
            };
            p.Frame(1, 3, 9, false, 1);  // alone in sync: the single-channel path
            EXPECT_EQ(named(1), 255u);
            p.Frame(0, 4, 10, true, 1);
            EXPECT_EQ(named(0), 0u);
            p.Frame(1, 5, 11, false, 1);
            EXPECT_EQ(named(1), 0u);
            p.Frame(1, 6, 12, true, 1);  // a primary frame alone names itself; the session's stays 0
            EXPECT_EQ(named(1), 1u);
        }
        {
            // A secondary held before any primary is known takes its group's.
            Pair p;
            p.Frame(1, 7, 20, false);
            p.Frame(0, 8, 20, true);
            const std::vector<Pair::Out> secondary = p.Take(1);
            ASSERT_EQ(secondary.size(), 1u);
            EXPECT_EQ(secondary[0].md.sessionPrimary, 0u);
            EXPECT_EQ(p.Take(0).size(), 1u);
        }
    });
}

// The vision resize's picture of a synchronised frame, before or after
// the frame itself: it reaches the sink only with a frame that went on,
// never with one dropped without pairing (the sink would hand the host
// that frame's host metadata, never processed, with the picture).
TEST(FrameVaultMultiCamera, AVisionPictureReachesTheSinkOnlyWithAFrameThatWentOn) {
    Camera c;
    c.run([] {
        Pair p;
        const unsigned long free = p.images.BufferCount();
        const Pair::Made f1 = p.Make(0, 1, 5, true);
        p.Vision(f1);  // before its frame
        EXPECT_EQ(p.fv->HeldVision(0), 1u);
        p.Send(f1);
        const Pair::Made f2 = p.Make(0, 2, 6, true);
        p.Send(f2);    // drops frame 1 and its picture
        p.Vision(f2);  // its frame waits for its partner: so does the picture
        EXPECT_EQ(Camera::count("ch 0 frame 1: vision picture dropped with its unpaired frame"), 1u)
            << fwtest::gPrinted;
        EXPECT_TRUE(p.PicturesAtSink().empty());
        p.Frame(1, 7, 6, false);
        EXPECT_EQ(p.PicturesAtSink(), std::vector<uint32_t>{2});
        EXPECT_EQ(p.Take(0).size(), 1u);
        EXPECT_EQ(p.Take(1).size(), 1u);

        // After its frame's fate: dropped, nothing; gone on, at once.
        const Pair::Made f3 = p.Make(0, 3, 7, true), f4 = p.Make(0, 4, 8, true);
        p.Send(f3);
        p.Send(f4);
        p.Vision(f3);
        p.Frame(1, 8, 8, false);
        p.Vision(f4);
        EXPECT_EQ(p.PicturesAtSink(), std::vector<uint32_t>{4});
        EXPECT_EQ(Camera::count("vision picture dropped with its unpaired frame"), 2u);
        EXPECT_EQ(p.fv->HeldVision(0), 0u);
        p.Take(0);
        p.Take(1);
        EXPECT_EQ(p.images.BufferInPoolGet(), static_cast<long>(free));  // every picture given back

        // A picture whose frame never comes is given back at the stop.
        const Pair::Made f5 = p.Make(0, 5, 9, true);
        p.Vision(f5);
        for (CBuffer* b : {f5.image, f5.meta, f5.host}) b->Release(false, false);
        EXPECT_EQ(p.fv->HeldVision(0), 1u);
        p.fv->ChannelStop(0, -1);
        p.fv->ChannelStop(1, -1);
        p.started = 0;
        EXPECT_EQ(p.fv->HeldVision(0), 0u);
        EXPECT_EQ(p.images.BufferInPoolGet(), static_cast<long>(free));
    });
}

// A frame (alone: one channel in sync or none; or in a group) that finds the
// flows' pipe full is dropped: its picture must not reach the sink with
// its host metadata, whether it came before the frame or after it.
TEST(FrameVaultMultiCamera, AVisionPictureOfAFrameTheFlowsDroppedNeverReachesTheSink) {
    Camera c;
    c.run([] {
        for (const bool synchronised : {true, false}) {
            SCOPED_TRACE(synchronised ? "one channel in sync" : "not synchronised");
            Pair p(1);
            const unsigned long free = p.images.BufferCount();
            auto make = [&](uint32_t n) {
                Pair::Made f = p.Make(0, n, n, true, 1);
                if (!synchronised) Pair::Record(f)->syncTag = n;
                return f;
            };
            std::vector<uint32_t> pictures, want;
            for (uint32_t n = 1; n <= 16; ++n) {  // the pipe's depth
                const Pair::Made f = make(n);
                p.Send(f);
                p.Vision(f);
                for (uint32_t v : p.PicturesAtSink()) pictures.push_back(v);
                want.push_back(n);
            }
            const Pair::Made early = make(17), late = make(18);
            p.Vision(early);
            p.Send(early);
            p.Send(late);
            p.Vision(late);
            EXPECT_TRUE(p.PicturesAtSink().empty());
            EXPECT_EQ(Camera::count("ch 0 frame 17: vision picture dropped with its unpaired frame"), 1u);
            EXPECT_EQ(Camera::count("ch 0 frame 18: vision picture dropped with its unpaired frame"), 1u);
            EXPECT_EQ(p.Take(0).size(), 16u);
            const Pair::Made next = make(19);
            p.Send(next);
            p.Vision(next);
            for (uint32_t v : p.PicturesAtSink()) pictures.push_back(v);
            want.push_back(19);
            EXPECT_EQ(pictures, want);
            EXPECT_EQ(p.fv->HeldVision(0), 0u);
            p.Take(0);
            EXPECT_EQ(p.images.BufferInPoolGet(), static_cast<long>(free));
            fwtest::gPrinted.clear();
        }
        // In a group: the member whose pipe is full loses its picture, the
        // other's follows its frame.
        Pair p;
        const unsigned long free = p.images.BufferCount();
        for (uint32_t n = 1; n <= 16; ++n) p.Frame(0, n, n, true, 1);
        p.Drain(p.sink);
        const Pair::Made a = p.Make(0, 17, 40, true), b = p.Make(1, 30, 40, false);
        p.Vision(a);
        p.Vision(b);
        p.Send(a);
        p.Send(b);
        EXPECT_EQ(p.PicturesAtSink(), std::vector<uint32_t>{30});
        EXPECT_EQ(Camera::count("ch 0 frame 17: vision picture dropped with its unpaired frame"), 1u);
        EXPECT_EQ(p.Take(0).size(), 16u);
        EXPECT_EQ(p.Take(1).size(), 1u);
        EXPECT_EQ(p.images.BufferInPoolGet(), static_cast<long>(free));
    });
}

// A secondary's white balance: a frame that does not run its own takes
// the channel's handed block (the defaults here): the gain spread max / min
// x 4096 and each gain x 4096 / spread, the raw gains applied (R, G, G, B).
// A frame with its own keeps it, unless its result is older than the
// switch-on of its own balance or it asks for the override.
TEST(FrameVaultMultiCamera, ASecondaryTakesTheHandedWhiteBalanceUnlessItRunsItsOwn) {
    Camera c;
    c.run([] {
        Pair p;
        struct Case {
            uint8_t own, override;
            uint32_t number, result;
            bool handed;
            uint8_t hueMap[2] = {};
        };
        const Case cases[] = {
            {0, 0, 1, 0, true},  // another camera's balance: the handed one
            {1, 0, 2, 0, true},  // its own switched on at frame 2, a result of frame 0: older
            {1, 0, 3, 0, true},         {1, 0, 4, 2, false},  // a result no older than the switch-on: kept
            {1, 1, 5, 9, true},                               // the override
            {0, 0, 6, 0, true, {1, 0}},                       // the first hue-map flag: the normalised gains applied
            {0, 0, 7, 0, true, {0, 1}},                       // the second alone: the raw ones
        };
        for (const Case& k : cases) {
            const Pair::Made f = p.Make(1, k.number, 10 + k.number, false, 1);
            sMetaData* m = Pair::Record(f);
            m->ownAwb = k.own;
            m->awbOverride = k.override;
            m->awbResultFrame = k.result;
            memcpy(m->hueMapRequest, k.hueMap, 2);
            const uint16_t own[4] = {5000, 4096, 4096, 6000};
            memcpy(m->awbGains, own, sizeof own);
            m->awbCct = 5500;
            p.Send(f);
            const std::vector<Pair::Out> out = p.Take(1);
            ASSERT_EQ(out.size(), 1u) << k.number;
            const sMetaData& r = out[0].md;
            EXPECT_EQ(r.awbApplied, k.handed ? 1 : 0) << k.number;
            if (!k.handed) {
                EXPECT_EQ(r.awbGains[0], 5000) << k.number;
                EXPECT_EQ(r.awbCct, 5500u);
                continue;
            }
            const uint16_t raw[4] = {7611, 4096, 4096, 9183}, normalised[4] = {3394, 1826, 1826, 4096};
            EXPECT_EQ(memcmp(r.awbGains, k.hueMap[0] ? normalised : raw, sizeof raw), 0) << k.number;
            EXPECT_EQ(r.awbSpread, 9183);
            EXPECT_EQ(r.awbNormGains[0], 3394);
            EXPECT_EQ(r.awbNormGains[1], 1826);
            EXPECT_EQ(r.awbNormGains[2], 4096);
            EXPECT_EQ(r.awbCct, 4000u);
            EXPECT_EQ(r.awbValues[0], 16384);
            EXPECT_EQ(r.awbMatrix[1], -2423);
            EXPECT_EQ(r.awbMatrix[8], 6996);
            EXPECT_FLOAT_EQ(r.awbFloats[1], 15.5f);
        }
        // In a group: the primary keeps its own, the secondary takes the block.
        const Pair::Made a = p.Make(0, 20, 30, true), b = p.Make(1, 21, 30, false);
        Pair::Record(a)->ownAwb = 1;
        Pair::Record(b)->ownAwb = 0;
        p.Send(a);
        p.Send(b);
        const std::vector<Pair::Out> primary = p.Take(0), secondary = p.Take(1);
        ASSERT_EQ(primary.size(), 1u);
        ASSERT_EQ(secondary.size(), 1u);
        EXPECT_EQ(primary[0].md.awbApplied, 0);
        EXPECT_EQ(secondary[0].md.awbApplied, 1);
        EXPECT_EQ(secondary[0].md.awbGains[3], 9183);
    });
}

// The depth-engine pairing of a group: with the primary channel's depth
// engine on, channel 1's partner is channel 0 (both paired: not
// stand-alone, 2 in sync) and channel 0's is channel 4 (not in the group:
// both stand-alone, 1 in sync); off, every member is stand-alone. The host
// sync words name the group's 2 frames in every case.
TEST(FrameVaultMultiCamera, TheDepthEnginesPairIsMarkedInTheGroupsRecords) {
    struct Case {
        bool pde;
        uint32_t primary;
        uint8_t standAlone;
        uint32_t inSync;
    };
    for (const Case& k : {Case{true, 1, 0, 2}, Case{true, 0, 1, 1}, Case{false, 1, 1, 2}}) {
        Camera c;
        c.run([&] {
            Pair p;
            if (k.pde) {
                ASSERT_EQ(p.fv->PDEEnable(k.primary, true, false), 0);
            }
            p.Frame(k.primary, 1, 7, true);
            p.Frame(1 - k.primary, 2, 7, false);
            for (uint32_t ch = 0; ch < 2; ++ch) {
                const std::vector<Pair::Out> out = p.Take(ch);
                ASSERT_EQ(out.size(), 1u) << ch;
                EXPECT_EQ(out[0].md.standAlone, k.standAlone) << k.pde << k.primary << ch;
                EXPECT_EQ(out[0].hostSync, 7u | 2u << 24 | kSyncOnBit) << ch;
                EXPECT_EQ(p.fv->Channel(ch).channelsInSync, k.inSync) << k.pde << k.primary << ch;
            }
        });
    }
}

TEST(FrameVaultMultiCamera, AGroupWithoutThePrimaryFlagIsNeverSent) {
    Camera c;
    c.run([] {
        Pair p;
        for (uint32_t tag = 1; tag <= 3; ++tag) {
            p.Frame(0, tag, tag, false);
            p.Frame(1, tag, tag, false);
        }
        EXPECT_TRUE(p.Take(0).empty());
        EXPECT_TRUE(p.Take(1).empty());
        EXPECT_EQ(p.fv->Pending(0), 1u);  // each new frame replaced the pending one
        EXPECT_EQ(p.fv->Pending(1), 1u);
        EXPECT_EQ(Camera::count("Frame drops without pairing!"), 4u);
    });
}

TEST(FrameVaultMultiCamera, AStillOnTheSessionReturnsBothFramesOfThePrimarysTag) {
    Camera c;
    c.run([] {
        Pair p;
        for (uint32_t ch = 0; ch < 2; ++ch) ASSERT_EQ(p.fv->DepthSet(ch, 2, 2), 0);
        for (uint32_t tag = 1; tag <= 2; ++tag) {
            p.Frame(0, 10 + tag, tag, true);
            p.Frame(1, 20 + tag, tag, false);
        }
        EXPECT_EQ(p.Take(0).size(), 2u);  // the previews
        EXPECT_EQ(p.Take(1).size(), 2u);
        EXPECT_EQ(p.fv->HistorySize(1), 2u);
        ASSERT_EQ(p.Still(), 0);
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const std::vector<Pair::Out> stills = p.Take(ch);
            ASSERT_EQ(stills.size(), 1u) << ch << fwtest::gPrinted;
            EXPECT_EQ(stills[0].channel, ch);
            EXPECT_EQ(stills[0].frame, 12u + 10 * ch);  // the frames of the newest tag
            EXPECT_TRUE(stills[0].still);
        }
        EXPECT_EQ(p.fv->MultiCapState(), CFrameVaultSarn::kMcIdle);
    });
}

TEST(FrameVaultMultiCamera, AStillWithOneStartedChannelCannotFinish) {
    Camera c;
    c.run([] {
        Pair p(1);
        ASSERT_EQ(p.fv->DepthSet(0, 2, 2), 0);
        p.Frame(0, 1, 1, true, 1);  // alone in sync: kept by the single-channel path
        EXPECT_EQ(p.fv->HistorySize(0), 1u);
        EXPECT_EQ(p.Still(), 1);
        EXPECT_EQ(Camera::count("Capture request cannot finish! totActiveCh 1,  MultiCapFSM 0"), 1u)
            << fwtest::gPrinted;
    });
}

// A channel's own still (no multi-channel bit): with frames it sets every
// channel's reuse flag, tag and selection and goes the single-channel way;
// asking for no frames serves nothing, warns and answers not served.
TEST(FrameVaultMultiCamera, AChannelsOwnStillSetsEveryChannelsPickAndOneOfNoFramesIsRefused) {
    Camera c;
    c.run([] {
        Pair p(2);
        ASSERT_EQ(p.fv->DepthSet(0, 2, 2), 0);
        p.Frame(0, 1, 1, true, 1);  // alone in sync: kept by the single-channel path
        ASSERT_EQ(p.fv->HistorySize(0), 1u);
        sFrameVaultSnapShot none{};
        none.selection = 2;
        none.reuse = 1;
        none.status = ~0u;  // whatever the host left there: the whole word is answered
        p.fv->SnapShot(0, &none);
        p.settle();
        EXPECT_EQ(none.status, 1u);
        EXPECT_EQ(Camera::count("FV: numOfReqFrames zero but multibit is not set"), 1u) << fwtest::gPrinted;
        EXPECT_EQ(p.fv->HistorySize(0), 1u);
        EXPECT_EQ(p.fv->Channel(1).reuse, 0u);  // nothing taken over
        sFrameVaultSnapShot one{};
        one.numOfReqFrames = 1;
        one.selection = 2;
        one.reuse = 1;
        one.tag = 0x20000;
        p.fv->SnapShot(0, &one);
        p.settle();
        EXPECT_EQ(one.status, 0u);
        EXPECT_EQ(p.fv->Channel(1).reuse, 1u);
        EXPECT_EQ(p.fv->Channel(1).tag, 0x20000u);
        EXPECT_EQ(p.fv->Channel(1).selection, 2u);
    });
}

// A picked frame that was alone in sync: the capture waits for the next
// complete live group and sends it; a stop of the session meanwhile aborts.
TEST(FrameVaultMultiCamera, APickWithOneChannelInSyncWaitsForTheNextLiveGroup) {
    Camera c;
    c.run([] {
        Pair p;
        for (uint32_t ch = 0; ch < 2; ++ch) ASSERT_EQ(p.fv->DepthSet(ch, 2, 2), 0);
        p.Frame(0, 1, 1, true, 1);
        p.Frame(1, 1, 1, false, 1);
        p.Take(0);
        p.Take(1);
        ASSERT_EQ(p.Still(), 0);
        EXPECT_EQ(p.fv->MultiCapState(), CFrameVaultSarn::kMcWaitLive);
        EXPECT_TRUE(p.Take(0).empty());
        p.Frame(1, 2, 9, false);
        p.Frame(0, 2, 9, true);
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const std::vector<Pair::Out> stills = p.Take(ch);
            ASSERT_EQ(stills.size(), 1u) << ch << fwtest::gPrinted;
            EXPECT_TRUE(stills[0].still);
            EXPECT_EQ(stills[0].tag, 9u);
        }
        EXPECT_EQ(p.fv->MultiCapState(), CFrameVaultSarn::kMcIdle);

        p.Frame(0, 3, 10, true, 1);
        ASSERT_EQ(p.Still(), 0);
        ASSERT_EQ(p.fv->MultiCapState(), CFrameVaultSarn::kMcWaitLive);
        p.fv->ChannelStop(0, -1);
        p.fv->ChannelStop(1, -1);
        p.started = 0;
        EXPECT_EQ(Camera::count("FV: Last ch 1 stopped but MultiCap FSM is 2, Abort multicap!"), 1u)
            << fwtest::gPrinted;
        EXPECT_EQ(p.fv->MultiCapState(), CFrameVaultSarn::kMcIdle);
    });
}

// A bracket's still picked alone in sync waits for the next live group;
// the reference it kept at the pick (its local tone map) is still there
// when that group goes out, and the capture's state is reset only then.
TEST(FrameVaultMultiCamera, AWaitingBracketStillKeepsItsReferenceUntilTheLiveGroupGoes) {
    Camera c;
    c.run([] {
        Pair p;
        CPipe ltmIn{"LTMIn", nullptr, 4};
        p.fv->BindInput(0, 0, 2, &ltmIn);
        auto ltm = [&] {
            CBuffer* x = p.images.Get(0);
            ruzMsg m;
            uint32_t frame = 0;
            m.SetBuffers(0, 1, &x, sizeof frame, &frame);
            ltmIn.Post(&m, 0);
            x->Release(false, false);
            Pair::settle();
            return x;
        };
        for (uint32_t ch = 0; ch < 2; ++ch) ASSERT_EQ(p.fv->DepthSet(ch, 2, 2), 0);
        CBuffer* reference = ltm();
        p.Frame(0, 1, 1, true, 1);
        p.Frame(1, 1, 1, false, 1);
        p.Take(0);
        p.Take(1);
        ASSERT_EQ(p.Still(0, 2, 0, 0, 1), 0);
        ASSERT_EQ(p.fv->MultiCapState(), CFrameVaultSarn::kMcWaitLive);
        CBuffer* later = ltm();
        p.Frame(1, 2, 9, false);
        p.Frame(0, 2, 9, true);
        ruzMsg m;
        ASSERT_EQ(p.out[0].Pend(&m, 0), 0) << fwtest::gPrinted;
        jobflow::sFrameExtraInfo x;
        memcpy(&x, m.Extra(), sizeof x);
        EXPECT_EQ(x.frameKind, jobflow::kKindStill);
        EXPECT_TRUE(x.flags & jobflow::kExtraReplaceLtm);
        ASSERT_GT(m.BufferCount(), 8u);
        EXPECT_EQ(m.Buffers()[8], reference);
        EXPECT_NE(m.Buffers()[8], later);
        for (uint64_t i = 0; i < m.BufferCount(); ++i)
            if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
        p.Take(0);
        p.Take(1);
        EXPECT_EQ(p.fv->MultiCapState(), CFrameVaultSarn::kMcIdle);
        EXPECT_EQ(p.fv->Channel(0).keptLtm, nullptr);  // reset at the capture's end
        p.fv->BindInput(0, 0, 2, nullptr);
    });
}

// A still kept for the primary alone (mask 0x1, the request's keep bit):
// the live group it waits for gives the primary's still (naming one
// camera), and the secondary's frame, outside the mask, goes nowhere, its
// picture neither.
TEST(FrameVaultMultiCamera, ALiveGroupsSecondaryOutsideTheStillsMaskIsDropped) {
    Camera c;
    c.run([] {
        Pair p;
        const unsigned long free = p.images.BufferCount();
        for (uint32_t ch = 0; ch < 2; ++ch) ASSERT_EQ(p.fv->DepthSet(ch, 2, 2), 0);
        p.Frame(0, 1, 1, true, 1);
        p.Frame(1, 1, 1, false, 1);
        p.Take(0);
        p.Take(1);
        ASSERT_EQ(p.Still(0x1, 2, 0, 1u << 16), 0);
        ASSERT_EQ(p.fv->MultiCapState(), CFrameVaultSarn::kMcWaitLive);
        const Pair::Made a = p.Make(0, 2, 9, true), b = p.Make(1, 2, 9, false);
        p.Vision(b);
        p.Send(b);
        p.Send(a);
        const std::vector<Pair::Out> primary = p.Take(0);
        ASSERT_EQ(primary.size(), 1u) << fwtest::gPrinted;
        EXPECT_TRUE(primary[0].still);
        EXPECT_EQ(primary[0].tag, 9u);
        EXPECT_EQ(primary[0].hostSync >> 24 & 0xF, 1u);  // one camera's still, not the group's two
        EXPECT_EQ(Camera::count("FV: Overwrite pMetaData channelsInSync to 1"), 1u);
        EXPECT_TRUE(p.Take(1).empty());
        EXPECT_TRUE(p.PicturesAtSink().empty());
        EXPECT_EQ(Camera::count("FV: Drop still frame 2 from ch 1. pMasterCh 0 sMasterCh 0 Mask 0x1 aeMulti 0 fMulti 0 "
                                "FEOtf 0 preview 1 aeB 0"),
                  1u)
            << fwtest::gPrinted;
        EXPECT_EQ(Camera::count("ch 1 frame 2: vision picture dropped with its unpaired frame"), 1u);
        EXPECT_EQ(p.fv->MultiCapState(), CFrameVaultSarn::kMcIdle);
        p.fv->ChannelStop(0, -1);
        p.fv->ChannelStop(1, -1);
        p.started = 0;
        p.Take(0);
        p.Take(1);
        EXPECT_EQ(p.images.BufferInPoolGet(), static_cast<long>(free));
    });
}

// A group's roles by its primary frame and its secondary's marks. A
// primary capture (a main flash, a bracket's frame) flushes both histories
// and goes at once as its still; a secondary with its own frame of the
// bracket goes as a still beside it (the group's two cameras, one tag);
// an unmarked secondary is dropped, unless it is the white-balance source
// (then a preview, both naming one camera and standing alone); in a
// flash's sequence the secondary's bracket frame goes only when the flash
// request named its channel. A bracket
// frame of a secondary under a plain primary goes as a plain preview.
TEST(FrameVaultMultiCamera, AGroupsRolesFollowItsPrimarysCaptureAndTheSecondarysMarks) {
    struct Case {
        const char* name;
        uint8_t flash, bracketed, secondaryBracketed, secondaryOwnAwb;
        bool primaryStill, secondarySent, secondaryStill;
        uint32_t cameras;  // in each host sync word
        uint32_t secondaryHeld;
        uint32_t stillMask = 0;
        uint16_t flashWord = 0;  // the primary's phase in a flash sequence
    } cases[] = {
        {"main flash", 1, 0, 0, 0, true, false, false, 1, 0},
        {"bracket on both", 0, 1, 1, 0, true, true, true, 2, 0},
        {"bracket, secondary the balance source", 0, 1, 0, 1, true, true, false, 1, 1},
        {"secondary's bracket under a plain primary", 0, 0, 1, 0, false, true, false, 2, 2},
        {"bracket on both, secondary outside the still mask", 0, 1, 1, 0, true, false, false, 1, 0, 0x1},
        {"a flash's bracket the request did not name the secondary for", 0, 1, 1, 0, true, false, false, 1, 0, 0, 6},
        {"a flash's bracket the request named both for", 0, 1, 1, 0, true, true, true, 2, 0, 0x3, 6},
    };
    for (const Case& k : cases) {
        Camera c;
        c.run([&] {
            Pair p;
            const unsigned long free = p.images.BufferCount();
            for (uint32_t ch = 0; ch < 2; ++ch) ASSERT_EQ(p.fv->DepthSet(ch, 2, 2), 0);
            for (uint32_t tag = 1; tag <= 2; ++tag) {
                p.Frame(0, 10 + tag, tag, true);
                p.Frame(1, 20 + tag, tag, false);
            }
            p.Take(0);
            p.Take(1);
            ASSERT_EQ(p.fv->HistorySize(1), 2u) << k.name;
            ASSERT_EQ(p.fv->PropertyWrite(0, 0xD07, k.stillMask), 0);
            const Pair::Made a = p.Make(0, 13, 3, true), b = p.Make(1, 23, 3, false);
            Pair::Record(a)->flashCapture = k.flash;
            Pair::Record(a)->bracketBytes[0] = k.bracketed;
            Pair::Record(a)->flashWord = k.flashWord;
            Pair::Record(b)->bracketBytes[0] = k.secondaryBracketed;
            Pair::Record(b)->ownAwb = k.secondaryOwnAwb;
            p.Send(b);
            p.Send(a);
            const std::vector<Pair::Out> primary = p.Take(0), secondary = p.Take(1);
            ASSERT_EQ(primary.size(), 1u) << k.name << fwtest::gPrinted;
            EXPECT_EQ(primary[0].still, k.primaryStill) << k.name;
            EXPECT_EQ(primary[0].frame, 13u) << k.name;
            ASSERT_EQ(secondary.size(), k.secondarySent ? 1u : 0u) << k.name << fwtest::gPrinted;
            std::vector<Pair::Out> sent = primary;
            if (k.secondarySent) {
                EXPECT_EQ(secondary[0].still, k.secondaryStill) << k.name;
                EXPECT_EQ(secondary[0].frame, 23u) << k.name;
                if (!k.secondaryStill) {
                    EXPECT_EQ(secondary[0].md.bracketBytes[0], 0u) << k.name;
                }
                sent.push_back(secondary[0]);
            } else {
                EXPECT_EQ(Camera::count("FV: Drop still frame 23 from ch 1. pMasterCh 0 sMasterCh 0 Mask 0x"), 1u)
                    << k.name << fwtest::gPrinted;
            }
            for (const Pair::Out& o : sent) {
                EXPECT_EQ(o.tag, 3u) << k.name;
                EXPECT_EQ(o.hostSync >> 24 & 0xF, k.cameras) << k.name;
                EXPECT_EQ(o.md.standAlone, 1u) << k.name;
            }
            EXPECT_EQ(Camera::count("FV: slave ch 1 frame 23 is changed to preview. old: preb0, ae1, flash0"),
                      !k.primaryStill ? 1u : 0u)
                << k.name;
            // A capture is not held; the flushed histories keep what came after.
            EXPECT_EQ(p.fv->HistorySize(0), k.primaryStill ? 0u : 2u) << k.name;
            EXPECT_EQ(p.fv->HistorySize(1), k.secondaryHeld) << k.name;
            p.fv->ChannelStop(0, -1);
            p.fv->ChannelStop(1, -1);
            p.started = 0;
            p.Take(0);
            p.Take(1);
            EXPECT_EQ(p.images.BufferInPoolGet(), static_cast<long>(free)) << k.name;
        });
    }
}

// With the session's bracketing-capture flag (a kept still served channel
// by channel), a bracket's frame does not wait for its partner: it takes
// the single-channel path at once, naming one camera; other frames still
// pair.
TEST(FrameVaultMultiCamera, ABracketOfAChannelByChannelCaptureGoesAloneNamingOneCamera) {
    Camera c;
    c.run([] {
        Pair p;
        for (uint32_t ch = 0; ch < 2; ++ch) ASSERT_EQ(p.fv->DepthSet(ch, 2, 2), 0);
        p.Frame(0, 1, 1, true);
        p.Frame(1, 1, 1, false);
        p.Take(0);
        p.Take(1);
        ASSERT_EQ(p.Still(0x2, 2, 0, 1u << 16), 0);  // the secondary alone, kept: channel by channel
        p.Take(1);
        const Pair::Made a = p.Make(0, 2, 2, true);
        Pair::Record(a)->bracketBytes[0] = 1;
        p.Send(a);
        EXPECT_EQ(p.fv->Pending(0), 0u);
        const std::vector<Pair::Out> got = p.Take(0);
        ASSERT_EQ(got.size(), 1u) << fwtest::gPrinted;
        EXPECT_TRUE(got[0].still);
        EXPECT_EQ(got[0].frame, 2u);
        EXPECT_EQ(got[0].md.syncTag >> 24 & 0xF, 1u);
        p.Frame(0, 3, 3, true);  // no bracket: it waits for its partner
        EXPECT_EQ(p.fv->Pending(0), 1u);
        p.Frame(1, 3, 3, false);
        EXPECT_EQ(p.Take(0).size(), 1u);
        EXPECT_EQ(p.Take(1).size(), 1u);
        // The secondary's last bracket frame ends the capture: the next
        // bracket frame pairs again.
        const Pair::Made last = p.Make(1, 4, 4, false);
        Pair::Record(last)->bracketBytes[0] = Pair::Record(last)->bracketBytes[3] = 1;
        p.Send(last);
        EXPECT_EQ(p.fv->Pending(1), 0u);
        ASSERT_EQ(p.Take(1).size(), 1u);
        const Pair::Made next = p.Make(0, 5, 5, true);
        Pair::Record(next)->bracketBytes[0] = 1;
        p.Send(next);
        EXPECT_EQ(p.fv->Pending(0), 1u) << fwtest::gPrinted;
        EXPECT_TRUE(p.Take(0).empty());
    });
}

// The session commands: the primary/secondary control makes one session
// of its mask, 0xD07 keeps the still-capture mask, a suspend reaches every
// channel of the session, a flush outside any session only warns, and a
// frame seen twice with one tag warns.
TEST(FrameVaultMultiCamera, SessionCommandsReachEveryChannelOfTheSession) {
    Camera c;
    c.run([] {
        Pair p;
        ASSERT_EQ(p.fv->MSControlEnable(0x3), 0);
        EXPECT_EQ(p.fv->SyncSessions().masks[0], 0x3u);
        EXPECT_EQ(p.fv->SyncSessions().count, 1u);
        ASSERT_EQ(p.fv->PropertyWrite(0, 0xD07, 0x2), 0);
        uint32_t mask = 0;
        ASSERT_EQ(p.fv->PropertyRead(1, 0xD07, &mask), 0);
        EXPECT_EQ(mask, 0x2u);
        ASSERT_EQ(p.fv->SuspendQueue(1, 1), 0);
        EXPECT_TRUE(p.fv->Channel(0).suspended && p.fv->Channel(1).suspended);
        ASSERT_EQ(p.fv->SuspendQueue(0, 0), 0);
        EXPECT_FALSE(p.fv->Channel(0).suspended || p.fv->Channel(1).suspended);
        p.Frame(0, 1, 4, true);
        p.Frame(0, 2, 4, true);
        EXPECT_EQ(Camera::count("ch=0, received two frames with the same syncTag=0x4!!!"), 1u) << fwtest::gPrinted;
        ASSERT_EQ(p.fv->MSControlEnable(0x1), 0);  // channel 1 leaves the session
        ASSERT_EQ(p.fv->FlushMasterSlaveSyncFrames(1), 0);
        EXPECT_EQ(Camera::count("ch 1 not in FV sync, no framevault flush"), 1u);
        EXPECT_EQ(p.fv->TotalActive(), 1u);  // the flushed channel counts as stopped
        ASSERT_EQ(p.fv->MSControlEnable(0), 0);
        EXPECT_EQ(p.fv->SyncSessions().count, 0u);
    });
}

// A "both" still on a session: the main readouts of every channel first,
// then the SIFR ones, each channel's on its own pipe, the primary first.
TEST(FrameVaultMultiCamera, ABothStillSendsTheMainReadoutsThenTheSifrOnes) {
    Camera c;
    c.run([] {
        Pair p;
        for (uint32_t ch = 0; ch < 2; ++ch) ASSERT_EQ(p.fv->DepthSet(ch, 2, 2), 0);
        p.Frame(0, 11, 1, true);
        p.Frame(1, 21, 1, false);
        p.Take(0);
        p.Take(1);
        ASSERT_EQ(p.Still(0, 2, 2), 0);
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const std::vector<Pair::Out> stills = p.Take(ch);
            ASSERT_EQ(stills.size(), 2u) << ch << fwtest::gPrinted;
            for (const Pair::Out& o : stills) EXPECT_EQ(o.frame, 11u + 10 * ch);
            // The main still keeps the frame for the SIFR one: its image is
            // given away once, with the last.
            EXPECT_TRUE(stills[0].retain) << ch;
            EXPECT_FALSE(stills[1].retain) << ch;
        }
        const size_t main0 =
            fwtest::gPrinted.find("FV Output: frame=11 ch=0(0)retain 1 repLTMBuf 0 tag 0x0 0 HM 0 FT 0");
        const size_t main1 =
            fwtest::gPrinted.find("FV Output: frame=21 ch=1(0)retain 1 repLTMBuf 0 tag 0x0 0 HM 0 FT 0");
        const size_t sifr0 =
            fwtest::gPrinted.find("FV Output: frame=11 ch=0(0)retain 0 repLTMBuf 0 tag 0x0 0 HM 0 FT 1");
        ASSERT_NE(main0, std::string::npos) << fwtest::gPrinted;
        ASSERT_NE(main1, std::string::npos);
        ASSERT_NE(sifr0, std::string::npos);
        EXPECT_LT(main0, main1);
        EXPECT_LT(main1, sifr0);
        EXPECT_EQ(p.fv->MultiCapState(), CFrameVaultSarn::kMcIdle);
    });
}

}  // namespace
}  // namespace camtest
