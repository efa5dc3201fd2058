// The frame history: its choices as plain functions (index plans, the
// frame nearest a time, the best of two), then the filter against pipes a
// test reads as the flows and the sink would.
#include <string.h>

#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/frame/framevault/tests/frame_vault_bench.h"
#include "camera/frame/jobflow/flow_records.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace framevault;
using jobflow::sFrameExtraInfo;

// A still of the newest frame of the history, of one image kind.
sFrameVaultSnapShot NewestFrameStill(uint8_t type) {
    sFrameVaultSnapShot r{};
    r.indexMode = 1;
    r.numOfReqFrames = 1;
    r.frameType[0] = type;
    r.bracketingMode = kNoBracketing;
    return r;
}

// One frame into the history (its preview taken), then a still of it of
// one image kind.
void StillOfANewFrame(Bench& b, uint8_t type) {
    b.Frame(1, 1000);
    EXPECT_TRUE(b.Take().got);
    sFrameVaultSnapShot r = NewestFrameStill(type);
    EXPECT_EQ(b.fv.SnapShot(Bench::kCh, &r), 0);
}

TEST(FrameVaultChoice, IndexRequestsMapToQueuePositionsAsFramesLeaveTheHistory) {
    struct Case {
        std::vector<int8_t> index;
        bool reuse;
        std::vector<int32_t> position;
        std::vector<uint8_t> reused;
        int32_t reference;
    };
    const Case cases[] = {
        {{3, 4, 5}, false, {3, 0, 0}, {0, 0, 0}, 0},  // each taken frame shifts the rest down
        {{3, 4, 5}, true, {3, 4, 5}, {1, 1, 1}, 0},   // kept frames stay where they are
        {{2, 2}, false, {2, 0}, {1, 0}, 0},           // the same frame twice: kept for the second
        {{0, 0, 1}, false, {0, 0, 0}, {1, 0, 0}, 0},
        {{-1, 0}, false, {-1, 0}, {0, 0}, -1},  // a negative index is the reference
    };
    for (const Case& k : cases) {
        const sIndexPlan p = PlanIndices(k.index.data(), static_cast<uint32_t>(k.index.size()), k.reuse);
        ASSERT_EQ(p.count, k.index.size());
        for (uint32_t i = 0; i < p.count; ++i) {
            EXPECT_EQ(p.position[i], k.position[i]) << "case " << &k - cases << " #" << i;
            EXPECT_EQ(p.reuse[i], k.reused[i]) << "case " << &k - cases << " #" << i;
        }
        EXPECT_EQ(p.reference, k.reference);
    }
}

TEST(FrameVaultChoice, TheFrameNearestATimeTakesTheLaterOnATieAndTheNewestAfterAll) {
    const uint64_t t[] = {100, 200, 300};
    struct Case {
        uint64_t time;
        int want;
    };
    for (const Case& k :
         {Case{150, 1}, Case{149, 0}, Case{151, 1}, Case{300, 2}, Case{999, 2}, Case{0, 0}, Case{260, 2}})
        EXPECT_EQ(PickByTime(t, 3, k.time), k.want) << k.time;
    EXPECT_EQ(PickByTime(t, 0, 5), -1);
}

TEST(FrameVaultChoice, TheBestOfTwoWeighsSharpnessByAgeAndShortExposuresTakeTheNewest) {
    sFrameFacts held{}, fresh{};
    held.frameRateQ8 = fresh.frameRateQ8 = 30 * 256;
    held.exposureTime = fresh.exposureTime = 20000;
    held.sharpnessValid = fresh.sharpnessValid = 1;
    held.sharpness[0] = 1000;
    fresh.sharpness[0] = 900;
    const sFrameFacts* c[2] = {&held, &fresh};
    struct Case {
        uint64_t survived;
        uint32_t exposure;
        uint32_t want;
    };
    // k = survived x 3840 / rate: 0.95 at 2 (950 > 900), 0.85 at 4 (850 < 900), 0 past 7.
    for (const Case& k :
         {Case{0, 20000, 0}, Case{2, 20000, 0}, Case{4, 20000, 1}, Case{8, 20000, 1}, Case{0, 5000, 1}}) {
        fresh.exposureTime = k.exposure;
        const uint64_t survived[2] = {k.survived, 0};
        EXPECT_EQ(PickBest(c, survived, 2, 1), k.want) << k.survived << " " << k.exposure;
    }
    fresh.exposureTime = 20000;
    held.sharpness[0] = -5;  // no score at all: the newest
    fresh.sharpness[0] = -5;
    const uint64_t none[2] = {0, 0};
    EXPECT_EQ(PickBest(c, none, 2, 1), 1u);
}

// ---- the filter ----

TEST(FrameVault, DepthSetKeepsItsDepthOnlyWithASchemeThatCanReplaceAndRefusesPastTheCapacity) {
    Camera c;
    c.run([] {
        Bench b;
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 4, 0), 0);
        EXPECT_EQ(b.fv.Channel(Bench::kCh).depth, 1u);
        EXPECT_EQ(Camera::count("FV depth 4 replacement scheme 0, not supported combination, change FV depth to 1"), 1u)
            << fwtest::gPrinted;
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 4, 2), 0);
        EXPECT_EQ(b.fv.Channel(Bench::kCh).depth, 4u);
        EXPECT_EQ(b.fv.DepthSet(Bench::kCh, 17, 2), -1);
        EXPECT_EQ(b.fv.Channel(Bench::kCh).depth, 4u);
    });
}

TEST(FrameVault, CommandsWithNothingToDoAnswerAsTheyShould) {
    Camera c;
    c.run([] {
        Bench b;
        uint64_t oldest = 7, newest = 7;
        ASSERT_EQ(b.fv.PTSRangeGet(Bench::kCh, &oldest, &newest), 0);
        EXPECT_EQ(oldest, 0u);
        EXPECT_EQ(newest, 0u);
        EXPECT_EQ(Camera::count("FV: Get PTS Range: oldest 0, newest 0, size 0"), 1u);
        EXPECT_EQ(b.fv.GeneralProcessSessionStart(3, 10), 0);
        EXPECT_EQ(Camera::count("FlowFrameVault: Invalid session ID!"), 1u) << fwtest::gPrinted;
        EXPECT_FALSE(b.fv.SessionActive(9));
        EXPECT_EQ(b.fv.GeneralProcessSessionStart(3, 9), 0);
        EXPECT_TRUE(b.fv.SessionActive(9));
        uint32_t value = 0x55;
        ASSERT_EQ(b.fv.PropertyRead(Bench::kCh, 0xD05, &value), 0);
        EXPECT_EQ(value, 0x55u);  // not readable: the caller's value stays
        ASSERT_EQ(b.fv.PropertyWrite(Bench::kCh, 0xD00, 9), 0);
        ASSERT_EQ(b.fv.PropertyRead(Bench::kCh, 0xD00, &value), 0);
        EXPECT_EQ(value, 1u);
    });
}

