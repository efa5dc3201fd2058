// Normal mode against the board's timing microcontroller: the pipe loads
// and starts it, each swap's register stream goes to the timestamp queue
// with the swap's target time, the microcontroller replays it then and its
// frame update completes the swap ("D589").
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/blocks/wpc/wpc.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/framebuffer/m3/m3_hal.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/tests/pipe_session.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "sim/host/glazon_frame_info_host.h"
#include "sim/host/glazon_memory_host.h"
#include "sim/host/glazon_rt_bandwidth_host.h"
#include "ziv/heap.h"
#include "ziv/vm.h"

namespace {

using driver_test::Client;
using Pipe = UPPipeLyx_Vardon;
using qumb_test::lines_with;

constexpr uint64_t kSurfaceAddress = 0x00A00000;  // host DRAM
constexpr uint64_t kLent = 0x00600000, kLentBytes = 0x140000;
constexpr uint64_t kExtraHeap = 0x01000000, kExtraHeapBytes = 0x00300000;  // the loader's extra heap
constexpr uint64_t kTicksPerMs = 24000;

class NormalMode : public pipe_test::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        memory_ = std::make_unique<sim::GlazonMemoryHost>(*peer_, kLent, kLentBytes);
    }
    void TearDown() override {
        EXPECT_EQ(memory_->problems(), std::vector<std::string>());
        FrameTest::TearDown();
    }
    sim::GlazonTimingMcu& mcu() { return board_->display().timing_mcu(); }
    // Powered, started and asked for normal mode; the status of the ask.
    static uint32_t enter(pipe_test::Session& session) {
        if (!session.open()) return ~0u;
        return session.pipeline->inGate(
            [&] { return session.pipe->set_run_mode_safe(&session.s.stream, Pipe::RM_Normal); });
    }
    static uint32_t set_mode(pipe_test::Session& session, Pipe::RunMode mode) {
        return session.pipeline->inGate([&] { return session.pipe->set_run_mode_safe(&session.s.stream, mode); });
    }
    Client::Swap swap(uint32_t id, uint64_t target) {
        Client::Swap s;
        s.id = id;
        s.target_time = target;
        Client::Layer& l = s.layers[0];
        l.surface = true;
        l.surface_id = 9 + (id & 1);
        l.width = 64, l.height = 64;
        l.address = kSurfaceAddress;
        l.stride = 256;
        const int32_t r[4] = {0, 0, 64, 64};
        std::memcpy(l.src, r, sizeof r);
        std::memcpy(l.dst, r, sizeof r);
        return s;
    }
    // A swap a second ahead: the microcontroller holds it that long.
    Client::Swap held() { return swap(started(), QumbSystemTimeMicroseconds() * 1000 + 1000000000ull); }
    std::unique_ptr<sim::GlazonMemoryHost> memory_;
};

// Each swap shows on the first frame that starts at or after its target
// time, never before, and is completed from that frame's update, in order.
TEST_F(NormalMode, ASwapShowsAtItsTargetTimeAndCompletesFromTheFrameUpdate) {
    struct Case {
        const char* what;
        uint64_t aheadMs;  // 0: no target time
    };
    const Case cases[] = {{"at once", 0}, {"50 ms ahead", 50}, {"23 ms ahead", 23}, {"one frame ahead", 17}};
    struct Seen {
        uint64_t targetTicks, frameTime, completedAt;
        uint32_t framesDone;
    };
    std::vector<Seen> seen;
    uint32_t status = ~0u;
    Pipe::RunMode mode = Pipe::RM_Invalid;
    bool hadHandler = false, engine = false;
    run_linked(
        [&] {
            pipe_test::Session session;
            status = enter(session);
            mode = session.pipe->run_mode();
            hadHandler = session.pipe->video_mode_handler() != nullptr;
            engine = session.s.stream.engine != nullptr;
            for (const Case& c : cases) {
                const size_t before = completions_->completes().size();
                const uint64_t nowTicks = QumbAbsoluteTicks();
                const uint64_t target = c.aheadMs ? QumbSystemTimeMicroseconds() * 1000 + c.aheadMs * 1000000 : 0;
                EXPECT_EQ(submitted(swap(started(), target)), std::make_pair(false, 0u)) << c.what;
                for (int i = 0; i < 200 && completions_->completes().size() == before; ++i) QumbSleepMilliseconds(1);
                seen.push_back({c.aheadMs ? nowTicks + c.aheadMs * kTicksPerMs : nowTicks, session.pipe->frame_time(),
                                QumbAbsoluteTicks(), session.pipe->frames_done()});
            }
            session.close();
        },
        2000000);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(mode, Pipe::RM_Normal);
    EXPECT_TRUE(hadHandler);
    EXPECT_TRUE(engine);
    ASSERT_EQ(seen.size(), std::size(cases));
    ASSERT_EQ(completions_->completes().size(), std::size(cases));
    const uint64_t frame = board_->display().scanout().frame_ticks();
    for (size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_TRUE(completions_->completes()[i].shown) << c.what;
        EXPECT_EQ(seen[i].framesDone, i + 1) << c.what;
        // The frame that showed it started at or after the target (a
        // microsecond of rounding between the two clocks) and within two
        // frames of it.
        EXPECT_GE(seen[i].frameTime + 24, seen[i].targetTicks) << c.what;
        EXPECT_LT(seen[i].frameTime, seen[i].targetTicks + 2 * frame) << c.what;
        EXPECT_GE(seen[i].completedAt, seen[i].frameTime) << c.what;
    }
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(completions_->completes()[i].swap_id, completions_->completes()[i - 1].swap_id);
    // Each swap's layer was told presented just before its completion.
    const auto& presented = completions_->presented();
    ASSERT_EQ(presented.size(), std::size(cases));
    for (size_t i = 0; i < presented.size(); ++i) {
        EXPECT_EQ(presented[i].swap_id, completions_->completes()[i].swap_id) << cases[i].what;
        EXPECT_EQ(presented[i].layer, 0u) << cases[i].what;
        EXPECT_FALSE(presented[i].failed) << cases[i].what;
        EXPECT_EQ(presented[i].completes_before, i) << cases[i].what;
    }
    EXPECT_EQ(lines_with("GLB: switch to normal mode succeeded").size(), 1u);
    EXPECT_EQ(lines_with("pop_frame failed").size(), 0u);
    // Every frame the queue took was replayed, and the microcontroller
    // was stopped at power-off.
    for (const auto& f : mcu().frames()) EXPECT_TRUE(f.played);
    EXPECT_EQ(mcu().run_state(), sim::GlazonTimingMcu::kDisabled);
}

