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
        EXPECT_TRUE(finished) << "the body did not finish";
        EXPECT_FALSE(r.f.h.halted()) << r.f.h.halt_message();
    }
    fwtest::Rig r;
    sim::NeuvarBoard board{r.f.h.board()};
};

}  // namespace nvtest