// The controller's sessions: enabling keeps the count, the sessions'
// channels and each channel's session (a count past 3 kept as 3, a session
// past 2 as none); disabling forgets them; 0xD01 is the multi-camera switch.
TEST(FrameVault, MultiCameraSessionsAreKeptWhileEnabledAndForgottenAfter) {
    Camera c;
    c.run([] {
        Bench b;
        const uint32_t masks[3] = {0x13, 0x0C, 0};
        const uint8_t table[6] = {0, 0, 1, 1, 0, 7};
        ASSERT_EQ(b.fv.MultiCamSessionsCreate(true, 9, masks, table), 0);
        const CFrameVault::sSyncSessions& s = b.fv.SyncSessions();
        EXPECT_EQ(s.created, 1);
        EXPECT_EQ(s.count, 3u);
        EXPECT_EQ(s.masks[0], 0x13u);
        EXPECT_EQ(s.masks[1], 0x0Cu);
        EXPECT_EQ(s.sessionOf[2], 1);
        EXPECT_EQ(s.sessionOf[5], CFrameVault::kNoSyncSession);
        ASSERT_EQ(b.fv.MultiCamSessionsCreate(false, 6, masks, table), 0);
        EXPECT_EQ(s.created, 0);
        EXPECT_EQ(s.count, 0u);
        EXPECT_EQ(s.masks[0], 0u);
        EXPECT_EQ(s.sessionOf[0], CFrameVault::kNoSyncSession);
        uint32_t on = 7;
        ASSERT_EQ(b.fv.PropertyWrite(1, 0xD01, 1), 0);
        ASSERT_EQ(b.fv.PropertyRead(0, 0xD01, &on), 0);
        EXPECT_EQ(on, 1u);
    });
}

TEST(FrameVault, ABracketingTuningBlockKeepsAtMost21Entries) {
    Camera c;
    c.run([] {
        Bench b;
        static sCIspBracketingTuningInfo t{};
        t.count = 40;
        t.entry[20].enable = 1;
        t.poolType = 3;
        ASSERT_EQ(b.fv.BracketingTuningSet(Bench::kCh, &t), 0);
        EXPECT_EQ(b.fv.Channel(Bench::kCh).tuning.count, 21u);
        EXPECT_EQ(b.fv.Channel(Bench::kCh).tuning.entry[20].enable, 1u);
        EXPECT_EQ(b.fv.Channel(Bench::kCh).tuning.poolType, 3u);
    });
}

// A bracket taken with a tuning block: its stills take the entries in
// turn (the enable byte kind 4, a first byte of 0 kind 3, else the
// frame's own), the last entry ends the block, and a bracket counted
// past a block's entries says so and keeps its own tuning.
TEST(FrameVault, ABracketsStillsTakeTheTuningBlocksEntriesInTurn) {
    Camera c;
    c.run([] {
        Bench b;
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
        static sCIspBracketingTuningInfo t{};
        t.count = 3;
        t.entry[0].enable = 1;
        t.entry[2].kind = 5;
        ASSERT_EQ(b.fv.BracketingTuningSet(Bench::kCh, &t), 0);
        b.bracketed = 1;
        b.bracketMode = 15;
        for (const uint32_t word : {0x4001u, 0x3001u, 0x1u, 0x1u}) {
            b.Frame(1, 1000);
            const Bench::Out still = b.Take();
            ASSERT_TRUE(still.got);
            EXPECT_EQ(still.passWord, word);
        }
        EXPECT_EQ(b.fv.Channel(Bench::kCh).tuning.count, 0u);
        EXPECT_EQ(Camera::count("uBracketingCount["), 0u);
        t.count = 1;
        ASSERT_EQ(b.fv.BracketingTuningSet(Bench::kCh, &t), 0);
        b.Frame(2, 2000);
        EXPECT_EQ(b.Take().passWord, 0x1u);
        EXPECT_EQ(Camera::count("uBracketingCount[3] smaller total tuning bracketing count[1]"), 1u)
            << fwtest::gPrinted;
    });
}

// A vision frame meant for the face network (vision use 1, not the depth
// engine's) goes to it with its four buffers and payload; others do not;
// a full pipe drops the frame and says which.
TEST(FrameVault, AVisionFrameGoesToTheFaceNetworkUnlessItsPipeIsFull) {
    Camera c;
    c.run([] {
        Bench b;
        const struct {
            uint8_t use, depthFrame;
            bool sent;
        } cases[] = {{1, 0, true}, {0, 0, false}, {2, 0, false}, {1, 1, false}};
        uint32_t number = 1;
        for (const auto& k : cases) {
            b.Vision(number, k.use, k.depthFrame);
            ruzMsg m;
            const bool got = b.faces.Pend(&m, 0) == 0;
            EXPECT_EQ(got, k.sent) << int(k.use) << " " << int(k.depthFrame);
            if (got) {
                EXPECT_EQ(m.BufferCount(), 4u);
                for (uint64_t i = 0; i < 4; ++i) EXPECT_NE(m.Buffers()[i], nullptr);
                jobflow::sFrameExtraInfo x{};
                memcpy(&x, m.Extra(), sizeof x);
                EXPECT_EQ(x.frameNumber, number);
                for (uint64_t i = 0; i < m.BufferCount(); ++i)
                    if (CBuffer* p = m.Buffers()[i]) p->Release(false, false);
            }
            ++number;
        }
        for (uint32_t n = 10; n < 13; ++n) b.Vision(n, 1, 0);
        EXPECT_EQ(Camera::count("FlowFrameVault: FV2FDDcn full, frame ([12:4]) dropped!"), 1u) << fwtest::gPrinted;
    });
}

// A preview frame no partner waits for (fewer than two channels in sync)
// goes out stand-alone; one of a group of two does not.
TEST(FrameVault, WithoutDepthEveryFrameGoesOnAsThePreviewFrame) {
    Camera c;
    c.run([] {
        Bench b;
        for (const uint32_t inSync : {0u, 1u, 2u}) {
            b.syncWord = inSync << 24 | 0x42;
            b.Frame(1 + inSync, 1000 * (1 + inSync));
            const Bench::Out o = b.Take();
            ASSERT_TRUE(o.got);
            EXPECT_EQ(o.count, 12u);
            EXPECT_EQ(o.frame, 1u + inSync);
            EXPECT_EQ(o.extra.flags & jobflow::kExtraRetain, 0u);
            EXPECT_EQ(o.standAlone, inSync < 2 ? 1u : 0u) << inSync;
            EXPECT_EQ(b.fv.HistorySize(Bench::kCh), 0u);
            ruzMsg pair;
            ASSERT_EQ(b.sink.Pend(&pair, 0), 0);  // the host metadata to the sink
            pair.Buffers()[0]->Release(false, false);
        }
    });
}

