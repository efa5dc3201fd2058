// The flow controller's dispatch: frames through the LRME, pipe and
// transcode machines to a fake codec controller (contexts alternating, at
// most four frames in flight), events a machine's state does not take,
// flush answers that follow their frame, the configuration's reset pulses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flow_rig.h"

namespace enctest {
namespace {

std::vector<std::string> starting(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& s : log)
        if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
}

TEST(FlowDispatch, ContextsAlternateAndFramesCompleteInOrder) {
    FlowRig rig;
    uint32_t most = 0;
    std::vector<Note> notes;
    rig.run([&](Flow& f) {
        f.fakeClient();
        for (uint32_t n = 0; n < 5; ++n) f.encode(kFakeClient, n, kOrvoFrameP);
        auto watch = [&] { most = std::max(most, f.orvo->InFlightCount()); };
        for (int i = 0; i < 5; ++i) {
            f.hardware(5);
            f.stats(NOTIFICATION_GET_LRME_STATS_DONE, true);
            watch();
            f.hardware(3);
            f.stats(NOTIFICATION_GET_PIPE_STATS_DONE, true);
            watch();
            f.hardware(4);
            f.stats(NOTIFICATION_GET_TRANSCODE_STATS_DONE, true);
        }
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);
        notes = f.notes();
    });
    EXPECT_GE(most, 2u);
    EXPECT_LE(most, 4u);
    EXPECT_EQ(
        starting(rig.log, "pipe start"),
        (std::vector<std::string>{"pipe start frame 0 ctx 0", "pipe start frame 1 ctx 1", "pipe start frame 2 ctx 0",
                                  "pipe start frame 3 ctx 1", "pipe start frame 4 ctx 0"}));
    EXPECT_EQ(starting(rig.log, "xcode start").size(), 5u);
    std::vector<uint32_t> done;
    for (const Note& n : notes)
        if (n.id == CORVO_CMD_ENCODE_DONE) done.push_back(n.plane);
    EXPECT_EQ(done, (std::vector<uint32_t>{0x102, 0x103, 0x104, 0x105, 0x106}));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), (Note{CORVO_CMD_STOP_DONE, kFakeClient, 0x107, NOTIFY_STATUS_OK}));
}

// A picture its pipe start refuses ends failed without the hardware: its
// pipe, LRME and transcode finish in software and the next frame runs.
TEST(FlowDispatch, APictureThePipeStartRefusesEndsFailed) {
    FlowRig rig;
    std::vector<Note> notes;
    rig.run([&](Flow& f) {
        f.fakeClient();
        f.orvo->fake->failPipeFrame = 1;
        for (uint32_t n = 0; n < 3; ++n) f.encode(kFakeClient, n, kOrvoFrameP);
        f.runFrame();
        f.runFrame();  // frame 2's: frame 1 asks for nothing
        notes = f.notes();
    });
    std::vector<std::pair<uint32_t, uint32_t>> done;
    for (const Note& n : notes)
        if (n.id == CORVO_CMD_ENCODE_DONE) done.push_back({n.plane, n.status});
    EXPECT_EQ(done, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {0x102, NOTIFY_STATUS_OK}, {0x103, NOTIFY_STATUS_FAILED}, {0x104, NOTIFY_STATUS_OK}}));
    EXPECT_EQ(starting(rig.log, "xcode start").size(), 2u);
    EXPECT_EQ(starting(rig.log, "pipe done").size(), 2u);
    EXPECT_EQ(starting(rig.log, "lrme done").size(), 2u);
    for (auto& l : rig.log) printf("LOG %s\n", l.c_str());
}

