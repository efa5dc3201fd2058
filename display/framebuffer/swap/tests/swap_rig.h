// A swap queue on a test pipe: the pipe as a test drives it, surfaces and
// swap records as the host lays them out, and a queue on an active
// 1920x1080 display.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "display/framebuffer/swap/swap_queue.h"

namespace swap_test {

// The pipe behind the queue, as a test drives it.
struct TestPipe : GLB::SwapPipe {
    bool verifySwap(GLB::SwapRequest* request) override {
        if (cancelWhileVerifying) {
            EXPECT_EQ(cancelWhileVerifying->cancel(request->body.swapId), 0u);
        }
        return verifies;
    }
    GLB::SwapQueue* cancelWhileVerifying = nullptr;
    void kickPipe() override { ++kicks; }
    uint32_t completionEntries(uint32_t swapId, uint8_t* table, uint32_t max) override {
        for (uint32_t i = 0; i < entries && i < max; ++i) std::memset(table + 192 * i, int(swapId + i), 192);
        return entries;
    }
    bool displayAsleep() override { return asleep; }
    uint64_t currentTime() override { return now; }
    uint64_t refreshInterval() override { return refresh; }
    void swapsFlushed() override { ++flushes; }
    bool verifies = true, asleep = false;
    uint32_t entries = 0, kicks = 0;
    uint64_t now = 1000, refresh = 0;
    unsigned flushes = 0;
};

// A 1920x1080 surface as the host lays out its record.
inline GLB::Surface* surface(uint32_t id, uint32_t format = 0x42475241) {
    GLB::SurfaceRecord r = {};
    auto put = [&r](size_t at, uint32_t v) { std::memcpy(r.bytes + at, &v, 4); };
    put(11, format);
    put(33, 1920);
    put(37, 1080);
    put(53, id);
    return GLB::Surface::withRecord(r);
}

inline GLB::GLBSwap fullscreen(uint32_t swapId, uint32_t layers = 1, uint32_t intent = 0) {
    GLB::GLBSwap swap = {};
    swap.swapId = swapId;
    swap.enabled = swap.completed = layers;
    swap.intent = intent;
    for (unsigned l = 0; l < 3; ++l) swap.src[l] = swap.dst[l] = {0, 0, 1920, 1080};
    return swap;
}

// A queue on an active 1920x1080 display.
struct Rig {
    Rig() : reporter(new GLB::CompletionReporter()), queue(new GLB::SwapQueue(pipe, *reporter)) {
        queue->setDisplay({1920, 1080}, true);
    }
    ~Rig() {
        delete queue;
        delete reporter;
    }
    uint32_t started() {
        uint32_t id = 0;
        EXPECT_EQ(queue->start(&id, nullptr), 0u);
        return id;
    }
    // Started and submitted; the submission's status.
    uint32_t submit(GLB::GLBSwap swap, GLB::Surface* s0, GLB::Surface* s1 = nullptr, bool* dropped = nullptr) {
        swap.swapId = started();
        GLB::Surface* surfaces[3] = {s0, s1, nullptr};
        return queue->submit(swap, surfaces, dropped);
    }
    void showNext(bool shown = true) {
        ASSERT_NE(queue->begin(), nullptr);
        queue->programmed(0);
        queue->complete(shown);
    }
    TestPipe pipe;
    GLB::CompletionReporter* reporter;
    GLB::SwapQueue* queue;
};

}  // namespace swap_test
