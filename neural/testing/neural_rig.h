// The framework's test rig for the neural-engine tests: the body runs on a
// thread of its own with a 64 KiB stack (the test thread's 8 KiB is too
// small for the controller's and the work tasks' set-up), the engine's
// board models answer its registers, and the run must end with the core
// still running.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "rig.h"
#include "sim/board/neuvar_board.h"
#include "testing/harness.h"
#include "ziv/semaphore.h"
#include "ziv/thread_mutex.h"

namespace nvtest {

inline std::function<void()>* gNeuralBody;
inline _ziv_semaphore gNeuralBodyDone;

struct NeuralRig {
    // The controller's start makes the software engine's eight workers,
    // each a task with its mailbox and a 64 KiB stack, and a load takes the
    // engine's two 3 MiB register images: a framework heap for them, as the
    // image makes one from its RAM, and pools with room for the workers.
    static inline uint8_t heap[0x1000000] alignas(64);
    NeuralRig() {
        r.heap = heap;
        r.heapBytes = sizeof heap;
        r.poolConfig.tasks += 8;
        r.poolConfig.mailboxes += 8;
        r.poolConfig.queues += 16;
        r.poolConfig.resources += 16;
        r.poolConfig.semaphores += 64;
        r.poolConfig.signals += 16;
    }
    template <typename Body>
    void run(Body body, uint64_t us = 20000000) {
        bool finished = false;
        std::function<void()> wrapped = [&] {
            body();
            finished = true;
        };
        r.run(
            [&] {
                gNeuralBody = &wrapped;
                ZIV_semaphore_init(&gNeuralBodyDone);
                ziv_test::spawn(
                    "body",
                    +[](void*) {
                        (*gNeuralBody)();
                        ZIV_semaphore_signal(&gNeuralBodyDone);
                        ziv_test::park();
                    },
                    30, nullptr, 64 * 1024);
                ZIV_semaphore_wait(&gNeuralBodyDone);
                thrd_sleep(50000);  // ended tasks are reclaimed before the pools go
            },
            us);
        EXPECT_TRUE(finished) << "the body did not finish" << fwtest::gPrinted;
        EXPECT_FALSE(r.f.h.halted()) << r.f.h.halt_message();
    }
    fwtest::Rig r;
    sim::NeuvarBoard board{r.f.h.board()};
};

}  // namespace nvtest
