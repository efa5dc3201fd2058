// The statistics interface over algorithm control: what each bound target
// receives, in which order, with which result, and who answers a query.
// The commands algorithm control receives are checked byte by byte against
// the statistics commands' payload: channel head (64-bit channel, flag
// byte), the arguments in their order, the unit byte last (first for the
// tile set-ups and the zoom update, whose rectangles are four 16-bit
// values).
#include "camera/control/algo/algo_fe_stat.h"

#include <string.h>

#include <string>
#include <vector>

#include "camera/control/algo/algo_control.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

struct Log {
    std::vector<std::string> calls;
};

// Algorithm control keeping each command; a window query is answered with
// the rectangle set here, written where the payload's rectangle lies.
struct RecordingAlgo : CAlgoControl {
    RecordingAlgo(const char* name, Log& l) : CAlgoControl(name, nullptr, 40, 4, 6), log(l) { Start(); }
    void GetResource(uint64_t) override {}
    void ChannelProcess(uint64_t, sEntry*) override {}
    void ReturnIspClientReq(uint64_t, int32_t) override {}
    int CmdProcessor(unsigned long cmd, unsigned long length, unsigned long sync, void* payload) override {
        auto* p = static_cast<uint8_t*>(payload);
        if (cmd < 103 || cmd > 196) return CAlgoControl::CmdProcessor(cmd, length, sync, payload);
        log.calls.push_back(std::string(Name()) + " " + std::to_string(cmd));
        commands.push_back(std::vector<uint8_t>(p, p + length));
        if (cmd == 104 && length >= 29) memcpy(p + 13, &answer, sizeof answer);
        if (cmd == 196 && length >= 17) memcpy(p + 9, &source, sizeof source);
        return 0;
    }
    Log& log;
    std::vector<std::vector<uint8_t>> commands;
    sBTRect answer = {1, 2, 3, 4};
    uint64_t source = 0xA1;
};

// The front-end filter's side: what it was given, and its result.
struct RecordingFront : CFEStat {
    explicit RecordingFront(Log& l) : CFEStat("FEStat00", nullptr, 40, 1, 0), log(l) {}
    int AEWindowSet(int index, const sBTRect* r, bool) override {
        log.calls.push_back("FE AEWindowSet " + std::to_string(index) + " " + std::to_string(r ? r->width : 0));
        return result;
    }
    int AEWindowGet(int, sBTRect* r) override {
        if (r) *r = {9, 9, 9, 9};
        return log.calls.push_back("FE AEWindowGet"), 0;
    }
    int ModeSet(uint32_t mode, bool) override { return log.calls.push_back("FE ModeSet " + std::to_string(mode)), 0; }
    int PreScaleSet(uint32_t fx, uint32_t, uint16_t, uint16_t) override {
        return log.calls.push_back("FE PreScaleSet " + std::to_string(fx)), 0;
    }
    int TileSetup(uint16_t x, uint16_t, const sBTRect*, bool apply) override {
        return log.calls.push_back("FE TileSetup " + std::to_string(x) + " " + std::to_string(apply)), 0;
    }
    int StatZoomUpdate(uint16_t, uint16_t, const sBTRect*, uint16_t tileX, uint16_t, const sBTRect*, const sBTRect*,
                       const sBTRect*, const sBTRect*, uint16_t, uint16_t) override {
        return log.calls.push_back("FE StatZoomUpdate " + std::to_string(tileX)), 0;
    }
    int AF4FDSourceGet(uint64_t* source, bool) override {
        if (source) *source = 0xFE;
        return log.calls.push_back("FE AF4FDSourceGet"), 0;
    }
    Log& log;
    int result = 0;
};

template <typename T>
T at(const std::vector<uint8_t>& b, size_t offset) {
    T v{};
    if (offset + sizeof v <= b.size()) memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// Broadcast: primary, secondary, then the front end, results joined; the
// payload of a window set carries channel 3 and unit 1.
TEST(AlgoControlFEStat, SettersReachEveryBoundTargetInOrderAndAnyFailureShows) {
    Camera c;
    Log log;
    std::vector<int> results;
    std::vector<std::vector<uint8_t>> primary, secondary;
    c.run([&] {
        RecordingAlgo a("AlgoA", log), b("AlgoB", log);
        RecordingFront fe(log);
        CAlgoControlFEStat s("AlgoCtrlFEStat03", nullptr, 255, 1, 3);
        const sBTRect r = {10, 20, 300, 400};
        results.push_back(s.AEWindowSet(2, &r, true));  // nothing bound
        s.InitHandle(&a, &b, &fe, 3, 1);
        results.push_back(s.AEWindowSet(2, &r, false));
        fe.result = -1;
        results.push_back(s.AEWindowSet(5, &r, true));
        primary = a.commands, secondary = b.commands;
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1}));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"AlgoA 103", "AlgoB 103", "FE AEWindowSet 2 300", "AlgoA 103",
                                                   "AlgoB 103", "FE AEWindowSet 5 300"}));
    ASSERT_EQ(primary.size(), 2u);
    const std::vector<uint8_t>& p = primary[0];
    ASSERT_EQ(p.size(), 30u);  // head 9, index 4, rectangle 16, unit 1
    EXPECT_EQ(at<uint64_t>(p, 0), 3u);
    EXPECT_EQ(p[8], 0);  // the trailing flag
    EXPECT_EQ(at<int32_t>(p, 9), 2);
    EXPECT_EQ(
        (std::vector<uint32_t>{at<uint32_t>(p, 13), at<uint32_t>(p, 17), at<uint32_t>(p, 21), at<uint32_t>(p, 25)}),
        (std::vector<uint32_t>{10, 20, 300, 400}));
    EXPECT_EQ(p[29], 1);
    EXPECT_EQ(primary[1][8], 1);
    EXPECT_EQ(secondary, primary);
}