// Normal mode again after a power cycle: the engine kept from the first
// time starts afresh, and more swaps than it keeps in flight complete.
TEST_F(NormalMode, AfterAPowerCycleSwapsCompleteAgain) {
    std::vector<uint32_t> done;
    uint32_t again = ~0u, heldBefore = 0, heldAfter = 0;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            auto swaps = [&](int n) {
                for (int i = 0; i < n; ++i) {
                    const size_t before = completions_->completes().size();
                    EXPECT_EQ(submitted(swap(started(), 0)), std::make_pair(false, 0u));
                    for (int k = 0; k < 100 && completions_->completes().size() == before; ++k)
                        QumbSleepMilliseconds(1);
                }
                done.push_back(session.pipe->frames_done());
            };
            swaps(5);
            // One the microcontroller holds for a second: powered off before it shows.
            EXPECT_EQ(submitted(held()), std::make_pair(false, 0u));
            QumbSleepMilliseconds(2);
            heldBefore = session.s.stream.engine ? session.s.stream.engine->inFlight() : 0;
            session.power_off();
            session.pipeline->inGate([&] { return session.pipeline->power_request(1, 1, nullptr); });
            session.pipeline->inGate([&] { return session.pipeline->power_request(1, 0, nullptr); });
            pipe_test::start_timings(session.pipeline);
            again = session.pipeline->inGate(
                [&] { return session.pipe->set_run_mode_safe(&session.s.stream, Pipe::RM_Normal); });
            heldAfter = session.s.stream.engine ? session.s.stream.engine->inFlight() : 99;
            swaps(5);
            session.close();
        },
        3000000);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(heldBefore, 1u);
    EXPECT_EQ(heldAfter, 0u);  // what the stopped microcontroller never replayed is not counted
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], 5u);
    EXPECT_GE(done[1], done[0] + 5);  // every swap of the second round completed
    EXPECT_EQ(lines_with("GLB: switch to normal mode succeeded").size(), 2u);
}

// Asked from the host while a swap is in flight, a change of normal mode
// does not hold the caller until that swap completes (its completion
// travels on the link the caller holds): the change stays pending and the
// next swap start makes it. Leaving normal mode, and entering it with a
// microcontroller that never starts, which falls back to automatic mode.
TEST_F(NormalMode, AHostRequestLeavesTheChangeToTheNextSwapStart) {
    struct Case {
        const char* what;
        bool enterFirst, wanted, neverStarts;
        Pipe::RunMode after;
    };
    const Case cases[] = {
        {"leaving normal mode", true, false, false, Pipe::RM_Auto},
        {"entering it, the microcontroller never starting", false, true, true, Pipe::RM_Auto},
    };
    struct Seen {
        uint32_t status;
        uint64_t heldTicks;
        bool pendingAtReturn, pendingAfter, failed;
        Pipe::RunMode atReturn, after, active;
        uint32_t property;
    };
    std::vector<Seen> seen;
    run_linked(
        [&] {
            for (const Case& c : cases) {
                mcu().set_never_starts(c.neverStarts);
                pipe_test::Session session;
                ASSERT_TRUE(session.open()) << c.what;
                Pipe* pipe = session.pipe;
                // No swap in flight: the first swap start makes it at once.
                if (c.enterFirst) {
                    ASSERT_EQ(
                        session.pipeline->inGate([&] { return pipe->normal_mode_changed(&session.s.stream, true); }),
                        0u);
                    ASSERT_EQ(pipe->run_mode(), Pipe::RM_Normal) << c.what;
                }
                const size_t before = completions_->completes().size();
                const uint64_t target = c.enterFirst ? QumbSystemTimeMicroseconds() * 1000 + 50000000ull : 0;
                EXPECT_EQ(submitted(swap(started(), target)), std::make_pair(false, 0u)) << c.what;
                // A swap for now is in flight before the request comes.
                for (int i = 0; i < 50 && !target && !session.pipeline->swaps().current(); ++i) ZIV_scheduler_pause(50);
                Seen v = {};
                v.status = session.pipeline->inGate([&] {
                    const uint64_t t0 = QumbAbsoluteTicks();
                    const uint32_t status = pipe->normal_mode_changed(&session.s.stream, c.wanted);
                    v.heldTicks = QumbAbsoluteTicks() - t0;
                    v.pendingAtReturn = pipe->run_mode_change_pending();
                    v.atReturn = pipe->run_mode();
                    return status;
                });
                for (int i = 0; i < 200 && completions_->completes().size() == before; ++i) QumbSleepMilliseconds(1);
                QumbSleepMilliseconds(40);
                v.pendingAfter = pipe->run_mode_change_pending();
                v.after = pipe->run_mode();
                v.active = pipe->active_run_mode();
                v.failed = pipe->m3_failed();
                session.pipeline->getProp(76, &v.property);  // NormalModeEnable
                seen.push_back(v);
                session.close();
            }
        },
        3000000);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        const Seen& v = seen[i];
        EXPECT_EQ(v.status, 0u) << c.what;
        EXPECT_LT(v.heldTicks, kTicksPerMs) << c.what;
        EXPECT_TRUE(v.pendingAtReturn) << c.what;
        EXPECT_EQ(v.atReturn, c.enterFirst ? Pipe::RM_Normal : Pipe::RM_Auto) << c.what;
        EXPECT_FALSE(v.pendingAfter) << c.what;
        EXPECT_EQ(v.after, c.after) << c.what;
        EXPECT_EQ(v.active, Pipe::RM_Auto) << c.what;
        EXPECT_EQ(v.failed, c.neverStarts) << c.what;
        EXPECT_EQ(v.property, 0u) << c.what;
    }
    EXPECT_EQ(lines_with("initiating deferred run mode change: 4 -> 2").size(), 1u);
    EXPECT_EQ(lines_with("initiating deferred run mode change: 2 -> 4").size(), 2u);
}