// A frame carrying a split phase-detection image (position 8, the
// record's flag set) sends it with its record to the SPD filter and not
// to the flows, and the sink's pair names it; without the flag, or
// without the SPD pipe, it stays in the flows' message.
TEST(FrameVault, ASplitPdImageGoesToTheSpdFilterAndNotToTheFlows) {
    struct Case {
        uint8_t flag;
        bool pipe;
        bool toSpd;
    } cases[] = {{1, true, true}, {0, true, false}, {1, false, false}};
    for (const Case& k : cases) {
        Camera c;
        c.run([&] {
            Bench b;
            CPipe spd{"FrameVault2SPD", nullptr, 1};
            spd.AttachFilter(&b.reader);
            if (k.pipe) b.fv.BindOutput(Bench::kCh, 0, kOutSpd, &spd);
            CBuffer* image = b.images.Get(0);
            CBuffer* split = b.images.Get(0);
            CBuffer* m = b.meta.Get(0);
            CBuffer* h = b.host.Get(0);
            sMetaData md{};
            md.frameNumber = 7;
            md.channel = Bench::kCh;
            md.frameRateQ8 = 30 * 256;
            md.splitPD = k.flag;
            memcpy(m->BlockAddress(0), &md, sizeof md);
            memset(h->BlockAddress(0), 0, kHostBytes);
            CBuffer* bufs[9] = {image, m, h, nullptr, nullptr, image, nullptr, nullptr, split};
            jobflow::sFrameExtraInfo x{};
            x.frameNumber = 7;
            ruzMsg msg;
            msg.SetBuffers(0, 9, bufs, sizeof x, &x);
            b.in.Post(&msg, 0);
            for (CBuffer* p : {image, split, m, h}) p->Release(false, false);
            Bench::settle();
            ruzMsg got;
            const bool sent = spd.Pend(&got, 0) == 0;
            EXPECT_EQ(sent, k.toSpd) << int(k.flag) << k.pipe;
            if (sent) {
                EXPECT_EQ(got.BufferCount(), 2u);
                EXPECT_EQ(got.Buffers()[0], split);
                EXPECT_EQ(got.Buffers()[1], m);
                uint32_t frame = 0;
                memcpy(&frame, got.Extra(), sizeof frame);
                EXPECT_EQ(frame, 7u);  // the frame's payload goes with it
                for (int i = 0; i < 2; ++i) got.Buffers()[i]->Release(false, false);
            }
            ruzMsg out;
            ASSERT_EQ(b.out.Pend(&out, 0), 0);
            EXPECT_EQ(out.Buffers()[8], k.toSpd ? nullptr : split);
            for (uint64_t i = 0; i < out.BufferCount(); ++i)
                if (CBuffer* p = out.Buffers()[i]) p->Release(false, false);
            ruzMsg pair;
            ASSERT_EQ(b.sink.Pend(&pair, 0), 0);
            EXPECT_EQ(pair.BufferCount(), k.toSpd ? 2u : 1u);
            if (k.toSpd) {
                EXPECT_EQ(pair.Buffers()[1], split);
            }
            for (uint64_t i = 0; i < pair.BufferCount(); ++i) pair.Buffers()[i]->Release(false, false);
            b.fv.BindOutput(Bench::kCh, 0, kOutSpd, nullptr);
        });
    }
}

TEST(FrameVault, AStillPickedFromADepthOfTwoIsTheNewestFrameSentOnceAsAStill) {
    Camera c;
    c.run([] {
        Bench b;
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
        for (uint32_t f = 1; f <= 3; ++f) b.Frame(f, 1000 * f);
        EXPECT_EQ(b.fv.HistorySize(Bench::kCh), 2u);
        for (int i = 0; i < 3; ++i) {
            const Bench::Out o = b.Take();
            EXPECT_TRUE(o.got && (o.extra.flags & jobflow::kExtraRetain)) << i;  // previews of kept frames
        }
        Bench::Drain(b.sink);
        sFrameVaultSnapShot r{};
        r.numOfReqFrames = 1;
        r.selection = 2;
        r.bracketingMode = kNoBracketing;
        ASSERT_EQ(b.fv.SnapShot(Bench::kCh, &r), 0);
        EXPECT_EQ(r.status, 0u);
        const Bench::Out still = b.Take();
        ASSERT_TRUE(still.got);
        EXPECT_EQ(still.extra.frameKind, jobflow::kKindStill);
        EXPECT_EQ(still.frame, 3u);
        EXPECT_FALSE(b.Take().got);
        // Without reuse the frames up to the pick leave: the older one released.
        EXPECT_EQ(b.fv.HistorySize(Bench::kCh), 0u);
        EXPECT_EQ(b.images.BufferInPoolGet(), 24);
        EXPECT_EQ(b.stillMeta.BufferInPoolGet(), 4);
        EXPECT_EQ(Camera::count("FV Output: frame=3 ch=4"), 1u) << fwtest::gPrinted;
    });
}

// A main flash of a flash capture and every frame of an exposure bracket
// are captures: the history is flushed and each goes out at once as a
// still of its own, never as a preview and never held; the frames after
// the capture are held again.
TEST(FrameVault, FlashAndBracketFramesFlushTheHistoryAndGoOutAtOnceAsStills) {
    struct Case {
        const char* name;
        uint8_t flash, bracketed;
        uint32_t frames;  // captures in a row
    } cases[] = {{"main flash", 1, 0, 1}, {"bracket of three", 0, 1, 3}, {"flash bracket", 1, 1, 2}};
    for (const Case& k : cases) {
        Camera c;
        c.run([&] {
            Bench b;
            ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
            for (uint32_t f = 1; f <= 2; ++f) b.Frame(f, 1000 * f);
            for (int i = 0; i < 2; ++i) EXPECT_EQ(b.Take().extra.frameKind, 0u) << k.name;
            ASSERT_EQ(b.Held(), (std::vector<uint32_t>{1, 2})) << k.name;
            b.flashCapture = k.flash;
            b.bracketed = k.bracketed;
            b.bracketMode = k.bracketed ? 1 : 0;
            for (uint32_t i = 0; i < k.frames; ++i) {
                b.Frame(10 + i, 10000 + i);
                const Bench::Out o = b.Take();
                ASSERT_TRUE(o.got) << k.name << i;
                EXPECT_EQ(o.extra.frameKind, jobflow::kKindStill) << k.name << i;
                EXPECT_EQ(o.frame, 10 + i) << k.name;
                EXPECT_EQ(o.hostFrameType, 0u) << k.name;  // with its host metadata, a still of the main image
                EXPECT_FALSE(o.extra.flags & jobflow::kExtraRetain) << k.name;
                EXPECT_FALSE(b.Take().got) << k.name;  // no preview beside it
                EXPECT_EQ(b.fv.HistorySize(Bench::kCh), 0u) << k.name;
            }
            b.flashCapture = b.bracketed = 0;
            b.Frame(20, 20000);
            EXPECT_EQ(b.Take().extra.frameKind, 0u) << k.name;
            EXPECT_EQ(b.Held(), (std::vector<uint32_t>{20})) << k.name;
            Bench::Drain(b.sink);
            b.fv.FlushCapturedFrames(Bench::kCh);
            // The flushed frames, the captures and their still records all came back.
            EXPECT_EQ(b.images.BufferInPoolGet(), 24) << k.name;
            EXPECT_EQ(b.meta.BufferInPoolGet(), 24) << k.name;
            EXPECT_EQ(b.stillMeta.BufferInPoolGet(), 4) << k.name;
        });
    }
}

