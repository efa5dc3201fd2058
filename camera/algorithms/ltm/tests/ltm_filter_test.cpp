// The local tone-mapping filter: one record on "ltmOut" per request of a
// channel with a tone map, none for channels 3 and 5, the suspend switch
// and the held mode command, the synchronisation groups and the commands
// it refuses.
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/algorithms/ltm/ltm_filter.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

using namespace ltm;

constexpr unsigned long kStatBytes = 20992;  // the HITH buffer

// Six channels' pipes and pools around one filter; the requests carry a
// flat grey scene of 1080p statistics.
struct Bench {
    static constexpr unsigned long align = 64, stride = 0, rec = sizeof(sLTMMetaDataBuffer), stat = kStatBytes,
                                   meta = sizeof(sMetaData);
    CBufferPoolStatic stats{"HITH", nullptr, 8, 1, &stat, &align, &stride};
    CBufferPoolStatic metas{"ICMeta", nullptr, 8, 1, &meta, &align, &stride};
    std::unique_ptr<CBufferPoolStatic> pools[kChannels];
    std::unique_ptr<CPipe> in[kChannels], out[kChannels];
    CObject sink{"Sink", nullptr};
    CLTMRidez f{"FlowLTM", nullptr};

    explicit Bench(unsigned long records = 2) {
        for (unsigned long ch = 0; ch < kChannels; ++ch) {
            pools[ch] = std::make_unique<CBufferPoolStatic>("ltmPool", nullptr, records, 1, &rec, &align, &stride);
            in[ch] = std::make_unique<CPipe>("AlgoOutLTM", nullptr, 8);
            out[ch] = std::make_unique<CPipe>("ltmOut", nullptr, 2);
            out[ch]->AttachFilter(&sink);
            f.BindInput(ch, 0, CLTM::kInRequest, in[ch].get());
            f.BindOutput(ch, 0, 0, out[ch].get());
            f.BindBufferPool(ch, 0, 0, pools[ch].get());
        }
        f.Start();
        for (unsigned long ch = 0; ch < kChannels; ++ch) f.ChannelStart(ch);
    }
    ~Bench() { f.Stop(); }

    void Fill(CBuffer* s) {
        auto* base = static_cast<uint8_t*>(s->BlockAddress(0));
        memset(base, 0, kStatBytes);
        // The header's layout: thumbnails of 34 x 26 cells of 57 x 45 pixels
        // at 128, the zone histograms 64-aligned after them, the global
        // histograms 64-aligned after the zones.
        const uint32_t thumb = kThumbStride * kThumbMaxRows * kThumbMinWords * 2;
        const uint32_t grid = (128 + thumb + 63) / 64 * 64, table = (grid + kLocalHistBytes + 63) / 64 * 64;
        auto put32 = [&](uint32_t at, uint32_t v) { memcpy(base + at, &v, 4); };
        auto put16 = [&](uint32_t at, uint16_t v) { memcpy(base + at, &v, 2); };
        put32(0x00, 1920u << 16 | 1080);
        put16(0x10, 57), put16(0x12, 45);
        put32(0x14, kThumbMinWords);
        put32(0x18, 240u << 16 | 180);
        put16(0x1E, kLocalBins);
        put32(0x30, 540u | 960u << 16);
        put32(0x40, 128), put32(0x44, thumb);
        put32(0x50, grid), put32(0x54, kLocalHistBytes);
        put32(0x68, table), put32(0x6C, kGlobalHistBytes);
        auto* t = reinterpret_cast<uint16_t*>(base + 128);
        for (uint32_t i = 0; i < thumb / 2; ++i) t[i] = 2000;
        auto* local = reinterpret_cast<uint16_t*>(base + grid);
        for (uint32_t z = 0; z < kZones; ++z) local[z * kLocalBins + 32] = 1000;
        auto* global = reinterpret_cast<uint32_t*>(base + table);
        for (uint32_t h = 0; h < kGlobalHists; ++h) global[h * kGlobalBins + 128] = 518400;
    }
    // One request of channel `ch` for frame `frame`; kind 2 asks for history
    // (from channel `hith`, -1 the own; computed at once with `now`).
    void Send(unsigned long ch, uint32_t frame, uint8_t kind = 0, int hith = -1, bool now = false) {
        CBuffer* b[2] = {stats.Get(0), metas.Get(0)};
        ASSERT_TRUE(b[0] && b[1]);
        Fill(b[0]);
        auto* m = static_cast<sMetaData*>(b[1]->BlockAddress(0));
        memset(m, 0, sizeof *m);
        m->frameNumber = frame, m->channel = ch, m->width = 1920, m->height = 1080, m->frameRateQ8 = 30 << 8;
        m->ltmHithChannel = static_cast<uint8_t>(hith < 0 ? ch : static_cast<unsigned long>(hith));
        m->ltmFaceChannel = static_cast<uint8_t>(ch);
        m->ltmComputeNow = now;
        m->exposureUs = 10000, m->analogGain = 256, m->lux = 300.0f;
        for (uint16_t& g : m->awbGains) g = 4096;
        uint8_t trailer[40] = {};
        trailer[kKindAt] = kind;
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(0, 2, b, sizeof trailer, trailer));
        ASSERT_EQ(in[ch]->Post(&msg, 0), 0);
        for (CBuffer* x : b) x->Release(false, false);
        ZIV_scheduler_pause(50000);
    }
    // The records out of channel `ch`: their payloads.
    std::vector<uint32_t> Drain(unsigned long ch) {
        std::vector<uint32_t> got;
        ruzMsg m;
        while (out[ch]->Pend(&m, 0) == 0)
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* b = m.Buffers()[i])
                    got.push_back(static_cast<uint32_t>(b->BlockPayload(0))), b->Release(false, false);
        return got;
    }
    // A command posted without waiting for it, as a second caller would.
    void PostNoWait(uint32_t op, unsigned long ch, uint32_t value) {
        filters3a::sMFRecord r{};
        r.channel = ch;
        r.immediate = 1;
        memcpy(r.args, &value, 4);
        f.Command(static_cast<int32_t>(op), &r, 24, 0);
        ZIV_scheduler_pause(2000);
    }
};

