// Temporal fusion's stages on the played engine: the frame's raster pyramid
// written and read back, the reference pyramid's rings of tile rows, the
// whole-frame sequence's references and the fuse-warp table.
#include <string.h>

#include <vector>

#include "camera/hardware/engine/logical_dma.h"
#include "camera/frame/jobflow/tests/video_flow_bench.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"

namespace camtest {
namespace {

using namespace jobflow;
using namespace flowbench;

constexpr unsigned long kRefStride = 640;
// The reference pools' layout: tile mode, header mode, picture offset,
// header pitch, header size, payload offset, payload size, second header
// mode, type 1. A pitch of 16 over a header of 1,024 bytes rings 256 lines.
constexpr uint64_t kWords[8] = {2, 1, 0x100, 16, 1024, 0x800, 0x3000, 3};

// A pool of `count` buffers of `planes` planes, laid out compressed when
// asked.
struct Pool {
    unsigned long sizes[4], aligns[4] = {64, 64, 64, 64}, strides[4] = {kRefStride, kRefStride, 320, 160};
    CBufferPool::sCompressBufferConfig layout[4] = {};
    CBufferPoolStatic pool;
    Pool(const char* name, unsigned long count, unsigned long planes, bool compressed, unsigned long plane0 = 0x60000)
        : sizes{plane0, 0x30000, 0x8000, 0x2000}, pool(name, nullptr, count, planes, sizes, aligns, strides) {
        if (!compressed) return;
        for (auto& l : layout) {
            memcpy(l.layout, kWords, sizeof kWords);
            l.enable = 1;
        }
        pool.ConfigureInternal(planes, sizes, aligns, strides, layout);
    }
};

// The three compressed reference pools (23-25) of two buffers each.
struct References {
    Pool scale0{"Ref0", 2, 1, true}, scale1{"Ref1", 2, 2, true}, scales2to5{"Ref2", 2, 4, true};
    void Bind(Bench& b) {
        b.flow.BindBufferPool(0, 0, 23, &scale0.pool);
        b.flow.BindBufferPool(0, 0, 24, &scale1.pool);
        b.flow.BindBufferPool(0, 0, 25, &scales2to5.pool);
    }
    void ExpectAllBack() {
        for (Pool* p : {&scale0, &scale1, &scales2to5}) EXPECT_EQ(p->pool.BufferInPoolGet(), 2) << p->pool.Name();
    }
};

sFlowBaseMultiScaleDMAConfig Pyramid(uint8_t scales, uint16_t height0, bool lumaOnly = false) {
    sFlowBaseMultiScaleDMAConfig p{};
    p.fmt[0] = 70, p.fmt[1] = 69, p.fmt[2] = 68;
    p.packType = 1;
    p.numScales = scales;
    p.scale1LumaOnly = lumaOnly;
    for (uint32_t s = 0; s < scales && s < 6; ++s) {
        p.scaleEnable[s] = 1;
        p.width[s] = static_cast<uint16_t>(640 >> s);
        p.height[s] = static_cast<uint16_t>(height0 >> s);
        p.cmpnLines[s] = static_cast<uint16_t>(8 + s);
    }
    return p;
}

const uint8_t* Bytes(const sFlowBaseMultiScaleDMAConfig& p) { return reinterpret_cast<const uint8_t*>(&p); }

// A request of three buffers whose frame asks for the raster read-back
// (the pool-20 flag) when `raster`.
void Request(Bench& b, uint32_t frame, uint8_t step = 0, bool raster = false) {
    CBuffer* r[3] = {b.frames.Get(0), b.frames.Get(0), b.frames.Get(0)};
    memset(r[1]->BlockAddress(0), 0, sizeof(sMetaData));
    sFrameExtraInfo x{};
    x.frameNumber = frame;
    x.stepIndex = step;
    x.flags = raster ? kExtraPool20 : 0;
    ruzMsg m;
    m.SetBuffers(0, 3, r, sizeof x, &x);
    b.requests.Post(&m, 0);
    for (CBuffer* q : r) q->Release(false, false);
    Bench::settle();
}

// Acknowledges the last go and takes everything the flow put out.
void Finish(Bench& b) {
    b.Ack(b.flow.gos.back().jobId);
    TakeFrame(b.frameOut);
    Bench::DrainAlg(b.algOut);
    Bench::Drain(b.syncOut);
}

uint32_t Base(uint32_t flowNumber, uint32_t even, uint32_t odd) { return flowNumber & 1 ? odd : even; }

// Strip jobs of 60 lines over a ring of 256: the writes go 0, 60 ... 240,
// then wrap to 44, 104; each read follows one job behind; the strip at
// row 240 starts its header 75 pitches in; the first frame reads nothing
// and carries no companion, and a restart of the filter starts the rings
// at 0 again. Scales past the count are not touched.
TEST(VideoFlowFusion, StripJobsWalkTheReferenceRingsAndWrapAtTheirCapacity) {
    OnEngine([] {
        References refs;
        Bench b;
        refs.Bind(b);
        ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstTile | 1u << kDstMsFe), 0);
        const sFlowBaseMultiScaleDMAConfig p = Pyramid(2, 60);
        ASSERT_EQ(b.flow.StartMSTF(Bytes(p), 0), 0);
        Bench::settle();
        const uint32_t tileBase = Base(b.flow.FlowNumber(), 0xA0000, 0xA0004);
        const uint32_t rows[] = {0, 60, 120, 180, 240, 44, 104};
        for (uint32_t n = 0; n < 7; ++n) {
            // Scales 2-5 are outside a count of 2: whatever a slot had stays.
            for (const sDmaSlot& s : b.ch0()->slots)
                if (s.manager) s.manager->GetDma(173, false)->SetEnable(true);
            Request(b, n + 1);
            ASSERT_EQ(b.flow.gos.size(), n + 1) << fwtest::gPrinted;
            const Go g = b.flow.gos.back();
            CISPLogicalDMARidez* w = StepDma(b, g, 170);
            ASSERT_TRUE(w && w->Enabled()) << n;
            EXPECT_EQ(w->vBorder, rows[n]) << n;
            EXPECT_EQ(w->compBuffer[0], 16u);
            EXPECT_EQ(w->compBuffer[1], 16u * ((rows[n] + 60) / 4)) << n;
            EXPECT_EQ(w->compBuffer[4], rows[n] * kRefStride) << n;
            EXPECT_EQ(w->compBuffer[3], rows[n] * kRefStride + 60 * kRefStride) << n;
            // The picture starts at its layout's offset into the channel's
            // scale-0 reference.
            ASSERT_NE(b.ch0()->mstfBuf[0], nullptr);
            EXPECT_EQ(
                w->address,
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b.ch0()->mstfBuf[0]->BlockAddress(0))) + 0x100u);
            // Scale 1's luma and chroma each keep a ring of their own: 30
            // lines a strip (32 with the rounding).
            for (uint32_t id : {171u, 172u}) {
                CISPLogicalDMARidez* s1 = StepDma(b, g, id);
                ASSERT_TRUE(s1->Enabled()) << id;
                EXPECT_EQ(s1->vBorder, 32 * n % 256) << id << " job " << n;
                EXPECT_EQ(s1->height, 32u);
            }
            EXPECT_EQ(w->compTileMode, 2);
            EXPECT_EQ(w->hdrV, 1);
            EXPECT_EQ(w->hdrA, 3);
            EXPECT_EQ(w->rasterTile, 1);
            EXPECT_EQ(w->length, 1024u + 0x3000u);
            EXPECT_EQ(w->pixelFormat, 70u);
            EXPECT_EQ(w->cmpnParams[0], n ? tileBase | 64u << 5 : 0u) << n;
            EXPECT_EQ(w->cmpnExtra[0], n ? 0x3000u : 0u);
            EXPECT_EQ(w->cmpnExtra[1], n ? 1024u : 0u);
            EXPECT_TRUE(StepDma(b, g, 173)->Enabled()) << "a scale past the count was touched";
            CISPLogicalDMARidez* r = StepDma(b, g, 133);
            EXPECT_EQ(r->Enabled(), n > 0) << n;
            if (n) {
                EXPECT_EQ(r->vBorder, rows[n - 1]) << n;
            }
            EXPECT_EQ(Routed(b, 577), n > 0) << n;
            EXPECT_TRUE(Routed(b, 569));
            Finish(b);
        }
        ASSERT_EQ(b.flow.StopMSTF(0, true), 0);
        ASSERT_EQ(b.flow.StartMSTF(Bytes(p), 0), 0);
        Bench::settle();
        Request(b, 8);
        EXPECT_EQ(StepDma(b, b.flow.gos.back(), 170)->vBorder, 0u);
        EXPECT_FALSE(StepDma(b, b.flow.gos.back(), 133)->Enabled());
        Finish(b);
        ASSERT_EQ(b.flow.StopMSTF(0, true), 0);
        Bench::settle();
        refs.ExpectAllBack();
    });
}

