// General processing: the metadata a host's raw-frame description makes,
// read only inside its buffers, and the filter's session checks and posts
// against the bench's pipes.
#include <string.h>

#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/frame/framevault/gp_metadata.h"
#include "camera/frame/framevault/tests/frame_vault_bench.h"
#include "camera/tests/camera_rig.h"
#include "framework/statemachine/fsm.h"

namespace camtest {
namespace {

using namespace framevault;
using camera_bytes::put16;
using camera_bytes::put32;
using camera_bytes::put64;

constexpr uint32_t kRawAt = 64, kControlAt = 128, kDescriptionBytes = 1024;

struct Raw {
    uint16_t depth = 10, black = 64, white = 1023;
    uint8_t stretch = 1;
    uint16_t firstPixel = 2;
};
struct Control {
    uint8_t ae = 0, awb = 0, tone = 0, ltm = 0;
    uint16_t gain = 512;
    uint32_t settingId = 77;
};

std::vector<uint8_t> Description(const Raw* raw, const Control* control) {
    std::vector<uint8_t> d(kDescriptionBytes, 0);
    if (raw) {
        put32(d.data() + 8, kRawAt);
        uint8_t* s = d.data() + kRawAt;
        put32(s, 0x590);
        put16(s + 20, raw->firstPixel);
        put16(s + 22, raw->black);
        put16(s + 24, raw->depth);
        put16(s + 26, raw->white);
        s[32] = raw->stretch;
    }
    if (control) {
        put32(d.data() + 12, kControlAt);
        uint8_t* s = d.data() + kControlAt;
        s[0] = control->ae;
        s[1] = control->awb;
        s[2] = control->tone;
        s[3] = control->ltm;
        put32(s + 4, control->settingId);
        put16(s + 8, control->gain);
        put16(s + 10, 5000);
        put16(s + 12, 4096);
        put16(s + 14, 7000);
        s[564] = 1;
    }
    return d;
}

std::vector<uint8_t> Request(uint16_t session, const std::vector<uint16_t>& types, uint16_t format = 1) {
    std::vector<uint8_t> r(kGpRegionsAt + kGpRegionBytes * types.size(), 0);
    put16(r.data(), session);
    put16(r.data() + 24, 1920);
    put16(r.data() + 26, 1080);
    put16(r.data() + 28, format);
    put32(r.data() + 48, static_cast<uint32_t>(types.size()));
    for (size_t i = 0; i < types.size(); ++i) {
        put16(r.data() + kGpRegionsAt + kGpRegionBytes * i + 20, types[i]);
        put64(r.data() + kGpRegionsAt + kGpRegionBytes * i + 32, 0);
    }
    return r;
}

sGpMeta Meta(const std::vector<uint8_t>& request, const std::vector<uint8_t>& description, uint32_t type) {
    sGpRequest q;
    sGpDescription d;
    EXPECT_TRUE(ParseGpRequest(request.data(), request.size(), &q));
    EXPECT_TRUE(ParseGpDescription(description.data(), description.size(), &d));
    return ComputeGpMeta(q, d, type);
}

TEST(GeneralProcessMeta, TenBitRawGivesSixteenBitBlackGainAndRangeFactor) {
    const Raw raw;
    const Control control;
    const sGpMeta m = Meta(Request(0, {}), Description(&raw, &control), kGpWhole);
    EXPECT_EQ(m.black16, 4096);
    EXPECT_EQ(m.digitalGainQ8, 273u);  // 1024 x 256 / 960
    EXPECT_FLOAT_EQ(m.rangeFactor, 1024.0f / 959.0f);
    EXPECT_EQ(m.rangeQ8, static_cast<uint32_t>(1024.0f / 959.0f * 256));
    EXPECT_EQ(m.rangeFlag, 1);
    EXPECT_EQ(m.ratioQ8, 0xDEFF00u / (0xFFFFu - 4096));
    EXPECT_EQ(m.firstPixel, 2);
    EXPECT_EQ(m.aeGainQ8, 480u);  // AE mode 0: 512 x 256 / 273
    EXPECT_EQ(m.settingId, 77u);
    EXPECT_EQ(m.dataSource, 34u);
}

TEST(GeneralProcessMeta, ModesAndMissingSectionsTakeTheirDefaults) {
    const Raw flat{10, 64, 1023, 0, 7};
    const Raw blackAtTop{10, 1024, 1023, 1, 0};
    const Raw tooDeep{20, 64, 1023, 1, 0};
    const Control manual{2, 2, 1, 2, 300, 5};
    const Control regen{1, 1, 0, 1, 300, 5};
    struct Case {
        const Raw* raw;
        const Control* control;
        uint32_t gain, ae, rangeQ8, notes;
        uint8_t blackOnly, firstPixel;
        uint16_t wbRed, spread;  // the applied gains' largest over their smallest
    };
    const Case cases[] = {
        {&flat, nullptr, 273, 256, 256, 0, 1, 1, 4096, 4096},      // no stretch: black only; first pixel 7 becomes 1
        {&blackAtTop, nullptr, 0, 256, 256, 0, 1, 0, 4096, 4096},  // black at 2^depth: gain 0, no division by 0
        {&tooDeep, nullptr, 256, 256, 256, 0, 0, 0, 4096, 4096},   // a depth past 16 bits is not read
        {nullptr, &manual, 256, 300, 256, kNoteToneRegen | kNoteLtmManual, 0, 0, 5000, 7000},  // gains 5000, 4096, 7000
        {nullptr, &regen, 256, 256, 256, kNoteAeRegen | kNoteAwbRegen | kNoteLtmRegen, 0, 0, 4096, 4096},
    };
    for (const Case& k : cases) {
        const sGpMeta m = Meta(Request(0, {}, 5), Description(k.raw, k.control), kGpWhole);
        const auto at = &k - cases;
        EXPECT_EQ(m.digitalGainQ8, k.gain) << at;
        EXPECT_EQ(m.aeGainQ8, k.ae) << at;
        EXPECT_EQ(m.rangeQ8, k.rangeQ8) << at;
        EXPECT_EQ(m.notes, k.notes) << at;
        EXPECT_EQ(m.blackOnly, k.blackOnly) << at;
        EXPECT_EQ(m.firstPixel, k.firstPixel) << at;
        EXPECT_EQ(m.wbGains[0], k.wbRed) << at;
        EXPECT_EQ(m.appliedGains[0], k.wbRed) << at;
        EXPECT_EQ(m.spread, k.spread) << at;
        EXPECT_EQ(m.dataSource, 7u) << at;
    }
}

TEST(GeneralProcessMeta, RegionsFillTheirSlotsAndTwoRegionSessionsUseTheFirstTwo) {
    const std::vector<uint8_t> d = Description(nullptr, nullptr);
    sGpMeta m = Meta(Request(0, {16, 0, 3, 13, 19, 25, 99}), d, kGpStripOne);
    const uint8_t bySlot[kGpRegionSlots] = {2, 3, 1, 4, 0};  // 25 finds both pair slots taken; a 7th entry is not read
    EXPECT_EQ(0, memcmp(m.slot, bySlot, sizeof bySlot));
    m = Meta(Request(0, {3, 13, 16}), d, kGpStripTwo);
    const uint8_t two[kGpRegionSlots] = {kGpNoRegion, kGpNoRegion, 0, 1, kGpNoRegion};
    EXPECT_EQ(0, memcmp(m.slot, two, sizeof two));
}

TEST(GeneralProcessMeta, RecordsAndSectionsAreReadOnlyInsideTheirBuffers) {
    sGpRequest q;
    std::vector<uint8_t> r = Request(0, {0, 1});
    EXPECT_FALSE(ParseGpRequest(r.data(), kGpRequestBytes - 1, &q));
    put32(r.data() + 48, 0xFFFFFFFF);  // a count past the record reads what the record holds
    ASSERT_TRUE(ParseGpRequest(r.data(), r.size() - 1, &q));
    EXPECT_EQ(q.regions, 1u);
    sGpDescription d;
    const Raw raw;
    const Control control;
    std::vector<uint8_t> desc = Description(&raw, &control);
    EXPECT_FALSE(ParseGpDescription(desc.data(), 15, &d));
    ASSERT_TRUE(ParseGpDescription(desc.data(), kControlAt + 565, &d));  // one byte short of the control section
    EXPECT_TRUE(d.hasRaw);
    EXPECT_FALSE(d.hasControl);
    put32(desc.data() + 8, 0xFFFFFFF0u);
    ASSERT_TRUE(ParseGpDescription(desc.data(), desc.size(), &d));
    EXPECT_FALSE(d.hasRaw);
}

// The filter on the bench's channel: requests on pin 1 as the controller
// posts them (image, description, further buffer, request record).
struct GpBench : Bench {
    CPipe requests{"GeneralProcessPipe", nullptr, 8}, strips{"FrameVaultStripProcess", nullptr, 8};
    unsigned long recordSize = 4096;
    CBufferPoolStatic records{"Records", nullptr, 8, 1, &recordSize, &align, &stride};
    // The record's time code is the configuration driver's.
    CConfigDrv* config = CConfigDrv::Instance(nullptr);
    GpBench() {
        fv.BindInput(kCh, 0, 1, &requests);
        fv.BindOutput(kCh, 0, kOutStrip, &strips);
        strips.AttachFilter(&reader);
    }
    ~GpBench() {
        fv.BindInput(kCh, 0, 1, nullptr);
        fv.BindOutput(kCh, 0, kOutStrip, nullptr);
        Drain(strips);
        delete config;
    }
    CBuffer* Filled(const std::vector<uint8_t>& bytes) {
        CBuffer* b = records.Get(0);
        memset(b->BlockAddress(0), 0, recordSize);
        memcpy(b->BlockAddress(0), bytes.data(), bytes.size());
        return b;
    }
    void Send(const std::vector<uint8_t>& request, const std::vector<uint8_t>& description) {
        CBuffer* b[5] = {images.Get(0), Filled(description), images.Get(0), Filled(request), nullptr};
        ruzMsg m;
        m.SetBuffers(0, 5, b, 0, nullptr);
        requests.Post(&m, 0);
        for (CBuffer* p : b)
            if (p) p->Release(false, false);
        settle();
    }
};

TEST(GeneralProcessFilter, ARequestOfASessionNotStartedIsDroppedAndAStartedOneGoesToTheFlow) {
    Camera c;
    c.run([] {
        GpBench b;
        const Raw raw;
        const Control control;
        const std::vector<uint8_t> d = Description(&raw, &control);
        b.Send(Request(3, {}), d);
        EXPECT_EQ(Camera::count("FlowFrameVault: Session not started!"), 1u) << fwtest::gPrinted;
        EXPECT_FALSE(b.Take().got);
        b.Send(Request(12, {}), d);
        EXPECT_EQ(Camera::count("FlowFrameVault: Invalid session ID!"), 1u);
        ASSERT_EQ(b.fv.GeneralProcessSessionStart(kGpWhole, 3), 0);
        b.Send(Request(3, {}), d);
        const Bench::Out o = b.Take();
        ASSERT_TRUE(o.got) << fwtest::gPrinted;
        EXPECT_EQ(o.count, 10u);
        EXPECT_EQ(o.extra.frameKind, 3);
        EXPECT_EQ(o.extra.frameNumber, 77u);
        EXPECT_EQ(o.extra.size[0], 1920);
        EXPECT_EQ(o.extra.size[1], 1080);
        EXPECT_EQ(b.fv.GeneralPosted(), 1u);
        EXPECT_EQ(b.fv.CachedSetting(Bench::kCh).kind, 1u);  // cached for the request
        ASSERT_EQ(b.fv.GeneralProcessSessionStop(3), 0);
        b.Send(Request(3, {}), d);
        EXPECT_EQ(Camera::count("FlowFrameVault: Session not started!"), 2u);
    });
}

TEST(GeneralProcessFilter, TheGeneratedRecordCarriesTheRawFormatAndAStripSessionGoesToItsPipe) {
    Camera c;
    c.run([] {
        GpBench b;
        const Raw raw;
        const Control control{2, 0, 0, 0, 300, 9};
        ASSERT_EQ(b.fv.GeneralProcessSessionStart(kGpStripTwo, 1), 0);
        b.Send(Request(1, {0, 1, 3}), Description(&raw, &control));
        ruzMsg m;
        ASSERT_EQ(b.strips.Pend(&m, 0), 0);
        EXPECT_EQ(m.BufferCount(), 6u);
        CBuffer* meta = m.Buffers()[4];
        ASSERT_NE(meta, nullptr);
        sMetaData md;
        memcpy(&md, meta->BlockAddress(0), sizeof md);
        EXPECT_EQ(md.channel, Bench::kCh);
        EXPECT_EQ(md.width, 1920);
        EXPECT_EQ(md.digitalGain, 273);
        EXPECT_EQ(md.ispGain, 300);
        EXPECT_EQ(md.blackLevels[3][3], 4096);
        EXPECT_EQ(md.exposureUs, 200u);
        EXPECT_EQ(md.aeBracketing, 1);
        EXPECT_EQ(md.settingId, 9u);
        EXPECT_EQ(md.awbGainSets[0][2], 4096);  // the default white balance, and its spread
        EXPECT_EQ(md.awbSpread, 4096);
        for (uint64_t i = 0; i < m.BufferCount(); ++i)
            if (CBuffer* p = m.Buffers()[i]) p->Release(false, false);
        EXPECT_FALSE(b.Take().got);
    });
}

TEST(GeneralProcessFilter, AOneRegionStripSessionCarriesItsOutputAndTheCacheHoldsTheToneMap) {
    Camera c;
    c.run([] {
        GpBench b;
        // A local tone map forwarded before the request is what the cache keeps.
        CPipe ltm("FrameVaultLTMIn", nullptr, 2);
        b.fv.BindInput(Bench::kCh, 0, 2, &ltm);
        CBuffer* map = b.images.Get(0);
        ruzMsg lm;
        lm.SetBuffers(0, 1, &map, 0, nullptr);
        ltm.Post(&lm, 0);
        b.settle();
        ASSERT_EQ(b.fv.GeneralProcessSessionStart(kGpStripOne, 2), 0);
        CBuffer* output = b.images.Get(0);
        std::vector<uint8_t> request = Request(2, {16});
        put64(request.data() + kGpRegionsAt + 32, reinterpret_cast<uintptr_t>(output));
        b.Send(request, Description(nullptr, nullptr));
        EXPECT_EQ(b.fv.CachedSetting(Bench::kCh).slot[1], map);
        EXPECT_EQ(map->GetRetain(), 3);  // ours, the forwarded map the history keeps, the cached setting
        ruzMsg m;
        ASSERT_EQ(b.strips.Pend(&m, 0), 0);
        ASSERT_EQ(m.BufferCount(), 5u);
        EXPECT_EQ(m.Buffers()[1], output);
        for (uint64_t i = 0; i < m.BufferCount(); ++i)
            if (CBuffer* p = m.Buffers()[i]) p->Release(false, false);
        output->Release(false, false);
        b.fv.BindInput(Bench::kCh, 0, 2, nullptr);
        b.fv.Stop();  // the filter's stop gives the cached buffers back
        EXPECT_EQ(map->GetRetain(), 1);
        map->Release(false, false);
    });
}

// A frame taken with another setting than the channel's last caches the
// channel's setting (its tone map as it stands); frames of the same setting
// keep the record, and the next change replaces it, giving the old one back.
TEST(FrameVaultCachedSetting, ANewSettingIdCachesTheToneMapOnceAndTheNextChangeReplacesIt) {
    Camera c;
    c.run([] {
        Bench b;
        CPipe ltm("FrameVaultLTMIn", nullptr, 2);
        b.fv.BindInput(Bench::kCh, 0, 2, &ltm);
        auto forward = [&](CBuffer* map) {
            ruzMsg lm;
            lm.SetBuffers(0, 1, &map, 0, nullptr);
            ltm.Post(&lm, 0);
            b.settle();
        };
        CBuffer* first = b.images.Get(0);
        forward(first);
        b.Frame(1, 1000);  // setting 0, as the channel starts: nothing to cache
        EXPECT_EQ(b.fv.CachedSetting(Bench::kCh).kind, 0u);
        b.Frame(2, 2000, 5);
        EXPECT_EQ(b.fv.CachedSetting(Bench::kCh).kind, 1u);
        EXPECT_EQ(b.fv.CachedSetting(Bench::kCh).frameCount, 2u);
        EXPECT_EQ(b.fv.CachedSetting(Bench::kCh).slot[1], first);
        CBuffer* second = b.images.Get(0);
        forward(second);
        b.Frame(3, 3000, 5);
        EXPECT_EQ(b.fv.CachedSetting(Bench::kCh).frameCount, 2u);
        EXPECT_EQ(b.fv.CachedSetting(Bench::kCh).slot[1], first);
        EXPECT_EQ(first->GetRetain(), 2);  // ours and the cached record's
        b.Frame(4, 4000, 6);
        EXPECT_EQ(b.fv.CachedSetting(Bench::kCh).frameCount, 4u);
        EXPECT_EQ(b.fv.CachedSetting(Bench::kCh).slot[1], second);
        EXPECT_EQ(first->GetRetain(), 1);
        b.Frame(5, 5000, 0);  // back to no setting named is a change too
        EXPECT_EQ(b.fv.CachedSetting(Bench::kCh).frameCount, 5u);
        b.fv.BindInput(Bench::kCh, 0, 2, nullptr);
        b.Drain(b.out);
        b.fv.Stop();
        EXPECT_EQ(second->GetRetain(), 1);
        first->Release(false, false);
        second->Release(false, false);
    });
}

TEST(GeneralProcessFilter, WithoutAMetadataBufferTheRequestIsDropped) {
    Camera c;
    c.run([] {
        GpBench b;
        b.fv.BindBufferPool(Bench::kCh, 0, 1, nullptr);
        ASSERT_EQ(b.fv.GeneralProcessSessionStart(kGpWhole, 0), 0);
        b.Send(Request(0, {}), Description(nullptr, nullptr));
        EXPECT_EQ(Camera::count("FlowFrameVault: Meta data buffer unavailable!"), 1u) << fwtest::gPrinted;
        EXPECT_FALSE(b.Take().got);
    });
}

// The multi-pass machine of channel 4: nothing in the filter starts it, so
// the test posts its start as its owner would. In capture mode 1 (two
// passes) with the repeat-pass flag it waits after the first pass; a still
// request is refused and a new capture mode held back meanwhile; the next
// pass ends it, and a stop lets a waiting machine finish at once.
TEST(FrameVaultMultiPass, RepeatPassWaitsBetweenPassesAndHoldsStillsAndModesBack) {
    Camera c;
    c.run([] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        {
            Bench b;
            constexpr uint32_t ch = Bench::kCh;
            void* m = nullptr;
            for (int i = 0; i < CFSM::instance->TotGet() && !m; ++i) {
                void* x = CFSM::instance->FSMByIndexGet(i);
                if (strcmp(CFSM::instance->NameGet(x), "MultiPassFSMCh4") == 0) m = x;
            }
            ASSERT_NE(m, nullptr);
            auto start = [&] { CFSM::instance->PostCallback(m, CFrameVault::kPassStart, nullptr); };
            ASSERT_EQ(b.fv.CaptureConfig(ch, 1), 0);
            ASSERT_EQ(b.fv.PropertyWrite(ch, 0xD02, 1), 0);
            start();
            EXPECT_EQ(b.fv.PassState(ch), CFrameVault::kPassWaiting);
            EXPECT_EQ(b.fv.Channel(ch).passWord, 0x1102u);  // two passes, the first, mode 1
            b.fv.Info();
            EXPECT_EQ(Camera::count("multi-pass state 1 (waiting), pass 1 of 2"), 1u) << fwtest::gPrinted;
            sFrameVaultSnapShot r{};
            r.numOfReqFrames = 1;
            r.selection = 2;
            r.bracketingMode = kNoBracketing;
            ASSERT_EQ(b.fv.SnapShot(ch, &r), 0);
            EXPECT_EQ(r.status, 1u);
            EXPECT_EQ(Camera::count("Previous capture in progress. Discard capture request!"), 1u);
            ASSERT_EQ(b.fv.CaptureConfig(ch, 0), 0);
            EXPECT_EQ(b.fv.Channel(ch).captureMode, 1u);
            CFSM::instance->PostCallback(m, CFrameVault::kPassNext, nullptr);
            EXPECT_EQ(b.fv.PassState(ch), CFrameVault::kPassIdle);
            EXPECT_EQ(b.fv.Channel(ch).passWord, 0x1012u);  // the second pass
            EXPECT_EQ(b.fv.Channel(ch).captureMode, 0u);    // taken on the way back to idle
            EXPECT_EQ(b.fv.Channel(ch).passes, 1u);
            // Without the flag the passes follow back to back.
            ASSERT_EQ(b.fv.CaptureConfig(ch, 1), 0);
            ASSERT_EQ(b.fv.PropertyWrite(ch, 0xD02, 0), 0);
            start();
            EXPECT_EQ(b.fv.PassState(ch), CFrameVault::kPassIdle);
            EXPECT_EQ(b.fv.Channel(ch).passWord, 0x1012u);
            // A stop releases a waiting machine.
            ASSERT_EQ(b.fv.PropertyWrite(ch, 0xD02, 1), 0);
            start();
            ASSERT_EQ(b.fv.PassState(ch), CFrameVault::kPassWaiting);
            b.fv.ChannelStop(ch, -1);
            Bench::settle();
            EXPECT_EQ(b.fv.PassState(ch), CFrameVault::kPassIdle);
            b.fv.ChannelStart(ch);
            // A mode of no pass count of its own keeps the last one.
            ASSERT_EQ(b.fv.CaptureConfig(ch, 3), 0);
            EXPECT_EQ(b.fv.Channel(ch).captureMode, 3u);
            EXPECT_EQ(b.fv.Channel(ch).passes, 2u);
        }
        delete registry;
    });
}

}  // namespace
}  // namespace camtest
