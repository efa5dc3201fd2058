// The stereo calibration processor: the board's conversion of a pair's
// calibration into the fitting's camera pair, and the processor fed GMS
// requests as the depth-engine filter sends them: its answers, refused
// requests and the totals' reset by channel.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/algorithms/depth/stereo_calibration.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace pce;

void PutD(std::vector<uint8_t>& c, uint32_t at, double v) { memcpy(c.data() + at, &v, 8); }
void PutU16(std::vector<uint8_t>& c, uint32_t at, uint16_t v) { memcpy(c.data() + at, &v, 2); }

// Model A 1280 x 960 (pitch 0.001, focal 2, principal (0.6, 0.5)), model B
// 1001 x 800 (pitch 0.002, focal 3, principal (1.0, 0.8)), grids 4 and 6,
// a rotation of 0.1 rad about z, translation (1, 2, 3).
std::vector<uint8_t> Calibration() {
    std::vector<uint8_t> c(kCalibrationBytes, 0);
    PutD(c, 4288, 0.001), PutD(c, 4296, 2.0), PutD(c, 4304, 0.6), PutD(c, 4312, 0.5);
    PutD(c, 8744, 0.002), PutD(c, 8752, 3.0), PutD(c, 8760, 1.0), PutD(c, 8768, 0.8);
    for (uint32_t i = 0; i < 256; ++i) {
        PutD(c, 4320 + 8 * i, i * 0.01), PutD(c, 6368 + 8 * i, i * 0.011);
        PutD(c, 8776 + 8 * i, i * 0.02), PutD(c, 10824 + 8 * i, i * 0.021);
    }
    PutU16(c, 8544, 1280), PutU16(c, 8546, 960), PutU16(c, 13000, 1001), PutU16(c, 13002, 800);
    PutU16(c, 8704, 4), PutU16(c, 8706, 6);
    const double a = 0.1, R[9] = {cos(a), -sin(a), 0, sin(a), cos(a), 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) PutD(c, 8552 + 8 * i, R[i]);
    PutD(c, 8624, 1), PutD(c, 8632, 2), PutD(c, 8640, 3);
    return c;
}

struct Pair {
    RUCalibration m = {};
    Pair() { AllocCamParams(m.cam[0]), AllocCamParams(m.cam[1]); }
    ~Pair() { FreeCamParams(m.cam[0]), FreeCamParams(m.cam[1]); }
};

TEST(StereoCalibration, TheBoardChoosesTheConversion) {
    struct Case {
        uint32_t board, pair;
        eConversion want;
    };
    const Case cases[] = {{226, 0, kQuarterTurn}, {232, 1, kStraight}, {233, 0, kQuarterTurn},  {234, 1, kNoConversion},
                          {224, 0, kStraight},    {225, 1, kStraight}, {228, 0, kNoConversion}, {0, 1, kNoConversion}};
    for (const Case& k : cases) EXPECT_EQ(ConversionOf(k.board, k.pair), k.want) << k.board << "/" << k.pair;
}

TEST(StereoCalibration, TheQuarterTurnRotatesTheModelsAndGrowsThemTo16) {
    Camera cam;
    cam.run([] {
        const std::vector<uint8_t> c = Calibration();
        Pair p;
        ASSERT_TRUE(QuarterTurn(c.data(), 480, p.m));
        const CamParams &a = p.m.cam[0], &b = p.m.cam[1];
        // s = harmonic mean of 640 / 1280 and 480 / 960 = 0.5.
        EXPECT_DOUBLE_EQ(a.pixelPitch, 0.002);
        EXPECT_DOUBLE_EQ(b.pixelPitch, 0.004);
        EXPECT_EQ(a.procWidth, 480u);
        EXPECT_EQ(a.procHeight, 640u);
        EXPECT_DOUBLE_EQ(a.principalX, 0.002 * 480 - 0.5);
        EXPECT_DOUBLE_EQ(a.principalY, 0.6);
        // g = 10: 490 x 650, grown to 496 x 656; x moves by 6 pitches.
        EXPECT_EQ(b.procWidth, 496u);
        EXPECT_EQ(b.procHeight, 656u);
        EXPECT_DOUBLE_EQ(b.principalX, 0.004 * 490 - 0.8 + 0.004 * 6);
        EXPECT_DOUBLE_EQ(b.principalY, 1.0);
        EXPECT_DOUBLE_EQ(a.focalLength, 2.0);
        EXPECT_DOUBLE_EQ(a.maxRadius, 255 * 0.011);
        // F R F^T of a turn about z is the same turn; F t = (-2, 1, 3).
        EXPECT_NEAR(a.rotation[1], -sin(0.1), 1e-12);
        EXPECT_NEAR(a.rotation[3], sin(0.1), 1e-12);
        EXPECT_DOUBLE_EQ(a.translation[0], -2);
        EXPECT_DOUBLE_EQ(a.translation[1], 1);
        EXPECT_DOUBLE_EQ(b.rotation[0], 1);
        EXPECT_DOUBLE_EQ(b.rotation[1], 0);
        // A calibration without a size converts nothing: the model stays.
        std::vector<uint8_t> bad = c;
        PutU16(bad, 8544, 0);
        EXPECT_FALSE(QuarterTurn(bad.data(), 360, p.m));
        EXPECT_EQ(p.m.cam[0].procWidth, 480u);
    });
}