// The frame's pyramid into pools 20-22 and, when the frame asks, read back
// in mode 2; scale 1's lengths are the scale-0 buffer's planes, held to its
// own buffer's; scale 1 without chroma leaves 165, 128, 172 and 135 off
// beside their luma twins; a disabled scale inside the count is off.
TEST(VideoFlowFusion, TheRasterPyramidIsWrittenAndReadBackAndLumaOnlyScale1LeavesChromaOff) {
    OnEngine([] {
        for (const bool lumaOnly : {false, true}) {
            // The second case's scale-1 buffer is smaller than scale 0's.
            const unsigned long scale1 = lumaOnly ? 0x100 : 0x70000, length1 = lumaOnly ? 0x100 : 0x60000;
            Pool r0("Rast0", 2, 2, false), r1("Rast1", 2, 2, false, scale1), r2("Rast2", 2, 4, false, 0x10000);
            Pool ref0("Ref0", 2, 1, false), ref1("Ref1", 2, 2, false), ref2("Ref2", 2, 4, false);
            Bench b;
            const unsigned long pools[] = {20, 21, 22, 23, 24, 25};
            CBufferPoolStatic* bound[] = {&r0.pool, &r1.pool, &r2.pool, &ref0.pool, &ref1.pool, &ref2.pool};
            for (uint32_t i = 0; i < 6; ++i) b.flow.BindBufferPool(0, 0, pools[i], bound[i]);
            ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstRast | 1u << kDstTile | 1u << kDstMsFe | 1u << kDstMsBe), 0);
            sFlowBaseMultiScaleDMAConfig raster = Pyramid(4, 480, lumaOnly);
            raster.scaleEnable[3] = 0;
            ASSERT_EQ(b.flow.SetMultiScaleDmaConfig(Bytes(raster), 0, 0), 0);
            ASSERT_EQ(b.flow.StartMSTF(Bytes(Pyramid(2, 480, lumaOnly)), 0), 0);
            for (const sDmaSlot& s : b.ch0()->slots)
                if (s.manager) s.manager->GetDma(168, false)->SetEnable(true);
            Request(b, 1, 0, true);
            Request(b, 2, 0, true);  // the second reads the references
            ASSERT_EQ(b.flow.gos.size(), 2u) << fwtest::gPrinted;
            const Go g = b.flow.gos.back();
            const uint32_t rastBase = Base(b.flow.FlowNumber(), 0x20003, 0x20007);
            struct Want {
                uint32_t dma;
                bool on;
                uint32_t width;
                unsigned long length;
                uint32_t fmt;
            };
            const Want want[] = {
                {163, true, 640, 0x60000, 70},
                {164, true, 320, length1, 69},
                {165, !lumaOnly, 320, 0x30000, 69},
                {166, true, 160, 0x10000, 68},
                {167, false, 0, 0, 0},
                {168, true, 0, 0, 0},
                {126, true, 640, 0x60000, 70},
                {127, true, 320, length1, 69},
                {128, !lumaOnly, 320, 0x30000, 69},
                {129, true, 160, 0x10000, 68},
                {171, true, 320, 0x60000, 69},
                {172, !lumaOnly, 320, 0x30000, 69},
                {134, true, 320, 0x60000, 69},
                {135, !lumaOnly, 320, 0x30000, 69},
            };
            for (const Want& k : want) {
                CISPLogicalDMARidez* d = StepDma(b, g, k.dma);
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(d->Enabled(), k.on) << k.dma << (lumaOnly ? " luma only" : "");
                if (!k.on || !k.width) continue;
                EXPECT_EQ(d->width, k.width) << k.dma;
                EXPECT_EQ(d->length, k.length) << k.dma;
                EXPECT_EQ(d->pixelFormat, k.fmt) << k.dma;
                if (k.dma >= 126 && k.dma <= 132) {
                    EXPECT_EQ(d->outputSelect, 2) << k.dma;  // read back
                }
            }
            CISPLogicalDMARidez* w0 = StepDma(b, g, 163);
            EXPECT_EQ(w0->outputSelect, 0);
            EXPECT_EQ(w0->streamId, 2);
            EXPECT_EQ(w0->cmpnParams[0], rastBase | 8u << 3);
            EXPECT_EQ(StepDma(b, g, 164)->cmpnParams[0], rastBase | 9u << 3);
            for (uint32_t d : {568u, 576u, 566u, 567u, 577u}) EXPECT_TRUE(Routed(b, d)) << d;
            Finish(b);
            b.Ack(b.flow.gos.front().jobId);
            Bench::Drain(b.frameOut);
            Bench::DrainAlg(b.algOut);
            ASSERT_EQ(b.flow.StopMSTF(0, true), 0);
            Bench::settle();
            for (CBufferPoolStatic* p : bound) EXPECT_EQ(p->BufferInPoolGet(), static_cast<long>(p->BufferCount()));
            for (unsigned long pool : pools) b.flow.BindBufferPool(0, 0, pool, nullptr);
        }
    });
}