// The host's late start ("A000") while a swap is in flight: one try that
// answers at once, the change left to the swap start after it; asked again
// while it is pending, it leaves it alone.
TEST_F(NormalMode, TheLateStartFromTheHostNeverWaitsForTheSwapInFlight) {
    uint64_t heldTicks = ~0ull, againTicks = ~0ull;
    bool pendingAtReturn = false, pendingAfter = true;
    Pipe::RunMode atReturn = Pipe::RM_Invalid, after = Pipe::RM_Invalid;
    sim::GlazonRtBandwidthHost bandwidth(*peer_);  // the late start sets the real-time bandwidth up first
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_TRUE(session.open());
            Pipe* pipe = session.pipe;
            const size_t before = completions_->completes().size();
            const uint64_t target = QumbSystemTimeMicroseconds() * 1000 + 50000000ull;
            EXPECT_EQ(submitted(swap(started(), target)), std::make_pair(false, 0u));
            session.pipeline->inGate([&] {
                uint64_t t0 = QumbAbsoluteTicks();
                EXPECT_TRUE(pipe->late_init_dud());
                heldTicks = QumbAbsoluteTicks() - t0;
                pendingAtReturn = pipe->run_mode_change_pending();
                atReturn = pipe->run_mode();
                t0 = QumbAbsoluteTicks();
                EXPECT_TRUE(pipe->late_init_dud());
                againTicks = QumbAbsoluteTicks() - t0;
                return 0u;
            });
            for (int i = 0; i < 200 && completions_->completes().size() == before; ++i) QumbSleepMilliseconds(1);
            QumbSleepMilliseconds(40);
            pendingAfter = pipe->run_mode_change_pending();
            after = pipe->run_mode();
            session.close();
        },
        2000000);
    EXPECT_LT(heldTicks, kTicksPerMs);
    EXPECT_LT(againTicks, kTicksPerMs);
    EXPECT_TRUE(pendingAtReturn);
    EXPECT_EQ(atReturn, Pipe::RM_Auto);
    EXPECT_FALSE(pendingAfter);
    EXPECT_EQ(after, Pipe::RM_Normal);
    EXPECT_EQ(lines_with("late_init_dud: run mode change already pending").size(), 1u);
}

// A firmware caller that finds such a change pending waits for it to be
// made first, then makes its own.
TEST_F(NormalMode, AWaitingCallerFollowsThePendingHostChange) {
    uint32_t status = ~0u;
    std::vector<std::string> order;
    Pipe::RunMode after = Pipe::RM_Invalid;
    bool pending = true;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_TRUE(session.open());
            Pipe* pipe = session.pipe;
            ASSERT_EQ(session.pipeline->inGate([&] { return pipe->normal_mode_changed(&session.s.stream, true); }), 0u);
            const uint64_t target = QumbSystemTimeMicroseconds() * 1000 + 50000000ull;
            EXPECT_EQ(submitted(swap(started(), target)), std::make_pair(false, 0u));
            status = session.pipeline->inGate([&] {
                EXPECT_EQ(pipe->normal_mode_changed(&session.s.stream, false), 0u);
                return pipe->set_run_mode_safe(&session.s.stream, Pipe::RM_PIO);
            });
            after = pipe->run_mode();
            pending = pipe->run_mode_change_pending();
            session.close();
        },
        2000000);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(after, Pipe::RM_PIO);
    EXPECT_FALSE(pending);
    const auto made = lines_with("initiating deferred run mode change");
    ASSERT_GE(made.size(), 2u);
    EXPECT_NE(made[1].find("4 -> 2"), std::string::npos) << made[1];
    EXPECT_EQ(completions_->completes().size(), 1u);
}

// A frame update of another handler generation (one switched off since),
// or of a frame id that is not the one queued, completes nothing.
TEST_F(NormalMode, AnOldGenerationOrAnotherFrameChangesNothing) {
    uint32_t before = 0, afterOld = 0, afterOther = 0, afterCurrent = 0;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            Pipe* pipe = session.pipe;
            EXPECT_EQ(submitted(held()), std::make_pair(false, 0u));
            QumbSleepMilliseconds(5);  // queued a second ahead: not shown yet
            GLB::VideoModeMailboxHandler::ActiveRecord r = {};
            r.flags[3] = r.flags[6] = 1;  // retired, presented
            const uint32_t generation = pipe->video_mode_handler()->generation();
            before = pipe->frames_done();
            r.state = mcu().frames().back().control & 0xF;
            session.pipeline->inGate([&] {
                pipe->frame_update_gated(r, generation + 1);
                return 0u;
            });
            afterOld = pipe->frames_done();
            GLB::VideoModeMailboxHandler::ActiveRecord other = r;
            other.state = (r.state + 1) & 0xF;
            session.pipeline->inGate([&] {
                pipe->frame_update_gated(other, generation);
                return 0u;
            });
            afterOther = pipe->frames_done();
            session.pipeline->inGate([&] {
                pipe->frame_update_gated(r, generation);
                return 0u;
            });
            afterCurrent = pipe->frames_done();
            session.close();
        },
        2000000);
    EXPECT_EQ(afterOld, before);
    EXPECT_EQ(afterOther, before);
    EXPECT_EQ(afterCurrent, before + 1);
}