// A client has five command buffers: a sixth encode outstanding is
// answered at once as failed, and its buffer count is unchanged.
TEST(FlowDispatch, ASixthOutstandingEncodeIsAnsweredFailed) {
    FlowRig rig;
    std::vector<Note> notes;
    rig.run([&](Flow& f) {
        f.fakeClient();
        for (uint32_t n = 0; n < 6; ++n) f.encode(kFakeClient, n, kOrvoFrameB);  // frame 0 in flight, 1-4 queued
        f.simple(CORVO_CMD_ORVO_FLUSH, kFakeClient);                             // answers 1-4, waits for frame 0
        f.runFrame();
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);
        notes = f.notes();
    });
    std::vector<Note> encodes;
    for (const Note& n : notes)
        if (n.id == CORVO_CMD_ENCODE_DONE) encodes.push_back(n);
    ASSERT_GE(encodes.size(), 1u);
    EXPECT_EQ(encodes.front(), (Note{CORVO_CMD_ENCODE_DONE, kFakeClient, 0x107, NOTIFY_STATUS_FAILED}));
    EXPECT_EQ(encodes.size(), 6u);
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[notes.size() - 2].id, CORVO_CMD_FLUSH_DONE);
    EXPECT_EQ(notes.back().id, CORVO_CMD_STOP_DONE);
}

TEST(FlowDispatch, AnEventTheStateDoesNotTakeChangesNothing) {
    FlowRig rig;
    int pipeState = -1;
    rig.run([&](Flow& f) {
        f.fakeClient();
        f.encode(kFakeClient, 0, kOrvoFrameP);
        f.hardware(5);
        f.stats(NOTIFICATION_GET_LRME_STATS_DONE, true);
        f.hardware(3);
        fwtest::gPrinted.clear();
        f.hardware(3);  // a second "pipe done": the machine waits for statistics
        pipeState = f.orvo->StageState(CFlowControllerBase::kPipe);
        f.stats(NOTIFICATION_GET_PIPE_STATS_DONE, true);
        f.hardware(4);
        f.stats(NOTIFICATION_GET_TRANSCODE_STATS_DONE, true);
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);
    });
    EXPECT_NE(fwtest::gPrinted.find("Invalid State Change!\n"), std::string::npos);
    EXPECT_EQ(pipeState, CFlowControllerBase::kStageStatsPending);
    EXPECT_EQ(starting(rig.log, "pipe done").size(), 1u);
}

// The frame's flush mark stays until its completion, whichever stage
// reports last; its FLUSH_DONE follows its ENCODE_DONE.
TEST(FlowDispatch, FlushDoneFollowsTheFramesEncodeDone) {
    FlowRig rig;
    std::vector<Note> notes;
    uint32_t marker = 0;
    rig.run([&](Flow& f) {
        f.fakeClient();
        f.encode(kFakeClient, 7, kOrvoFrameP);
        f.simple(CORVO_CMD_ORVO_FLUSH, kFakeClient);
        // The pipe and transcode report before the LRME's statistics.
        f.hardware(5);
        f.hardware(3);
        f.stats(NOTIFICATION_GET_PIPE_STATS_DONE, true);
        f.hardware(4);
        f.stats(NOTIFICATION_GET_TRANSCODE_STATS_DONE, true);
        f.stats(NOTIFICATION_GET_LRME_STATS_DONE, true);
        marker = orvoGet32(reinterpret_cast<const void*>(kCodedHeaders), 76);
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);
        notes = f.notes();
    });
    std::vector<uint16_t> ids;
    for (const Note& n : notes) ids.push_back(n.id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{CORVO_CMD_CONFIG_DONE, CORVO_CMD_INIT_DONE, CORVO_CMD_ENCODE_DONE,
                                          CORVO_CMD_FLUSH_DONE, CORVO_CMD_STOP_DONE}));
    EXPECT_EQ(marker, 4u);
}

