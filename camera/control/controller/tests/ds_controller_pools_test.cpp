// A channel's host pools and outputs: what set-up makes and tear-down
// removes, the host's pool configuration and report (numbers, plane counts
// and rooms past the tables refused or cut), the output layouts, and the
// statistics and output-buffer queries.
#include <cstring>
#include <string>
#include <vector>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pools/dynamic_pool.h"

namespace camtest {
namespace {

class PoolMsc : public CDSControllerRilo {
public:
    PoolMsc() : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) { CommonInitialization(); }
};

void put32(std::vector<uint8_t>& m, uint32_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); }
void put16(std::vector<uint8_t>& m, uint32_t at, uint16_t v) { std::memcpy(&m[at], &v, 2); }
uint32_t get32(const std::vector<uint8_t>& m, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, &m[at], 4);
    return v;
}
uint16_t get16(const std::vector<uint8_t>& m, uint32_t at) {
    uint16_t v;
    std::memcpy(&v, &m[at], 2);
    return v;
}
std::vector<unsigned long> sizes(const CBufferPool* p) {
    std::vector<unsigned long> s;
    for (unsigned long i = 0; p && i < p->BlockCount(); ++i) s.push_back(p->BlockSizeGet(i));
    return s;
}

TEST(ChannelPools, SetupMakesTheHostPoolsAndPipesAndTearDownRemovesThem) {
    Camera c;
    std::vector<std::string> present, absentAfter;
    unsigned long long id31 = 0;
    int metaBuffers = 0;
    c.run([&] {
        PoolMsc msc;
        sDSCChannelInfo* r = msc.Channel(1);
        msc.ChannelSetupBase(r);
        CBufferPoolDynamic* first = r->bufferPools[0];
        EXPECT_EQ(msc.ChannelSetupBase(r), -1);  // set up already: the first pools stay
        EXPECT_EQ(r->bufferPools[0], first);
        for (const char* n : {"MSCBPMeta01",
                              "MSCFullResMeta01",
                              "MSCBPFaceDet01",
                              "MSCDepthMeta01",
                              "MSCSensorRaw01",
                              "MSCSensorRawSIFR01",
                              "MSCRawProc01",
                              "MSCPreview01",
                              "MSCPreviewScl101",
                              "MSCYCCProcDMA01",
                              "MSCCaptureOutput01",
                              "MSCCaptureOutputYCC01",
                              "MSCRenderedRaw01",
                              "MSCVisionResizeRaw01",
                              "MSCsplitPD01",
                              "MSCPipeReprocess01",
                              "MSCGeneralProcessPipe01",
                              "MSCStereoDepthGPPipe01",
                              "MSCUserAgentGPGP01",
                              "MSCPipeOfflineFD01",
                              "MSCPipeOfflineFDDcn01",
                              "MSCControllerMetaBP01"})
            if (CObject::GetByName(n)) present.push_back(n);
        id31 = r->bufferPools[31] ? r->bufferPools[31]->PoolId() : 0;
        metaBuffers = r->controllerMetaPool ? static_cast<int>(r->controllerMetaPool->BufferCount()) : 0;
        EXPECT_TRUE(r->bufferPools[5] && r->bufferPools[18] && r->bufferPools[5] != r->bufferPools[18]);
        EXPECT_EQ(r->bufferPools[4], nullptr);
        msc.ChannelTearDownBase(r);
        for (const std::string& n : present)
            if (CObject::GetByName(n.c_str())) absentAfter.push_back(n);
        for (uint64_t k = 0; k < 32; ++k) EXPECT_EQ(r->bufferPools[k], nullptr);
        EXPECT_EQ(r->controllerMetaPool, nullptr);
        EXPECT_EQ(r->pipeOfflineFDDcn, nullptr);
    });
    EXPECT_EQ(present.size(), 22u);
    EXPECT_EQ(id31, 34u + 31u);
    EXPECT_EQ(metaBuffers, 2);
    EXPECT_TRUE(absentAfter.empty()) << absentAfter.front();
}

