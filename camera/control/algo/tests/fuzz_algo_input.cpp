// Algorithm control's inputs under the fuzzing engine: whatever the frame
// history, the flows and the result filters send. An input is a script of
// messages on channel 0's inputs, each an input byte (frames, the flows'
// statistics, the kept results, one the filter does not handle, or a
// pause), a buffer count (0-4), an extra-data length (0-56) with its bytes,
// and for frames the channel their metadata names and their number. The
// filter hands out up to two engine requests; its flow output takes nothing
// (every post fails). Whatever arrives: after the channel's stop every
// buffer is back in its pool, every queue entry back, every request
// returned, and the firmware never stops.
#include <cstring>
#include <vector>

#include "camera/control/algo/algo_control.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/statemachine/fsm.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/thread.h"

namespace {

constexpr unsigned long kBuffers = 48, kBytes = 4096, kAlign = 64, kStride = 0;
constexpr int kRequests = 2;

struct FuzzAlgo : CAlgoControl {
    FuzzAlgo() : CAlgoControl("AlgoCtrl", nullptr, 40, 16, 6) { Start(); }
    void GetResource(uint64_t ch) override {
        algoctl::sAlgoControlChDescr* d = Desc(ch);
        for (int i = 0; i < kRequests; ++i)
            if (!held[i]) return void(held[i] = true), void(d->resource = this), void(d->requestIndex = i);
        d->resource = nullptr, d->requestIndex = -1;
    }
    void ChannelProcess(uint64_t, sEntry*) override {}
    void ReturnIspClientReq(uint64_t, int32_t request) override {
        if (request < 0 || request >= kRequests || !held[request])
            ziv_fuzz::fail("a request returned that was not held");
        held[request] = false;
    }
    bool held[kRequests] = {};
};

// The inputs a script may post on: (group, input).
constexpr uint8_t kInputs[][2] = {{1, 6}, {0, 4}, {0, 5}, {1, 0},  {1, 1},  {1, 2},  {1, 3},
                                  {1, 7}, {1, 8}, {1, 9}, {1, 12}, {1, 13}, {1, 14}, {1, 10}};
constexpr size_t kInputCount = sizeof kInputs / sizeof kInputs[0];

void run_one(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
    CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
    CBufferPoolStatic pool("FuzzFrames", nullptr, kBuffers, 1, &kBytes, &kAlign, &kStride);
    auto* algo = new FuzzAlgo;
    std::vector<CPipe*> pipes;
    for (const auto& in : kInputs) {
        pipes.push_back(new CPipe("FuzzIn", nullptr, 8));
        algo->BindInput(0, in[0], in[1], pipes.back());
    }
    algo->ChannelStart(0);
    while (at < size) {
        const uint8_t what = byte();
        if (what >= kInputCount) {
            ZIV_scheduler_pause(200 + 100 * (what % 8));
            continue;
        }
        CBuffer* b[4] = {};
        const uint32_t count = byte() % 5;
        for (uint32_t i = 0; i < count; ++i) b[i] = pool.Get(0);
        uint8_t extra[56] = {};
        const uint32_t length = byte() % 57;
        for (uint32_t i = 0; i < length; ++i) extra[i] = byte();
        if (count > 1 && b[1]) {
            sMetaData m = {};
            m.channel = byte() % 8;
            m.frameNumber = byte();
            m.sifIndex = -1;
            std::memcpy(b[1]->BlockAddress(0), &m, sizeof m);
        }
        ruzMsg msg;
        if (msg.SetBuffers(0, count, b, length, extra)) pipes[what]->Post(&msg, 0);
        for (CBuffer* x : b)
            if (x) x->Release(false, false);
    }
    ZIV_scheduler_pause(500000);  // hand-shakes of the last posts run out
    algo->ChannelStop(0, -1);
    ZIV_scheduler_pause(2000);
    for (size_t i = 0; i < pipes.size(); ++i) algo->BindInput(0, kInputs[i][0], kInputs[i][1], nullptr);
    for (int i = 0; i < kRequests; ++i)
        if (algo->held[i]) ziv_fuzz::fail("a request stayed held after the stop");
    if (algo->EntriesHeld() != 0) ziv_fuzz::fail("a queue entry stayed out of the pool after the stop");
    delete algo;
    for (CPipe* p : pipes) delete p;
    if (pool.BufferInPoolGet() != static_cast<long>(kBuffers)) ziv_fuzz::fail("a buffer never went back to its pool");
    delete registry;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 2000000000, "an input did not end within its time");
}