// The swap's first layer is told presented ("D581") from the frame update
// that completes it, just before its "D589". Presented on an older frame
// it is told with that completion; failed on an older frame it is told
// failed at once, and the swap still completes from its own frame.
TEST_F(NormalMode, TheSwapsLayerIsToldPresentedBeforeItsCompletion) {
    struct Case {
        const char* what;
        uint32_t layer;
        bool older, failed;
    };
    const Case cases[] = {
        {"on its own frame", 0, false, false},
        {"on an older frame", 1, true, false},
        {"failed on an older frame", 2, true, true},
    };
    struct Seen {
        uint32_t swapId;
        size_t presentedAfterOlder, presentedAfterOwn, completesBefore, completesAfter;
    };
    std::vector<Seen> seen;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            Pipe* pipe = session.pipe;
            for (const Case& c : cases) {
                Client::Swap s = held();
                if (c.layer) {
                    s.layers[c.layer] = s.layers[0];
                    s.layers[0] = {};
                    s.enabled = s.completed = 1u << c.layer;
                }
                Seen v = {s.id, 0, 0, completions_->completes().size(), 0};
                EXPECT_EQ(submitted(s), std::make_pair(false, 0u)) << c.what;
                QumbSleepMilliseconds(5);  // a second ahead: not replayed yet
                const uint32_t generation = pipe->video_mode_handler()->generation();
                GLB::VideoModeMailboxHandler::ActiveRecord own = {};
                own.state = mcu().frames().back().control & 0xF;
                own.flags[3] = own.flags[6] = 1;  // retired, presented
                const size_t before = completions_->presented().size();
                if (c.older) {
                    GLB::VideoModeMailboxHandler::ActiveRecord older = {};
                    older.state = (own.state + 15) & 0xF;
                    older.flags[c.failed ? 7 : 6] = 1;
                    session.pipeline->inGate([&] {
                        pipe->frame_update_gated(older, generation);
                        return 0u;
                    });
                }
                v.presentedAfterOlder = completions_->presented().size() - before;
                session.pipeline->inGate([&] {
                    pipe->frame_update_gated(own, generation);
                    return 0u;
                });
                v.presentedAfterOwn = completions_->presented().size() - before;
                v.completesAfter = completions_->completes().size();
                seen.push_back(v);
            }
            session.close();
        },
        2000000);
    ASSERT_EQ(seen.size(), std::size(cases));
    const auto& presented = completions_->presented();
    size_t at = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        const Seen& v = seen[i];
        EXPECT_EQ(v.presentedAfterOlder, c.failed ? 1u : 0u) << c.what;
        EXPECT_EQ(v.presentedAfterOwn, 1u) << c.what;
        ASSERT_EQ(v.completesAfter, v.completesBefore + 1) << c.what;
        EXPECT_EQ(completions_->completes()[v.completesBefore].swap_id, v.swapId) << c.what;
        ASSERT_LT(at, presented.size());
        EXPECT_EQ(presented[at].swap_id, v.swapId) << c.what;
        EXPECT_EQ(presented[at].layer, c.layer) << c.what;
        EXPECT_EQ(presented[at].failed, c.failed) << c.what;
        // Told before the swap's completion.
        EXPECT_EQ(presented[at].completes_before, v.completesBefore) << c.what;
        ++at;
    }
    EXPECT_EQ(presented.size(), at);
}

// The frame updates' idle bits move the pipeline's idle-cache state, each
// change told to the host ("D112"); bit 8 puts the engine's replay into the
// pipe's bandwidth record ("REPLAY", the bandwidth word x 104.8576) and out.
TEST_F(NormalMode, IdleAndBandwidthBitsOfTheFrameUpdates) {
    struct Case {
        const char* what;
        bool idle, repeated, hold, bandwidth, other;
        uint32_t state;
        uint32_t before = ~0u;  // a state set first
    };
    const Case cases[] = {
        {"a repeated frame, not caching", false, true, false, false, false, 0},
        {"an idle run starts", true, false, false, true, false, 4},
        {"idle again, not repeated", true, false, false, true, false, 4},
        {"idle, repeated but held", true, true, true, true, false, 4},
        {"the run ends on a held frame", false, false, true, true, false, 8},
        {"idle again", true, false, false, false, false, 4},
        {"the run ends on the current frame", false, false, false, false, false, 7},
        {"idle once more", true, false, false, false, false, 4},
        {"the run ends on another frame: repeated", false, false, false, false, true, 0},
        {"a repeated frame in state 0", false, true, false, false, false, 0},
        {"a refresh while caching, held: retried, nothing cached, so it ends", false, true, true, false, false, 0, 6},
    };
    struct Seen {
        uint32_t state;
        float replay, peak;
    };
    std::vector<Seen> seen;
    uint8_t word = 0;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            Pipe* pipe = session.pipe;
            EXPECT_EQ(submitted(held()), std::make_pair(false, 0u));
            QumbSleepMilliseconds(5);  // a second ahead: not replayed yet
            const uint32_t generation = pipe->video_mode_handler()->generation();
            const uint32_t current = mcu().frames().back().control & 0xF;
            word = pipe->bandwidth_word();
            for (const Case& c : cases) {
                GLB::VideoModeMailboxHandler::ActiveRecord r = {};
                r.state = c.other ? (current + 15) & 0xF : current;
                r.flags[0] = c.idle, r.flags[1] = c.repeated, r.flags[2] = c.hold, r.flags[4] = c.bandwidth;
                session.pipeline->inGate([&] {
                    if (c.before != ~0u) session.pipeline->set_idle_cache_state(c.before);
                    pipe->frame_update_gated(r, generation);
                    return 0u;
                });
                const auto& requests = pipe->bandwidth().requests;
                seen.push_back({session.pipeline->idle_cache_state(), requests.entries[2][1], requests.peak});
            }
            session.close();
        },
        2000000);
    ASSERT_EQ(seen.size(), std::size(cases));
    EXPECT_GT(word, 0);
    const float replay = float(word) * 104.8576f;
    for (size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(seen[i].state, c.state) << c.what;
        EXPECT_EQ(seen[i].replay, c.bandwidth ? replay : 0.0f) << c.what;
        EXPECT_GE(seen[i].peak, seen[i].replay) << c.what;
    }
    std::vector<uint32_t> told;
    for (const auto& [state, value] : pipeline_host_->idle_states()) {
        told.push_back(state);
        EXPECT_EQ(value, 0u);
    }
    // Entering normal mode ended caching first (the start's 5 to 0).
    EXPECT_EQ(told, std::vector<uint32_t>({0, 4, 8, 4, 7, 4, 0, 6, 0}));
}