// A second FLUSH while the first waits for the same frame replaces it:
// the frame's one FLUSH_DONE carries the second FLUSH's number.
TEST(FlowDispatch, ASecondFlushOnOneFrameGetsTheOneFlushDone) {
    FlowRig rig;
    std::vector<Note> notes;
    uint32_t second = 0;
    rig.run([&](Flow& f) {
        f.fakeClient();
        f.encode(kFakeClient, 7, kOrvoFrameP);
        second = f.plane + 1;
        f.simple(CORVO_CMD_ORVO_FLUSH, kFakeClient);
        f.simple(CORVO_CMD_ORVO_FLUSH, kFakeClient);
        f.hardware(5);
        f.hardware(3);
        f.stats(NOTIFICATION_GET_PIPE_STATS_DONE, true);
        f.hardware(4);
        f.stats(NOTIFICATION_GET_TRANSCODE_STATS_DONE, true);
        f.stats(NOTIFICATION_GET_LRME_STATS_DONE, true);
        notes = f.notes();
    });
    std::vector<uint32_t> flushes;
    for (const Note& n : notes)
        if (n.id == CORVO_CMD_FLUSH_DONE) flushes.push_back(n.plane);
    EXPECT_EQ(flushes, std::vector<uint32_t>{second});
}

// The flow controller's end returns each semaphore once and frees what its
// configurations made (the pipe interrupt manager among it): a controller
// made, configured, its client stopped and the controller deleted leaves
// the framework heap as it was.
TEST(FlowDispatch, TheControllersEndFreesWhatItMade) {
    FlowRig rig;
    size_t before = 0, after = 0;
    bool ended = false;
    rig.run([&](Flow& f) {
        CChannelManager* t2h = f.host->manager();
        delete f.orvo;
        f.settle();  // ended tasks' stacks go back on the kernel's terminator
        before = _ruzHeapfree();
        f.orvo = new TestFlowController("ORVO", nullptr, 10, f.io, 0, t2h, 1);
        f.fakeClient();
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);
        delete f.orvo;
        f.orvo = nullptr;
        f.settle();
        after = _ruzHeapfree();
        ended = true;
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(after, before);
}

// Several statistics messages before the controller's task wakes stand for
// one signal of their pipe: every one is taken.
TEST(FlowDispatch, OneSignalTakesEveryWaitingStatisticsMessage) {
    FlowRig rig;
    std::vector<Note> notes;
    rig.run([&](Flow& f) {
        f.fakeClient();
        f.encode(kFakeClient, 0, kOrvoFrameP);
        f.hardware(5);
        f.stats(NOTIFICATION_GET_LRME_STATS_DONE, true);
        f.hardware(3);
        f.hardware(4);  // taken once the pipe's statistics let the transcode start
        sCOrvoGetStatsDoneInternal s{};
        s.frameDone = 1;
        s.status = NOTIFY_STATUS_OK;
        f.orvo->fake->SendNotification(0, NOTIFICATION_GET_PIPE_STATS_DONE, &s, sizeof s);
        f.orvo->fake->SendNotification(0, NOTIFICATION_GET_TRANSCODE_STATS_DONE, &s, sizeof s);
        f.settle();
        f.hardware(4);
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);
        notes = f.notes();
    });
    bool encodeDone = false;
    for (const Note& n : notes) encodeDone = encodeDone || n.id == CORVO_CMD_ENCODE_DONE;
    EXPECT_TRUE(encodeDone);
}

std::vector<uint16_t> idsOf(const std::vector<Note>& notes) {
    std::vector<uint16_t> ids;
    for (const Note& n : notes) ids.push_back(n.id);
    return ids;
}

// A configuration resets the hardware: it waits until no frame is in
// flight, then is answered after that frame.
TEST(FlowDispatch, AConfigurationWaitsForTheFramesInFlight) {
    FlowRig rig;
    std::vector<Note> notes;
    rig.run([&](Flow& f) {
        f.fakeClient();
        f.encode(kFakeClient, 0, kOrvoFrameP);
        f.config(3);
        f.runFrame();
        f.simple(CORVO_CMD_STOP, 3, 24);
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);
        notes = f.notes();
    });
    EXPECT_EQ(idsOf(notes), (std::vector<uint16_t>{CORVO_CMD_CONFIG_DONE, CORVO_CMD_INIT_DONE, CORVO_CMD_ENCODE_DONE,
                                                   CORVO_CMD_CONFIG_DONE, CORVO_CMD_STOP_DONE, CORVO_CMD_STOP_DONE}));
}

