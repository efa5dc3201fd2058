// Shared by the core's tests: Zura's board on the kernel test copy, a host
// that holds the management link and collects what the firmware sends on
// endpoint 32, pm_buffer in DRAM, and Zura's main booted as the image's.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"
#include "sim/board/zura_board.h"
#include "testing/harness.h"
#include "testing/mailbox_host.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"

namespace zura_test {

inline const _ziv_mbi_config kTable = {
    0,
    {
        {0, 32, 0, {}, "management"},
        {3, 64, 0, {}, "ktr"},
        {32, 32, 0, {}, "zura"},
        {0, 0, 0, {}, nullptr},
    },
};

constexpr uint64_t kBufferPa = 0x100000;  // pm_buffer in DRAM

inline uint64_t word(uint32_t type, uint32_t subtype, uint64_t payload) { return zura_word(type, subtype, payload); }

// Collects what the firmware sends on endpoint 32, in order.
class Host : public ziv_test::MailboxHost {
public:
    explicit Host(sim::KernelBoard& b)
        : MailboxHost(b, [this](uint32_t endpoint, uint64_t w) {
              if (endpoint == kZuraEndpoint) received.push_back(w);
          }) {}
    std::vector<uint64_t> received;
};

// Features the tests switch, written into the patch records before main.
struct Features {
    uint32_t pmon = 0, pmut = 0, pbat = 0, smpl = 0, fstd = 0, scht = 0, nrgd = 0, dock = 0, dart = 1;
    bool ehub = false;
    bool as_built = false;  // the patch records' own defaults, the whole configuration
};

inline Features g_features;
inline std::function<void()> g_before_main;

inline void apply_features() {
    const Features& f = g_features;
    if (f.as_built) return;
    _zura_patch_PMON.value = f.pmon;
    _zura_patch_PMUT.value = f.pmut;
    _zura_patch_PBAT.value = f.pbat;
    _zura_patch_SMPL.value = f.smpl;
    _zura_patch_FSTD.value = f.fstd;
    _zura_patch_SCHT.value = f.scht;
    _zura_patch_NRGD.value = f.nrgd;
    _zura_patch_DOCK.value = f.dock;
    _zura_patch_DART.value = f.dart;
    if (!f.ehub) pm_config.ehub = nullptr;
}

inline void boot_body() {
    apply_features();
    if (g_before_main) g_before_main();
    zura_main();
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_features = Features{};
        g_before_main = nullptr;
        h.before_platform_start([] { ZIV_platform.endpoints = &kTable; });
    }

    void boot() {
        h.boot(boot_body);
        run(20000);
    }
    void run(uint64_t us) {
        h.run_for(us);
        ASSERT_FALSE(h.halted()) << h.halt_message();
    }
    // A message from the host, and time for the firmware to answer it.
    void send(uint64_t w, uint64_t us = 2000) {
        host.send(kZuraEndpoint, w);
        run(us);
    }
    void init(uint64_t pa = kBufferPa) { send(word(0, 1, pa), 20000); }
    // Answers of a type and subtype, in order.
    std::vector<uint64_t> answers(uint32_t type, uint32_t subtype) const {
        std::vector<uint64_t> out;
        for (uint64_t w : host.received)
            if (zura_type(w) == type && zura_subtype(w) == subtype) out.push_back(w);
        return out;
    }
    void put(uint64_t pa, const void* data, size_t bytes) { h.board().soc().dram().write(pa, data, bytes); }

    ziv_test::KernelHarness h;
    sim::ZuraBoard board{h.board()};
    Host host{h.board()};
};

}  // namespace zura_test