// A swap of another intent (a refresh) is not completed to the host with
// "D589": its layer is not told presented either.
// A white-point matrix set in normal mode waits for the next frame done,
// which hands it to the microcontroller: slot 0's offsets and signed 4.12
// coefficients, then its ready word; the next goes to slot 1. The
// microcontroller takes each and gives its ready word back.
TEST_F(NormalMode, AFrameDoneHandsTheWhitePointsMatrixToTheMicrocontroller) {
    struct Seen {
        bool pendingBefore, pendingAfter;
        uint32_t ready[2], diagonal[2], offDiagonal;
    } seen = {};
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            Pipe* pipe = session.pipe;
            GLB::UPBlock_WPC* white = pipe->wpc_block();
            ASSERT_NE(white, nullptr);
            auto set = [&](double d) {
                int64_t v[15] = {};
                for (int k : {3, 7, 11}) v[k] = int64_t(d * 4294967296.0);
                session.pipeline->inGate([&] {
                    pipe->matrix_handler(0)->set(v, 0);
                    return 0u;
                });
            };
            // At most six frames.
            auto frame_done = [&] {
                for (int i = 0; i < 100 && white->direct_pending(); ++i) QumbSleepMilliseconds(1);
            };
            set(0.5);
            seen.pendingBefore = white->direct_pending();
            frame_done();
            set(0.25);
            frame_done();
            seen.pendingAfter = white->direct_pending();
            // The microcontroller takes slot 1 at its next frame.
            for (int i = 0; i < 100 && session.s.stream.read(GLB::wpc::kDirectReady + 4); ++i) QumbSleepMilliseconds(1);
            for (uint32_t slot = 0; slot < 2; ++slot) {
                seen.ready[slot] = session.s.stream.read(GLB::wpc::kDirectReady + 4 * slot);
                seen.diagonal[slot] = session.s.stream.read(GLB::wpc::kDirectCoefficients + 0x24 * slot);
            }
            seen.offDiagonal = session.s.stream.read(GLB::wpc::kDirectCoefficients + 4);
            session.close();
        },
        2000000);
    EXPECT_TRUE(seen.pendingBefore);
    EXPECT_FALSE(seen.pendingAfter);
    EXPECT_EQ(seen.ready[0], 0u);
    EXPECT_EQ(seen.ready[1], 0u);
    EXPECT_TRUE(lines_with("Direct WPC matrix not consumed").empty());
    EXPECT_EQ(seen.diagonal[0], 0x800u) << "0.5 in signed 4.12";
    EXPECT_EQ(seen.diagonal[1], 0x400u) << "0.25 in signed 4.12";
    EXPECT_EQ(seen.offDiagonal, 0u);
}

TEST_F(NormalMode, ARefreshSwapsLayerIsNotTold) {
    uint32_t framesBefore = 0, framesAfter = 0;
    std::pair<bool, uint32_t> result;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            Client::Swap s = swap(started(), 0);
            s.intent = 19;
            framesBefore = session.pipe->frames_done();
            result = submitted(s);
            for (int i = 0; i < 200 && session.pipe->frames_done() == framesBefore; ++i) QumbSleepMilliseconds(1);
            framesAfter = session.pipe->frames_done();
            session.close();
        },
        2000000);
    EXPECT_EQ(result, std::make_pair(false, 0u));
    EXPECT_EQ(framesAfter, framesBefore + 1);  // shown
    EXPECT_TRUE(completions_->presented().empty());
    EXPECT_TRUE(completions_->completes().empty());
}

// A microcontroller that never leaves reset fails the power-up: the pipe
// stays in RM_PIO with m3_failed, and normal mode is refused from then on.
TEST_F(NormalMode, AMicrocontrollerThatNeverStartsLeavesPio) {
    uint32_t status = 0, again = 0;
    Pipe::RunMode mode = Pipe::RM_Invalid;
    bool failed = false, engine = true;
    run_linked(
        [&] {
            mcu().set_never_starts(true);
            pipe_test::Session session;
            status = enter(session);
            mode = session.pipe->run_mode();
            failed = session.pipe->m3_failed();
            engine = session.s.stream.engine != nullptr;
            again = session.pipeline->inGate(
                [&] { return session.pipe->set_run_mode_safe(&session.s.stream, Pipe::RM_Normal); });
            session.close();
        },
        2000000);
    EXPECT_EQ(status, 0x8000000Bu);  // the deferred change cannot come
    EXPECT_EQ(mode, Pipe::RM_PIO);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(engine);
    EXPECT_EQ(again, 0x8000000Bu);
    EXPECT_EQ(lines_with("M3 did not leave reset").size(), 1u);
}

// The microcontroller's events: logged, refused or ignored by signal and
// code; one posted by the microcontroller reaches the pipe.
TEST_F(NormalMode, EventsAreLoggedByTheirSignalAndCode) {
    struct Case {
        uint32_t signal, code, value, status;
        const char* line;
    };
    const Case cases[] = {
        {15, 6, 0xAB, 0, "GLB: panel charge out of bounds [0xab]"},
        {15, 7, 0x12, 0, "GLB: panel charge parity violation [0x12]"},
        {2, 3, 0, 0, "Replay WB FAIL"},
        {20, 9, 0, 0x8000000Bu, "unexpected signal 9"},
        {20, 16, 0, 0x8000000Bu, "unexpected signal 16"},
        {4, 1, 0, 0, nullptr},
    };
    std::vector<uint32_t> statuses;
    bool posted = false;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            for (const Case& c : cases) {
                GLB::CtrlMailboxHandler::event_descriptor_t e = {};
                e.id = c.signal, e.byteArgument = c.code, e.d = c.value;
                statuses.push_back(session.pipeline->inGate([&] { return session.pipe->m3_event_callback_gated(&e); }));
            }
            // Signal 15 is in the mask; its code is the info word's byte 1.
            posted = mcu().post_event(15, 7, 6u << 8, 0, 0xC0DE);
            QumbSleepMilliseconds(3);
            session.close();
        },
        2000000);
    ASSERT_EQ(statuses.size(), std::size(cases));
    for (size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(statuses[i], cases[i].status) << i;
        if (cases[i].line) {
            EXPECT_GE(lines_with(cases[i].line).size(), 1u) << cases[i].line;
        }
    }
    EXPECT_TRUE(posted);
    EXPECT_EQ(lines_with("GLB: panel charge out of bounds [0xc0de]").size(), 1u);
    EXPECT_EQ(lines_with("polarity stuck").size(), 0u);
}