// Readers: the front end when bound, else the primary (never the
// secondary); nothing bound: -1, the output untouched.
TEST(AlgoControlFEStat, QueriesAnswerFromTheFrontEndElseThePrimary) {
    Camera c;
    Log log;
    std::vector<int> results;
    std::vector<std::vector<uint32_t>> rects;
    c.run([&] {
        RecordingAlgo a("AlgoA", log), b("AlgoB", log);
        RecordingFront fe(log);
        CAlgoControlFEStat s("AlgoCtrlFEStat00", nullptr, 255, 1, 0);
        auto query = [&] {
            sBTRect r = {7, 7, 7, 7};
            results.push_back(s.AEWindowGet(4, &r));
            rects.push_back({r.x, r.y, r.width, r.height});
        };
        query();
        s.InitHandle(&a, &b, nullptr, 0, 0);
        query();
        s.InitHandle(&a, &b, &fe, 0, 0);
        query();
    });
    EXPECT_EQ(results, (std::vector<int>{-1, 0, 0}));
    EXPECT_EQ(rects, (std::vector<std::vector<uint32_t>>{{7, 7, 7, 7}, {1, 2, 3, 4}, {9, 9, 9, 9}}));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"AlgoA 104", "FE AEWindowGet"}));
}

// The front end's own operations reach the front end only (0 without
// one), the pre-scale none (kept by the interface); the tile set-up drops its flag for algorithm control, whose
// payload has the unit first; a source query leaves the front end's value.
TEST(AlgoControlFEStat, FrontEndOperationsTileSetUpsAndTheSourceQuery) {
    Camera c;
    Log log;
    std::vector<int> results;
    std::vector<std::vector<uint8_t>> commands;
    uint64_t source = 0;
    std::vector<uint32_t> preScale;
    c.run([&] {
        RecordingAlgo a("AlgoA", log);
        RecordingFront fe(log);
        CAlgoControlFEStat s("AlgoCtrlFEStat01", nullptr, 255, 1, 1);
        s.InitHandle(&a, nullptr, nullptr, 1, 1);
        results.push_back(s.ModeSet(2, true));
        results.push_back(s.PreScaleSet(0x8000, 0x10000, 100, 100));
        s.InitHandle(&a, nullptr, &fe, 1, 0);
        results.push_back(s.ModeSet(2, true));
        results.push_back(s.PreScaleSet(0x8000, 0x10000, 100, 100));
        const sBTRect tiles = {50, 60, 896, 640}, crop = {static_cast<uint32_t>(-8), 4, 1920, 1080};
        results.push_back(s.TileSetup(28, 20, &tiles, false));
        results.push_back(s.StatZoomUpdate(1920, 1080, &crop, 28, 20, &tiles, &tiles, &crop, &tiles, 2, 3));
        results.push_back(s.AF4FDSourceGet(&source, true));
        commands = a.commands;
        preScale = {s.PreScale().fx, s.PreScale().fy, s.PreScale().maxWidth};
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"FE ModeSet 2", "AlgoA 175", "FE TileSetup 28 0", "AlgoA 173",
                                                   "FE StatZoomUpdate 28", "AlgoA 196", "FE AF4FDSourceGet"}));
    EXPECT_EQ(source, 0xFEu);
    EXPECT_EQ(preScale, (std::vector<uint32_t>{0x8000, 0x10000, 100}));
    ASSERT_EQ(commands.size(), 3u);
    const std::vector<uint8_t>& tile = commands[0];
    ASSERT_EQ(tile.size(), 30u);  // head 9, unit 1, x 2, y 2, rectangle 16
    EXPECT_EQ(at<uint64_t>(tile, 0), 1u);
    EXPECT_EQ(tile[9], 0);
    EXPECT_EQ((std::vector<uint32_t>{at<uint16_t>(tile, 10), at<uint16_t>(tile, 12), at<uint32_t>(tile, 14),
                                     at<uint32_t>(tile, 26)}),
              (std::vector<uint32_t>{28, 20, 50, 640}));
    const std::vector<uint8_t>& zoom = commands[1];
    ASSERT_EQ(zoom.size(), 62u);  // head 9, unit 1, 2 x 2, 8, 2 x 2, 4 x 8, 2 x 2
    EXPECT_EQ(zoom[9], 0);
    EXPECT_EQ((std::vector<int>{at<uint16_t>(zoom, 10), at<int16_t>(zoom, 14), at<int16_t>(zoom, 16),
                                at<uint16_t>(zoom, 18), at<uint16_t>(zoom, 22), at<uint16_t>(zoom, 26),
                                at<uint16_t>(zoom, 42), at<uint16_t>(zoom, 58), at<uint16_t>(zoom, 60)}),
              (std::vector<int>{1920, -8, 4, 1920, 28, 50, static_cast<int>(0xFFF8), 2, 3}));
}

}  // namespace
}  // namespace camtest