// Without raster buffers (pool 20 bound to nothing) the raster channels
// are off and the job runs.
TEST(VideoFlowFusion, AJobWithoutRasterBuffersTurnsTheRasterChannelsOffAndRuns) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstRast), 0);
        ASSERT_EQ(b.flow.SetMultiScaleDmaConfig(Bytes(Pyramid(3, 480)), 0, 0), 0);
        Request(b, 1);
        ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
        for (uint32_t id : {163u, 164u, 165u, 166u}) EXPECT_FALSE(StepDma(b, b.flow.gos.back(), id)->Enabled()) << id;
        Finish(b);
        EXPECT_EQ(b.out.BufferInPoolGet(), 2);
    });
}

// A whole-frame sequence (multi-step mode 4): its first step takes the
// missing references and writes them whole (the header at its size, the
// payload all of it, no companion); the second step takes them from the
// channel and reads the same buffers; every buffer goes back.
TEST(VideoFlowFusion, AWholeFrameSequencesSecondStepReadsTheReferencesItsFirstWrote) {
    OnEngine([] {
        References refs;
        Bench b;
        refs.Bind(b);
        b.flow.BindBufferPool(0, 0, 2, &b.out);  // the offline stream's pool
        ASSERT_EQ(b.Setup(2, 1u << kDstBes | 1u << kDstTile | 1u << kDstMsFe), 0);
        ASSERT_EQ(b.flow.ConfigureMultiPassMultiStep(0, 1, 4, 2, 0), 0);
        ASSERT_EQ(b.flow.ConfigOutStreamSelect(0, 0, 0, true, true), 0);
        ASSERT_EQ(b.flow.SetMultiScaleDmaConfig(Bytes(Pyramid(4, 470)), 1, 0), 0);
        for (uint32_t frame = 1; frame <= 2; ++frame) {
            Request(b, frame, 0);
            ASSERT_FALSE(b.flow.gos.empty()) << fwtest::gPrinted;
            CISPLogicalDMARidez* w = StepDma(b, b.flow.gos.back(), 170);
            ASSERT_TRUE(w->Enabled());
            EXPECT_EQ(w->vBorder, 0u);
            EXPECT_EQ(w->compBuffer[1], 1024u);
            EXPECT_EQ(w->compBuffer[3], 0x3000u);
            EXPECT_EQ(w->cmpnParams[0], 0u);
            // Scales 2 and 3 in the planes of the third reference, their
            // sizes rounded up to the tiles: 160 x 117 and 80 x 58.
            CISPLogicalDMARidez* s2 = StepDma(b, b.flow.gos.back(), 173);
            CISPLogicalDMARidez* s3 = StepDma(b, b.flow.gos.back(), 174);
            ASSERT_TRUE(s2->Enabled() && s3->Enabled());
            EXPECT_EQ(s2->width, 160u);
            EXPECT_EQ(s2->height, 120u);
            EXPECT_EQ(s3->width, 96u);
            EXPECT_EQ(s3->height, 60u);
            EXPECT_EQ(s3->rasterTile, 1);
            const uint32_t written = w->address;
            EXPECT_FALSE(StepDma(b, b.flow.gos.back(), 133)->Enabled());
            Finish(b);
            Request(b, frame, 1);
            CISPLogicalDMARidez* r = StepDma(b, b.flow.gos.back(), 133);
            ASSERT_TRUE(r->Enabled()) << frame;
            EXPECT_EQ(r->address, written) << frame;
            EXPECT_EQ(b.ch0()->mstfBuf[0], nullptr);
            Finish(b);
        }
        ASSERT_EQ(b.flow.StopMSTF(0, true), 0);
        Bench::settle();
        refs.ExpectAllBack();
        b.flow.BindBufferPool(0, 0, 2, nullptr);
    });
}