// A stuck polarity (signal 4, code 5) without its panic property resets
// the display off the mailbox's thread: the pipe powered off and on again,
// back in its active mode with the microcontroller stopped.
TEST_F(NormalMode, AStuckPolarityResetsTheDisplay) {
    uint32_t status = ~0u, resets = 0;
    bool powered = false;
    Pipe::RunMode mode = Pipe::RM_Invalid;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            GLB::CtrlMailboxHandler::event_descriptor_t e = {};
            e.id = 4, e.byteArgument = 5;
            status = session.pipeline->inGate([&] { return session.pipe->m3_event_callback_gated(&e); });
            for (int i = 0; i < 500 && !session.pipeline->hardware_resets(); ++i) QumbSleepMilliseconds(1);
            // The reset's power sequence holds the gate until it is done.
            session.pipeline->inGate([&] {
                resets = session.pipeline->hardware_resets();
                powered = session.pipeline->pipe_powered();
                mode = session.pipe->run_mode();
                return 0u;
            });
            session.close();
        },
        2000000);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(lines_with("GLB: polarity stuck! Resetting display").size(), 1u);
    EXPECT_EQ(resets, 1u);
    EXPECT_TRUE(powered);
    EXPECT_EQ(mode, Pipe::RM_Auto);
}

// 'DCAL' kept by the test: what the configuration reads and every write.
class PmuPipe : public Pipe {
public:
    std::vector<uint8_t> dcal;
    bool readable = true, writable = true;
    struct Write {
        uint64_t atMs;
        std::vector<uint8_t> bytes;
    };
    std::vector<Write> writes;

protected:
    uint32_t read_pmu_data_sync(uint8_t* buffer, uint32_t* length) override {
        if (!readable) return Pipe::read_pmu_data_sync(buffer, length);  // no SMC: the read error
        std::memcpy(buffer, dcal.data(), std::min<size_t>(*length, dcal.size()));
        return 0;
    }
    uint64_t host_time() override { return 0; }  // no "D208" on this link
    uint32_t write_pmu_data_sync(const uint8_t* record, uint32_t length) override {
        if (!writable) return Pipe::write_pmu_data_sync(record, length);  // no SMC matched
        writes.push_back({QumbTicksToMicroseconds(QumbAbsoluteTicks()) / 1000, {record, record + length}});
        return 0;
    }
};

// The microcontroller's power-management records update the values read
// from 'DCAL' and write them back at most once in 1001 ms, off the gate;
// leaving normal mode writes them once more. Each write is the 64-byte
// record: value 1, value 2, the stamp high half first, value 3, zeros.
TEST_F(NormalMode, PowerManagementRecordsAreSavedToTheSmcAtMostOnceASecond) {
    struct Record {
        uint64_t afterMs;  // after the previous record
        uint32_t words[5];
    };
    const Record records[] = {
        {1001, {1, 2, 3, 4, 5}},      // a second since the start: saved
        {500, {11, 12, 13, 14, 15}},  // stored, not saved: 500 ms since the save
        {600, {21, 22, 23, 24, 25}},  // 1100 ms since it: saved
    };
    const uint64_t read1 = 0x1111222233334444ull;
    std::vector<Pipe::PmuData> seen;
    std::vector<PmuPipe::Write> writes;
    uint32_t leftAt = 0;
    run_linked(
        [&] {
            // Made on the firmware's heap.
            auto* pipe = new PmuPipe();
            pipe->dcal.assign(64, 0);
            std::memcpy(pipe->dcal.data(), &read1, 8);
            pipe_test::Session session;
            ASSERT_TRUE(session.open(pipe));
            ASSERT_EQ(set_mode(session, Pipe::RM_Normal), 0u);
            seen.push_back(pipe->pmu_data());  // as read
            for (const Record& r : records) {
                QumbSleepMilliseconds(uint32_t(r.afterMs));
                GLB::VideoModeMailboxHandler::TimingRecord t = {};
                std::memcpy(t.words, r.words, sizeof t.words);
                session.pipeline->inGate([&] { return pipe->m3_info_callback_gated(4, &t); });
                QumbSleepMilliseconds(2);  // the worker's write
            }
            leftAt = uint32_t(QumbTicksToMicroseconds(QumbAbsoluteTicks()) / 1000);
            ASSERT_EQ(set_mode(session, Pipe::RM_PIO), 0u);
            writes = pipe->writes;
            session.close();
        },
        4000000);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value1, read1);
    ASSERT_EQ(writes.size(), 3u);
    const uint32_t* saved[] = {records[0].words, records[2].words, records[2].words};
    for (size_t i = 0; i < writes.size(); ++i) {
        const std::vector<uint8_t>& b = writes[i].bytes;
        ASSERT_EQ(b.size(), 64u) << i;
        uint64_t v1, v2;
        uint32_t high, low, v3;
        std::memcpy(&v1, b.data(), 8);
        std::memcpy(&v2, b.data() + 8, 8);
        std::memcpy(&high, b.data() + 16, 4);
        std::memcpy(&low, b.data() + 20, 4);
        std::memcpy(&v3, b.data() + 24, 4);
        EXPECT_EQ(v1, uint64_t(saved[i][1]) << 32 | saved[i][0]) << i;
        EXPECT_EQ(v2, uint64_t(saved[i][3]) << 32 | saved[i][2]) << i;
        EXPECT_EQ(v3, saved[i][4]) << i;
        // The stamp is the save's time in ms.
        const uint64_t stamp = uint64_t(high) << 32 | low;
        EXPECT_LE(stamp, writes[i].atMs) << i;
        EXPECT_GE(stamp + 3, writes[i].atMs) << i;
        for (size_t k = 28; k < 64; ++k) EXPECT_EQ(b[k], 0) << i << " byte " << k;
    }
    EXPECT_GE(writes[2].atMs, leftAt);
}

// A key that could not be read is not overwritten with zeros when normal
// mode ends before any record came.
TEST_F(NormalMode, AnUnreadPowerManagementKeyIsLeftAlone) {
    size_t writes = 99;
    run_linked(
        [&] {
            auto* pipe = new PmuPipe();
            pipe->readable = false;
            pipe_test::Session session;
            ASSERT_TRUE(session.open(pipe));
            ASSERT_EQ(set_mode(session, Pipe::RM_Normal), 0u);
            ASSERT_EQ(set_mode(session, Pipe::RM_PIO), 0u);
            writes = pipe->writes.size();
            session.close();
        },
        2000000);
    EXPECT_EQ(writes, 0u);
    EXPECT_GE(lines_with("pmu ram read error").size(), 1u);
}