// Eight COMPLETE requests wait for a frame still in flight; the ninth is
// answered at once as failed, and the eight follow the frame.
TEST(FlowDispatch, ANinthWaitingCompleteIsAnsweredFailed) {
    FlowRig rig;
    std::vector<Note> notes;
    rig.run([&](Flow& f) {
        f.fakeClient();
        f.encode(kFakeClient, 0, kOrvoFrameP);
        for (int i = 0; i < 9; ++i) {
            uint8_t* m = f.command(CORVO_CMD_COMPLETE, kFakeClient, kOrvoCodecHevc, 32);
            orvoPut32(m, orvo_cmd::kCompleteFrame, 0);
            f.post(32);
        }
        f.runFrame();
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);
        notes = f.notes();
    });
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(notes[2], (Note{CORVO_CMD_COMPLETE_DONE, kFakeClient, 0x10B, NOTIFY_STATUS_FAILED}));
    EXPECT_EQ(notes[3].id, CORVO_CMD_ENCODE_DONE);
    uint32_t completes = 0;
    for (const Note& n : notes) completes += n.id == CORVO_CMD_COMPLETE_DONE && n.status == NOTIFY_STATUS_OK;
    // The request check answers the oldest request with each completion.
    EXPECT_EQ(completes, 1u);
}

// A STOP waits while its client's frame sits at a stage; the frame
// completes first, and nothing of the client stays in flight.
TEST(FlowDispatch, AStopWaitsForItsClientsFrameAtTheStages) {
    FlowRig rig;
    std::vector<Note> notes;
    uint32_t inFlight = 99;
    rig.run([&](Flow& f) {
        f.fakeClient();
        f.encode(kFakeClient, 0, kOrvoFrameP);
        f.config(3);  // waits: a frame is in flight
        f.runFrame();
        f.encode(kFakeClient, 1, kOrvoFrameP);
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);  // waits: frame 1 sits at the stage cursors
        f.runFrame();
        inFlight = f.orvo->InFlightCount();
        f.simple(CORVO_CMD_STOP, 3, 24);
        notes = f.notes();
    });
    EXPECT_EQ(inFlight, 0u);
    EXPECT_EQ(idsOf(notes), (std::vector<uint16_t>{CORVO_CMD_CONFIG_DONE, CORVO_CMD_INIT_DONE, CORVO_CMD_ENCODE_DONE,
                                                   CORVO_CMD_CONFIG_DONE, CORVO_CMD_ENCODE_DONE, CORVO_CMD_STOP_DONE,
                                                   CORVO_CMD_STOP_DONE}));
}

// A FLUSH takes every queued command of its client: an init is answered
// as done, a configuration (which cannot run any more) as failed.
TEST(FlowDispatch, AFlushAnswersTheCommandsItTakesFromTheQueue) {
    FlowRig rig;
    std::vector<Note> notes;
    rig.run([&](Flow& f) {
        f.fakeClient();
        f.encode(kFakeClient, 0, kOrvoFrameP);
        f.config(kFakeClient);  // waits: a frame is in flight
        f.init(kFakeClient);
        f.simple(CORVO_CMD_ORVO_FLUSH, kFakeClient);
        f.runFrame();
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);
        notes = f.notes();
    });
    ASSERT_EQ(notes.size(), 7u);
    EXPECT_EQ(notes[2], (Note{CORVO_CMD_CONFIG_DONE, kFakeClient, 0x103, NOTIFY_STATUS_FAILED}));
    EXPECT_EQ(notes[3], (Note{CORVO_CMD_INIT_DONE, kFakeClient, 0x104, NOTIFY_STATUS_OK}));
    EXPECT_EQ(idsOf({notes.begin() + 4, notes.end()}),
              (std::vector<uint16_t>{CORVO_CMD_ENCODE_DONE, CORVO_CMD_FLUSH_DONE, CORVO_CMD_STOP_DONE}));
}