// A still asking for the short readout gets it only from a frame that has
// one; from any other it gets the main image, said so, and its host
// metadata names the main image.
TEST(FrameVault, ASifrStillFromAFrameWithoutItsShortReadoutSendsTheMainImage) {
    for (uint8_t sifr : {0, 1}) {
        Camera c;
        c.run([sifr] {
            Bench b;
            ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
            b.sifr = sifr;
            StillOfANewFrame(b, framevault::kTypeSifr);
            const Bench::Out still = b.Take();
            ASSERT_TRUE(still.got);
            EXPECT_EQ(still.hostFrameType, sifr ? 1u : 0u);
            EXPECT_EQ(still.image, sifr ? camtest::kSifrImage : camtest::kMainImage);
            EXPECT_EQ(still.shortImage, sifr ? camtest::kSifrImage : 0);
            EXPECT_EQ(Camera::count("Request capture frame type is sifr but sifr is off"), sifr ? 0u : 1u)
                << fwtest::gPrinted;
        });
    }
}

// A frame that names its short readout but came without its image still
// gives its SIFR still an image: the main one.
TEST(FrameVault, ASifrStillWhoseShortImageNeverCameSendsTheMainImage) {
    Camera c;
    c.run([] {
        Bench b;
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
        b.sifr = 1;
        b.shortImageComes = false;
        StillOfANewFrame(b, framevault::kTypeSifr);
        const Bench::Out still = b.Take();
        ASSERT_TRUE(still.got);
        EXPECT_EQ(still.image, camtest::kMainImage);
        EXPECT_EQ(still.shortImage, 0);
    });
}

// A "both" request sends two stills of the one frame: the main image
// (host metadata of its own, type 2, the frame kept for the next), then
// the SIFR image with the short exposure's tuning (type 1); a frame
// without its short readout gives its main image twice, the second
// without that tuning. The frame then leaves the history.
TEST(FrameVault, ABothStillSendsTheMainImageThenTheSifrImage) {
    for (uint8_t sifr : {0, 1}) {
        Camera c;
        c.run([sifr] {
            Bench b;
            ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
            b.sifr = sifr;
            StillOfANewFrame(b, framevault::kTypeBoth);
            const Bench::Out main = b.Take(), second = b.Take();
            ASSERT_TRUE(main.got && second.got);
            EXPECT_FALSE(b.Take().got);
            EXPECT_EQ(main.image, camtest::kMainImage);
            EXPECT_EQ(main.hostFrameType, 2u);
            EXPECT_EQ(main.passWord, 0x1u);
            EXPECT_TRUE(main.extra.flags & jobflow::kExtraRetain);
            EXPECT_EQ(second.frame, 1u);
            EXPECT_EQ(second.image, sifr ? camtest::kSifrImage : camtest::kMainImage);
            EXPECT_EQ(second.hostFrameType, sifr ? 1u : 0u);
            EXPECT_EQ(second.passWord, sifr ? 0x3001u : 0x1u);
            // The SIFR image's still is the short readout's: its exposure
            // and time stamp, in its host metadata and record.
            EXPECT_EQ(main.hostStamp, 1000u);
            EXPECT_EQ(second.hostStamp, sifr ? 1000u + camtest::kShortStampAfter : 1000u);
            if (sifr) {
                EXPECT_EQ(main.hostExposureUs, camtest::kMainUs);
                EXPECT_EQ(main.recordExposureUs, camtest::kMainUs);
                EXPECT_EQ(second.hostExposureUs, camtest::kShortUs);
                EXPECT_EQ(second.recordExposureUs, camtest::kShortUs);
            }
            EXPECT_FALSE(second.extra.flags & jobflow::kExtraRetain);
            EXPECT_TRUE(b.Held().empty());
        });
    }
}

// Each capture's still names its passes in its record: one pass; a frame
// bracketed under the exposure (modes 1 and 6, a negative step) takes the
// under-exposure tuning (kind 3), a vision frame does not; a short-readout
// still takes it too, the main image of the same frame does not.
TEST(FrameVault, AStillsRecordCarriesTheCapturesMultiPassWord) {
    struct Case {
        const char* name;
        uint8_t bracketed, mode;
        int8_t step;
        uint8_t vision, sifr;
        uint32_t type, word;
    } cases[] = {
        {"bracket over", 1, 1, 2, 0, 0, 0, 0x1},
        {"bracket under", 1, 1, -2, 0, 0, 0, 0x3001},
        {"bracket under, mode 6", 1, 6, -1, 0, 0, 0, 0x3001},
        {"bracket under, mode 2", 1, 2, -1, 0, 0, 0, 0x1},
        {"vision bracket under", 1, 1, -2, 1, 0, 0, 0x1},
        {"picked short readout", 0, 0, 0, 0, 1, framevault::kTypeSifr, 0x3001},
        {"picked main", 0, 0, 0, 0, 1, 0, 0x1},
    };
    for (const Case& k : cases) {
        Camera c;
        c.run([&] {
            Bench b;
            ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
            b.sifr = k.sifr;
            b.bracketStep = k.step;
            b.visionUse = k.vision;
            if (k.bracketed) {
                b.bracketed = 1;
                b.bracketMode = k.mode;
                b.Frame(1, 1000);
            } else {
                b.Frame(1, 1000);
                ASSERT_TRUE(b.Take().got) << k.name;
                sFrameVaultSnapShot r = NewestFrameStill(static_cast<uint8_t>(k.type));
                ASSERT_EQ(b.fv.SnapShot(Bench::kCh, &r), 0) << k.name;
            }
            const Bench::Out still = b.Take();
            ASSERT_TRUE(still.got) << k.name;
            EXPECT_EQ(still.extra.frameKind, jobflow::kKindStill) << k.name;
            EXPECT_EQ(still.passWord, k.word) << k.name;
        });
    }
}

// A still from a frame with its hue map says so to the flows (bit 2); a
// bracket's frame with one, and a frame without, queue behind (bit 4).
TEST(FrameVault, AStillsFlagsNameItsHueMapOrQueueItBehind) {
    struct Case {
        const char* name;
        uint8_t hueMap, bracketed;
        uint8_t flags;
    } cases[] = {{"picked with a hue map", 1, 0, jobflow::kExtraHueMap},
                 {"picked without", 0, 0, jobflow::kExtraQueueBehind},
                 {"bracket with a hue map", 1, 1, jobflow::kExtraQueueBehind}};
    for (const Case& k : cases) {
        Camera c;
        c.run([&] {
            Bench b;
            ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
            b.hueMap = k.hueMap;
            b.bracketed = k.bracketed;
            b.bracketMode = k.bracketed ? 1 : 0;
            b.Frame(1, 1000);
            if (!k.bracketed) {
                ASSERT_TRUE(b.Take().got) << k.name;
                sFrameVaultSnapShot r = NewestFrameStill(0);
                ASSERT_EQ(b.fv.SnapShot(Bench::kCh, &r), 0) << k.name;
            }
            const Bench::Out still = b.Take();
            ASSERT_TRUE(still.got) << k.name;
            EXPECT_EQ(still.extra.frameKind, jobflow::kKindStill) << k.name;
            EXPECT_EQ(still.extra.flags & (jobflow::kExtraHueMap | jobflow::kExtraQueueBehind), k.flags) << k.name;
        });
    }
}

