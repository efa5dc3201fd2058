// The neural engine's kernel copy booted on a two-core SoC with the
// engine's board models; the test body runs as a thread on core 0. A DRAM
// window at the host-shared address is mapped at its own address, as the
// framework wires host-shared memory, so a TD written there by the body is
// what the task manager fetches.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/tests/capture.h"
#include "framework/tests/fixture.h"
#include "neural/drivers/engine_map.h"
#include "neural/drivers/vekt_td.h"
#include "sim/board/neuvar_board.h"
#include "ziv/device.h"
#include "ziv/thread.h"
#include "ziv/vm.h"

namespace neuvar_test {

inline constexpr uint64_t kShared = 0x0E000000ull;
inline constexpr uint64_t kSharedBytes = 0x800000ull;
inline constexpr uint64_t kAliasBit = 1ull << 32;
// A register image (3 MiB) in the window.
inline constexpr uint64_t kRegsImage = kShared + 0x400000ull;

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
                // and its uncached alias, one bit 32 higher
                ZIV_mmu_map(page, ZIV_mmu_page_for_address(kShared | kAliasBit), ZIV_mmu_pages_for_size(kSharedBytes),
                            0x41B);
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

namespace neuvar_test {

// A TD as words: the header (10 words, 11 with the extension) and blocks.
struct TdWords {
    std::vector<uint32_t> w;
    explicit TdWords(bool extension = false) : w(extension ? 11 : 10, 0) {
        if (extension) w[6] |= 1u << 24;
    }
    TdWords& block(uint32_t address, std::vector<uint32_t> values) {
        w.push_back(((static_cast<uint32_t>(values.size()) - 1) << 26) | address);
        w.insert(w.end(), values.begin(), values.end());
        return *this;
    }
    uint32_t bytes() const { return static_cast<uint32_t>(w.size() * 4); }
    // Writes the TD at `at` (firmware side).
    void put(uint64_t at) const { memcpy(reinterpret_cast<void*>(at), w.data(), bytes()); }
};

// Header fields.
inline void setTask(TdWords& td, uint32_t taskId, uint32_t nid, bool lnid, bool eon) {
    td.w[0] = (td.w[0] & ~0x03FFFFFFu) | taskId | (nid << 16) | (lnid ? 1u << 24 : 0) | (eon ? 1u << 25 : 0);
}
inline void setNext(TdWords& td, uint32_t next, uint32_t nextBytes) {
    td.w[7] = next;
    td.w[1] = (td.w[1] & ~0x00FF0000u) | (nextBytes ? ((nextBytes / 4 - 1) << 16) : 0);
}

}  // namespace neuvar_test