// A host that never hands a notification back costs the controller 500
// waits of 5 ms, the doorbell rung again after each; then it goes on.
TEST(FlowDispatch, ANotificationTheHostKeepsIsGivenUpAfterItsWaits) {
    FlowRig rig;
    size_t seenEarly = 0, seenMid = 0, seenLate = 0;
    rig.run([&](Flow& f) {
        f.host->returnAll(false);
        f.simple(CORVO_CMD_START, 5, 24);  // START_DONE at once, never handed back
        seenEarly = f.host->seen().size();
        f.command(CORVO_CMD_STOP, 5, kOrvoCodecHevc, 24);
        f.post(24);
        thrd_sleep(2000000);  // still within the 2.5 s of waits
        seenMid = f.host->seen().size();
        thrd_sleep(600000);
        seenLate = f.host->seen().size();
        f.host->returnAll(true);  // the one still waited for goes back
        thrd_sleep(20000);
    });
    EXPECT_EQ(seenEarly, 1u);
    EXPECT_EQ(seenMid, 1u);
    EXPECT_EQ(seenLate, 2u);
}

// A configuration's dispatch resets the client's codec controller: the
// chip reset bits 9, 7 and 8 pulsed, then the pipe's reset, then the
// transcoder's.
TEST(FlowDispatch, ConfigurationPulsesTheResetsInOrder) {
    FlowRig rig;
    rig.board.regs().clear_log();
    rig.run([&](Flow& f) {
        rig.board.regs().clear_log();
        f.config(3);
        f.simple(CORVO_CMD_STOP, 3, 24);
    });
    const std::vector<uint32_t> resets = rig.board.regs().writes(0x1050000);
    EXPECT_EQ(resets, (std::vector<uint32_t>{0x200, 0, 0x80, 0, 0x100, 0, 0x10, 0x10, 0x10, 0, 0x8, 0, 0x40, 0x40, 0x40,
                                             0, 0x800, 0}));
    EXPECT_EQ(rig.board.regs().writes(0x13F0220), (std::vector<uint32_t>{0}));
    EXPECT_EQ(rig.board.regs().writes(0x13F0620), (std::vector<uint32_t>{0}));
}

