// Jobs of the video flow through the ISP engine and the simulated back
// end: the flow programs the raw read and the scaler's outputs, the engine
// runs the channel's raw source, and its done retires the job; the output
// buffer then holds the picture of the request's raw frame, 16-bit or
// packed 14-bit (the picture maths are checked against numpy apart,
// sim/tests/isp_back_end_truth.py).
#include <string.h>

#include <vector>

#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "sim/devices/isp_back_end.h"
#include "ziv/thread.h"
#include "ziv/vm.h"

namespace camtest {
namespace {

using namespace jobflow;

constexpr uint32_t kW = 64, kH = 32;
// The pictures' and raw frames' memory, in DRAM where the engine's DMAs
// reach it (mapped at its own address).
constexpr uint64_t kBuffers = 0x0D000000ull, kBufferBytes = 0x40000;

constexpr uint32_t kFrames = 3;

// Frame n: a GRBG frame of ten-bit codes at black 64, at 16 bits.
std::vector<uint16_t> Scene(uint32_t n) {
    std::vector<uint16_t> codes(kW * kH);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t r = 64 + ((x + 4 * n) * 13) % 512, g = 64 + ((y + n) * 29) % 512;
            const uint32_t b = 64 + ((x + y + n) * 7) % 512;
            codes[y * kW + x] = static_cast<uint16_t>((y % 2 == 0 ? (x % 2 ? r : g) : (x % 2 ? g : b)) << 6);
        }
    return codes;
}

// The raw input's two formats: 16 bits a pixel, and the capture's 14-bit
// pixels packed four in seven bytes (each pixel's high eight bits, then the
// group's low bits, first pixel lowest), 16 in 28.
struct RawFormat {
    const char* name;
    uint32_t dmaFmt, packType, bits, lineBytes;
};
constexpr RawFormat kRaw16 = {"16 bits a pixel", 4, 0, 16, 2 * kW};
constexpr RawFormat kRaw14Packed = {"packed 14 bits", 3, 0, 14, (kW + 15) / 16 * 28};

std::vector<uint16_t> AtDepth(const std::vector<uint16_t>& codes, uint32_t bits) {
    std::vector<uint16_t> out(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) out[i] = static_cast<uint16_t>(codes[i] >> (16 - bits));
    return out;
}

void PackLine(const uint16_t* in, uint8_t* line, const RawFormat& f) {
    if (f.bits == 16) {
        memcpy(line, in, 2 * kW);
        return;
    }
    for (uint32_t g = 0; g < kW / 4; ++g) {
        uint32_t lows = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            line[7 * g + k] = static_cast<uint8_t>(in[4 * g + k] >> 6);
            lows |= (in[4 * g + k] & 0x3Fu) << (6 * k);
        }
        for (uint32_t k = 0; k < 3; ++k) line[7 * g + 4 + k] = static_cast<uint8_t>(lows >> (8 * k));
    }
}

// The frame-out's consumer: keeps each frame's number and its first
// slot's two planes.
struct FrameOut : CFilter {
    struct Picture {
        uint32_t frame;
        std::vector<uint8_t> luma, chroma;
        uint32_t payload[2], size[2];
    };
    FrameOut() : CFilter("FrameOut", nullptr, 40, 1, 0, 0) { Spawn(1024, 0, nullptr, true); }
    ~FrameOut() override { Stop(); }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long extraLength,
                         void* extra) override {
        sFrameOutExtra x{};
        if (extraLength >= sizeof x) memcpy(&x, extra, sizeof x);
        if (count && b[0] && b[0]->BlockCount() >= 2) {
            const auto* y = static_cast<const uint8_t*>(b[0]->BlockAddress(0));
            const auto* uv = static_cast<const uint8_t*>(b[0]->BlockAddress(1));
            pictures.push_back({x.frameNumber,
                                {y, y + kW * kH},
                                {uv, uv + kW * kH / 2},
                                {b[0]->BlockPayload(0), b[0]->BlockPayload(1)},
                                {b[0]->BlockSize(0), b[0]->BlockSize(1)}});
        }
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
    }
    std::vector<Picture> pictures;
};

