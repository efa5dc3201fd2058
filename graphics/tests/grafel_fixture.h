// Shared by Grafel's tests: build a's kernel copy booted with Grafel's
// board, the graphics host's memory laid as the host model lays it, the
// loader's patches that place the host window, and Grafel's main; the host
// collects what the firmware sends on endpoint 32.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/core/grafel.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/hw/registers.h"
#include "graphics/mmu/context.h"
#include "graphics/mmu/halq.h"
#include "graphics/mmu/pb_cleanup.h"
#include "sim/board/grafel_board.h"
#include "sim/host/grafel_peer.h"
#include "sim/host/grafel_readers.h"
#include "testing/harness.h"
#include "testing/mailbox_host.h"
#include "ziv/mbi.h"
#include "ziv/interrupts.h"
#include "ziv/mgmt.h"
#include "ziv/power.h"
#include "ziv/platform_device.h"

namespace grafel_test {

namespace gh = sim::grafel_host;

inline const _ziv_mbi_config kTable = {
    0,
    {
        {0, 32, 0, {}, "management"},
        {1, 8, 0, {}, "crashlog"},
        {32, 64, 0, {}, "gfx_msgs"},
        {33, 1024, 0, {}, "gfx_ints"},
        {0, 0, 0, {}, nullptr},
    },
};

class Host : public ziv_test::MailboxHost {
public:
    explicit Host(sim::KernelBoard& b)
        : MailboxHost(b, [this](uint32_t endpoint, uint64_t w) {
              if (endpoint == 32) received.push_back(w);
          }) {}
    std::vector<uint64_t> received;
};

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        h.before_platform_start([] { ZIV_platform.endpoints = &kTable; });
        for (const sim::ImagePatch& p : sim::GrafelPeer::loader_patches())
            ASSERT_TRUE(h.loader().patch_le(p.tag, p.value, p.bytes)) << p.tag;
    }
    // The host window goes with this test's simulated SoC: nothing of the
    // firmware may point into it once the test is over, or the next test
    // in the process (a booted core's globals outlive its boot here) reads
    // freed memory through it.
    void TearDown() override {
        vrez_host = {};
        VrezParameterBufferSlotsReset(1);
        vrezVertexSlot = {};
    }
    sim::Dram& dram() { return h.soc().dram(); }
    // Lays the host's memory and boots; the firmware then waits for the
    // init message.
    void boot(const gh::Options& options = {}) {
        uint64_t magic = 0x4f6d714866663031ull;
        dram().write(gh::kHandoffPhys, &magic, 8);
        gh::lay_out(dram(),
                    {sim::GrafelBoard::kHolvoBase, sim::GrafelBoard::kGpuBase, sim::GrafelBoard::kSleepWindowBase},
                    options);
        h.boot([] { vrez_main(); });
        h.run_for(5000);
    }
    void init(uint64_t message = gh::init_message(gh::kInitBlock)) {
        host.send(32, message);
        h.run_for(5000);
    }
    void boot_and_init(const gh::Options& options = {}) {
        boot(options);
        init();
        ASSERT_FALSE(h.halted()) << h.halt_message();
    }
    void send(uint64_t word, uint64_t us = 1000) {
        host.send(33, word);
        h.run_for(us);
    }
    std::vector<std::string> log() { return gh::read_log(dram()); }
    uint32_t word(uint64_t offset) { return gh::read32(dram(), offset); }

    ziv_test::KernelHarness h;
    sim::GrafelBoard board{h.board()};
    Host host{h.board()};
};

}  // namespace grafel_test

namespace grafel_test {

// Runs `body` on the core as a thread with the host window mapped and the
// init block taken (no main): for the parts' own tests.
class PartFixture : public Fixture {
protected:
    template <typename F>
    void run_fw(F body, uint64_t us = 20000, const gh::Options& options = {}, bool halts = false) {
        static F* s_body;
        s_body = &body;
        uint64_t magic = 0x4f6d714866663031ull;
        dram().write(gh::kHandoffPhys, &magic, 8);
        gh::lay_out(dram(),
                    {sim::GrafelBoard::kHolvoBase, sim::GrafelBoard::kGpuBase, sim::GrafelBoard::kSleepWindowBase},
                    options);
        h.run_as_thread(
            [] {
                vrezStartPlatform();
                ZIV_power_enable(false);
                ZIV_enable_all_interrupts();
                ZIV_mgmt_wait_for_services();  // the doorbells need the link up
                vrezHalqSetup();
                vrezHostWindowMap();
                vrezTakeInitBlock(gh::va(gh::kInitBlock));
                vrezCopyRegisterWindows();
                (*s_body)();
            },
            us, 30);
        if (!halts) {
            ASSERT_FALSE(h.halted()) << h.halt_message();
        }
    }
    // The same for a body that must stop the firmware: the halt message.
    template <typename F>
    std::string run_fw_halting(F body) {
        run_fw(body, 20000, {}, true);
        return h.halted() ? h.halt_message() : std::string("(not halted)");
    }
    uint64_t read64(uint64_t offset) {
        uint64_t v = 0;
        dram().read(gh::phys(offset), &v, 8);
        return v;
    }
};

}  // namespace grafel_test