// Host pool numbers and plane counts past the tables are refused; the
// compressed kinds add their three parts.
TEST(ChannelPools, PoolConfigurationTakesTheHostsLayoutAndRefusesWhatIsPastTheTables) {
    Camera c;
    struct Case {
        uint16_t k, planes;
        uint32_t kind;
        int result;
        std::vector<unsigned long> sizes;
    };
    const std::vector<Case> cases = {
        {32, 1, 0, -1, {}},            // past the table
        {0xFFFF, 1, 0, -1, {}},        // far past it
        {4, 1, 0, -1, {}},             // no such pool
        {1, 5, 0, -1, {}},             // more planes than the table holds
        {1, 2, 0, 0, {1000, 2000}},    // plain
        {6, 1, 1, 0, {10 + 20 + 30}},  // kind 1: A at +4, B at +12, C at +20
        {7, 1, 2, 0, {11 + 21 + 31}},  // kind 2: A at +0, B at +8, C at +16
        {3, 0, 0, 0, {4096}},          // one-plane pools: size at 16
    };
    std::vector<int> results;
    std::vector<std::vector<unsigned long>> laid;
    c.run([&] {
        PoolMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        msc.ChannelSetupBase(r);
        for (const Case& t : cases) {
            std::vector<uint8_t> m(CDSControllerBase::kPoolConfigBytes, 0);
            put16(m, 12, t.k);
            put16(m, 148, t.planes);
            put32(m, 152, t.kind);
            put32(m, 144, 64);
            if (t.k == 3) put32(m, 16, 4096), put32(m, 20, 128);
            if (t.kind == 0 && t.k != 3) put32(m, 16, 1000), put32(m, 48, 2000);
            if (t.kind == 1) put32(m, 20, 10), put32(m, 28, 20), put32(m, 36, 30);
            if (t.kind == 2) put32(m, 16, 11), put32(m, 24, 21), put32(m, 32, 31);
            results.push_back(msc.BufferPoolConfig(r, m.data(), static_cast<uint32_t>(m.size())));
            laid.push_back(t.result == 0 ? sizes(r->bufferPools[t.k]) : std::vector<unsigned long>{});
        }
        // The raw input pools follow the raw pool's stride (set just above: 128).
        r->rawInHeight = 480;
        r->fesOutputWidth = 1000;
        r->fesOutputHeight = 300;
        EXPECT_EQ(msc.BufferInputConfigure(r), 0);
        EXPECT_EQ(sizes(r->bufferPools[3]), std::vector<unsigned long>{128ul * 480});
        EXPECT_EQ(sizes(r->bufferPools[31]), std::vector<unsigned long>{128ul * 480});
        EXPECT_EQ(sizes(r->bufferPools[18]), std::vector<unsigned long>{128ul * 300});
        // A single-plane pool's form ends at its stride (byte 24); the plane
        // table's needs the whole layout.
        struct Short {
            uint16_t k;
            uint32_t length;
            int result;
        };
        const std::vector<unsigned long> pictures = sizes(r->bufferPools[1]);
        for (const Short& t : {Short{3, 23, -1}, Short{1, 155, -1}, Short{3, 24, 0}}) {
            std::vector<uint8_t> m(CDSControllerBase::kPoolConfigBytes, 0);
            put16(m, 12, t.k);
            put32(m, 16, 6400), put32(m, 20, 64);
            put16(m, 148, 1), put32(m, 144, 64);
            EXPECT_EQ(msc.BufferPoolConfig(r, m.data(), t.length), t.result) << t.k << " " << t.length;
        }
        EXPECT_EQ(sizes(r->bufferPools[3]), std::vector<unsigned long>{6400});
        EXPECT_EQ(sizes(r->bufferPools[1]), pictures);  // the refused one kept its layout
        EXPECT_EQ(r->sensorRawStride, 64u);
        msc.ChannelTearDownBase(r);
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << "case " << i;
        EXPECT_EQ(laid[i], cases[i].sizes) << "case " << i;
    }
}

// The report stops at the host's room and at the message's end: the room
// is never overrun.
TEST(ChannelPools, PoolReportStopsAtTheHostsRoom) {
    Camera c;
    int all = 0, three = 0, cut = 0;
    std::vector<uint8_t> m(CDSControllerBase::kPoolInfoBytes + 16, 0xAA), m3 = m;
    c.run([&] {
        PoolMsc msc;
        sDSCChannelInfo* r = msc.Channel(2);
        r->rawInWidth = 640;
        r->rawInHeight = 480;
        put32(m, 12, 33);
        all = msc.BufferPoolInfoGet(r, m.data(), CDSControllerBase::kPoolInfoBytes);
        put32(m3, 12, 3);
        msc.DbgLevelSet(10);
        three = msc.BufferPoolInfoGet(r, m3.data(), CDSControllerBase::kPoolInfoBytes);
        std::vector<uint8_t> small(16 + 2 * 16, 0);
        put32(small, 12, 33);
        cut = msc.BufferPoolInfoGet(r, small.data(), static_cast<uint32_t>(small.size()));
    });
    EXPECT_EQ(all, 27);
    EXPECT_EQ(get16(m, 16 + 2), 68);  // pool 0 of channel 2
    EXPECT_EQ(get16(m, 16 + 4), 64);
    EXPECT_EQ(get16(m, 16 + 6), 1);
    EXPECT_EQ(get32(m, 16 + 12), 0x100000u);
    // Entry 3 is pool 3: (2 x 640 rounded to 64) x 480.
    EXPECT_EQ(get16(m, 16 + 3 * 16), 3);
    EXPECT_EQ(get32(m, 16 + 3 * 16 + 8), 1280u * 480u);
    EXPECT_EQ(get16(m, 16 + 3 * 16 + 6), 64);
    EXPECT_EQ(three, 3);
    EXPECT_EQ(m3[16 + 3 * 16], 0xAA);                                             // nothing past the room
    EXPECT_EQ(Camera::count("Not all the supported pools are reported!\n"), 2u);  // room 3 and the short message
    EXPECT_EQ(cut, 2);
    EXPECT_EQ(m[CDSControllerBase::kPoolInfoBytes], 0xAA);
}

// A capture facade whose configuration 0 has a secondary output of
// 1000 x 300 (words 136 and 140 of its record).
class SecondaryIC : public CICBase {
public:
    explicit SecondaryIC(uint64_t ch) : CICBase("SecIC", nullptr, 40, ch, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        if (cmd->msg.CmdType() != 2) return 0;
        const uint8_t* a = cmd->msg.body + sCICCommand::kArgsAt;
        uint8_t* record = nullptr;
        std::memcpy(&record, a + 8, sizeof record);
        const uint32_t w = 1000, h = 300;
        if (record) std::memcpy(record + 136, &w, 4), std::memcpy(record + 140, &h, 4);
        return 0;
    }
};

// The processed-raw pools take their size from configuration 0's
// secondary output: 8 bytes a pixel for pool 18, 2 for pools 19, 20, 22.
TEST(ChannelPools, PoolReportSizesTheProcessedRawPoolsByTheSecondaryOutput) {
    Camera c;
    std::vector<uint8_t> m(CDSControllerBase::kPoolInfoBytes, 0);
    c.run([&] {
        PoolMsc msc;
        SecondaryIC ic(1);
        sDSCChannelInfo* r = msc.Channel(1);
        r->hIC = &ic;
        put32(m, 12, 33);
        msc.BufferPoolInfoGet(r, m.data(), CDSControllerBase::kPoolInfoBytes);
        r->hIC = nullptr;
    });
    const uint32_t wide = 8000 * 300, narrow = 2048 * 300;  // 2000 rounded up to 64
    const struct {
        uint32_t entry, pool, size;
    } rows[] = {
        {15, 34 + 18, wide}, {16, 34 + 19, narrow}, {17, 34 + 20, narrow}, {18, 34 + 21, 0}, {19, 34 + 22, narrow}};
    for (const auto& row : rows) {
        EXPECT_EQ(get16(m, 16 + row.entry * 16 + 2), row.pool) << row.entry;
        EXPECT_EQ(get32(m, 16 + row.entry * 16 + 8), row.size) << row.entry;
    }
}

// A capture facade whose hardware information carries sensor data and a
// split-PD data size (u32 at 248) and count (u16 at 252).
class SplitPDIC : public CICBase {
public:
    SplitPDIC(uint64_t ch, uint32_t size, uint16_t count) : CICBase("SpdIC", nullptr, 40, ch, 1, 14) {
        hw[0] = 1;
        std::memcpy(hw + 248, &size, 4);
        std::memcpy(hw + 252, &count, 2);
    }
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        if (cmd->msg.CmdType() != 26) return 0;
        uint8_t* record = nullptr;
        std::memcpy(&record, cmd->msg.body + sCICCommand::kArgsAt, sizeof record);
        if (record) std::memcpy(record, hw, sizeof hw);
        return 0;
    }
    uint8_t hw[256] = {};
};

