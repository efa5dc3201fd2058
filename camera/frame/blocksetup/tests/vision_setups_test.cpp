// The vision path's arithmetic at the sizes frames use: the face window at
// half width, the source and direct decision (and the refused pair of
// outputs), the height by aspect, the resizer's halvings and the raw
// projector resize.
#include "camera/frame/blocksetup/vision_setups.h"

#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using namespace ridez;

TEST(VisionSetups, TheFaceWindowAtHalfWidth) {
    const sVisRect r{101, 7, 301, 200};
    const sVisRect h = FdInputWindow(r, true), f = FdInputWindow(r, false);
    EXPECT_EQ(h.x, 50);
    EXPECT_EQ(h.w, 150u);
    EXPECT_EQ(h.y, 7);
    EXPECT_EQ(h.h, 200u);
    EXPECT_EQ(f.x, 101);
    EXPECT_EQ(f.w, 301u);
    EXPECT_EQ(FdInputWindow({-5, 0, 8, 8}, true).x, -4);  // arithmetic halving, then even
}

TEST(VisionSetups, TheSourceAndTheDirectDecision) {
    struct Case {
        const char* what;
        sVisionOutputs o;
        sVisionSource want;
    };
    const Case cases[] = {
        {"output 0, the vision width covers a quarter of its crop: direct from scaler 1",
         {{true, false}, {2560, 0}, {1440, 0}, 0, 0, 640, false},
         {false, true, true, 640, 360}},
        {"output 0 too wide: the resizer",
         {{true, false}, {3840, 0}, {2160, 0}, 0, 0, 640, false},
         {false, false, false, 960, 540}},
        {"output 0 too wide with GDC: direct, from scaler 0",
         {{true, false}, {3840, 0}, {2160, 0}, 0, 0, 640, true},
         {false, true, false, 960, 540}},
        {"output 1", {{false, true}, {0, 1920}, {0, 1080}, 0, 0, 640, false}, {false, true, false, 480, 270}},
        {"neither: the colour crop",
         {{false, false}, {}, {}, 4032, 3024, 672, false},
         {false, false, false, 1008, 756}},
        // 65536 + 640 wide: a quarter of it compared in 16 bits.
        {"the width compared in 16 bits",
         {{true, false}, {4 * 65600, 0}, {2160, 0}, 0, 0, 640, false},
         {false, true, true, 65600, 540}},
        {"both outputs: refused",
         {{true, true}, {1920, 1920}, {1080, 1080}, 0, 0, 640, false},
         {true, false, false, 0, 0}},
    };
    Engine e;
    sVisionSource got[7];
    e.run([&] {
        for (uint32_t i = 0; i < 7; ++i) got[i] = VisionSource(cases[i].o);
    });
    ASSERT_TRUE(e.ready);
    for (uint32_t i = 0; i < 7; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(got[i].skip, c.want.skip) << c.what;
        EXPECT_EQ(got[i].direct, c.want.direct) << c.what;
        EXPECT_EQ(got[i].fromScaler1, c.want.fromScaler1) << c.what;
        EXPECT_EQ(got[i].width, c.want.width) << c.what;
        EXPECT_EQ(got[i].height, c.want.height) << c.what;
    }
    EXPECT_EQ(Engine::count("Both BES and AuxScl are enabled. Not expected!!"), 1u);
}

TEST(VisionSetups, HeightByAspectAndTheResizersHalvings) {
    const uint32_t size[3] = {640, 480, 360};
    EXPECT_EQ(VisionHeight(1400, 1000, size), 480u);  // exactly 1.4
    EXPECT_EQ(VisionHeight(1401, 1000, size), 360u);
    EXPECT_EQ(VisionHeight(1920, 1080, size), 360u);
    EXPECT_EQ(VisionHeight(4032, 3024, size), 480u);
    struct Case {
        uint32_t width, height, W, H, n, m;
    };
    const Case cases[] = {
        {2048, 480, 640, 480, 0, 0},   // b0 0, ratio 3
        {2049, 480, 640, 480, 1, 0},   // b0 1
        {2048, 1920, 512, 480, 0, 0},  // ratios exactly 4: no halving
        {4032, 3024, 640, 480, 1, 1},  // b0 1, 2016 / 640 = 3; 3024 / 480 = 6
        {5760, 4320, 160, 120, 4, 0},  // b0 2, 1440 / 160 = 9: two more; 36 past 32 vertically: none
        {640, 1200, 640, 120, 0, 2},   // 10 vertically
        {640, 4320, 640, 120, 0, 0},   // 36: above 32, no halving
        {640, 480, 0, 0, 0, 0},        // no target
    };
    for (const Case& c : cases) {
        const sHalvings h = ResizerHalvings(c.width, c.height, c.W, c.H);
        EXPECT_EQ(h.n, c.n) << c.width << "x" << c.height;
        EXPECT_EQ(h.m, c.m) << c.width << "x" << c.height;
    }
}

