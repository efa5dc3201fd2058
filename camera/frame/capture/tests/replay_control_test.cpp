// The replay's list position, refusals, file names, pacing, input DMA and
// the bounded copy of recorded lines.
#include "camera/frame/capture/replay_control.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Checks CReplayControl by calling it directly, with no device and no recorded file opened.
// Request zeroes a request before filling it, so names a test does not set stay empty; its strcpy
// needs a name that fits name1. The list tests follow one order: Stage hands over a request, Begin
// accepts or refuses it, and Advance then gives one step per trigger, which Play collects. Pacing,
// DMA choice and line copying are static helpers that need no staged request.
sReplayRequest Request(uint64_t frames, uint64_t repeats, bool loop, uint32_t kind = 0, const char* name = "rec") {
    sReplayRequest r = {};
    strcpy(r.name1, name);
    r.frameCount = frames, r.repeatCount = repeats, r.loop = loop, r.inputKind = kind;
    return r;
}

// Calls Advance once per frame and collects the results. The flags are appended to repetitions, so
// pass an empty vector. passDoneAt must start negative: it keeps the index of the first finished
// step, and a start value of 0 would never be replaced.
std::vector<uint64_t> Play(CReplayControl& c, int frames, std::vector<bool>* repetitions = nullptr,
                           int* passDoneAt = nullptr) {
    std::vector<uint64_t> played;
    for (int i = 0; i < frames; ++i) {
        const CReplayControl::sStep s = c.Advance();
        played.push_back(s.frame);
        if (repetitions) repetitions->push_back(s.repetition);
        if (s.passDone && passDoneAt && *passDoneAt < 0) *passDoneAt = i;
    }
    return played;
}

TEST(ReplayControl, RepeatThreeOverTwoFramesPlaysEachThriceWithoutReadingAgain) {
    CReplayControl c;
    c.Stage(Request(2, 3, false));
    ASSERT_TRUE(c.Begin());
    std::vector<bool> rep;
    int done = -1;
    EXPECT_EQ(Play(c, 6, &rep, &done), (std::vector<uint64_t>{0, 0, 0, 1, 1, 1}));
    // The flag is false only at indices 0 and 3, where a frame appears for the first time and its
    // data must be read.
    EXPECT_EQ(rep, (std::vector<bool>{false, true, true, false, true, true}));
    EXPECT_EQ(done, 5) << "the pass ends with the last repetition of the last frame";
}

