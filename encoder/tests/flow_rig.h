// The flow controller "ORVO" on test rings: "IO" on a manager of its own,
// "SHAREDMALLOC" and "IO_T2H" on the host channels of the framework tests
// (every notification handed back at once), the encoder's board model for
// its registers. Client 12 gets a fake codec controller that logs each
// stage call; the test plays the hardware (the done semaphores) and the
// controller's statistics messages.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "encoder/flow/flow_controller.h"
#include "encoder/flow/orvo_commands.h"
#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/channels/channel_manager.h"
#include "framework/channels/channel_table.h"
#include "framework/heap/ruz_heap.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "neural/testing/host_channels.h"
#include "rig.h"
#include "sim/board/encovo_board.h"
#include "testing/harness.h"
#include "ziv/semaphore.h"

namespace enctest {

using namespace ruzhost;

inline constexpr uint32_t kFakeClient = 12;
inline constexpr const sRingEntryLayout& kLayout = kRuzChannelTable.wideEntries ? kEntryWide : kEntryNarrow;
inline constexpr uint64_t kIoRing = ruzhost::kLocalSharedBase + 0x8000;
inline constexpr uint64_t kMessages = ruzhost::kLocalSharedBase + 0x20000;
inline constexpr uint64_t kCodedHeaders = ruzhost::kLocalSharedBase + 0x1C0000;
inline constexpr uint64_t kSliceHeaders = ruzhost::kLocalSharedBase + 0x200000;  // 256 of 128 bytes

// What every HEVC encode of the rig carries: one slice a picture, the
// slices' header buffers.
inline void hevcSliceBuffers(uint8_t* m) {
    orvoPut32(m, 24 + 1356, 255);  // rowsPerSlice
    for (uint32_t k = 0; k < 256; ++k) orvoPut32(m, 24 + 1376 + 4 * k, static_cast<uint32_t>(kSliceHeaders + 128 * k));
}
inline constexpr uint32_t kIoDepth = 16, kMessageBytes = 0x20000, kMessageSlots = 6, kRoom = 64;

inline std::vector<std::string>* gStageLog;

// Logs every stage call with its context; answers 0.
class FakeController : public CORVOControllerBase {
public:
    FakeController(CObject* parent) : CORVOControllerBase("ORVOController", parent, 25, false, 0, 1) {
        Spawn(0x3000, 0, nullptr, true);
    }
    using CORVOControllerBase::Stop;
    int Reset(int) override { return note("reset"); }
    int Init(uint32_t, sCOrvoInitCmdInternalParams, int, unsigned* status) override {
        *status = NOTIFY_STATUS_OK;
        return note("init");
    }
    int Stop(int) override { return 0; }
    int StartLRME(sCmdInformation* e, int) override { return note("lrme start", e); }
    int StartPipe(sCmdInformation* e, int) override {
        note("pipe start", e);
        return e->payload && orvoGet32(e->payload, orvo_cmd::kHevcFrameNumber) == failPipeFrame ? kOrvoPipeStartFailed
                                                                                                : 0;
    }
    uint32_t failPipeFrame = ~0u;  // the frame whose pipe start refuses it
    bool autoStats = false;        // each done sends its statistics at once, not the test
    int StartTranscode(sCmdInformation* e, int) override { return note("xcode start", e); }
    int LRMEDone(sCmdInformation* e, int) override {
        return answered(NOTIFICATION_GET_LRME_STATS_DONE, note("lrme done", e));
    }
    int PipeDone(sCmdInformation* e, int) override {
        return answered(NOTIFICATION_GET_PIPE_STATS_DONE, note("pipe done", e));
    }
    int TranscodeDone(sCOrvoTranscodeDoneInternal*, int) override {
        return answered(NOTIFICATION_GET_TRANSCODE_STATS_DONE, note("xcode done"));
    }
    int TranscodeError(int) override { return note("xcode error"); }
    int RateControlAccumulateBits(int) override { return 0; }
    int GetFrameDropStatus() override { return 0; }
    int GetDataRateLimitModeFlag() override { return 0; }
    int GetFrameType(void*, void*, unsigned*, unsigned short*, unsigned short*, unsigned*) override { return 0; }

private:
    int answered(uint32_t id, int result) {
        if (!autoStats) return result;
        sCOrvoGetStatsDoneInternal s{};
        s.frameDone = true;
        s.status = NOTIFY_STATUS_OK;
        SendNotification(0, id, &s, sizeof s);
        return result;
    }
    int note(const char* what, const sCmdInformation* e = nullptr) {
        std::string s = what;
        if (e && e->payload)
            s += " frame " + std::to_string(orvoGet32(e->payload, orvo_cmd::kHevcFrameNumber)) + " ctx " +
                 std::to_string(e->contextId[0]);
        if (gStageLog) gStageLog->push_back(s);
        return 0;
    }
};

class TestFlowController : public CFlowController {
public:
    using CFlowController::CFlowController;
    CORVOControllerBase* ControllerCreate(const char* name, int priority, uint32_t codec) override {
        if (mNextIsFake || allFake) {
            mNextIsFake = false;
            fake = new FakeController(this);
            if (fake) fake->autoStats = allFake;
            return fake;
        }
        return CFlowController::ControllerCreate(name, priority, codec);
    }
    void NextClientFake() { mNextIsFake = true; }
    // Every client on a fake that answers its own statistics.
    bool allFake = false;
    // The fake goes with its client's STOP; a test's statistics then go nowhere.
    void ControllerDelete(CORVOControllerBase* controller) override {
        if (controller == fake) fake = nullptr;
        CFlowController::ControllerDelete(controller);
    }
    FakeController* fake = nullptr;

private:
    bool mNextIsFake = false;
};

class IoManager : public CChannelManager {
public:
    IoManager() : CChannelManager("TestIOMan", nullptr, 1) {}
    void SignalManage() override {}
};

inline uint64_t ioField(uint32_t i, uint32_t offset) {
    uint64_t v = 0;
    memcpy(&v, reinterpret_cast<const uint8_t*>(kIoRing + (i % kIoDepth) * kRingEntryBytes) + offset,
           kLayout.wide ? 8 : 4);
    return v;
}
inline void setIoField(uint32_t i, uint32_t offset, uint64_t v) {
    memcpy(reinterpret_cast<uint8_t*>(kIoRing + (i % kIoDepth) * kRingEntryBytes) + offset, &v, kLayout.wide ? 8 : 4);
}

// A decoded notification.
struct Note {
    uint16_t id;
    uint32_t client, plane, status;
    bool operator==(const Note&) const = default;
};

// What a test body gets: post commands, play the hardware, read the answers.
struct Flow {
    TestFlowController* orvo;
    IoManager* io;
    nvtest::HostChannels* host;
    uint32_t next = 0, plane = 0x100;