// A bracket's stills picked from the history, and an exposure bracket's
// frames that asked for their index, take the reference frame's local tone
// map and white balance (bit 1 and the record's white-balance fields); a
// plain pick and a bracket without the index keep their own.
TEST(FrameVault, ABracketsStillsTakeTheReferenceFramesWhiteBalance) {
    struct Case {
        const char* name;
        uint32_t mode, tag;
        bool liveBracket;  // after the pick, a bracket frame of its own white balance comes
        std::vector<uint32_t> cct;
        bool replace;
    } cases[] = {
        {"picked for a bracket", 1, 0, false, {4000, 4000, 4000}, true},
        {"picked without one", kNoBracketing, 0, false, {4000, 5000, 6000}, false},
        {"bracket asking its index", 1, 0x30000, true, {4000, 4000, 4000, 4000}, true},
        {"bracket without", kNoBracketing, 0x10000, true, {4000, 5000, 6000, 7000}, false},
    };
    for (const Case& k : cases) {
        Camera c;
        c.run([&] {
            Bench b;
            ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 3, 2), 0);
            for (uint32_t f = 1; f <= 3; ++f) {
                b.cct = 3000 + 1000 * f;
                b.Frame(f, 1000 * f);
                ASSERT_TRUE(b.Take().got) << k.name;
            }
            sFrameVaultSnapShot r{};
            r.selection = 2;
            r.numOfReqFrames = 3;
            r.bracketingMode = k.mode;
            r.tag = k.tag;
            ASSERT_EQ(b.fv.SnapShot(Bench::kCh, &r), 0) << k.name;
            if (k.liveBracket) {
                b.cct = 7000;
                b.bracketed = 1;
                b.bracketMode = 1;
                b.Frame(4, 4000);
            }
            std::vector<uint32_t> cct;
            for (Bench::Out o = b.Take(); o.got; o = b.Take()) {
                EXPECT_EQ(o.extra.frameKind, jobflow::kKindStill) << k.name;
                EXPECT_EQ((o.extra.flags & jobflow::kExtraReplaceLtm) != 0, k.replace) << k.name << " " << o.frame;
                EXPECT_EQ(o.matrix0, static_cast<int16_t>(o.cct)) << k.name;
                cct.push_back(o.cct);
            }
            EXPECT_EQ(cct, k.cct) << k.name;
        });
    }
}

// A capture finds no host-metadata copy free: its still goes with the
// frame's own host metadata (it is sent nowhere else), not without one.
TEST(FrameVault, ACaptureWithoutAHostMetadataCopyTakesItsOwnToItsStill) {
    Camera c;
    c.run([] {
        Bench b;
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
        std::vector<CBuffer*> aside;
        while (b.host.BufferInPoolGet() > 1) aside.push_back(b.host.Get(0));
        b.flashCapture = 1;
        b.Frame(1, 1000);  // takes the last one for its own host metadata
        const Bench::Out o = b.Take();
        ASSERT_TRUE(o.got);
        EXPECT_EQ(o.extra.frameKind, jobflow::kKindStill);
        EXPECT_EQ(o.hostFrameType, 0u);
        EXPECT_EQ(Camera::count("hostMeta buf unavailable for still capture"), 0u) << fwtest::gPrinted;
        for (CBuffer* h : aside) h->Release(false, false);
        EXPECT_EQ(b.host.BufferInPoolGet(), 24);
        EXPECT_EQ(b.images.BufferInPoolGet(), 24);
    });
}

// A still request that keeps its capture state (tag bit 16) leaves the
// reuse flag set; a capture arriving then still never stays in the
// history, so it goes with its own host metadata, not a copy: with no copy
// free it is not lost.
TEST(FrameVault, ACaptureAfterAKeptReuseRequestTakesItsOwnHostMetadata) {
    Camera c;
    c.run([] {
        Bench b;
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
        for (uint32_t f = 1; f <= 2; ++f) b.Frame(f, 1000 * f);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(b.Take().got);  // the previews
        Bench::Drain(b.sink);
        sFrameVaultSnapShot r{};
        r.reuse = 1;
        r.numOfReqFrames = 1;
        r.selection = 2;
        r.bracketingMode = kNoBracketing;
        r.tag = 1u << 16;
        ASSERT_EQ(b.fv.SnapShot(Bench::kCh, &r), 0);
        ASSERT_EQ(r.status, 0u);
        ASSERT_TRUE(b.Take().got);  // the kept frame's still, with a copy
        Bench::Drain(b.sink);
        std::vector<CBuffer*> aside;
        while (b.host.BufferInPoolGet() > 1) aside.push_back(b.host.Get(0));
        b.flashCapture = 1;
        b.Frame(3, 3000);  // takes the last one for its own host metadata
        const Bench::Out o = b.Take();
        ASSERT_TRUE(o.got) << fwtest::gPrinted;
        EXPECT_EQ(o.extra.frameKind, jobflow::kKindStill);
        EXPECT_EQ(o.frame, 3u);
        EXPECT_EQ(Camera::count("Host Meta data buffer unavailable"), 0u) << fwtest::gPrinted;
        for (CBuffer* h : aside) h->Release(false, false);
        Bench::Drain(b.sink);
        b.fv.FlushCapturedFrames(Bench::kCh);
        EXPECT_EQ(b.host.BufferInPoolGet(), 24);
    });
}

// A frame without the master flag (a secondary camera's, alone) is held
// only on a channel whose enqueue switch is on.
TEST(FrameVault, AFrameWithoutTheMasterFlagIsHeldOnlyWithEnqueueOn) {
    Camera c;
    c.run([] {
        Bench b;
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
        b.master = 0;
        b.Frame(1, 1000);
        EXPECT_EQ(b.Take().extra.frameKind, 0u);
        EXPECT_EQ(b.fv.HistorySize(Bench::kCh), 0u);
        ASSERT_EQ(b.fv.EnqueueFrameEnable(Bench::kCh, true, false), 0);
        b.Frame(2, 2000);
        EXPECT_TRUE(b.Take().got);
        EXPECT_EQ(b.Held(), (std::vector<uint32_t>{2}));
        Bench::Drain(b.sink);
    });
}

// A still sent in its held frame's own host metadata names the frame type
// it goes out as (the main image for a request by selection), whatever the
// held copy says: another filter may write the held copy late (the lens
// controller's byte at 749 lies inside the 32-bit type).
TEST(FrameVault, AStillInItsHeldHostMetadataNamesTheTypeAskedFor) {
    Camera c;
    c.run([] {
        Bench b;
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
        for (uint32_t f = 1; f <= 2; ++f) b.Frame(f, 1000 * f);
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(b.Take().got) << i;
        Bench::Drain(b.sink);
        CBuffer* held = b.fv.Held(Bench::kCh, 1)->slot[framevault::kSlotHostMeta];
        ASSERT_NE(held, nullptr);
        auto* h = static_cast<uint8_t*>(held->BlockAddress(0));
        uint32_t input = 0;
        memcpy(&input, h + 20, 4);
        ASSERT_GT(input, 0u);
        h[input + 749] = 1;  // a late write into the held copy
        sFrameVaultSnapShot r{};
        r.numOfReqFrames = 1;
        r.selection = 2;
        r.bracketingMode = kNoBracketing;
        ASSERT_EQ(b.fv.SnapShot(Bench::kCh, &r), 0);
        const Bench::Out still = b.Take();
        ASSERT_TRUE(still.got);
        EXPECT_EQ(still.frame, 2u);
        EXPECT_EQ(still.hostFrameType, 0u);
    });
}

