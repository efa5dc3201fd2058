// What the top controller keeps beside its machines: the workers and
// notification pipes of the six channels, notifications that reach the
// host through the back channel, the command-done watchdog, and the
// pulled-forward rows of the back channel and the printing switch.
#include <cstring>
#include <string>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/isp_controller.h"
#include "camera/control/controller/parallel_task.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/isp_ring.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/tests/camera_rig.h"
#include "framework/pipes/pipe.h"
#include "framework/statemachine/fsm.h"
#include "framework/timer/timer_manager.h"
#include "ziv/thread.h"
#include "ziv/thread_mutex.h"

namespace camtest {
namespace {

// "ISP" over a request ring, its back channel on the camera driver's
// "IO_T2H" peer; `body` runs once the task serves requests.
template <typename Body>
void withController(Body body) {
    Camera c;
    c.run(
        [&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            IspRing ring;
            ASSERT_TRUE(ring.start(false));
            T2hHost host(c.rig.f.h.board().soc().dram());
            auto* isp = new CIspController("ISP", nullptr, CIspController::kPriority, &ring.manager, 0, host.manager(),
                                           T2hHost::kT2hIndex);
            ASSERT_EQ(isp->SpawnTask(CTaskPool::BuildStack(4096)), 0);
            body(*isp, host);
            delete isp;
            delete CConfigDrv::instance;
            delete registry;
        },
        6000000);
}

// A notification message: its kind word first.
ruzMsg notification(uint32_t kind) {
    ruzMsg m{};
    m.SetData(0, sizeof kind, &kind);
    return m;
}

TEST(IspWorkers, EveryChannelHasItsWorkerAndPipe) {
    bool named = true, ran = false;
    withController([&](CIspController& isp, T2hHost&) {
        for (uint32_t ch = 0; ch < 6; ++ch) {
            const std::string n = "0" + std::to_string(ch);
            named = named && CObject::GetByName(("ISPParallelTask" + n).c_str()) == isp.Worker(ch) &&
                    CObject::GetByName(("ISPNotifCh" + n).c_str()) == isp.NotificationPipe(ch) && isp.Worker(ch);
        }
        named = named && isp.Worker(6) == nullptr && isp.NotificationPipe(6) == nullptr;
        static volatile bool done;
        done = false;
        ASSERT_EQ(isp.Worker(3)->Run([](void* a, void*) { *static_cast<volatile bool*>(a) = true; },
                                     const_cast<bool*>(&done), nullptr),
                  0);
        for (int i = 0; i < 100 && !done; ++i) thrd_sleep(100);
        ran = done;
    });
    EXPECT_TRUE(named);
    EXPECT_TRUE(ran);
}

// Kind 0 and 2 reach the host as 0x0E00 and 0x0E01 of their channel; a
// context switch and an unknown kind send nothing; nothing leaves while
// the back channel is disabled.
TEST(IspWorkers, NotificationsReachTheHostByKind) {
    uint32_t before = 9, frameDone = 0, focus = 0, total = 0;
    bool channels = false;
    withController([&](CIspController& isp, T2hHost& host) {
        ruzMsg m = notification(0);
        isp.NotificationPipe(1)->Post(&m, 0);
        thrd_sleep(2000);
        before = host.peer.messages();
        isp.Rpc()->Enable(1);
        for (uint32_t kind : {0u, 2u, 1u, 7u}) {
            m = notification(kind);
            isp.NotificationPipe(kind == 2 ? 4 : 2)->Post(&m, 0);
        }
        thrd_sleep(4000);
        frameDone = host.peer.count(0x0E00);
        focus = host.peer.count(0x0E01);
        total = host.peer.messages();
        channels = host.saw("frame-done time-out: channel 2") && host.saw("focus driver init failed: channel 4");
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(frameDone, 1u);
    EXPECT_EQ(focus, 1u);
    EXPECT_EQ(total, 2u);
    EXPECT_TRUE(channels);
}

// The watchdog's task runs one kernel level below the thread that made
// the controller.
TEST(IspWorkers, TheWatchdogTaskRunsJustBelowItsCreator) {
    uint64_t watchdog = 0, creator = 0;
    withController([&](CIspController&, T2hHost&) {
        creator = _ziv_thread_get_current_thread_pointer()->rt_base_priority;
        for (int i = 0; i < CTaskPool::instance->SlotCount(); ++i) {
            const sTaskSlot* slot = CTaskPool::instance->Slot(i);
            if (slot && slot->inUse && std::string(slot->name) == "cmdDoneTimeout") watchdog = slot->priority;
        }
    });
    EXPECT_NE(creator, 0u);
    EXPECT_EQ(watchdog, creator - 1);
}

// An armed watchdog that runs out marks the time-out and shows the
// profile; START arms it only while it is handled.
TEST(IspWorkers, TheWatchdogShowsTheProfileAfterTwoSeconds) {
    bool early = true;
    withController([&](CIspController& isp, T2hHost&) {
        isp.WatchdogArm();
        thrd_sleep(1900000);
        early = Camera::count("CISP_CMD_TIMEOUT") != 0;
        thrd_sleep(200000);
        isp.WatchdogDisarm();
    });
    EXPECT_FALSE(early);
    EXPECT_GE(Camera::count("CISP_CMD_TIMEOUT"), 1u);  // the mark, in the profile shown
}

// The rows of the controller's own services, each a request too short or
// an answer without room for its word refused with the header alone.
TEST(IspRows, PrintBuildInfoProfilerAndBackChannelSwitches) {
    struct Row {
        uint16_t id;
        uint32_t length, word, room;
        uint16_t status;
        uint32_t answerLength, answerWord;
    };
    const Row rows[] = {
        {0x0004, 12, 1, 64, 0, 12, 0},  // printing on: it was off
        {0x0004, 12, 1, 64, 0, 12, 1},  // on again: it was on
        {0x0004, 8, 0, 64, 2, 64, 0},   // no word
        {0x0013, 12, 1, 64, 0, 64, 1},  // back channel on: the room back
        {0x001D, 12, 0x300, 64, 0, 12, 0x300},
        {0x001D, 12, 0x300, 11, 2, 11, 0x300},  // no room for the word: as it came
        {0x0006, 8, 0, 64, 2, 64, 0},           // build information needs 168 bytes
        {0x0009, 8, 0, 64, 0, 64, 0},           // the profile shown
    };
    Camera c;
    std::vector<IspRing::Answer> answers;
    uint32_t enabled = 0;
    uint64_t mask = 0;
    bool streamPrints = false;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        IspRing ring;
        ASSERT_TRUE(ring.start());
        for (uint32_t i = 0; i < std::size(rows); ++i) {
            uint8_t m[IspRing::kStride] = {};
            std::memcpy(m + 4, &rows[i].id, 2);
            std::memcpy(m + 8, &rows[i].word, 4);
            ring.post(i, m, rows[i].length, rows[i].room);
        }
        auto* isp = new CIspController("ISP", nullptr, CIspController::kPriority, &ring.manager, 0, nullptr, 0);
        isp->PowerOn();
        const bool quietBefore = !isp->StreamController()->PrintEnabled();
        ASSERT_TRUE(ring.serve(isp, std::size(rows) - 1));
        for (uint32_t i = 0; i < std::size(rows); ++i) answers.push_back(IspRing::answer(i));
        streamPrints = quietBefore && isp->StreamController()->PrintEnabled();  // the switch reaches "MSC" too
        enabled = isp->Rpc()->Enabled();
        mask = isp->Rpc()->TraceMask();
        delete isp;
        delete CConfigDrv::instance;
        delete registry;
    });
    ASSERT_EQ(answers.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const IspRing::Answer& a = answers[i];
        EXPECT_EQ(a.length, rows[i].answerLength) << i;
        EXPECT_EQ(a.bytes[6] | a.bytes[7] << 8, rows[i].status) << i;
        uint32_t word;
        std::memcpy(&word, &a.bytes[8], 4);
        if (rows[i].answerLength > 8) {
            EXPECT_EQ(word, rows[i].answerWord) << i;
        }
    }
    EXPECT_EQ(enabled, 1u);
    EXPECT_EQ(mask, 0x300u);
    EXPECT_TRUE(streamPrints);
    EXPECT_EQ(Camera::count("[ISP] CMD = 0x04 [CISP_CMD_PRINT_ENABLE]"), 2u);  // once printing is on
    EXPECT_EQ(Camera::count("[ISP] CMD = 0x13 [CISP_CMD_RPC_ENABLE] [0x1]"), 1u);
    EXPECT_EQ(Camera::count("[ISP] CMD = 0x13 [CISP_CMD_RPC_ENABLE]\n"), 0u);  // its own line instead
    EXPECT_EQ(Camera::count("[ISP] CMD = 0x1d [CISP_CMD_TRACE_ENABLE]\n"), 0u);
    EXPECT_EQ(Camera::count("[ISP] CMD = 0x09 [CISP_CMD_TIMEPROFILE_SHOW]\n"), 1u);
    EXPECT_EQ(Camera::count("[ISP] CMD = 0x06 [CISP_CMD_BUILDINFO]\n"), 1u);
    EXPECT_EQ(Camera::count("[ISP] CMD = 0x1d [CISP_CMD_TRACE_ENABLE] flags 0x300"),
              1u);  // the refused one says nothing
}

}  // namespace
}  // namespace camtest