TEST(VisionSetups, TheRawProjectorResize) {
    struct Case {
        float ratio;
        bool alternative;
        uint32_t code;
    };
    const Case cases[] = {{128.5f, false, 0}, {128.5f, true, 1}, {128, false, 4}, {64, false, 4},   {63.9f, false, 3},
                          {32, false, 3},     {16, false, 2},    {8, false, 1},   {7.9f, false, 0}, {7.9f, true, 1}};
    for (const Case& c : cases) EXPECT_EQ(RawShiftCode(c.ratio, c.alternative), c.code) << c.ratio;
    // 4096 x 1024 to 64 x 64: the crop 1024 x 1024 from column 1536, ratio
    // 16 (code 2) both ways; 4097 wide the input is pre-halved and the
    // horizontal ratio with it (8: code 1); 4096 is not.
    const sRawResize plain = VisionRawResize(4096, 1024, 64, 64, false),
                     wide = VisionRawResize(4097, 1024, 64, 64, false);
    EXPECT_EQ(plain.halve, 0u);
    EXPECT_EQ(plain.hCode, 2u);
    EXPECT_EQ(plain.vCode, 2u);
    EXPECT_EQ(plain.cropWidth, 1024u);
    EXPECT_EQ(plain.srcWidth, 1024u);
    EXPECT_FLOAT_EQ(plain.x, 384.0f);
    EXPECT_FLOAT_EQ(plain.w, 256.0f);
    EXPECT_EQ(wide.halve, 1u);
    EXPECT_EQ(wide.hCode, 1u);
    EXPECT_EQ(wide.vCode, 2u);
    EXPECT_EQ(wide.srcWidth, 1024u);
    EXPECT_FLOAT_EQ(wide.w, 256.0f);
    EXPECT_EQ(VisionRawResize(1104, 1312, 0, 256, false).srcWidth, 0u);  // no target
}

TEST(VisionSetups, TheDepthEnginesVisionPicture) {
    struct Case {
        const char* what;
        sVisionSource s;
        bool asked;
        uint32_t w, h;
        sVisionPipe0 want;
    };
    const Case cases[] = {
        {"the resizer", {false, false, false, 1008, 756}, true, 640, 480, {true, false, false, 640, 480}},
        {"direct from scaler 1", {false, true, true, 528, 396}, true, 640, 480, {true, true, true, 640, 480}},
        {"direct from scaler 0 (GDC)", {false, true, false, 960, 540}, true, 672, 360, {true, true, false, 672, 360}},
        {"depth not asked", {false, true, true, 528, 396}, false, 640, 480, {}},
        {"both outputs refused", {true, false, false, 0, 0}, true, 640, 480, {}},
        {"no vision size", {false, false, false, 1008, 756}, true, 0, 480, {}},
        {"a size past 16 bits", {false, false, false, 1008, 756}, true, 65536, 480, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(VisionPipe0(c.s, c.asked, c.w, c.h), c.want) << c.what;
    EXPECT_EQ((sVisionPipe0{true, false, false, 1920, 1080}.SizeWord()), 1920u | 1080u << 16);
}

// A still's picture: through the resizer whatever its size (a still has
// no stream a scaler could spare), 672 wide on channel 0, the height by
// the still's aspect (exactly 1.4 the first), asked by its own enable.
TEST(VisionSetups, AStillsDepthEnginePictureGoesThroughTheResizer) {
    const uint32_t size[3] = {640, 480, 360};
    struct Case {
        const char* what;
        uint64_t channel;
        bool asked;
        uint32_t w, h;
        sVisionPipe0 want;
    };
    const Case cases[] = {
        {"channel 0, 4:3", 0, true, 4032, 3024, {true, false, false, 672, 480}},
        {"channel 0, 16:9", 0, true, 3840, 2160, {true, false, false, 672, 360}},
        {"channel 1 at a ratio of exactly 1.4", 1, true, 1400, 1000, {true, false, false, 640, 480}},
        {"channel 4 just past 1.4", 4, true, 1401, 1000, {true, false, false, 640, 360}},
        {"not asked", 0, false, 4032, 3024, {}},
        {"no input size", 1, true, 0, 3024, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(StillVisionPipe0(c.channel, c.asked, c.w, c.h, size), c.want) << c.what;
    const uint32_t none[3] = {0, 480, 360};
    EXPECT_EQ(StillVisionPipe0(1, true, 4032, 3024, none), sVisionPipe0{}) << "no vision width";
}

}  // namespace
}  // namespace camtest