// The host's charge reset clears the record and saves it at once, even
// over a key that could not be read: a reset is a known state.
TEST_F(NormalMode, AChargeResetSavesACleanRecord) {
    std::vector<std::vector<uint8_t>> saved;
    std::vector<Pipe::PmuData> after;
    std::vector<uint32_t> statuses;
    run_linked(
        [&] {
            for (bool readable : {true, false}) {
                auto* pipe = new PmuPipe();
                pipe->readable = readable;
                pipe->dcal.assign(64, 0x5A);
                pipe_test::Session session;
                ASSERT_TRUE(session.open(pipe));
                ASSERT_EQ(set_mode(session, Pipe::RM_Normal), 0u);
                statuses.push_back(session.pipeline->inGate([&] { return pipe->reset_charge_state(); }));
                after.push_back(pipe->pmu_data());
                ASSERT_EQ(pipe->writes.size(), 1u);
                saved.push_back(pipe->writes[0].bytes);
                session.close();
            }
        },
        2000000);
    ASSERT_EQ(saved.size(), 2u);
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(statuses[i], 0u) << i;
        EXPECT_EQ(saved[i], std::vector<uint8_t>(64, 0)) << i;
        EXPECT_EQ(after[i].value1 | after[i].value2 | after[i].stamp | after[i].value3, 0u) << i;
    }
}

// Before the SMC service is matched a charge reset cannot be saved: the
// host hears the SMC's "not matched" status, and the line says why.
TEST_F(NormalMode, AChargeResetWithoutTheSmcAnswersNotMatched) {
    uint32_t status = 0;
    run_linked(
        [&] {
            auto* pipe = new PmuPipe();
            pipe->writable = false;
            pipe_test::Session session;
            ASSERT_TRUE(session.open(pipe));
            status = session.pipeline->inGate([&] { return pipe->reset_charge_state(); });
            session.close();
        },
        2000000);
    EXPECT_EQ(status, 0xE00002D8u);
    EXPECT_EQ(lines_with("GLB: SMC Service not matched - cannot enable gpio from Lyx!").size(), 1u);
    EXPECT_TRUE(lines_with("pmu ram access write error").empty());
}

// Frame information records go into the trace while it is on: the record's
// fields packed (the statistics' value at 12, byte at 24, flags at 27).
// The ring of 65536 records lives in the loader's extra heap, as in the
// image: on, one record taken, the pipeline's teardown uploads it.
TEST_F(NormalMode, FrameInformationRecordsAndTheirTrace) {
    sim::GlazonFrameInfoHost trace_host(*peer_);
    GLB::VideoModeMailboxHandler::InfoRecord r = {};
    r.timestamp = 0x0102030405060708ull;
    r.w7 = 0xA1A2A3A4;
    r.w4 = 0xB5;
    r.flags = 0x0018;
    r.timing.words[0] = 0xC1C2C3C4;
    uint8_t entry[GLB::FrameInfoBuffer::kEntryBytes] = {};
    uint32_t status = ~0u, recorded = 0;
    bool tracing = false;
    Pipe::FrameInfoStats stats = {};
    run_linked(
        [&] {
            uint64_t pool = ZIV_vm_map_memory(kExtraHeap, kExtraHeapBytes);
            ASSERT_NE(pool, 0u);
            ZIV_heap_add_pool(reinterpret_cast<void*>(pool), kExtraHeapBytes);
            Pipe::frame_info_entry(r, entry);
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            status = session.pipeline->inGate([&] { return session.pipeline->props()->setProp<GLB::kBoolean>(60, 1); });
            tracing = session.pipeline->frame_info().tracing();
            session.pipeline->inGate([&] { return session.pipe->m3_info_callback_gated(3, &r); });
            recorded = session.pipeline->frame_info().count();
            stats = session.pipe->frame_info_stats();
            session.close();
        },
        2000000);
    uint64_t stamp;
    uint32_t value, timing;
    uint16_t flags;
    std::memcpy(&stamp, entry, 8);
    std::memcpy(&value, entry + 12, 4);
    std::memcpy(&flags, entry + 27, 2);
    std::memcpy(&timing, entry + 30, 4);
    EXPECT_EQ(stamp, r.timestamp);
    EXPECT_EQ(value, r.w7);
    EXPECT_EQ(entry[24], r.w4);
    EXPECT_EQ(flags, r.flags);
    EXPECT_EQ(timing, r.timing.words[0]);
    EXPECT_EQ(stats.last, int32_t(r.w7));
    EXPECT_EQ(stats.byte, r.w4);
    EXPECT_EQ(stats.bits, 3);
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(tracing);
    EXPECT_EQ(recorded, 1u);
    EXPECT_TRUE(lines_with("no memory for 65536 frame records").empty());
    ASSERT_EQ(trace_host.uploads().size(), 1u);
    const sim::GlazonFrameInfoHost::Upload& up = trace_host.uploads()[0];
    EXPECT_TRUE(up.finished);
    EXPECT_EQ(up.header[0], 3u);
    EXPECT_EQ(up.header[1], 1u);
    EXPECT_EQ(up.header[2], 0u);
    EXPECT_EQ(up.chunk_counts, std::vector<uint32_t>{1});
    EXPECT_EQ(up.records, std::vector<uint8_t>(entry, entry + sizeof entry));
    EXPECT_EQ(trace_host.problems(), std::vector<std::string>());
}

// The engine's buffers are lent by the host and mapped for the display
// engine by the host too: each one lent in normal mode is mapped ("D201")
// once, and the host's checks of every request hold (the fixture's
// teardown: no buffer freed while still mapped).
TEST_F(NormalMode, TheEnginesBuffersAreMappedByTheHost) {
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            session.close();
        },
        2000000);
    size_t lent = 0, mapped = 0;
    for (const std::string& line : memory_->log()) {
        lent += line.rfind("D451 ", 0) == 0;
        mapped += line.rfind("D201 map ", 0) == 0;
    }
    EXPECT_GE(lent, 2u);
    EXPECT_EQ(mapped, lent);
    // A buffer the engine lets go of is unmapped ("D202") just before the
    // host gets it back ("D456").
    const std::vector<std::string>& log = memory_->log();
    size_t freed = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind("D456 free ", 0) != 0) continue;
        ++freed;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(log[i - 1], "D202 unmap " + log[i].substr(10));
    }
    EXPECT_GE(freed, 1u);
}