TEST(ReplayControl, ALoopStartsTheListAgainAndNeverEndsItsPass) {
    CReplayControl c;
    c.Stage(Request(2, 3, true));
    ASSERT_TRUE(c.Begin());
    int done = -1;
    // One round is 2 x 3 = 6 steps, so the seventh step is back on frame 0 and nine steps cross
    // the wrap.
    EXPECT_EQ(Play(c, 9, nullptr, &done), (std::vector<uint64_t>{0, 0, 0, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(done, -1);
}

TEST(ReplayControl, AFinishedPassStaysOnItsLastFrame) {
    CReplayControl c;
    c.Stage(Request(1, 1, false));
    ASSERT_TRUE(c.Begin());
    // One frame with one repeat makes the first step also the last, and passDone comes with that
    // step rather than with the one after it.
    EXPECT_TRUE(c.Advance().passDone);
    const CReplayControl::sStep after = c.Advance();
    EXPECT_EQ(after.frame, 0u);
    EXPECT_TRUE(after.repetition) << "nothing read past the list";
}

TEST(ReplayControl, ThreeRequestsDuringASinglePassRefuseTheThird) {
    CReplayControl c;
    c.Stage(Request(2, 1, false));
    ASSERT_TRUE(c.Begin());
    // A null answer means the request may come in; otherwise the text says why it is refused. The
    // caller passes the state in.
    EXPECT_EQ(c.RequestRefusal(CReplayControl::kIdle), nullptr);
    EXPECT_EQ(c.RequestRefusal(CReplayControl::kReplaying), nullptr) << "the second waits for the pass";
    EXPECT_STREQ(c.RequestRefusal(CReplayControl::kPending),
                 "One replay in progress and one replay in pending, discard new replay request");
    // The same kReplaying argument that was accepted above is now refused, because the begun
    // request loops. A loop never finishes its pass, so a waiting request would never get its
    // turn.
    c.Stage(Request(2, 1, true));
    ASSERT_TRUE(c.Begin());
    EXPECT_STREQ(c.RequestRefusal(CReplayControl::kReplaying),
                 "Replay loopback in progress, discard new replay request");
}

TEST(ReplayControl, RequestsWithoutFramesOrHostBuffersAreNoReplay) {
    CReplayControl c;
    c.Stage(Request(0, 1, false));
    EXPECT_FALSE(c.Begin());
    EXPECT_FALSE(c.Active());
    c.Stage(Request(2, 1, false, CReplayControl::kKindHostBuffers));
    EXPECT_FALSE(c.Begin());
    // A kind outside the known ones is refused by Begin too, even with a valid frame count.
    c.Stage(Request(2, 1, false, 7));
    EXPECT_FALSE(c.Begin());
    c.Stage(Request(2, 0, false));
    ASSERT_TRUE(c.Begin());
    EXPECT_EQ(Play(c, 2), (std::vector<uint64_t>{0, 1})) << "a repeat count of 0 plays each frame once";
}

TEST(ReplayControl, FilesAreNamedByKindAndFrame) {
    char out[CReplayControl::kNameBytes];
    CReplayControl one;
    one.Stage(Request(1, 1, false));
    ASSERT_TRUE(one.Begin());
    // A list of one frame adds no index to the name; longer lists put "-" and the frame number
    // before the suffix.
    ASSERT_TRUE(one.FileName(CReplayControl::kFileMeta, out));
    EXPECT_STREQ(out, "rec.meta");
    ASSERT_TRUE(one.FileName(CReplayControl::kFileSifr, out));
    EXPECT_STREQ(out, "rec_SIFR.raw");
    CReplayControl list;
    list.Stage(Request(3, 1, false));
    ASSERT_TRUE(list.Begin());
    // This step plays frame 0 and moves the position on, so the name asked for next is that of
    // frame 1.
    list.Advance();
    ASSERT_TRUE(list.FileName(CReplayControl::kFileRaw, out));
    EXPECT_STREQ(out, "rec-1.raw");
    sReplayRequest named = Request(1, 1, false, CReplayControl::kKindNamed, "a.raw");
    // For this kind the metadata name is taken from name3 as it stands, with no suffix added.
    strcpy(named.name3, "b.meta");
    CReplayControl n;
    n.Stage(named);
    ASSERT_TRUE(n.Begin());
    ASSERT_TRUE(n.FileName(CReplayControl::kFileMeta, out));
    EXPECT_STREQ(out, "b.meta");
    EXPECT_FALSE(n.FileName(CReplayControl::kFileSifr, out)) << "no second readout named";
}

TEST(ReplayControl, AHostNameWithoutItsEndIsCutAndAFullNameIsNotPrinted) {
    sReplayRequest r = Request(2, 1, false);
    memset(r.name1, 'x', sizeof r.name1);  // no NUL in the host's 256 bytes
    CReplayControl c;
    c.Stage(r);
    // strlen may run here only because Stage ends its copy with a NUL; on r.name1 itself it would
    // read past the array.
    EXPECT_EQ(strlen(c.Staged().name1), CReplayControl::kNameBytes - 1);
    ASSERT_TRUE(c.Begin());
    char out[CReplayControl::kNameBytes];
    EXPECT_FALSE(c.FileName(CReplayControl::kFileMeta, out)) << "a name the suffix would cut is refused";
    // out was never initialised, so this shows that a refusal writes an empty string and leaves no
    // stale or partial name.
    EXPECT_EQ(out[0], 0);
}

TEST(ReplayControl, TriggersArePacedInWholeMilliseconds) {
    // 1000 / 30 = 33.3 ms is cut to 33 ms, and 1000 / 60 = 16.7 ms to 16 ms. With a rate of 0 the
    // period is the product of the other two arguments, cut the same way.
    EXPECT_EQ(CReplayControl::PaceUs(30, 0, 0), 33000u);
    EXPECT_EQ(CReplayControl::PaceUs(60, 0, 0), 16000u);
    EXPECT_EQ(CReplayControl::PaceUs(0, 3608, 4.62), 16000u);  // 16668.96 us
    EXPECT_EQ(CReplayControl::PaceUs(0, 3608, 0), 0u);
}

TEST(ReplayControl, EachChannelReplaysThroughItsInputDma) {
    // Indexed by channel. The mapping is not one to one: channels 0 and 2 share input 1, and
    // channels 1, 4 and 5 share input 3.
    const uint16_t expect[6] = {1, 3, 1, 4, 3, 3};
    for (uint64_t ch = 0; ch < 6; ++ch) EXPECT_EQ(CReplayControl::DmaInputIndex(ch), expect[ch]) << ch;
}

TEST(ReplayControl, RecordedLinesAreBoundByTheFileAndTheBuffer) {
    struct Case {
        // copied is the expected line count. In the third case lines start at 0, 16 and 32, and 32
        // + 12 = 44 passes the 40 bytes, so two fit.
        uint64_t stride, dstBytes, srcBytes, lines, lineBytes, copied;
    } cases[] = {
        {16, 64, 48, 4, 12, 4},         // all fit
        {16, 64, 48, 1000000, 12, 4},   // a recorded height past the file: as many as it holds
        {16, 40, 1 << 20, 100, 12, 2},  // past the buffer: its last whole line
        {8, 64, 1 << 20, 4, 12, 4},     // a line wider than the stride is cut to it
        {16, 64, 48, 4, 0, 0},          // no line length
        {0, 64, 48, 4, 12, 0},          // no stride
    };
    for (const Case& c : cases) {
        // The source is capped at 4096 bytes to keep the large cases cheap. The destination gets
        // 32 extra bytes of 0xEE as a guard behind the size that LinesCopy is told.
        std::vector<uint8_t> src(c.srcBytes > 4096 ? 4096 : c.srcBytes), dst(c.dstBytes + 32, 0xEE);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
        // The size passed is the smaller of the real vector and the case's value, so the copy is
        // never told of more source than exists.
        const uint64_t copied =
            CReplayControl::LinesCopy(dst.data(), c.stride, c.dstBytes, src.data(),
                                      src.size() < c.srcBytes ? src.size() : c.srcBytes, c.lines, c.lineBytes);
        EXPECT_EQ(copied, c.copied) << c.stride << " " << c.dstBytes << " " << c.lines;
        for (size_t i = c.dstBytes; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xEE) << "written past the buffer";
        if (copied > 1) {
            // Source lines are packed at lineBytes, destination lines lie at stride. This holds
            // for a cut line too: with stride 8 and length 12, dst[8] must equal src[12], which is
            // 13.
            EXPECT_EQ(dst[c.stride], src[c.lineBytes]) << "the second line at its stride";
        }
    }
}

TEST(ReplayControl, BracketsComeFromTheTableAndAnIndexPastItIsSkipped) {
    CReplayControl c;
    // Modes are the index plus one, so a wrong row shows up in the mode as well as in the pair.
    for (uint8_t k = 0; k < CReplayControl::kBrackets; ++k)
        c.bracketMode[k] = static_cast<uint8_t>(k + 1), c.bracketBytes[k][0] = k, c.bracketBytes[k][1] = 0xA0;
    uint8_t mode = 0, pair[2] = {9, 9};
    c.bracketCount = 3;
    EXPECT_EQ(c.BracketTake(2, &mode, pair), CReplayControl::kBracketApplied);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(pair[0], 2);
    EXPECT_EQ(pair[1], 0xA0);
    EXPECT_EQ(c.BracketTake(4, &mode, pair), CReplayControl::kBracketNone);
    EXPECT_EQ(pair[0], 0) << "the pair is cleared";
    // An index equal to bracketCount still applies, while 4 against a count of 3 did not. Taking
    // it sets the count to 0, so the count must be set again below.
    EXPECT_EQ(c.BracketTake(3, &mode, pair), CReplayControl::kBracketApplied);
    EXPECT_EQ(c.bracketCount, 0) << "the last bracket empties the table";
    c.bracketCount = 200;  // a recorded count past the table
    // 0x55 is no mode in the table, which holds 1 and up, so any write by a skipped call would
    // show.
    mode = 0x55;
    EXPECT_EQ(c.BracketTake(12, &mode, pair), CReplayControl::kBracketSkipped);
    EXPECT_EQ(c.BracketTake(199, &mode, pair), CReplayControl::kBracketSkipped);
    EXPECT_EQ(mode, 0x55) << "nothing read past the table";
    // Index 11 is the last row and gives mode 11 + 1 = 12. It still applies after the skipped
    // calls.
    EXPECT_EQ(c.BracketTake(11, &mode, pair), CReplayControl::kBracketApplied);
    EXPECT_EQ(mode, 12);
}

}  // namespace