// Frames as the capture sends them (the raw image first, a side band or
// none where no image is): which ones the history keeps, which ones a still
// request sends, and what stays.
TEST(FrameVault, CapturedFramesAreKeptByTheirRawImageAndAStillSendsThePickedOnes) {
    struct Case {
        uint16_t depth, scheme;
        bool sideBand;
        sFrameVaultSnapShot request;
        std::vector<uint32_t> held, stills, left;
    };
    auto bySelection = [](uint16_t selection, uint16_t frames, uint64_t pts = 0, uint16_t reuse = 0) {
        sFrameVaultSnapShot r{};
        r.selection = selection;
        r.numOfReqFrames = frames;
        r.pts = pts;
        r.reuse = reuse;
        r.bracketingMode = kNoBracketing;
        return r;
    };
    auto byIndex = [](std::vector<int8_t> index) {
        sFrameVaultSnapShot r{};
        r.indexMode = 1;
        r.numOfReqFrames = static_cast<uint16_t>(index.size());
        for (size_t i = 0; i < index.size(); ++i) r.index[i] = index[i];
        r.bracketingMode = kNoBracketing;
        return r;
    };
    const Case cases[] = {
        {2, 2, false, bySelection(2, 1), {4, 5}, {5}, {}},                  // the newest; the older one goes too
        {2, 2, true, bySelection(2, 1), {4, 5}, {5}, {}},                   // a side band changes nothing
        {3, 2, false, bySelection(0, 1), {3, 4, 5}, {3}, {4, 5}},           // the oldest; the newer ones stay
        {3, 1, false, bySelection(1, 1, 3900), {3, 4, 5}, {4}, {5}},        // nearest 3.9 ms
        {3, 2, false, bySelection(2, 2), {3, 4, 5}, {4, 5}, {}},            // the two newest
        {3, 2, false, bySelection(2, 1, 0, 1), {3, 4, 5}, {5}, {3, 4, 5}},  // reused: all stay
        {4, 2, false, byIndex({1, 2}), {2, 3, 4, 5}, {3, 4}, {5}},          // queue indices of the history as asked
        {1, 0, false, bySelection(2, 1), {5}, {5}, {}},                     // depth 1: the best of two, here the newest
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(&k - cases);
        Camera c;
        c.run([&] {
            Bench b;
            ASSERT_EQ(b.fv.DepthSet(Bench::kCh, k.depth, k.scheme), 0);
            for (uint32_t f = 1; f <= 5; ++f) b.CaptureFrame(f, 1000 * f, k.sideBand);
            EXPECT_EQ(b.Held(), k.held);
            for (uint32_t f = 1; f <= 5; ++f) {
                const Bench::Out o = b.Take();
                EXPECT_TRUE(o.got && (o.extra.flags & jobflow::kExtraRetain)) << f;  // the history holds its image
            }
            Bench::Drain(b.sink);
            sFrameVaultSnapShot r = k.request;
            ASSERT_EQ(b.fv.SnapShot(Bench::kCh, &r), 0);
            EXPECT_EQ(r.status, 0u);
            std::vector<uint32_t> stills;
            for (Bench::Out o = b.Take(); o.got; o = b.Take()) {
                EXPECT_EQ(o.extra.frameKind, jobflow::kKindStill);
                EXPECT_EQ(o.count, 12u);
                stills.push_back(o.frame);
            }
            EXPECT_EQ(stills, k.stills);
            EXPECT_EQ(b.Held(), k.left);
            b.fv.FlushCapturedFrames(Bench::kCh);
            EXPECT_EQ(b.images.BufferInPoolGet(), 24);  // every image home, side bands too
            EXPECT_EQ(b.meta.BufferInPoolGet(), 24);
        });
    }
}

// A held frame keeps a host-metadata copy of its own; with none to be had
// (no second buffer, no pool) its still goes without host metadata, never
// with the preview's buffer, which the sink hands to the host already; a
// reused frame's still, which needs a fresh one, is not sent and the
// request is not served.
TEST(FrameVault, AHeldFrameWithoutAHostMetadataCopySendsItsStillWithoutOne) {
    Camera c;
    c.run([] {
        Bench b;
        b.fv.BindBufferPool(Bench::kCh, 0, 0, nullptr);
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
        b.CaptureFrame(1, 1000);
        ASSERT_EQ(b.fv.HistorySize(Bench::kCh), 1u);
        EXPECT_EQ(b.fv.Held(Bench::kCh, 0)->slot[kSlotHostMeta], nullptr);
        Bench::Drain(b.out);
        Bench::Drain(b.sink);
        sFrameVaultSnapShot r{};
        r.numOfReqFrames = 1;
        r.selection = 2;
        r.bracketingMode = kNoBracketing;
        // Reused, the still needs a fresh host-metadata buffer: none, so
        // nothing is sent and the request is not served.
        r.reuse = 1;
        ASSERT_EQ(b.fv.SnapShot(Bench::kCh, &r), 0);
        EXPECT_EQ(r.status, 1u);
        EXPECT_FALSE(b.Take().got);
        EXPECT_EQ(b.fv.HistorySize(Bench::kCh), 1u);
        EXPECT_EQ(Camera::count("ch=4,frame=1: Host Meta data buffer unavailable!"), 1u) << fwtest::gPrinted;
        r.reuse = 0;
        ASSERT_EQ(b.fv.SnapShot(Bench::kCh, &r), 0);
        EXPECT_EQ(r.status, 0u);
        ruzMsg m;
        ASSERT_EQ(b.out.Pend(&m, 0), 0);
        EXPECT_EQ(m.Buffers()[2], nullptr);
        for (uint64_t i = 0; i < m.BufferCount(); ++i)
            if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        EXPECT_EQ(Camera::count("ch=4,frame=1:hostMeta buf unavailable for still capture."), 1u) << fwtest::gPrinted;
        EXPECT_EQ(b.host.BufferInPoolGet(), 24);
    });
}