// An H.264 client's reset: the pipe's registers cleared in their groups,
// the weight words set, the transcoder held and released.
TEST(FlowDispatch, AnH264ConfigurationResetsThePipeRegisters) {
    FlowRig rig;
    rig.run([&](Flow& f) {
        rig.board.regs().clear_log();
        f.command(CORVO_CMD_CONFIG, 4, kOrvoCodecAvc, orvo_cmd::kConfigBytes);
        f.post(orvo_cmd::kConfigBytes);
        f.simple(CORVO_CMD_STOP, 4, 24);
    });
    sim::RegisterFile& regs = rig.board.regs();
    EXPECT_EQ(regs.writes(0x1120100), (std::vector<uint32_t>{0x4004}));
    EXPECT_EQ(regs.writes(0x1120080), (std::vector<uint32_t>{0x4004, 0x4004}));
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(regs.writes(0x11E4118 + 4 * k), (std::vector<uint32_t>{0})) << k;
        EXPECT_EQ(regs.writes(0x1120180 + 0x40 * k), (std::vector<uint32_t>{0x80000000u})) << k;
        EXPECT_EQ(regs.writes(0x1130080 + 0x80 * k), (std::vector<uint32_t>{0})) << k;
    }
    for (uint32_t r = 0x126A0AC; r <= 0x126A104; r += 4)
        EXPECT_EQ(regs.writes(r), (std::vector<uint32_t>{0x01000001})) << r;
    EXPECT_TRUE(regs.writes(0x11F4118).empty());  // no second engine
    EXPECT_EQ(regs.writes(0x12EA098), (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace enctest

namespace enctest {
namespace {

// Every command still queued for a client when its STOP runs is answered
// failed, before the STOP's own answer.
TEST(FlowDispatch, CommandsBehindAStopAreAnsweredFailed) {
    FlowRig rig;
    std::vector<Note> notes;
    rig.run([&](Flow& f) {
        f.fakeClient();
        f.encode(kFakeClient, 0, kOrvoFrameP);  // in flight
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);
        f.encode(kFakeClient, 1, kOrvoFrameP);  // behind the STOP
        f.init(kFakeClient);
        f.runFrame();
        notes = f.notes();
    });
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_EQ(notes[2], (Note{CORVO_CMD_ENCODE_DONE, kFakeClient, 0x102, NOTIFY_STATUS_OK}));
    EXPECT_EQ(notes[3], (Note{CORVO_CMD_ENCODE_DONE, kFakeClient, 0x104, NOTIFY_STATUS_FAILED}));
    EXPECT_EQ(notes[4], (Note{CORVO_CMD_INIT_DONE, kFakeClient, 0x105, NOTIFY_STATUS_FAILED}));
    EXPECT_EQ(notes[5], (Note{CORVO_CMD_STOP_DONE, kFakeClient, 0x103, NOTIFY_STATUS_OK}));
}

// With the queue full (64 configurations waiting behind a frame in
// flight), each command that can no longer be queued is answered failed
// at once: an init, an encode, a STOP and a configuration.
TEST(FlowDispatch, CommandsTheFullQueueRefusesAreAnsweredFailed) {
    FlowRig rig;
    std::vector<Note> notes;
    rig.run([&](Flow& f) {
        f.fakeClient();
        f.encode(kFakeClient, 0, kOrvoFrameP);  // in flight: configurations wait
        for (int i = 0; i < 64; ++i) f.config(kFakeClient);
        f.init(kFakeClient);
        f.encode(kFakeClient, 1, kOrvoFrameP);
        f.simple(CORVO_CMD_STOP, kFakeClient, 24);
        f.config(kFakeClient);
        notes = f.notes();
    });
    ASSERT_EQ(notes.size(), 6u);
    const uint32_t first = 0x100 + 3 + 64;
    EXPECT_EQ(notes[2], (Note{CORVO_CMD_INIT_DONE, kFakeClient, first, NOTIFY_STATUS_FAILED}));
    EXPECT_EQ(notes[3], (Note{CORVO_CMD_ENCODE_DONE, kFakeClient, first + 1, NOTIFY_STATUS_FAILED}));
    EXPECT_EQ(notes[4], (Note{CORVO_CMD_STOP_DONE, kFakeClient, first + 2, NOTIFY_STATUS_FAILED}));
    EXPECT_EQ(notes[5], (Note{CORVO_CMD_CONFIG_DONE, kFakeClient, first + 3, NOTIFY_STATUS_FAILED}));
}

}  // namespace
}  // namespace enctest

namespace enctest {
namespace {

// Frames the host leaves to the firmware (type 5) get their types from the
// HEVC controller's decision (two B frames, IDR period 30) and are queued
// by them: a FLUSH behind frame 0 in flight answers P 3 first, then the B
// frames 1 and 2 it anchors, then B 4.
TEST(FlowDispatch, DecidedFrameTypesOrderTheQueue) {
    FlowRig rig;
    std::vector<Note> notes;
    rig.run([&](Flow& f) {
        f.config(1);
        uint8_t* m = f.command(CORVO_CMD_HEVC_INIT, 1, kOrvoCodecHevc, orvo_cmd::kHevcInitBytes);
        orvoPut32(m, orvo_cmd::kPayload + 24, 2);              // BFrames
        orvoPut32(m, orvo_cmd::kPayload + 11380, 30);          // ui32IdrPeriod
        orvoPut32(m, orvo_cmd::kPayload + 11404, 1);           // ui32RCFlag
        orvoPut32(m, orvo_cmd::kPayload + 84680 + 572, 1920);  // the SPS's picture
        orvoPut32(m, orvo_cmd::kPayload + 84680 + 576, 1080);
        f.post(orvo_cmd::kHevcInitBytes);
        for (uint32_t n = 0; n < 5; ++n) f.encode(1, n, kOrvoFrameDecide);
        f.simple(CORVO_CMD_ORVO_FLUSH, 1);
        notes = f.notes();
    });
    std::vector<uint32_t> planes;
    for (const Note& n : notes)
        if (n.id == CORVO_CMD_ENCODE_DONE) planes.push_back(n.plane - 0x102);  // frame numbers
    EXPECT_EQ(planes, (std::vector<uint32_t>{3, 1, 2, 4}));
}

}  // namespace
}  // namespace enctest

namespace enctest {
namespace {

// The pipe of the next frame runs beside the transcode of the one before
// only when the configuration asks for the overlap; a fast-simulation
// HEVC configuration never overlaps, whatever it asks.
TEST(FlowDispatch, TheFastSimulationKeepsHevcPipeAndTranscodeApart) {
    struct Case {
        uint32_t codec;
        uint8_t fastSim, overlap;
        bool overlaps;
    };
    for (const Case& c : {Case{kOrvoCodecHevc, 0, 1, true}, Case{kOrvoCodecHevc, 1, 1, false},
                          Case{kOrvoCodecHevc, 0, 0, false}, Case{kOrvoCodecAvc, 1, 1, true}}) {
        FlowRig rig;
        size_t pipesBeforeXcodeDone = 0;
        rig.run([&](Flow& f) {
            const bool avc = c.codec == kOrvoCodecAvc;
            f.orvo->NextClientFake();
            uint8_t* m = f.command(CORVO_CMD_CONFIG, kFakeClient, c.codec, orvo_cmd::kConfigBytes);
            m[orvo_cmd::kFastSim] = c.fastSim;
            m[orvo_cmd::kPipeXcodeOverlap] = c.overlap;
            f.post(orvo_cmd::kConfigBytes);
            const uint16_t init = avc ? CORVO_CMD_AVC_INIT : CORVO_CMD_HEVC_INIT;
            const uint32_t initBytes = avc ? orvo_cmd::kAvcInitBytes : orvo_cmd::kHevcInitBytes;
            f.command(init, kFakeClient, c.codec, initBytes);
            f.post(initBytes);
            for (uint32_t n = 0; n < 2; ++n) {
                if (!avc) {
                    f.encode(kFakeClient, n, kOrvoFrameP);
                    continue;
                }
                m = f.command(CORVO_CMD_AVC_ENCODE, kFakeClient, c.codec, orvo_cmd::kAvcEncodeBytes);
                orvoPut32(m, orvo_cmd::kAvcFrameNumber, n);
                orvoPut32(m, orvo_cmd::kAvcFrameType, kOrvoFrameP);
                orvoPut32(m, orvo_cmd::kAvcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
                f.post(orvo_cmd::kAvcEncodeBytes);
            }
            // Frame 0 through its pipe, frame 1 through its search: frame 1's
            // pipe may start only now, while frame 0 is at the transcode.
            for (int k = 0; k < 2; ++k) {
                f.hardware(5);
                f.stats(NOTIFICATION_GET_LRME_STATS_DONE, true);
                if (k == 0) {
                    f.hardware(avc ? 0 : 3);
                    f.stats(NOTIFICATION_GET_PIPE_STATS_DONE, true);
                }
            }
            pipesBeforeXcodeDone = starting(rig.log, "pipe start").size();
            f.simple(CORVO_CMD_STOP, kFakeClient, 24);
        });
        EXPECT_EQ(pipesBeforeXcodeDone, c.overlaps ? 2u : 1u)
            << "codec " << c.codec << " fastSim " << int{c.fastSim} << " overlap " << int{c.overlap};
    }
}

}  // namespace
}  // namespace enctest