template <typename Body>
void WithBench(Body body, unsigned long records = 2) {
    Camera cam;
    cam.run(
        [&] {
            AlgoMiscRidez misc;
            AlgoMisc* before = AlgoMisc::mpInstance;
            AlgoMisc::mpInstance = &misc;
            {
                Bench b(records);
                body(b);
            }
            AlgoMisc::mpInstance = before;
        },
        30000000);
}

}  // namespace

// Every request of 0, 1, 2 and 4 is answered by one whole record; 3 and 5
// have no driver and their requests go back unanswered. Property 514 is the
// hardware's version, the others the driver's.
TEST(LtmFilter, EachRequestOfAToneMappedChannelGetsOneRecord) {
    std::vector<std::vector<uint32_t>> got(kChannels);
    long statsHome = -1, metasHome = -1;
    unsigned version = 0, otherProperty = 7;
    bool drivers[kChannels] = {};
    WithBench([&](Bench& b) {
        for (unsigned long ch = 0; ch < kChannels; ++ch) {
            drivers[ch] = b.f.Driver(ch) != nullptr;
            for (uint32_t frame = 1; frame <= 3; ++frame) {
                b.Send(ch, frame);
                for (uint32_t payload : b.Drain(ch)) got[ch].push_back(payload);
            }
        }
        statsHome = b.stats.BufferInPoolGet();
        metasHome = b.metas.BufferInPoolGet();
        EXPECT_EQ(b.f.PropertyRead(0, kPropVersion, &version), 0);
        EXPECT_EQ(b.f.PropertyRead(0, kPropIIRStrength, &otherProperty), 0);  // the driver's own
    });
    for (unsigned long ch = 0; ch < kChannels; ++ch) {
        const bool tone = ch != 3 && ch != 5;
        EXPECT_EQ(drivers[ch], tone) << ch;
        EXPECT_EQ(got[ch], tone ? std::vector<uint32_t>(3, sizeof(sLTMMetaDataBuffer)) : std::vector<uint32_t>{})
            << "channel " << ch;
    }
    EXPECT_EQ(statsHome, 8);
    EXPECT_EQ(metasHome, 8);
    EXPECT_EQ(version, 53u);
    EXPECT_EQ(otherProperty, kIIRDefault);
}