TEST(FrameVault, AStillFromAnEmptyHistoryFailsAndAnIndexPastItServesTheNewest) {
    Camera c;
    c.run([] {
        Bench b;
        sFrameVaultSnapShot r{};
        r.numOfReqFrames = 1;
        r.selection = 2;
        ASSERT_EQ(b.fv.SnapShot(Bench::kCh, &r), 0);
        EXPECT_EQ(r.status, 1u);
        ASSERT_EQ(b.fv.DepthSet(Bench::kCh, 2, 2), 0);
        b.Frame(1, 1000);
        b.Frame(2, 2000);
        Bench::Drain(b.out);
        sFrameVaultSnapShot q{};
        q.indexMode = 1;
        q.numOfReqFrames = 1;
        q.index[0] = 2;  // the history holds two
        ASSERT_EQ(b.fv.SnapShot(Bench::kCh, &q), 0);
        EXPECT_EQ(q.status, 0u);
        EXPECT_EQ(Camera::count("request index 2 is not available in the queue, Qsize is 2"), 1u) << fwtest::gPrinted;
        EXPECT_EQ(Camera::count("send latest frame in the queue, index 1"), 1u);
        EXPECT_EQ(b.Take().frame, 2u);
    });
}

TEST(FrameVault, TheLocalToneMapGoesOnAndIsCachedUnlessLocked) {
    Camera c;
    c.run([] {
        Bench b;
        CPipe ltmIn{"LTMIn", nullptr, 4}, ltmOut{"FrameVaultLTM", nullptr, 4};
        b.fv.BindInput(Bench::kCh, 0, 2, &ltmIn);
        b.fv.BindOutput(Bench::kCh, 0, kOutLtm, &ltmOut);
        ltmOut.AttachFilter(&b.reader);
        auto send = [&](CBuffer* x) {
            ruzMsg m;
            uint32_t frame = 0;
            m.SetBuffers(0, 1, &x, sizeof frame, &frame);
            ltmIn.Post(&m, 0);
            x->Release(false, false);
            Bench::settle();
        };
        CBuffer* first = b.images.Get(0);
        send(first);
        EXPECT_EQ(b.fv.Channel(Bench::kCh).cachedLtm, first);
        ASSERT_EQ(b.fv.LockLTM(Bench::kCh, true), 0);
        CBuffer* second = b.images.Get(0);
        send(second);
        EXPECT_EQ(b.fv.Channel(Bench::kCh).cachedLtm, first);  // locked: the cached one stays
        EXPECT_EQ(ltmOut.Posted(), 2u);                        // both went on
        Bench::Drain(ltmOut);
        b.fv.BindInput(Bench::kCh, 0, 2, nullptr);
        b.fv.BindOutput(Bench::kCh, 0, kOutLtm, nullptr);
    });
}

// ---- host metadata ----

// A host-metadata buffer of 64 sections laid out at the given offsets (0:
// absent), every other byte `fill`.
struct HostMeta {
    static constexpr size_t kBytes = 96 * 1024;
    HostMeta(std::initializer_list<std::pair<uint32_t, uint32_t>> sections, uint8_t fill) : bytes(kBytes, fill) {
        const uint32_t count = 64;
        memcpy(&bytes[16], &count, 4);
        memset(&bytes[20], 0, 4 * 64);
        for (const auto& [section, at] : sections) memcpy(&bytes[20 + 4 * section], &at, 4);
        const void* at = bytes.data();
        const unsigned long size = kBytes, stride = 0;
        buffer.Assign(0, 1, &at, &size, &stride);
    }
    uint8_t& at(uint32_t offset) { return bytes[offset]; }
    template <typename T>
    T get(uint32_t offset) const {
        T v;
        memcpy(&v, &bytes[offset], sizeof v);
        return v;
    }
    template <typename T>
    void set(uint32_t offset, T v) {
        memcpy(&bytes[offset], &v, sizeof v);
    }
    std::vector<uint8_t> bytes;
    CBuffer buffer{nullptr, false};
};

// Section offsets of the tests' layout.
constexpr uint32_t kIn = 0x400, kExp = 0x800, kAf = 0x2000, kWb = 0x3000, kT25 = 0x3400, kT56 = 0x3800, kT21 = 0x3C00,
                   kS15 = 0x4000, kS13 = 0x6000, kS7 = 0x5900;
const std::initializer_list<std::pair<uint32_t, uint32_t>> kLayout = {
    {0, kIn}, {2, kExp}, {3, kAf}, {4, kWb}, {25, kT25}, {56, kT56}, {21, kT21}, {15, kS15}, {7, kS7}};

TEST(FrameVaultHostMeta, HeldAndPickedCopiesTakeWholeSectionsOrFieldsAndTheFixedValues) {
    struct Case {
        bool whole;
        uint8_t inputKept, afKept, table;  // destination bytes at input 74, AF 26, table 25's first entry
    };
    const Case cases[] = {{true, 0x5A, 0x5A, 0x5A}, {false, 0xDD, 0xDD, 0xDD}};
    for (const Case& k : cases) {
        HostMeta src(kLayout, 0x5A), dst(kLayout, 0xDD);
        src.set<uint16_t>(kIn + 24, 640);
        src.set<uint16_t>(kIn + 26, 480);
        src.set<uint32_t>(kIn + 504, 0x8F000007);  // channels in sync 15, tag 7
        src.set<uint16_t>(kT25 + 2, 2);            // two 128-byte entries
        src.set<uint16_t>(kS15, 0);                // a section 15 without content
        sFrameFacts f{};
        f.channel = 4;
        f.syncWord = 0x80000123;  // synchronised, tag 0x123
        CFrameVault::GenerateHostMetaData(f, &dst.buffer, &src.buffer, 2, 1, k.whole);
        EXPECT_EQ(dst.get<uint32_t>(kIn + 504) >> 24 & 0xF, 2u) << k.whole;
        // Refreshed in the source: the frame's tag and channels in sync,
        // the host's top bits.
        EXPECT_EQ(src.get<uint32_t>(kIn + 504), 0x82000123u);
        EXPECT_EQ(dst.at(kIn + 74), k.inputKept);
        EXPECT_EQ(dst.at(kIn + 100), 0x5A);
        EXPECT_EQ(dst.at(kIn + 43), 1);
        EXPECT_EQ(dst.get<uint32_t>(kIn + 404), 0u);
        EXPECT_EQ(dst.get<uint64_t>(kIn + 408), 640ull | 480ull << 16 | 640ull << 32 | 480ull << 48);
        EXPECT_EQ(dst.get<uint32_t>(kIn + 748), 1u);
        EXPECT_EQ(dst.at(kAf + 26), k.afKept);
        EXPECT_EQ(dst.at(kAf + 28), 0x5A);
        EXPECT_EQ(dst.at(kWb + 887), 0x5A);
        EXPECT_EQ(dst.get<uint16_t>(kExp + 10), 1u);  // exposure final
        EXPECT_EQ(dst.at(kExp + 13), 0x5A);           // the bracketing bytes after it kept
        EXPECT_EQ(dst.at(kExp + 5327), 0x5A);
        EXPECT_EQ(dst.at(kT25 + 4), k.table);
        EXPECT_EQ(dst.at(kT25 + 4 + 2 * 128 - 1), k.table);
        EXPECT_EQ(dst.at(kT25 + 4 + 2 * 128), 0xDD);  // past the count
        EXPECT_EQ(dst.at(kS15 + 8), 0xDD);            // section 15 left alone
        EXPECT_EQ(dst.get<uint16_t>(kS7 + 218), 2112u);
    }
}

