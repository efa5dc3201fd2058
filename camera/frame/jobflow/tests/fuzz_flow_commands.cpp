// The video flow's commands and requests, and the frame history's still
// requests, under the fuzzing engine. An input is a script of steps, each a
// number byte, a length byte and that many bytes: numbers below 30 are flow
// commands (their pointer fields aimed at records the script fills), 30 a
// frame request (any pass, step, buffer count and extra), 31 an engine
// completion of any job id, 32 the completion of the last request sent, 33
// a frame for the history (its host metadata laid out by the input) and 34
// a still request of any selection, count and indices. Whatever arrives:
// every command answers 0 or -1, the firmware never stops, and once both
// filters are gone every buffer is back in its pool.
#include <cstring>
#include <string>
#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/frame/jobflow/video_flow.h"
#include "camera/tests/camera_fuzz.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"
#include "framework/statemachine/fsm.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/thread.h"

namespace {

using namespace jobflow;

class PlayedFlow : public CVideoFlowRidez {
public:
    using CVideoFlowRidez::CVideoFlowRidez;
    int EngineGo(sChannelInfoBase*, uint32_t, uint32_t, uint32_t, uint32_t jobId, bool) override {
        last = jobId;
        return 0;
    }
    uint32_t last = 0xFFFFFFFFu;
};

constexpr unsigned long kFrames = 48, kBytes = 0x4000, kAlign = 64, kStride = 0;

void settle() { ZIV_scheduler_pause(300); }
// One input's simulated time at most: its commands settle far sooner.
constexpr uint64_t kInputUs = 20000000;

// A history frame's host metadata as the host may lay it: a section count,
// offsets of the sections the history copies (anywhere, past the buffer
// too) and 32 bytes planted anywhere (table counts, section-15 words).
void LayHostMeta(CBuffer* b, const uint8_t* x) {
    if (!b) return;
    auto* d = static_cast<uint8_t*>(b->BlockAddress(0));
    const uint32_t count = x[0];
    std::memcpy(d + 16, &count, 4);
    constexpr uint32_t kSections[8] = {0, 2, 3, 4, 13, 15, 21, 25};
    for (uint32_t i = 0; i < 8; ++i) {
        uint16_t at16 = 0;
        std::memcpy(&at16, x + 1 + 2 * i, 2);
        const uint32_t at = at16;
        std::memcpy(d + 20 + 4 * kSections[i], &at, 4);
    }
    uint16_t plant = 0;
    std::memcpy(&plant, x + 17, 2);
    if (plant + 32u <= kBytes) std::memcpy(d + plant, x + 19, 32);
}

void run_one(const uint8_t* data, size_t size, CIspEngineClientRidez& client) {
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
    const unsigned long bytes = kBytes;
    CBufferPoolStatic frames("Frames", nullptr, kFrames, 1, &bytes, &kAlign, &kStride);
    CBufferPoolStatic out("Out", nullptr, 4, 1, &bytes, &kAlign, &kStride);
    CBufferPoolStatic meta("StillMeta", nullptr, 4, 1, &bytes, &kAlign, &kStride);
    CPipe requests("Requests", nullptr, 12), acks("Acks", nullptr, 6), fvIn("FvIn", nullptr, 8);
    sFlowBaseSetupInfo setup{};
    sFlowBaseAlgDataInfo alg{};
    {
        PlayedFlow flow("VFlow", nullptr, 40, 2, 2);
        CFrameVaultSarn fv("FlowFrameVault", nullptr, 48, 16, 16);
        flow.BindInput(0, 0, 0, &requests);
        flow.BindInput(0, 0, 1, &acks);
        for (uint32_t p : {0u, 1u, 3u, 6u, 8u, 12u}) flow.BindBufferPool(0, 0, p, &out);
        fv.BindInput(0, 0, 0, &fvIn);
        fv.BindBufferPool(0, 0, 0, &out);
        fv.BindBufferPool(0, 0, 1, &meta);
        flow.Start();
        flow.ChannelStart(0);
        fv.Start();
        fv.ChannelStart(0);
        while (at < size) {
            const uint8_t op = byte();
            const size_t length = byte() % 121;
            uint8_t p[160] = {};
            for (size_t i = 0; i < length; ++i) p[i] = byte();
            p[0] &= 3;  // channel word: 0..3 (2 and 3 name no channel)
            std::memset(p + 1, 0, 7);
            if (op < 30) {
                if (op == CFlowBase::kOpSetup) {
                    std::memcpy(&setup, p + 16, sizeof setup < 104 ? sizeof setup : 104);
                    setup.engineClient = (p[9] & 1) ? &client : nullptr;
                    setup.acceptSem = nullptr;
                    sFlowBaseSetupInfo* s = &setup;
                    std::memcpy(p + 8, &s, sizeof s);
                }
                if (op == CFlowBase::kOpStart || op == CFlowBase::kOpUpdateAlgData) {
                    std::memcpy(&alg, p + 24, 96);
                    for (auto& b : alg.buffer) b.buffer = nullptr;
                    const sFlowBaseAlgDataInfo* a = (p[10] & 1) ? &alg : nullptr;
                    std::memcpy(p + 16, &a, sizeof a);
                }
                const int r = flow.Post(op, p, length < 8 ? 8 : length);
                if (r != 0 && r != -1) ziv_fuzz::fail("a flow command answered neither 0 nor -1");
            } else if (op == 30 || op == 33) {
                CBuffer* b[14] = {};
                const uint32_t n = p[8] % 15;
                for (uint32_t i = 0; i < n; ++i)
                    if (p[9 + i] & 1) b[i] = frames.Get(0);
                if (op == 33) {
                    LayHostMeta(b[2], p + 64);
                    LayHostMeta(b[3], p + 64);
                }
                ruzMsg m;
                m.SetBuffers(0, n, b, 40, p + 24);
                (op == 30 ? requests : fvIn).Post(&m, 0);
                for (CBuffer* x : b)
                    if (x) x->Release(false, false);
                settle();
            } else if (op == 31 || op == 32) {
                uint32_t id = 0;
                std::memcpy(&id, p + 8, 4);
                if (op == 32) id = flow.last;
                CFlowBase::IspEngineCallback(&flow, 0, 62, 0, id);
                settle();
            } else if (op == 34) {
                framevault::sFrameVaultSnapShot r{};
                std::memcpy(&r, p + 8, sizeof r < 96 ? sizeof r : 96);
                if (fv.SnapShot(0, &r) != 0) ziv_fuzz::fail("a still request was not run");
                if (r.status > 1) ziv_fuzz::fail("a still request answered a status past 1");
            } else if (op == 35) {
                fv.DepthSet(0, p[8], p[9] % 4);
            }
        }
        flow.ChannelStop(0, -1);
        fv.ChannelStop(0, -1);
        flow.BindInput(0, 0, 0, nullptr);
        flow.BindInput(0, 0, 1, nullptr);
        fv.BindInput(0, 0, 0, nullptr);
    }
    if (frames.BufferInPoolGet() != static_cast<long>(kFrames) || out.BufferInPoolGet() != 4 ||
        meta.BufferInPoolGet() != 4)
        ziv_fuzz::fail("a buffer never went back to its pool: frames " + std::to_string(frames.BufferInPoolGet()) +
                       ", out " + std::to_string(out.BufferInPoolGet()) + ", still meta " +
                       std::to_string(meta.BufferInPoolGet()));
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::Engine e;
    bool ended = false, inTime = false;
    e.run(
        [&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            CIspEngineClientRidez::InitShared(3);
            {
                CIspEngineClientRidez client("Client", nullptr, 2);
                inTime = camtest::FuzzPlayEach(
                    inputs, [&](const uint8_t* data, size_t size) { run_one(data, size, client); }, kInputUs);
            }
            CIspEngineClientRidez::DestroyShared();
            delete registry;
            ended = true;
        },
        3, 1, camtest::FuzzRunBudget(kInputUs));
    if (!ended || !inTime) ziv_fuzz::fail("an input's commands did not end within their time");
    if (e.rig.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + e.rig.f.h.halt_message());
}