// Set-up takes the split-PD words of the hardware information: readout on
// with a size, and pool 26 reported at ((s + 115263) rounded down to 64) +
// 88 with the count as its stride alignment; without a size the entry is
// counted with no size.
TEST(ChannelPools, SetupTakesTheSplitPDWordsAndThePoolReportSizesPool26) {
    struct Case {
        uint32_t size;
        uint16_t count;
        uint8_t enable;
        uint32_t reported;
        uint16_t alignment;
    };
    const Case cases[] = {{10000, 384, 1, ((10000 + 115263) & ~63u) + 88, 384}, {0, 0, 0, 0, 0}};
    Camera c;
    std::vector<std::vector<uint8_t>> reports;
    std::vector<sDSCChannelInfo> got;
    c.run([&] {
        for (const Case& k : cases) {
            PoolMsc msc;
            SplitPDIC ic(1, k.size, k.count);
            sDSCChannelInfo* r = msc.Channel(1);
            r->hIC = &ic;
            msc.ChannelSetupBase(r);
            got.push_back(*r);
            std::vector<uint8_t> m(CDSControllerBase::kPoolInfoBytes, 0xAA);
            put32(m, 12, 33);
            msc.BufferPoolInfoGet(r, m.data(), CDSControllerBase::kPoolInfoBytes);
            reports.push_back(m);
            msc.ChannelTearDownBase(r);
            r->hIC = nullptr;
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].splitPDEnable, cases[i].enable);
        EXPECT_EQ(got[i].splitPDSize, cases[i].size);
        EXPECT_EQ(got[i].splitPDCount, cases[i].count);
        const std::vector<uint8_t>& m = reports[i];
        const uint32_t n = get32(m, 12);
        uint32_t at = 0;
        for (uint32_t e = 0; e < n && !at; ++e)
            if (get16(m, 16 + e * 16 + 2) == 34 + 26) at = 16 + e * 16;
        ASSERT_NE(at, 0u);
        if (cases[i].size) {
            EXPECT_EQ(get32(m, at + 8), cases[i].reported);
            EXPECT_EQ(get16(m, at + 6), cases[i].alignment);
        } else {
            EXPECT_EQ(get32(m, at + 8), 0xAAAAAAAAu);  // no size written
        }
    }
}