// A mapping the host refuses fails that engine (nothing of it is unmapped:
// nothing was mapped); the second attach takes a new one and normal mode
// comes.
TEST_F(NormalMode, AnEngineWhoseBufferTheHostWillNotMapIsMadeAgain) {
    uint32_t status = ~0u;
    Pipe::RunMode mode = Pipe::RM_Off;
    run_linked(
        [&] {
            memory_->refuse_next_map(7);
            pipe_test::Session session;
            status = enter(session);
            mode = session.pipe->run_mode();
            session.close();
        },
        2000000);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(mode, Pipe::RM_Normal);
    EXPECT_EQ(lines_with("the host did not map buffer 1 for the engine").size(), 1u);
    const std::vector<std::string>& log = memory_->log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "D456 free 1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "D202 unmap 1"), 0);
}

// Without the extra heap the ring does not fit: switching the trace on is
// refused and logged, and the property stays off.
TEST_F(NormalMode, TheTraceIsRefusedWithoutRoomForItsRing) {
    uint32_t status = 0;
    bool tracing = true, property = true;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            ASSERT_LT(ZIV_heap_free(), size_t(GLB::FrameInfoBuffer::kEntries) * GLB::FrameInfoBuffer::kEntryBytes);
            status = session.pipeline->inGate([&] { return session.pipeline->props()->setProp<GLB::kBoolean>(60, 1); });
            tracing = session.pipeline->frame_info().tracing();
            property = session.pipeline->props()->getVal<GLB::kBoolean>(60) != 0;
            session.close();
        },
        2000000);
    EXPECT_EQ(status, 0x80000101u);
    EXPECT_FALSE(tracing);
    EXPECT_FALSE(property);
    EXPECT_EQ(lines_with("no memory for 65536 frame records").size(), 1u);
}

}  // namespace

namespace {

// "OmkvEnableLogs" (69, off without "glb_omkv_logs") switched while the
// timing microcontroller runs reaches its live handler: a log line is held
// before, shown after it is set, held again once it is cleared.
TEST_F(NormalMode, TheTimingCoresLogsFollowTheirPropertyAtRunTime) {
    std::vector<uint32_t> statuses;
    std::vector<bool> posted;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            auto set = [&](bool on) {
                statuses.push_back(session.pipeline->inGate(
                    [&] { return session.pipeline->props()->setProp<GLB::kBoolean>(69, on); }));
            };
            auto post = [&](const char* text) {
                posted.push_back(mcu().post_log(text));
                QumbSleepMilliseconds(3);
            };
            post("held first");
            set(true);
            post("shown");
            set(false);
            post("held again");
            session.close();
        },
        2000000);
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(posted, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(lines_with("omkv firmware: shown").size(), 1u);
    EXPECT_EQ(lines_with("omkv firmware: held").size(), 0u);
}

}  // namespace

namespace {

// In normal mode a swap of layer 0 alone, at the size the glass shows, is
// retained for the microcontroller; the next such swap only moves it
// (0xe480) and has its layer told presented at once ("D581"); a swap of
// layer 1 then is not retained, nor one naming both layers.
TEST_F(NormalMode, ARetainedLayerIsOnlyMovedAndItsLayerToldPresentedAtOnce) {
    bool first = false, moved = false, other = true, both = true;
    Pipe::RetainResult a = {}, b = {}, c = {}, d = {};
    uint32_t origin = 0, movedId = 0;
    size_t movedWrites = 0;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_EQ(enter(session), 0u);
            Pipe* pipe = session.pipe;
            EXPECT_EQ(submitted(swap(started(), 0)), std::make_pair(false, 0u));
            for (int i = 0; i < 200 && completions_->completes().empty(); ++i) QumbSleepMilliseconds(1);
            const GLB::DisplayedLayer* shown = pipe->displayedLayer(0);
            ASSERT_TRUE(shown && shown->surface);
            auto request = [&](uint32_t id, uint32_t layers, int32_t x) {
                GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
                r->body.swapId = id;
                r->body.enabled = layers;
                for (unsigned l = 0; l < 2; ++l) {
                    if (!(layers >> l & 1)) continue;
                    shown->surface->retain();
                    r->body.surfaces[l] = shown->surface;
                    r->body.src[l] = shown->src;
                    r->body.dst[l] = {x, 20, shown->src.width, shown->src.height};
                }
                return r;
            };
            GLB::SwapRequest* requests[4] = {request(900, 1, 0), request(901, 1, 30), request(902, 2, 0),
                                             request(903, 3, 0)};
            movedId = requests[1]->body.swapId;
            session.pipeline->inGate([&] {
                first = pipe->retain_layer_for_m3(&session.s.stream, requests[0], &a);
                block_test::Recorder r;
                CorvaneRegisterStream::WriteObserver* kept = session.s.stream.observer;
                session.s.stream.observer = &r;
                moved = pipe->retain_layer_for_m3(&session.s.stream, requests[1], &b);
                session.s.stream.observer = kept;
                origin = r.last(0xe480);
                movedWrites = r.writes.size();
                other = pipe->retain_layer_for_m3(&session.s.stream, requests[2], &c);
                both = pipe->retain_layer_for_m3(&session.s.stream, requests[3], &d);
                return 0u;
            });
            for (GLB::SwapRequest* r : requests) r->release();
            QumbSleepMilliseconds(5);
            session.close();
        },
        2000000);
    EXPECT_TRUE(first);
    EXPECT_FALSE(a.alreadyRetained);
    EXPECT_EQ(a.layer, 0u);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(b.alreadyRetained);
    EXPECT_EQ(origin, 30u | 20u << 16);
    EXPECT_EQ(movedWrites, 1u) << "only the origin";
    EXPECT_FALSE(other);
    EXPECT_EQ(c.layer, 1u);
    EXPECT_FALSE(both);
    EXPECT_EQ(d.layer, 0xFFFFFFFFu);
    const auto& presented = completions_->presented();
    const bool told = std::any_of(presented.begin(), presented.end(),
                                  [&](const auto& p) { return p.swap_id == movedId && p.layer == 0 && !p.failed; });
    EXPECT_TRUE(told) << "the moved swap's layer 0 presented";
}

}  // namespace
