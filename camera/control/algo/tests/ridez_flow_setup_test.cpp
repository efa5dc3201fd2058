// The preview flow's set-up record: the input kind and source, the output
// streams' windows, formats and flags, the fixed output and the replay
// cases.
#include "camera/control/algo/ridez_flow_setup.h"

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace ridez;

// Baseline frame that each test changes: only stream 0 is enabled, its window runs from 0,0 to
// 1280,960, its format selector is 4 and its pack type 2. All other fields start at zero, so
// replay, crop and the fixed output are off until a test sets them.
sPreviewSetupFrame Kaltro() {
    sPreviewSetupFrame f{};
    f.channel = 4;
    f.input.width = 1280, f.input.height = 960;
    f.outputFlags = 1;
    f.stream[0] = {true, false, 0, 0, 1280, 960, 0, 4, 2};
    f.pathWord = 0x21;
    f.passes = 1;
    return f;
}

// Each row starts from a fresh baseline, so nothing carries over between cases. Sensor type 1
// moves the source from 5 to 9, and output flags of 0 give mode 3. A replay frame changes mode and
// width only with data source 34; with 5 it is set up like a live one.
TEST(RidezFlowSetup, InputKindSourceAndSizeFollowTheFrame) {
    struct Case {
        uint32_t sensorType, outputFlags;
        bool replay;
        uint32_t dataSource;
        uint32_t pplMode, source, width;
    } cases[] = {
        {0, 1, false, 0, 0, 5, 1280}, {1, 1, false, 0, 0, 9, 1280}, {0, 0, false, 0, 3, 5, 1280},
        {0, 1, true, 34, 1, 5, 320},  {0, 1, true, 5, 0, 5, 1280},
    };
    for (const Case& c : cases) {
        sPreviewSetupFrame f = Kaltro();
        f.sensorType = c.sensorType, f.outputFlags = c.outputFlags, f.replayFrame = c.replay,
        f.dataSource = c.dataSource;
        // Set for every row, so the rows that expect 1280 also prove that the replay size is
        // ignored outside the replay case.
        f.replaySize = {0, 0, 320, 240};
        const auto s = PreviewSetup(f);
        EXPECT_EQ(s.pplMode, c.pplMode) << c.sensorType << c.outputFlags << c.replay << c.dataSource;
        EXPECT_EQ(s.input.source, c.source);
        EXPECT_EQ(s.input.width, c.width);
    }
}

TEST(RidezFlowSetup, StreamsTakeHalfTheirSpanRoundedAndTheirFormatAndFlags) {
    sPreviewSetupFrame f = Kaltro();
    f.stream[0] = {true, false, 2, 10, 1283, 971, 6, 4, 2};  // 640.5 x 480.5: even
    f.stream[1] = {true, true, 0, 0, 700, 500, 0, 0, 1};     // 350 x 250: to 32
    // The size rounds down, never up: 350 becomes 320 and 250 becomes 224, although 352 and 256
    // are the nearer multiples of 32.
    void* client = &f;
    f.engineClient = client;
    auto s = PreviewSetup(f);
    ASSERT_EQ(s.numOutStrm, 2);
    EXPECT_EQ(s.engineClient, client);
    EXPECT_EQ(s.dstEn, 0x21u);
    const auto& a = s.outStrm[0];
    EXPECT_EQ(a.x, 2);
    EXPECT_EQ(a.y, 16);
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    EXPECT_EQ(a.dmaFmt, 20u);
    EXPECT_EQ(a.packType, 2u);
    EXPECT_EQ(a.enable, 1);
    EXPECT_EQ(a.flags, 2);
    const auto& b = s.outStrm[1];
    EXPECT_EQ(b.width, 320);
    EXPECT_EQ(b.height, 224);
    EXPECT_EQ(b.dmaFmt, 16u);
    EXPECT_EQ(b.flags, 64 + 0x16);
    // The frame's crop replaces stream 0's window and says so.
    f.streamCrop = true, f.streamCropRect = {8, 4, 320, 240};
    // The crop's size is taken as it stands, 320 and not 160, while a stream's own window is
    // halved. Bit 128 is added to the flags the stream already had.
    s = PreviewSetup(f);
    EXPECT_EQ(s.outStrm[0].x, 8);
    EXPECT_EQ(s.outStrm[0].width, 320);
    EXPECT_EQ(s.outStrm[0].flags, 128 + 2);
    // A window that runs backwards is empty, not 32 k wide.
    f.streamCrop = false, f.stream[0].endX = 1;
    // The window now runs from 2 to 1, a span of -1. The crop has to be off here, or it would
    // replace the window and hide the case.
    EXPECT_EQ(PreviewSetup(f).outStrm[0].width, 0);
    // Only the second stream: it is the record's first entry.
    f.stream[0].enabled = false;
    s = PreviewSetup(f);
    ASSERT_EQ(s.numOutStrm, 1);
    // Bit 64 follows the stream, not its position in the record: it stays set although the stream
    // is now entry 0.
    EXPECT_EQ(s.outStrm[0].flags, 64 + 0x16);
}

