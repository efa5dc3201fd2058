// Boots the kernel test image's kernel copy under the simulated SoC with a
// test body as the image's main. Host-side code: the body runs on the
// simulated core; the test reads what it recorded after a run.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/kernel_board.h"
#include "sim/host/loader.h"
#include "sim/soc.h"
#include "ziv/thread.h"

namespace ziv_test {

// A core whose code takes no virtual time (only register and timebase reads
// step the clock), for checks of time arithmetic to the tick.
inline sim::SocConfig untimed_config() {
    sim::SocConfig config;
    config.blocks_per_tick = 0;
    return config;
}

class KernelHarness {
public:
    explicit KernelHarness(const sim::SocConfig& config = {});
    ~KernelHarness();

    sim::Soc& soc() { return board_->soc(); }
    sim::KernelBoard& board() { return *board_; }
    sim::Loader& loader() { return *loader_; }

    // Loads the image (restoring it as linked, then applying the loader's
    // patches) and releases core 0 with `main_body` as the image's main. The
    // image's main starts the platform device (control operation 1) first.
    void boot(std::function<void()> main_body);
    // Runs on the core before the platform start of the next boot (to change
    // the platform record or its endpoint table).
    void before_platform_start(std::function<void()> hook);
    // What the platform start answered in the last boot.
    uint32_t platform_start_status() const;
    // Boots with `body` run by the thread "init" (the start-up context become
    // a thread of `priority`), which parks afterwards; then runs until the core
    // waits, or for `us` microseconds of virtual time when `us` is not 0.
    void run_as_thread(std::function<void()> body, uint64_t us = 0, uint32_t priority = 30);
    // Power: core 0 powered down (its registers lost, waiting for the host).
    // A restart starts it again at the entry code with the image as it is
    // (a resume when it saved its context); a cold start reloads the image
    // first (pristine, with the loader's patches) and boots afresh with
    // `main_body` as the image's main (the previous body when none is given).
    // Both only prepare the start: the next run lets the core go.
    bool powered_down() const;
    void restart_core();
    void cold_start(std::function<void()> main_body = nullptr);
    void run_until_idle() { soc().run_until_idle(); }
    void run_for(uint64_t us) { soc().run_for(us); }

    bool halted() const;
    uint64_t halt_reason() const;
    std::string halt_message() const;
    const std::vector<std::string>& console() const { return board_->console_lines(); }

private:
    std::unique_ptr<sim::KernelBoard> board_;
    std::unique_ptr<sim::Loader> loader_;
};

// Firmware-side helpers for test bodies (call them on the simulated core).
constexpr size_t kTestStackBytes = 4096;
_ziv_thread* spawn(const char* name, ziv_thread_entry_t entry, uint32_t priority, void* argument = nullptr,
                   size_t stack_bytes = kTestStackBytes);
// A status as the tests print it: "0x" and lower-case hex digits.
std::string hex(uint64_t status);
// `p` as the firmware prints it with %p (docs/kernel.md, "Addresses in the
// firmware's output"), for an object that is not on a thread's stack nor
// in a translation region: in the image by its link address, elsewhere in
// the executable by its offset, anything else as it is.
std::string firmware_pointer_text(const void* p);
void become_thread(const char* name, uint32_t priority);  // the start-up context becomes a thread
void attach_terminator();                                 // a workloop that reclaims ended threads
[[noreturn]] void park();                                 // the calling thread suspends for good
// DRAM the firmware takes as a heap pool, as a loader's extra heap in DRAM:
// firmware memory, which no host buffer may reach.
void add_heap_pool_in_dram(uint64_t physical, uint64_t bytes);

// Called on the start-up context just before the zero-fill area is cleared
// (the image's zero-fill hook), while set: start-up states a test plays.
extern void (*g_before_zerofill)(void);

}  // namespace ziv_test