// Output layouts by format; three planes are never compressed and an
// unknown format takes no planes.
TEST(ChannelOutputs, OutputConfigurationLaysOutThePoolByFormat) {
    Camera c;
    struct Case {
        uint32_t output, format, width, height, padding, bufferHeight;
        uint8_t compression;
        uint32_t strides[3];
        int result;
        std::vector<unsigned long> sizes;
    };
    const std::vector<Case> cases = {
        {0, 0, 640, 480, 0, 484, 0, {640, 640, 0}, 0, {640ul * 482, 640ul * 241}},
        {2, 2, 640, 480, 0, 480, 1, {640, 320, 320}, 0, {640ul * 480, 320ul * 480, 320ul * 480}},
        {1, 1, 640, 480, 8, 480, 0, {1280, 0, 0}, 0, {1280ul * 480}},  // output 1 has no padding rows
        {0, 25, 640, 480, 0, 480, 0, {0, 640, 640}, 0, {640ul * 480, 640ul * 480}},
        {0, 99, 640, 480, 0, 480, 0, {640, 0, 0}, 0, {}},
        {0, 1, 65535, 65535, 0, 65535, 0, {0x40000, 0, 0}, 0, {0x40000ul * 65535}},  // past 32 bits
        {3, 0, 640, 480, 0, 480, 0, {640, 640, 0}, -1, {}},
    };
    std::vector<int> results;
    std::vector<std::vector<unsigned long>> laid;
    std::vector<unsigned long> rendered;
    c.run([&] {
        PoolMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        msc.ChannelSetupBase(r);
        const uint32_t pools[3] = {1, 9, 7};
        for (const Case& t : cases) {
            std::vector<uint8_t> m(64, 0);
            put32(m, 12, t.width);
            put32(m, 16, t.height);
            put32(m, 24, t.format);
            for (uint32_t i = 0; i < 3; ++i) put32(m, 28 + 4 * i, t.strides[i]);
            put32(m, 40, t.padding);
            put32(m, 44, t.bufferHeight);
            m[48] = t.compression;
            put32(m, 52, t.width);
            results.push_back(msc.BufferOutputConfigure(r, m.data(), t.output));
            laid.push_back(t.output < 3 ? sizes(r->bufferPools[pools[t.output]]) : std::vector<unsigned long>{});
        }
        rendered = sizes(r->bufferPools[20]);
        msc.ChannelTearDownBase(r);
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << "case " << i;
        if (cases[i].result == 0) {
            EXPECT_EQ(laid[i], cases[i].sizes) << "case " << i;
        }
    }
    EXPECT_EQ(rendered, std::vector<unsigned long>{1280ul * 480});  // from the capture output's 640 x 480
}

TEST(ChannelOutputs, StatisticsAndOutputBufferQueries) {
    EXPECT_EQ(CDSControllerBase::StatPixelOutputSrcConvert(0), -1);
    EXPECT_EQ(CDSControllerBase::StatPixelOutputSrcConvert(10), -1);
    EXPECT_EQ(CDSControllerBase::StatPixelOutputSrcConvert(1), 0);
    EXPECT_EQ(CDSControllerBase::StatPixelOutputSrcConvert(9), 8);
    Camera c;
    c.run([&] {
        PoolMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        r->sensorOutputRect = {0, 0, 640, 480};
        struct Case {
            uint32_t format;
            uint16_t sx, factor, width, height;
        };
        for (const Case& t : {Case{2, 1, 8, 640, 480}, Case{5, 4, 4, 160, 120}, Case{9, 2, 1, 320, 240},
                              Case{0, 1, 2, 0, 0}, Case{3, 1, 2, 640, 480}}) {
            sDSCOutputBufferInfo q = {t.format, 7, 7, 7, 0, 0, 0};
            msc.OutputBufferInfoGet(r, &q);
            EXPECT_EQ(q.subsampleX, t.sx) << t.format;
            EXPECT_EQ(q.factor, t.factor) << t.format;
            EXPECT_EQ(q.width, t.width) << t.format;
            EXPECT_EQ(q.height, t.height) << t.format;
            EXPECT_EQ(q.alignment, 64u);
        }
        sDSCOutputBufferInfo given = {16, 0, 0, 2, 0, 0, 0};  // the query's subsampling of 0: no size
        msc.OutputBufferInfoGet(r, &given);
        EXPECT_EQ(given.width, 0);
        sStatPixelOutputInfo s = {};
        msc.StatPixelOutputWidthRatioGet(r, 6, &s);
        EXPECT_EQ(s.width, 320);
        EXPECT_EQ(s.bytesPerPixel, 1);
    });
}

TEST(ChannelPools, BufferReturnRecyclingStreamingCountAndPreviewScaler) {
    Camera c;
    c.run([&] {
        PoolMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        msc.ChannelSetupBase(r);
        r->recycling = 1;
        EXPECT_EQ(msc.BufferReturn(r), 0);  // nothing lent, nothing in flight
        EXPECT_EQ(r->recycling, 1);         // kept across the return
        uint64_t fep = 9, extra = 9;
        EXPECT_EQ(msc.LocalStreamingBufferCountGet(r, false, &fep, &extra, nullptr), 7u);
        EXPECT_EQ(fep, 0u);
        EXPECT_EQ(extra, 0u);
        r->dmaCropVerticalOff = 1;
        r->sifrControl = 1;
        r->frameRate = 30720;
        r->sharingDivider = 3;
        EXPECT_EQ(msc.LocalStreamingBufferCountGet(r, true, nullptr, &extra, nullptr), 8u + 3u);
        r->yccEnable = 1;
        msc.DeterminePreviewScaler(r, 0);
        EXPECT_EQ(r->previewScaler, 2);
        EXPECT_EQ(r->previewCrop, &r->yccCrop);
        r->yccEnable = 0;
        msc.DeterminePreviewScaler(r, 0);
        EXPECT_EQ(r->previewScaler, 1);
        EXPECT_EQ(r->previewCrop, &r->auxCrop);
        msc.ChannelTearDownBase(r);
    });
}

// The host's commands on a channel's buffers: the count written back at
// 12, a short message or a channel past the records refused.
TEST(ChannelPools, PoolCommandsAnswerTheHost) {
    Camera c;
    std::vector<uint8_t> get(CDSControllerBase::kPoolInfoBytes, 0);
    int results[6] = {};
    std::vector<unsigned long> rawLaid;
    c.run([&] {
        PoolMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        msc.ChannelSetupBase(r);
        uint32_t reply = static_cast<uint32_t>(get.size());  // the room: the message
        uint16_t status = 7;
        put16(get, 4, 0x116);
        put32(get, 12, 33);
        results[0] = msc.ChannelCommand(get.data(), static_cast<uint32_t>(get.size()), reply, status, false);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(reply, get.size());
        // The reply length in is the room: these messages have none past them.
        std::vector<uint8_t> head(12, 0);
        put16(head, 4, 0x116);
        reply = 0;
        results[1] = msc.ChannelCommand(head.data(), 12, reply, status, false);
        std::vector<uint8_t> far(12, 0);
        put16(far, 4, 0x104);
        put32(far, 8, 6);
        reply = 0;
        results[2] = msc.ChannelCommand(far.data(), 12, reply, status, false);
        std::vector<uint8_t> set(CDSControllerBase::kPoolConfigBytes, 0);
        put16(set, 4, 0x117);
        put16(set, 12, 40);
        results[3] = msc.ChannelCommand(set.data(), static_cast<uint32_t>(set.size()), reply, status, false);
        // The raw pool's form in 36 words after the header: taken.
        put16(set, 12, 3), put32(set, 16, 614400), put32(set, 20, 1280);
        results[5] = msc.ChannelCommand(set.data(), 8 + 36 * 4, reply, status, false);
        rawLaid = sizes(r->bufferPools[3]);
        put16(set, 4, 0x114);
        results[4] = msc.ChannelCommand(set.data(), static_cast<uint32_t>(set.size()), reply, status, false);
        msc.ChannelTearDownBase(r);
    });
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(get32(get, 12), 27u);
    EXPECT_EQ(get16(get, 16 + 6), 1);  // pool 0: metadata, stride alignment 1
    EXPECT_EQ(results[1], -1);
    EXPECT_EQ(results[2], -1);
    EXPECT_EQ(results[3], -1);  // a refused layout is answered as refused
    EXPECT_EQ(Camera::count("pool 40: no such pool"), 1u);
    EXPECT_EQ(results[5], 0);
    EXPECT_EQ(rawLaid, std::vector<unsigned long>{614400});
    EXPECT_EQ(results[4], -1);
    EXPECT_EQ(Camera::count("[MSC] CMD = 0x114: UNKNOWN COMMAND"), 1u);
}

// The session's largest outputs: the system maximum without a session or
// with an unsynchronised channel; the depth channel has no front end.
TEST(ChannelOutputs, LargestOutputsOfTheSession) {
    Camera c;
    uint64_t w[4] = {}, h[4] = {};
    c.run([&] {
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        PoolMsc msc;
        msc.GetMaxFESOutputSize(&w[0], &h[0]);  // no session
        for (uint64_t ch : {0u, 1u, 5u}) msc.SyncGroupSet(ch, 0);
        msc.Channel(0)->maxFesWidth = 2000, msc.Channel(0)->maxFesHeight = 1000;
        msc.Channel(1)->maxFesWidth = 1500, msc.Channel(1)->maxFesHeight = 1200;
        msc.Channel(5)->maxFesWidth = 4000, msc.Channel(5)->maxFesHeight = 3000;
        msc.Channel(5)->rawWidth = 640, msc.Channel(5)->rawHeight = 3100;
        msc.Channel(0)->rawWidth = 2000, msc.Channel(0)->rawHeight = 1000;
        msc.Channel(1)->rawWidth = 1500, msc.Channel(1)->rawHeight = 1200;
        msc.SessionChannelsSet(0x23, 3);
        msc.GetMaxFESOutputSize(&w[1], &h[1]);
        msc.GetMaxRawOutputSize(&w[2], &h[2]);
        msc.SyncGroupSet(1, 0xFF);
        msc.GetMaxFESOutputSize(&w[3], &h[3]);
        delete sc;
    });
    EXPECT_EQ(w[0], 4224u);
    EXPECT_EQ(h[0], 3176u);
    EXPECT_EQ(w[1], 2000u);
    EXPECT_EQ(h[1], 1200u);  // channel 5's 3000 left out
    EXPECT_EQ(w[2], 2000u);
    EXPECT_EQ(h[2], 3100u);  // raw sizes count channel 5
    EXPECT_EQ(w[3], 4224u);
    EXPECT_EQ(h[3], 3176u);
}

// Zoom limits: paths that are off give 1.0; a back end four times larger
// than its output gives 4.0 overall, unless the ISP zoom is bypassed.
TEST(ChannelOutputs, MaxZoomFactorFromTheCropsAndOutputs) {
    Camera c;
    sMaxZoomFactor off = {}, four = {}, bypass = {};
    c.run([&] {
        PoolMsc msc;
        sDSCChannelInfo* r = msc.Channel(0);
        r->besCrop1x = {0, 0, 4000, 3000};
        r->outputs[0].width = 1000;
        r->outputs[0].height = 750;
        msc.ComputeMaxZoomFactor(0, &off);
        r->besEnable = 1;
        msc.ComputeMaxZoomFactor(0, &four);
        r->ispZoomBypass = 1;
        msc.ComputeMaxZoomFactor(0, &bypass);
        EXPECT_EQ(msc.ComputeMaxZoomFactor(6, &off), -1);
    });
    EXPECT_EQ(off.besMaxX, 1024);
    EXPECT_EQ(off.besMaxY, 1024);
    EXPECT_EQ(off.auxMaxX, 1024);
    EXPECT_EQ(off.auxMaxY, 1024);
    EXPECT_EQ(off.maxZoom, 1024);
    EXPECT_EQ(four.besMaxX, 4096);
    EXPECT_EQ(four.besMaxY, 4096);
    EXPECT_EQ(four.maxZoom, 4096);
    EXPECT_EQ(four.besPathMax, 4096);
    EXPECT_EQ(four.auxPathMax, 1024);
    EXPECT_EQ(four.yccPathMax, 1024);
    EXPECT_EQ(bypass.maxZoom, 1024);
}

// A configuration without sensor data: the 640 x 480 window, the crops
// at the full window, no context switch.
TEST(ChannelOutputs, ConfigurationWithoutSensorDataTakesTheDefaultWindow) {
    Camera c;
    sDSCChannelInfo r = {};
    c.run([&] {
        PoolMsc msc;
        msc.Channel(0)->besCrop = {1, 2, 3, 4};
        msc.ChannelConfigSelect(0, 2, false, 0);
        r = *msc.Channel(0);
        EXPECT_EQ(msc.ChannelConfigSelect(6, 0, false, 0), -1);
    });
    EXPECT_EQ(r.configIndex, 2u);
    EXPECT_EQ(r.configSelected, 1);
    EXPECT_EQ(r.sensorOutputRect.width, 640u);
    EXPECT_EQ(r.sensorOutputRect.height, 480u);
    EXPECT_EQ(r.rawInWidth, 640);
    EXPECT_EQ(r.rawInHeight, 480);
    EXPECT_EQ(r.contextSwitchConfig, 0xFFFFu);
    EXPECT_EQ(r.besCrop.width, 640u);
    EXPECT_EQ(r.besCrop.x, 0u);
    EXPECT_EQ(r.yccCrop.height, 480u);
    EXPECT_EQ(r.fesHorizontalInput, 640);
}

// The processing windows take stills side by side unless the sensor
// reads in mode 1 without the side-by-side switch.
TEST(ChannelOutputs, ConfigurationSelectionSetsTheSideBySideStillSwitch) {
    struct Case {
        uint8_t sensorMode, sbs;
        bool still;
    };
    const Case cases[] = {{1, 0, false}, {1, 1, true}, {0, 0, true}, {3, 0, true}};
    Camera c;
    std::vector<bool> got;
    c.run([&] {
        PoolMsc msc;
        CProcWindowService windows("ProcWindows", nullptr, 6);
        for (const Case& k : cases) {
            msc.Channel(2)->hwSensorMode = k.sensorMode;
            msc.Channel(2)->sbsEnable = k.sbs;
            windows.SbsStillEnableSet(2, !k.still);
            msc.ChannelConfigSelect(2, 0, false, 0);
            got.push_back(windows.SbsStillEnable(2));
        }
    });
    std::vector<bool> want;
    for (const Case& k : cases) want.push_back(k.still);
    EXPECT_EQ(got, want);
}

// A side-by-side configuration of the channel's tuning object halves the
// front end's width; a shift that would empty it is none.
class SideBySideTuning : public CSensorTuningParam {
public:
    SideBySideTuning() : CSensorTuningParam("Tuning", nullptr) {}
    uint32_t EnableSBS(uint16_t config) override { return config == 2 ? 1 : config == 3 ? 40 : 0; }
};

TEST(ChannelOutputs, SideBySideShiftComesFromTheChannelsTuningObject) {
    Camera c;
    struct Got {
        uint32_t shift, input, crop;
    } sbs{}, plain{}, huge{}, other{};
    c.run([&] {
        PoolMsc msc;
        CTuningParamService service("tuning", nullptr);
        SideBySideTuning t;
        service.TuningParamRegister(0, &t);
        auto take = [&](uint64_t ch, uint32_t config) {
            msc.ChannelConfigSelect(ch, config, false, 0);
            const sDSCChannelInfo* r = msc.Channel(ch);
            return Got{r->fesHShift, r->fesHorizontalInput, r->besCrop.width};
        };
        sbs = take(0, 2);
        plain = take(0, 1);
        huge = take(0, 3);
        other = take(1, 2);  // no tuning object on channel 1
        service.TuningParamUnregister(0);
    });
    EXPECT_EQ(sbs.shift, 1u);
    EXPECT_EQ(sbs.input, 320u);
    EXPECT_EQ(sbs.crop, 320u);
    EXPECT_EQ(plain.shift, 0u);
    EXPECT_EQ(plain.input, 640u);
    EXPECT_EQ(huge.shift, 0u);
    EXPECT_EQ(huge.input, 640u);
    EXPECT_EQ(other.shift, 0u);
}

}  // namespace
}  // namespace camtest
