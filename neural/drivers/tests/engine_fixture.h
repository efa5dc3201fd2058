// The neural engine's kernel copy booted on a two-core SoC with the
// engine's board models; the test body runs as a thread on core 0. A DRAM
// window at the host-shared address is mapped at its own address, as the
// framework wires host-shared memory, so a TD written there by the body is
// what the task manager fetches.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/tests/capture.h"
#include "framework/tests/fixture.h"
#include "sim/board/neuvar_board.h"
#include "ziv/thread.h"
#include "ziv/vm.h"

namespace neuvar_test {

inline constexpr uint64_t kShared = 0x0E000000ull;
inline constexpr uint64_t kSharedBytes = 0x100000ull;

// The trace items the drivers add, as text.
inline std::vector<std::string> gTrace;
inline void captureTrace(uint32_t, const char* format, va_list args) {
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    gTrace.emplace_back(text);
}
inline bool traced(const std::string& text) {
    for (const std::string& t : gTrace)
        if (t.find(text) != std::string::npos) return true;
    return false;
}

struct Engine {
    Engine() : board(f.h.board()) {}
    // Runs `body` on the core with a logger (captured in fwtest::gPrinted), a
    // mutex pool and the shared window mapped.
    void run(std::function<void()> body, uint64_t us = 200000) {
        fwtest::gPrinted.clear();
        gTrace.clear();
        f.run(
            [body] {
                CLogger logger(&fwtest::capturePrint, &fwtest::captureVsnprint);
                CResourcePool pool("ResourcePool", nullptr, 16);
                const uint64_t page = ZIV_mmu_page_for_address(kShared);
                ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(kSharedBytes), 0x11B);
                body();
            },
            us);
    }
    // Runs `body` in a thread of its own that a fatal assertion stops; true
    // when it stopped there (the code after the call did not run).
    bool stops(std::function<void()> body) {
        struct Ctx {
            std::function<void()> body;
            bool returned = false;
            bool done = false;
        };
        static Ctx* ctx;
        Ctx local{std::move(body)};
        ctx = &local;
        gCLoggerAsserted = 0;
        ZIV_thread_create(
            "asserting",
            [](void*) {
                ctx->body();
                ctx->returned = true;
                for (;;) ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
            },
            nullptr, nullptr, 16384, 40);
        ZIV_scheduler_pause(1000);
        return gCLoggerAsserted != 0 && !local.returned;
    }
    fwtest::Framework f;
    sim::NeuvarBoard board;
};

}  // namespace neuvar_test