// The fuse-warp table goes only with its bit and its buffer: without the
// buffer its line and 140 off.
TEST(VideoFlowFusion, TheFuseWarpTableNeedsItsBitAndItsBuffer) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstMsFe), 0);
        auto run = [&](uint32_t frame) {
            Request(b, frame);
            CISPLogicalDMARidez* d = StepDma(b, b.flow.gos.back(), 140);
            Finish(b);
            return d;
        };
        EXPECT_FALSE(run(1)->Enabled());
        ASSERT_EQ(b.flow.EnableDma(kGrpMs, 17, true, 0), 0);
        EXPECT_FALSE(run(2)->Enabled());
        EXPECT_EQ(Camera::count("NULL bufferMsFuseWarperM3!"), 1u) << fwtest::gPrinted;
        CBuffer* table = b.alg.Get(0);
        sFlowBaseAlgDataInfo a{};
        a.buffer[kAlgWarp] = {table, 0, 0, 0, 0, 0, 0x240};
        ASSERT_EQ(b.flow.UpdateAlgData(static_cast<int16_t>(b.reqIdx), 0, &a, nullptr, 0), 0);
        table->Release(false, false);
        CISPLogicalDMARidez* d = run(3);
        ASSERT_TRUE(d->Enabled());
        EXPECT_EQ(d->length, 0x240u);
        EXPECT_EQ(d->pixelFormat, 9u);
        EXPECT_EQ(d->formatBit, 1u);
        EXPECT_EQ(d->stride, 0u);
        EXPECT_EQ(d->lineControlFlag, 1);
    });
}

}  // namespace
}  // namespace camtest