// Frames sent back to back: each job runs the raw source, and the
// pictures leave in order, each its own frame's; in either raw format.
void RunFrames(const RawFormat& f) {
    SCOPED_TRACE(f.name);
    Engine e;
    // The flow sets no white balance nor colour order: the stage's
    // registers and the first pixel (Gr, the scene's GRBG), in both banks,
    // are the test's own (uneven gains, so a picture shows them).
    sim::IspBackEnd::Wbg wbg;
    wbg.bypass = false;
    const uint32_t gains[4] = {4096, 6144, 3072, 4096};
    for (uint32_t bank = 0; bank < 2; ++bank) {
        e.board.isp().poke(sim::IspBackEnd::kRawFirstPixel + bank * sim::IspBackEnd::kBankStride,
                           sim::IspBackEnd::kFirstGr);
        for (uint32_t c = 0; c < 4; ++c) {
            const uint64_t at = sim::IspBackEnd::kWbgBlock + bank * sim::IspBackEnd::kBankStride + 4 * c;
            e.board.isp().poke(at + 20, gains[c]);
            e.board.isp().poke(at + 84, sim::IspBackEnd::kWhite);
            wbg.gain[c] = gains[c];
            wbg.maximum[c] = sim::IspBackEnd::kWhite;
        }
    }
    std::vector<FrameOut::Picture> got;
    uint32_t runs = 0, done = 0, pending = 9;
    long picturesHome = -1, rawsHome = -1;
    std::string note;
    e.run_with_client(
        [&](CIspEngineClientRidez& client) {
            const unsigned long nv12[2] = {kW * kH, kW * kH / 2}, one = 0x400;
            const unsigned long rawStride = (f.lineBytes + 63) / 64 * 64, rawBytes = rawStride * kH;
            const unsigned long align[2] = {64, 64}, strides[2] = {kW, kW}, none = 0;
            const uint64_t page = ZIV_mmu_page_for_address(kBuffers);
            if (ZIV_mmu_virt_to_phys(page) == ~0ull)
                ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(kBufferBytes), ZIV_VM_ATTR_IMAGE_DATA);
            auto* memory = reinterpret_cast<uint8_t*>(kBuffers);
            CBufferPoolStatic pictures("Preview", nullptr, memory, kBufferBytes / 2, kFrames, 2, nv12, align, strides);
            CBufferPoolStatic raws("Raw", nullptr, memory + kBufferBytes / 2, kBufferBytes / 2, kFrames, 1, &rawBytes,
                                   align, &rawStride);
            CBufferPoolStatic records("Records", nullptr, 4, 1, &one, align, &none);
            CPipe requests("AlgoOutVFlow", nullptr, 8), acks("ISPEngeVFlowACK", nullptr, 6);
            CPipe frameOut("VFlowFrameOut", nullptr, 8);
            FrameOut sink;
            sink.BindInput(0, &frameOut);
            sink.Start();
            CVideoFlowRidez flow("VFlow", nullptr, 40, 6, 6);
            constexpr uint32_t ch = 0;  // raw source 5
            flow.BindInput(ch, 0, 0, &requests);
            flow.BindInput(ch, 0, 1, &acks);
            flow.BindOutput(ch, 0, 0, &frameOut);
            flow.BindBufferPool(ch, 0, 0, &pictures);
            flow.BindBufferPool(ch, 0, 6, &records);
            flow.Start();
            flow.ChannelStart(ch);
            sFlowBaseSetupInfo s{};
            s.input.width = kW;
            s.input.height = kH;
            s.input.dmaFmt = f.dmaFmt;
            s.input.packType = f.packType;
            s.input.source = 255;
            s.passes = 1;
            s.numOutStrm = 1;
            s.engineClient = &client;
            s.dstEn = 1u << kDstBes | 1u << kDstRscl0;
            s.outStrm[0] = {0, 0, kW, kH, sim::IspBackEnd::kNv12, 0, 1, kStrmToSink, {}};
            flow.SetupFlow(&s, ch);
            flow.ConfigOutStreamSelect(0, 0, ch, true, true);
            const uint32_t req = client.AllocateReqIndex();
            flow.StartFlow(static_cast<int16_t>(req), 0, nullptr, ch);
            for (uint32_t n = 1; n <= kFrames; ++n) {
                CBuffer* raw = raws.Get(0);
                const std::vector<uint16_t> codes = AtDepth(Scene(n), f.bits);
                for (uint32_t y = 0; y < kH; ++y)
                    PackLine(&codes[y * kW], static_cast<uint8_t*>(raw->BlockAddress(0)) + y * rawStride, f);
                CBuffer* b[1] = {raw};
                sFrameExtraInfo x{};
                x.frameNumber = n;
                ruzMsg m;
                m.SetBuffers(0, 1, b, sizeof x, &x);
                requests.Post(&m, 0);
                raw->Release(false, false);
            }
            for (int i = 0; i < 400 && sink.pictures.size() < kFrames; ++i) ZIV_scheduler_pause(1000);
            got = sink.pictures;
            picturesHome = pictures.BufferInPoolGet();
            rawsHome = raws.BufferInPoolGet();
            runs = e.board.back_end().runs();
            note = e.board.back_end().last().note;
            done = flow.Channel(ch)->jobDoneCnt;
            pending = flow.Channel(ch)->jobPendingCnt;
            flow.StopFlow(ch);
            flow.ChannelStop(ch, -1);
            for (unsigned long pin = 0; pin < 2; ++pin) flow.BindInput(ch, 0, pin, nullptr);
            flow.BindOutput(ch, 0, 0, nullptr);
            sink.BindInput(0, nullptr);
            client.ReturnReqIndex(req);
        },
        8, 4);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(runs, kFrames) << note;
    EXPECT_EQ(note, "");
    EXPECT_EQ(done, kFrames);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(picturesHome, long{kFrames});  // every buffer back in its pool
    EXPECT_EQ(rawsHome, long{kFrames});
    ASSERT_EQ(got.size(), kFrames);
    for (uint32_t n = 1; n <= kFrames; ++n) {
        const FrameOut::Picture& p = got[n - 1];
        EXPECT_EQ(p.frame, n);
        using sim::IspBackEnd;
        // Nothing programs the black level here: it passes the pedestal.
        const std::vector<uint16_t> mosaic = IspBackEnd::white_balance(
            IspBackEnd::black_level(AtDepth(Scene(n), f.bits), f.bits, kW, IspBackEnd::Wbg{}), kW, wbg);
        const auto want = IspBackEnd::to_yuv(IspBackEnd::demosaic(mosaic, kW, kH), kW, kH, kW, kH, IspBackEnd::kNv12);
        EXPECT_EQ(p.luma, want.y) << "frame " << n;
        EXPECT_EQ(p.chroma, want.uv) << "frame " << n;
        // The host reads each plane's payload as the picture it holds.
        EXPECT_EQ(p.payload[0], p.size[0]) << "frame " << n;
        EXPECT_EQ(p.payload[1], p.size[1]) << "frame " << n;
    }
}

TEST(BackEndEngine, JobsRunTheirRawSourceAndEachOutputHoldsItsFramesPicture) {
    for (const RawFormat& f : {kRaw16, kRaw14Packed}) RunFrames(f);
}

}  // namespace
}  // namespace camtest