TEST(StereoCalibration, TheStraightConversionScalesTheSizesAndRoundsThemTo8) {
    Camera cam;
    cam.run([] {
        const std::vector<uint8_t> c = Calibration();
        Pair p;
        ASSERT_TRUE(Straight(c.data(), 0.5, p.m));
        EXPECT_EQ(p.m.cam[0].procWidth, 640u);
        EXPECT_EQ(p.m.cam[0].procHeight, 480u);
        EXPECT_EQ(p.m.cam[1].procWidth, 504u);  // 500.5 to 501, up to 504
        EXPECT_EQ(p.m.cam[1].procHeight, 400u);
        EXPECT_DOUBLE_EQ(p.m.cam[0].pixelPitch, 0.002);
        EXPECT_DOUBLE_EQ(p.m.cam[0].principalX, 0.6);
        EXPECT_NEAR(p.m.cam[0].rotation[1], -sin(0.1), 1e-12);
        EXPECT_DOUBLE_EQ(p.m.cam[1].rotation[4], 1);
        EXPECT_FALSE(Straight(c.data(), 0.0, p.m));
        EXPECT_FALSE(Straight(c.data(), NAN, p.m));
    });
}

struct PceBench {
    static constexpr unsigned long kRequest = kRequestBytes, kPoints = kPointsAt + 8 * 64, kAlign = 64, kStride = 0;
    CBufferPoolStatic requests{"PceReq", nullptr, 2, 1, &kRequest, &kAlign, &kStride};
    CBufferPoolStatic points{"PcePts", nullptr, 2, 1, &kPoints, &kAlign, &kStride};
    CPipe in{"PCEALGOP", nullptr, 4}, ic{"PCEALGO2IC", nullptr, 4}, pde{"PCEALGO2PDE", nullptr, 4};
    CObject reader{"Reader", nullptr};
    CPCEAlgoProcessor pce{"PCEAlgoT", nullptr, 40};

    PceBench() {
        pce.BindInput(0, 0, 0, &in);
        pce.BindOutput(0, 0, 0, &ic);
        pce.BindOutput(0, 0, 1, &pde);
        ic.AttachFilter(&reader);
        pde.AttachFilter(&reader);
        pce.BoardSet(226);
        pce.Start();
        for (unsigned long ch : {0ul, 1ul, 4ul}) pce.ChannelStart(ch);
    }
    ~PceBench() {
        for (unsigned long ch : {0ul, 1ul, 4ul})
            if (pce.ChannelActive(ch)) pce.ChannelStop(ch, -1);
        pce.BindInput(0, 0, 0, nullptr);
        pce.BindOutput(0, 0, 0, nullptr);
        pce.BindOutput(0, 0, 1, nullptr);
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) ZIV_scheduler_pause(500);
    }
    // A wide/super-wide request of `count` points (none valid) with `bytes` of request.
    void Request(uint32_t tag, uint16_t count, bool shortRequest = false, uint32_t dumps = 0) {
        CBuffer* b[2] = {requests.Get(0), points.Get(0)};
        uint8_t* r = static_cast<uint8_t*>(b[0]->BlockAddress(0));
        memset(r, 0, kRequestBytes);
        memcpy(r, &tag, 4);
        const uint16_t h = 480;
        memcpy(r + kHeightAt, &h, 2);
        const std::vector<uint8_t> c = Calibration();
        memcpy(r + kCalibrationAt, c.data(), c.size());
        memcpy(r + kDumpFlagsAt, &dumps, 4);
        uint8_t* p = static_cast<uint8_t*>(b[1]->BlockAddress(0));
        memset(p, 0, kPoints);
        memcpy(p, &count, 2);
        ruzMsg m;
        m.SetBuffers(0, shortRequest ? 1 : 2, b, 0, nullptr);
        in.Post(&m, 0);
        for (CBuffer* x : b) x->Release(false, false);
        settle();
    }
};