// Suspended, a channel computes but sends nothing; a mode-4 command is
// held until the next request, which then goes out; a reset and a stop
// answer a held command too.
TEST(LtmFilter, SuspendedChannelSendsOnlyToCompleteAHeldModeCommand) {
    std::vector<uint32_t> inactive, suspended, held, resumed;
    uint8_t pendingAfterCmd = 0, pendingAfterRequest = 1, pendingAfterReset = 1, pendingAfterStop = 1;
    WithBench([&](Bench& b) {
        // Suspend also stops the computing: the channel is inactive; started
        // again it computes but does not send.
        EXPECT_EQ(b.f.UpdateSuspend(1, true), 0);
        b.Send(1, 1);
        inactive = b.Drain(1);
        b.f.ChannelStop(1, -1);
        b.f.ChannelStart(1);
        b.Send(1, 2);
        suspended = b.Drain(1);
        b.PostNoWait(kOpMode, 1, kModeDeferred);
        pendingAfterCmd = b.f.Slot(1).modePending;
        b.Send(1, 3);
        pendingAfterRequest = b.f.Slot(1).modePending;
        held = b.Drain(1);
        b.PostNoWait(kOpMode, 1, kModeDeferred);
        EXPECT_EQ(b.f.Reset(1, true), 0);
        pendingAfterReset = b.f.Slot(1).modePending;
        b.PostNoWait(kOpMode, 2, kModeDeferred);
        b.f.ChannelStop(2, -1);
        pendingAfterStop = b.f.Slot(2).modePending;
        b.Send(1, 4);  // the reset resumed it
        resumed = b.Drain(1);
    });
    EXPECT_TRUE(inactive.empty());
    EXPECT_TRUE(suspended.empty());
    EXPECT_EQ(pendingAfterCmd, 1);
    EXPECT_EQ(pendingAfterRequest, 0);
    EXPECT_EQ(held.size(), 1u);
    EXPECT_EQ(pendingAfterReset, 0);
    EXPECT_EQ(pendingAfterStop, 0);
    EXPECT_EQ(resumed.size(), 1u);
}

// Synchronisation: off, a channel is alone; in a group its tone-mapped
// partners follow in order. Groups past the three masks are refused and
// the previous set kept; a compute request older than the group's last
// frame is dropped, a history request is not.
TEST(LtmFilter, GroupsListPartnersAndOrderTheirFrames) {
    std::vector<unsigned long> alone, grouped, afterRefusal;
    std::vector<int> refusals;
    size_t late = 9, lateHistory = 0;
    WithBench(
        [&](Bench& b) {
            unsigned long n = 0, c[kChannels], p[kChannels], o[kChannels];
            b.f.GetSyncedChannels(2, &n, c, p, o);
            alone.assign(c, c + n);
            const uint32_t masks[kGroups] = {0x3F, 0, 0};
            const uint8_t map[kChannels] = {0, 0, 0, 0, 0, 0};
            EXPECT_EQ(b.f.MultiCamSyncSet(true, 1, masks, map), 0);
            b.f.GetSyncedChannels(2, &n, c, p, o);
            grouped.assign(c, c + n);
            EXPECT_EQ(p[0], b.f.PoolIndexGet(2, 0, 0));
            const uint8_t badMap[kChannels] = {0, 1, 0, 0, 0, 0};
            refusals.push_back(b.f.MultiCamSyncSet(true, 4, masks, map));
            refusals.push_back(b.f.MultiCamSyncSet(true, 1, masks, badMap));
            b.f.GetSyncedChannels(2, &n, c, p, o);
            afterRefusal.assign(c, c + n);
            b.Send(0, 10);
            b.Drain(0);
            for (unsigned long ch : {1ul, 2ul, 4ul}) b.Drain(ch);
            b.Send(0, 5);
            late = b.Drain(0).size();
            b.Send(0, 10);  // the newest result, so a history exists
            b.Drain(0);
            for (unsigned long ch : {1ul, 2ul, 4ul}) b.Drain(ch);
            b.Send(0, 6, kKindHistory);
            lateHistory = b.Drain(0).size();
        },
        8);
    EXPECT_EQ(alone, (std::vector<unsigned long>{2}));
    EXPECT_EQ(grouped, (std::vector<unsigned long>{2, 0, 1, 4}));
    EXPECT_EQ(refusals, (std::vector<int>{-1, -1}));
    EXPECT_EQ(afterRefusal, grouped);
    EXPECT_EQ(late, 0u);
    EXPECT_EQ(lateHistory, 1u);
}