TEST(RidezFlowSetup, FormatTablesMapEverySelectorAndNothingPastThem) {
    const uint32_t none = 0xFFFFFFFFu;
    const uint32_t streams[] = {16, 18, 17, 19, 20, 21, 5, none, none};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(StreamFormat(i), streams[i]) << i;
    struct Fixed {
        uint32_t in, code;
        bool companion;
    } fixed[] = {{0, 20, true},   {1, 16, true},  {18, 21, true},  {19, 21, false},  {25, 19, true},
                 {26, 19, false}, {27, 18, true}, {2, none, true}, {200, none, true}};
    for (const Fixed& x : fixed) {
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails, also for the inputs without a format.
        bool companion = !x.companion;
        EXPECT_EQ(FixedFormat(x.in, &companion), x.code) << x.in;
        EXPECT_EQ(companion, x.companion) << x.in;
    }
}

TEST(RidezFlowSetup, FixedOutputAndReplayFramesSetUpOneStream) {
    sPreviewSetupFrame f = Kaltro();
    // Two enabled streams, so a count of 1 below shows that the fixed output and the replay output
    // each replace the stream list.
    f.stream[1] = f.stream[0];
    f.outputMode = 2;
    f.clrOutRect = {0, 0, 640, 480}, f.clrOutFormat = 26, f.clrOutFlag = 0x42;
    auto s = PreviewSetup(f);
    ASSERT_EQ(s.numOutStrm, 1);
    EXPECT_EQ(s.outSelect, 2u);
    EXPECT_EQ(s.outStrm[0].dmaFmt, 19u);
    EXPECT_EQ(s.outStrm[0].packType, 0u);
    EXPECT_EQ(s.outStrm[0].flags, 0x42);
    f.outputMode = 0, f.replayFrame = true, f.replayOutRect = {16, 8, 160, 120};
    s = PreviewSetup(f);
    ASSERT_EQ(s.numOutStrm, 1);
    EXPECT_EQ(s.outSelect, 0u);
    EXPECT_EQ(s.outStrm[0].x, 16);
    EXPECT_EQ(s.outStrm[0].width, 160);
    EXPECT_EQ(s.outStrm[0].height, 120);
    // YUV replay reads the first enabled stream's format on its pipe.
    f.replayFrame = false, f.yuvReplay = true, f.replaySize = {0, 0, 640, 480};
    s = PreviewSetup(f);
    EXPECT_EQ(s.pplMode, 4u);
    EXPECT_EQ(s.input.source, 33u);
    EXPECT_EQ(s.input.dmaFmt, 20u);
    EXPECT_EQ(s.input.width, 640);
    // Stream 1 was copied with selector 4; selector 1 makes its format 18 instead of 20, which
    // shows that format and source both moved to the second stream.
    f.stream[0].enabled = false, f.stream[1].formatSelector = 1;
    s = PreviewSetup(f);
    EXPECT_EQ(s.input.source, 32u);
    EXPECT_EQ(s.input.dmaFmt, 18u);
}

}  // namespace
}  // namespace camtest