    uint8_t* command(uint16_t id, uint32_t client, uint32_t codec, uint32_t length) {
        auto* m = reinterpret_cast<uint8_t*>(kMessages + (next % kMessageSlots) * uint64_t{kMessageBytes});
        memset(m, 0, length);
        orvoPut16(m, orvo_cmd::kCmdId, id);
        orvoPut32(m, orvo_cmd::kClientId, client);
        orvoPut32(m, orvo_cmd::kCodecType, codec);
        orvoPut32(m, orvo_cmd::kPlaneNumber, plane++);
        return m;
    }
    // Posts the command built last and waits for its acknowledgement.
    void post(uint32_t length) {
        const uint64_t m = kMessages + (next % kMessageSlots) * uint64_t{kMessageBytes};
        setIoField(next, kLayout.length, length);
        setIoField(next, kLayout.argument, kRoom);
        setIoField(next, kLayout.address, m);
        CChannelManager::Signal(io);
        for (int i = 0; i < 4000 && !(ioField(next, kLayout.address) & kOwnerBit); ++i) thrd_sleep(50);
        ++next;
        settle();
    }
    // Client 12 with the fake controller, configured and initialised.
    void fakeClient() {
        orvo->NextClientFake();
        config(kFakeClient);
        init(kFakeClient);
    }
    void config(uint32_t client) {
        command(CORVO_CMD_CONFIG, client, kOrvoCodecHevc, orvo_cmd::kConfigBytes);
        post(orvo_cmd::kConfigBytes);
    }
    void init(uint32_t client) {
        command(CORVO_CMD_HEVC_INIT, client, kOrvoCodecHevc, orvo_cmd::kHevcInitBytes);
        post(orvo_cmd::kHevcInitBytes);
    }
    void encode(uint32_t client, uint32_t frame, uint32_t type) {
        uint8_t* m = command(CORVO_CMD_HEVC_ENCODE, client, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
        orvoPut32(m, orvo_cmd::kHevcFrameNumber, frame);
        orvoPut32(m, orvo_cmd::kHevcFrameType, type);
        orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
        hevcSliceBuffers(m);
        post(orvo_cmd::kEncodeBytes);
    }
    void simple(uint16_t id, uint32_t client, uint32_t length = 32) {
        command(id, client, kOrvoCodecHevc, length);
        post(length);
    }
    // The hardware: event 0 AVC pipe ... 3 HEVC pipe, 4 HEVC transcode, 5 LRME.
    void hardware(int event) {
        ZIV_semaphore_signal(ruzSemaphore(orvo->HardwareSemaphore(event)));
        settle();
    }
    void stats(uint32_t id, bool frameDone, uint32_t status = NOTIFY_STATUS_OK) {
        sCOrvoGetStatsDoneInternal s{};
        s.frameDone = frameDone;
        s.status = status;
        if (orvo->fake) orvo->fake->SendNotification(0, id, &s, sizeof s);
        settle();
    }
    // One whole frame through LRME, pipe and transcode.
    void runFrame() {
        hardware(5);
        stats(NOTIFICATION_GET_LRME_STATS_DONE, true);
        hardware(3);
        stats(NOTIFICATION_GET_PIPE_STATS_DONE, true);
        hardware(4);
        stats(NOTIFICATION_GET_TRANSCODE_STATS_DONE, true);
    }
    void settle() { thrd_sleep(2000); }
    // The notifications seen, from the `from`th on.
    std::vector<Note> notes(size_t from = 0) {
        std::vector<Note> out;
        const auto& seen = host->seen();
        for (size_t i = from; i < seen.size(); ++i) {
            const auto* p = reinterpret_cast<const uint8_t*>(seen[i].address);
            const bool complete = orvoGet16(p, 4) == CORVO_CMD_COMPLETE_DONE;
            out.push_back({orvoGet16(p, 4), orvoGet32(p, 8), orvoGet32(p, 16), orvoGet32(p, complete ? 32 : 24)});
        }
        return out;
    }
};

// Runs body(flow) with ORVO on the test rings; its stage log in `log`.
struct FlowRig {
    template <typename Body>
    void run(Body body, uint64_t budgetUs = 20000000) {
        bool finished = false;
        std::function<void()> wrapped = [&] {
            IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); }, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
            RuzHostWire(ruzhost::kLocalSharedBase, 0x200000);
            memset(reinterpret_cast<void*>(kIoRing), 0, kIoDepth * kRingEntryBytes);
            for (uint32_t i = 0; i < kIoDepth; ++i) setIoField(i, kLayout.address, kOwnerBit);
            // The framework heap takes the command buffers (as the image's RAM does).
            _ruzHeapInit(gHeap, sizeof gHeap);
            IoManager io;
            io.Init(0, "IO", kKindHostRequests, reinterpret_cast<void*>(kIoRing), kIoDepth);
            io.Spawn(CTaskPool::BuildPriority(32), -1);
            nvtest::HostChannels host;
            CFSM machines("FSMMan", nullptr);
            gStageLog = &log;
            auto* orvo = new TestFlowController("ORVO", nullptr, 10, &io, 0, host.manager(), 1);
            Flow flow{orvo, &io, &host};
            body(flow);
            gStageLog = nullptr;
            finished = true;
        };
        gBody = &wrapped;
        r.run(
            [&] {
                ZIV_semaphore_init(&gDone);
                ziv_test::spawn(
                    "body",
                    +[](void*) {
                        (*gBody)();
                        ZIV_semaphore_signal(&gDone);
                        ziv_test::park();
                    },
                    30, nullptr, 64 * 1024);
                ZIV_semaphore_wait(&gDone);
            },
            budgetUs);
        EXPECT_TRUE(finished) << "the body did not finish";
    }
    fwtest::Rig r;
    sim::EncovoBoard board{r.f.h.board()};
    std::vector<std::string> log;
    static inline std::function<void()>* gBody;
    alignas(64) static inline uint8_t gHeap[4 << 20];
    static inline _ziv_semaphore gDone;
};

}  // namespace enctest