TEST(StereoCalibrationProcessor, AnInvalidFitAnswersZerosToTheDepthFilterOnlyAndRequestsGoBack) {
    Camera cam;
    cam.run([] {
        PceBench b;
        // 1000 points announced, 64 held, all at the origin: no fit.
        b.Request(0xABC, 1000);
        ruzMsg m;
        EXPECT_NE(b.ic.Pend(&m, 0), 0);
        ASSERT_EQ(b.pde.Pend(&m, 0), 0);
        ASSERT_EQ(m.Length(), sizeof(sGmsOutputConfig));
        sGmsOutputConfig a;
        memcpy(&a, m.body, sizeof a);
        EXPECT_EQ(a.syncTag, 0xABCu);
        EXPECT_EQ(a.cid, 0);
        EXPECT_EQ(a.lensPair, 1u);
        EXPECT_EQ(a.pairFlag, 0u);
        EXPECT_DOUBLE_EQ(a.inverseEfl, 0);
        EXPECT_DOUBLE_EQ(a.ppx, 0);
        // The board's quarter turn made the model.
        EXPECT_EQ(b.pce.Model().cam[0].procWidth, 480u);
        EXPECT_EQ(b.requests.BufferInPoolGet(), 2);
        EXPECT_EQ(b.points.BufferInPoolGet(), 2);
        // Without its point list the request is refused, its buffer back.
        b.Request(0xABD, 0, true);
        EXPECT_NE(b.pde.Pend(&m, 0), 0);
        EXPECT_EQ(b.pce.Requests(), 1u);
        EXPECT_EQ(b.requests.BufferInPoolGet(), 2);
    });
}

// The request's dump flags: bit 12 saves the 400-byte camera model the
// fit uses, bit 17 the fit's line (steps, scale and totals x 10000); a
// request without them writes nothing.
TEST(StereoCalibrationProcessor, TheRequestsDumpFlagsSaveTheCameraModelAndTheResultLine) {
    Camera cam;
    cam.run([&] {
        T2hHost host(cam.rig.f.h.board().soc().dram());
        CRPCClient* rpc = host.Client();
        {
            PceBench b;
            b.pce.Totals() = {0.25, -0.5, 1.05, 9};
            b.Request(0x1000ABC, 1000, false, 1u << 12 | 1u << 17);
            auto& files = host.peer.files();
            ASSERT_EQ(files.count("PDE-SDOF-00000abc-GMSCalib.raw"), 1u);
            const std::vector<uint8_t>& raw = files["PDE-SDOF-00000abc-GMSCalib.raw"];
            ASSERT_EQ(raw.size(), 400u);
            // The model the board's quarter turn made: model A 480 x 640.
            RUCalibration saved;
            memcpy(&saved, raw.data(), sizeof saved);
            EXPECT_EQ(saved.cam[0].procWidth, 480u);
            EXPECT_EQ(saved.cam[0].procHeight, 640u);
            EXPECT_DOUBLE_EQ(saved.cam[1].pixelPitch, 0.004);
            ASSERT_EQ(files.count("PDE-SDOF-00000abc-GMS-RESULTS.txt"), 1u);
            const std::vector<uint8_t>& text = files["PDE-SDOF-00000abc-GMS-RESULTS.txt"];
            // No fit: zero steps, a scale of 1, the totals as they stood.
            EXPECT_EQ(std::string(text.begin(), text.end()),
                      "IsValid 0, CurrPPX=0 CurrPPY=0 CurrEFL=10000 CID=9 TotalPPX=2500 TotalPPY=-5000 "
                      "TotalEFL=10500\n");
            files.clear();
            b.Request(0xABD, 1000);
            EXPECT_TRUE(files.empty());
            ruzMsg m;
            while (b.pde.Pend(&m, 0) == 0) {}
        }
        delete rpc;
    });
}

TEST(StereoCalibrationProcessor, StoppingChannelZeroKeepsTheTotalsChannelFourResetsThem) {
    Camera cam;
    cam.run([] {
        PceBench b;
        b.pce.Totals() = {0.5, -0.25, 1.05, 7};
        b.pce.ChannelStop(0, -1);
        EXPECT_EQ(b.pce.Totals().cid, 7);
        EXPECT_DOUBLE_EQ(b.pce.Totals().ppx, 0.5);
        b.pce.ChannelStop(4, -1);
        EXPECT_EQ(b.pce.Totals().cid, 0);
        EXPECT_DOUBLE_EQ(b.pce.Totals().ppx, 0);
        EXPECT_DOUBLE_EQ(b.pce.Totals().efl, 1.0);
    });
}

}  // namespace
}  // namespace camtest