TEST(FrameVaultHostMeta, AbsentSectionsAndTablesPastTheBufferAreSkipped) {
    // No input section in the source: the destination's stays as it was.
    HostMeta src({{2, kExp}, {25, kT25}, {21, kT21}}, 0x5A), dst(kLayout, 0xDD);
    src.set<uint16_t>(kT25 + 2, 0xFFFF);  // 65,535 entries run past the buffer
    src.set<uint16_t>(kT21 + 2, 1);
    sFrameFacts f{};
    CFrameVault::GenerateHostMetaData(f, &dst.buffer, &src.buffer, 1, 2, true);
    for (uint32_t at : {kIn + 43u, kIn + 748u, kIn + 404u}) EXPECT_EQ(dst.at(at), 0xDD) << at;
    EXPECT_EQ(dst.at(kT25 + 4), 0xDD);
    EXPECT_EQ(dst.at(kT21 + 8), 0x5A);
    EXPECT_EQ(dst.at(kT21 + 8 + 100), 0xDD);
    // Section 13 present: its two tables go, section 21 does not.
    HostMeta two({{13, kS13}, {21, kT21}}, 0x5A), to({{13, kS13}, {21, kT21}}, 0xDD);
    two.set<uint16_t>(kS13 + 2, 1);
    two.set<uint16_t>(kS13 + 4, 2);
    CFrameVault::GenerateHostMetaData(f, &to.buffer, &two.buffer, 1, 0, true);
    EXPECT_EQ(to.at(kS13 + 8 + 79), 0x5A);
    EXPECT_EQ(to.at(kS13 + 8 + 80), 0xDD);
    EXPECT_EQ(to.at(kS13 + 40808 + 199), 0x5A);
    EXPECT_EQ(to.at(kS13 + 40808 + 200), 0xDD);
    EXPECT_EQ(to.at(kT21 + 8), 0xDD);
}

TEST(FrameVaultHostMeta, ABufferThatIsItsOwnSourceGetsOnlyTheFixedFields) {
    HostMeta m(kLayout, 0x5A);
    const std::vector<uint8_t> before = m.bytes;
    sFrameFacts f{};
    f.channel = 2;  // no sync refresh outside channels 0, 1 and 4
    f.flash = 1;
    f.aeBracketing = 1;
    CFrameVault::GenerateHostMetaData(f, &m.buffer, &m.buffer, 3, 0, false);
    std::vector<uint32_t> changed;
    for (uint32_t i = 0; i < before.size(); ++i)
        if (m.bytes[i] != before[i]) changed.push_back(i);
    const std::vector<uint32_t> fixed = {kIn + 43,    kIn + 404,   kIn + 405,   kIn + 406,   kIn + 407,
                                         kIn + 748,   kIn + 749,   kIn + 750,   kIn + 751,   kExp + 10,
                                         kExp + 11,   kExp + 5216, kExp + 5217, kExp + 5218, kExp + 5219,
                                         kExp + 5220, kExp + 5221, kExp + 5222, kExp + 5223, kWb + 72,
                                         kWb + 73,    kWb + 74,    kWb + 75,    kS7 + 218,   kS7 + 219};
    EXPECT_EQ(changed, fixed);
    EXPECT_EQ(m.get<uint64_t>(kExp + 5216), 1u);  // a flash frame whose flash metadata was not made
    EXPECT_EQ(m.get<uint32_t>(kWb + 72), 1u);     // AE bracketing
}

TEST(FrameVaultHostMeta, AnIncomingFramesExposureAndWhiteBalanceAreCompletedInsideTheBuffer) {
    unsigned long size = sizeof(sMetaData), stride = 0;
    sMetaData md{};
    const uint16_t gains[4] = {7168, 4096, 4096, 6144};  // R, Gr, Gb, B
    memcpy(md.awbGains, gains, sizeof gains);
    md.awbCct = 5003;
    md.exposureUs = 33000;
    md.analogGain = 0x300;
    for (int16_t i = 0; i < 9; ++i) md.awbMatrix[i] = static_cast<int16_t>(i % 4 == 0 ? 4096 : -i);
    const void* at = &md;
    CBuffer meta(nullptr, false);
    meta.Assign(0, 1, &at, &size, &stride);
    for (uint8_t handed : {0, 1}) {
        md.awbApplied = handed;
        HostMeta h(kLayout, 0x5A);
        CFrameVault::FillHostMetaData(&meta, &h.buffer);
        EXPECT_EQ(h.get<uint32_t>(kExp), 33000u);
        EXPECT_EQ(h.get<uint16_t>(kExp + 4), 0x300u);
        EXPECT_EQ(h.get<uint16_t>(kExp + 6), 0x5A5A);  // the digital gain stays the capture's
        EXPECT_EQ(h.get<uint16_t>(kExp + 10), 1u);
        EXPECT_EQ(h.get<uint16_t>(kExp + 12), 0x5A5A);  // the bracketing bytes kept
        EXPECT_EQ(h.get<uint16_t>(kExp + 588), 256);
        EXPECT_EQ(h.get<uint16_t>(kExp + 592), 0);  // no grid
        for (uint32_t z : {24u, 572u, 576u, 580u, 1676u, 1684u, 1688u}) EXPECT_EQ(h.get<uint32_t>(kExp + z), 0u) << z;
        EXPECT_EQ(h.get<uint16_t>(kExp + 1716), 0);
        // The white balance's section: written word, tile-histogram mode
        // kept, colour temperature at 8, gains R, G, B at 12, unity after.
        EXPECT_EQ(h.get<uint16_t>(kWb), 1u);
        EXPECT_EQ(h.get<uint16_t>(kWb + 2), 0x5A5A);
        EXPECT_EQ(h.get<uint32_t>(kWb + 8), 5003u);
        EXPECT_EQ(h.get<uint16_t>(kWb + 12), 7168);
        EXPECT_EQ(h.get<uint16_t>(kWb + 14), 4096);
        EXPECT_EQ(h.get<uint16_t>(kWb + 16), 6144);
        for (uint32_t u : {18u, 20u, 22u}) EXPECT_EQ(h.get<uint16_t>(kWb + u), 4096) << u;
        for (uint32_t i = 0; i < 9; ++i)
            EXPECT_EQ(h.get<int16_t>(kWb + 24 + 2 * i), handed ? md.awbMatrix[i] : int16_t{0x5A5A}) << i;
        EXPECT_EQ(h.get<uint64_t>(kWb + 48), 0u);
        EXPECT_EQ(h.get<float>(kWb + 72), 0.0f);
    }
    // Sections that would run past the buffer, or a missing buffer: nothing.
    HostMeta edge({{2, HostMeta::kBytes - 100}, {4, HostMeta::kBytes - 100}}, 0x5A);
    const std::vector<uint8_t> before = edge.bytes;
    CFrameVault::FillHostMetaData(&meta, &edge.buffer);
    CFrameVault::FillHostMetaData(&meta, nullptr);
    CFrameVault::FillHostMetaData(nullptr, &edge.buffer);
    EXPECT_EQ(edge.bytes, before);
}

}  // namespace
}  // namespace camtest