// Commands the tables have no room for: channels past 5, opcode 5 and
// those past 16 are refused; the driver's own answer comes back.
TEST(LtmFilter, CommandsOutsideTheTablesAreRefused) {
    std::vector<int> rc;
    uint16_t strength = 0;
    float tuning = 0;
    WithBench([&](Bench& b) {
        rc.push_back(b.f.FilterStrengthSet(6, 100, true));
        rc.push_back(b.f.FilterStrengthSet(200, 100, true));
        rc.push_back(b.f.ProcessFreqSet(0, 2, true));
        filters3a::sMFRecord r{};
        r.immediate = 1;
        rc.push_back(filters3a::PostRecord(b.f, 17, &r, 24) == 0 && !r.refused ? 0 : -1);
        rc.push_back(b.f.FilterStrengthSet(3, 100, true));  // no driver
        rc.push_back(b.f.FilterStrengthSet(4, 100, true));
        rc.push_back(b.f.FilterStrengthGet(4, &strength));
        rc.push_back(b.f.TuningParamGet(0, 2, &tuning));
        rc.push_back(b.f.GammaSet(1, 1));
        rc.push_back(b.f.StateSet(1, LTM_STATE_LOCKED, 0));
    });
    EXPECT_EQ(rc, (std::vector<int>{-1, -1, -1, -1, -1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(strength, 100);
    EXPECT_FLOAT_EQ(tuning, 0.3127f);
}

// A stop drops the commands still waiting for a frame trigger: a strength
// queued before it never reaches the driver, and none waits after it.
TEST(LtmFilter, StopDropsQueuedCommands) {
    uint16_t strength = 0;
    unsigned long pending = 9;
    WithBench([&](Bench& b) {
        EXPECT_EQ(b.f.FilterStrengthSet(0, 50, false), 0);  // queued for the next trigger
        b.f.Stop();
        pending = b.f.Queues().Pending();
        b.f.Start();
        EXPECT_EQ(b.f.FilterStrengthGet(0, &strength), 0);
    });
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(strength, kIIRDefault);
}

// The driver's record takes the total gain down and the exposure ratios
// from the parameter maths when the frame's gain block carries an
// exposure; an empty block keeps ratio = hard gain and no gain down.
TEST(LtmFilter, FrameRecordTakesTheExposureRatiosFromTheGainBlock) {
    Camera c;
    std::vector<float> filled, empty;
    c.run([&] {
        AlgoMisc* misc = AlgoMisc::CreateInstance();
        ASSERT_NE(misc, nullptr);
        sMetaData m;
        memset(&m, 0, sizeof m);
        m.analogGain = 512;
        empty = {FrameMetaOf(m).totalGainDown, FrameMetaOf(m).exposureRatio};
        sGainStagesMeta& g = m.gainStages;
        for (sExposureStages* e : {&g.applied, &g.pending}) {
            e->time = 10000, e->gain6 = 256;
            for (uint16_t& x : e->gain) x = 256;
        }
        g.applied.hdrRatio = 768, g.pending.gain[3] = 1024;
        g.gainDownActive = 1, g.gainDownFactor = 8192;
        const sLtmFrameMeta f = FrameMetaOf(m);
        filled = {f.totalGainDown, f.exposureRatio, f.forwardExposureRatio};
        delete misc;
        AlgoMisc::mpInstance = nullptr;
    });
    EXPECT_EQ(empty, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(filled, (std::vector<float>{2.0f, 6.0f, 8.0f}));
}

// The frame's spatial colour correction reaches the driver's record: its
// switch, white points over the applied gains and matrix; off, the record
// keeps the identity and no switch. The white balance's tiles span the
// frame.
TEST(LtmFilter, FrameRecordTakesTheSpatialColourCorrection) {
    sMetaData m;
    memset(&m, 0, sizeof m);
    m.width = 1920, m.height = 1080;
    sLtmFrameMeta off = FrameMetaOf(m);
    EXPECT_EQ(off.spatialCcm, 0);
    EXPECT_EQ(off.ccm[0], 4096);
    EXPECT_EQ(off.ccm[1], 0);
    EXPECT_EQ(off.awbTileRegion.width, 1920u);
    EXPECT_EQ(off.awbTileRegion.height, 1080u);
    EXPECT_EQ(off.tileRegionUpdated, 1);
    sMetaData::sSpatialCcm& s = m.spatialCcm;
    s.on = 1, s.ledFlash = 1;
    s.ambient[0] = 5000, s.ambient[1] = 3000, s.flash[0] = 6000, s.flash[1] = 2000;
    s.reference[0] = 4000, s.reference[1] = 4100;
    for (int i = 0; i < 9; ++i) s.matrix[i] = static_cast<int16_t>(100 * i - 300);
    const sLtmFrameMeta on = FrameMetaOf(m);
    EXPECT_EQ(on.spatialCcm, 1);
    EXPECT_EQ(on.ledFlash, 1);
    EXPECT_EQ(std::vector<float>(
                  {on.ambientRed, on.ambientBlue, on.flashRed, on.flashBlue, on.redReference, on.blueReference}),
              std::vector<float>({5000, 3000, 6000, 2000, 4000, 4100}));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(on.ccm[i], 100 * i - 300) << i;
}

// The newest face node's rectangles in pixels of the processing window's
// absolute frame; the frame's own size without the service.
TEST(LtmFilter, FacesInPixelsOfTheAbsoluteFrame) {
    std::vector<uint32_t> plain, mapped;
    WithBench([&](Bench& b) {
        CROIService roi("ROI", nullptr, 35, 5);
        _sROIInfoNode n = {};
        const uint32_t ch = 0, count = 1;
        const uint64_t ts = 100;
        memcpy(n.bytes + _sROIInfoNode::kHistoryChannelAt, &ch, 4);
        memcpy(n.bytes + _sROIInfoNode::kChannelAt, &ch, 4);
        memcpy(n.bytes + _sROIInfoNode::kTimestampAt, &ts, 8);
        memcpy(n.bytes + _sROIInfoNode::kList1CountAt, &count, 4);
        const float face[4] = {0.25f, 0.5f, 0.125f, 0.25f};
        memcpy(n.bytes + _sROIInfoNode::kList1At, face, sizeof face);
        ASSERT_EQ(roi.AddROI(1, &n), 0);
        sMetaData m{};
        m.channel = ch, m.frameNumber = 3, m.width = 1920, m.height = 1080;
        auto faces = [&] {
            const sLTMFace& f = b.f.Driver(ch)->Faces().face[0];
            return std::vector<uint32_t>{f.x, f.y, f.w, f.h};
        };
        b.f.ProcessFDInput(m);
        plain = faces();
        CProcWindowService pw("ProcWin", nullptr, 6);
        const CProcWindowService::sSize sizes[CProcWindowService::kSizes] = {{4000, 3000}};
        pw.ProcWindowSet(0, 0, nullptr, sizes, false, 0, 1, 1, 1, false, false, true, true);
        b.f.ProcessFDInput(m);
        mapped = faces();
    });
    EXPECT_EQ(plain, (std::vector<uint32_t>{480, 540, 240, 270}));
    EXPECT_EQ(mapped, (std::vector<uint32_t>{1000, 1500, 500, 750}));
}

// The frame's record names the channel whose statistics and history the
// request takes: one without a tone map (3) releases it; a history request
// with nothing kept sends nothing unless it asks to compute at once.
TEST(LtmFilter, TheRecordNamesTheHithChannelAndComputeNow) {
    size_t foreign = 9, noHistory = 9, now = 0, fromOther = 0;
    WithBench([&](Bench& b) {
        b.Send(2, 1, 0, 3);
        foreign = b.Drain(2).size();
        b.Send(1, 1, kKindHistory);
        noHistory = b.Drain(1).size();
        b.Send(1, 2, kKindHistory, -1, true);
        now = b.Drain(1).size();
        b.Send(4, 3);  // channel 4 keeps a history
        b.Drain(4);
        b.Send(2, 4, kKindHistory, 4);
        fromOther = b.Drain(2).size();
    });
    EXPECT_EQ(foreign, 0u);
    EXPECT_EQ(noHistory, 0u);
    EXPECT_EQ(now, 1u);
    EXPECT_EQ(fromOther, 1u);
}

// The faces the request uses are those of its record's face channel.
TEST(LtmFilter, FacesOfTheRecordsFaceChannel) {
    uint32_t own = 9, named = 0;
    WithBench([&](Bench& b) {
        CROIService roi("ROI", nullptr, 35, 5);
        _sROIInfoNode n = {};
        const uint32_t ch = 0, count = 1;
        const uint64_t ts = 100;
        memcpy(n.bytes + _sROIInfoNode::kHistoryChannelAt, &ch, 4);
        memcpy(n.bytes + _sROIInfoNode::kChannelAt, &ch, 4);
        memcpy(n.bytes + _sROIInfoNode::kTimestampAt, &ts, 8);
        memcpy(n.bytes + _sROIInfoNode::kList1CountAt, &count, 4);
        const float face[4] = {0.25f, 0.5f, 0.125f, 0.25f};
        memcpy(n.bytes + _sROIInfoNode::kList1At, face, sizeof face);
        ASSERT_EQ(roi.AddROI(1, &n), 0);
        sMetaData m{};
        m.channel = 2, m.ltmFaceChannel = 0, m.frameNumber = 3, m.width = 1920, m.height = 1080;
        b.f.ProcessFDInput(m);
        named = b.f.Driver(0)->Faces().face[0].w;
        own = b.f.Driver(2)->Faces().face[0].w;
    });
    EXPECT_EQ(named, 240u);
    EXPECT_EQ(own, 0u);
}

}  // namespace camtest
