// The stitching task: slice k comes from transcoder k mod 2. For each
// slice it waits until the slice's size is known and its bytes are out,
// then queues one PIO-DMA transfer to the next place in the output. A DMA
// error cancels the engine and reports the frame as not stitched, and so
// does a transcoder that, once the transcode is done, leaves sizes or the
// DMA's end unreported past a bound: the HEVC controller then copies.
#include "encoder/hardware/pipe_managers.h"

#include "encoder/hardware/encoder_window.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/semaphore.h"

namespace {

constexpr uint32_t kDmaStatus = 0x106000C, kDmaDestination = 0x1060044, kDmaSource = 0x106004C, kDmaCommand = 0x1060054,
                   kDmaBusy = 1u << 31;
constexpr uint32_t kHevcStep = 0x400, kSizes = 0x13F0280, kSizeCount = 0x13F0480;
constexpr uint32_t kByteCounter[2] = {0x113059C, 0x11305DC};
// Polls allowed without progress once the transcode is done (each poll is
// a register read, so this is a bound in time).
constexpr uint32_t kPollsAfterDone = 20000;

struct Run {
    sStitchingJob* job;
    _sStitchingFlagsType& f;
    uint32_t stale = 0;  // polls since the transcode ended without progress
    bool expired() {
        if (!f.transcode_done) return false;
        return ++stale > kPollsAfterDone;
    }
};

void lock(sStitchingJob* job) {
    if (job->lock) ruzMutexGet(job->lock);
}
void unlock(sStitchingJob* job) {
    if (job->lock) ruzMutexGive(job->lock);
}

}  // namespace

uint8_t StitchingRun(sStitchingJob* job) {
    if (!job || !job->flags) return 1;
    lock(job);
    const uint32_t N = job->sliceCount;
    uint64_t D = job->destination, S[2] = {job->source[0], job->source[1]};
    unlock(job);
    Run run{job, *job->flags};
    _sStitchingFlagsType& f = run.f;
    uint32_t k = 0, used[2] = {}, known[2] = {}, total[2] = {}, counter[2] = {};
    const uint32_t share[2] = {(N + 1) / 2, N / 2};
    bool bounded = false;
    while (!f.piodma_error && k < N && !bounded) {
        uint32_t F = orvo::Read32(kDmaStatus) & 0x3F;
        while (F > 0 && !f.piodma_error) {
            const uint32_t t = k % 2;
            if (used[t] < known[t]) {
                const uint32_t z = orvo::Read32(kSizes + kHevcStep * t + 4 * used[t]);
                used[t] += 1;
                total[t] += z;
                while (counter[t] < total[t] && !f.transcode_done) counter[t] = orvo::Read32(kByteCounter[t]);
                orvo::Write32(kDmaDestination, static_cast<uint32_t>(D));
                orvo::Write32(kDmaSource, static_cast<uint32_t>(S[t]));
                orvo::Write32(kDmaCommand, ((z & 0x3FFFFF) << 8) | (k == N - 1 ? 0x15 : 0x05));
                D += z;
                S[t] += z;
                F -= 1;
                k += 1;
                run.stale = 0;
                if (k == N) break;
            } else if (known[t] >= share[t]) {
                break;
            } else {
                const uint32_t reported = orvo::Read32(kSizeCount + kHevcStep * t);
                const uint8_t ready = t ? f.size_queue1_ready : f.size_queue0_ready;
                const uint32_t now = reported ? reported : (ready ? share[t] : 0);
                if (now > known[t]) run.stale = 0;
                known[t] = now < 2048 ? now : 2048;
                if (now <= used[t] && run.expired()) {
                    bounded = true;
                    break;
                }
            }
        }
        if (F == 0 && run.expired()) bounded = true;
    }
    uint8_t result = 0;
    if (!f.piodma_error && !bounded) {
        while (!f.piodma_done && !f.piodma_error) {
            if (run.expired()) {
                bounded = true;
                break;
            }
            (void)orvo::Read32(kDmaStatus);
        }
    }
    if (f.piodma_error || bounded) {
        CancelPIODMA();
        result = 1;
    }
    lock(job);
    job->cancelled = result;
    unlock(job);
    return result;
}

void stitchingTask() {
    auto* job = static_cast<sStitchingJob*>(CTaskPool::instance->InqTaskArg(nullptr));
    if (!job) return;
    for (;;) {
        ZIV_semaphore_wait(ruzSemaphore(job->semaphores[0]));
        if (!CTaskPool::instance->runUntil()) return;
        StitchingRun(job);
        ZIV_semaphore_signal(ruzSemaphore(job->semaphores[1]));
    }
}
