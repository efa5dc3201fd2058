// The forced-wakeup report group end to end: the host's management and
// I/O-reporting peers on the board's mailbox and DRAM. The image starts the
// CPU domain (the one with a report identifier) before the link is up; its
// group appears once reporting has a buffer, is laid out again after a
// quiesce reset the buffer, and an update request from the host brings the
// domain's times and assert count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arch/cpu.h"
#include "dev/force_wakeup.h"
#include "sim/board/kernel_board.h"
#include "sim/core/dram.h"
#include "sim/host/ioreport_peer.h"
#include "sim/host/management_peer.h"
#include "testing/harness.h"
#include "ziv/mbi.h"
#include "ziv/mgmt.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kMgmt = 0, kReport = 4;
constexpr uint64_t kCpuGroup = 0x4657414B45435055ull;  // "FWAKECPU"

const _ziv_mbi_config kTable = {0, {{0, 8, 0, {}, "management"}, {4, 8, 0, {}, "ioreporting"}, {0, 0, 0, {}, nullptr}}};

class Host : public sim::HostLink {
public:
    explicit Host(sim::KernelBoard& b) : board_(b), management(*this), report(*this) {
        board_.mailbox().on_send = [this](const sim::Mailbox::Message& m) {
            if (m.endpoint == kMgmt) return management.on_message(m.payload);
            if (m.endpoint == kReport) report.on_message(m.payload);
        };
    }
    void send(uint32_t endpoint, uint64_t payload) override { board_.mailbox().host_write(endpoint, payload); }
    bool allocate(uint64_t bytes, uint64_t* phys) override {
        *phys = next_;
        next_ += (bytes + 0xFFF) & ~0xFFFull;
        return true;
    }
    sim::Dram& dram() override { return board_.soc().dram(); }
    void say(const std::string& line) override { said.push_back(line); }
    uint64_t now_us() const override { return 0; }
    std::vector<std::string> said;

private:
    sim::KernelBoard& board_;
    uint64_t next_ = 0x00400000;

public:
    sim::ManagementPeer management;
    sim::IoReportPeer report;
};

Host* g_host;

void quiesce_and_run_again() {
    g_host->send(kMgmt, (6ull << 52) | 0x10);
    ziv_cpu_poll_interrupts();
    ZIV_scheduler_pause(100);
    g_host->send(kMgmt, (6ull << 52) | 0x20);
    ziv_cpu_poll_interrupts();
    ZIV_mgmt_wait_for_services();
}

TEST(ForceWakeupReport, TheGroupFollowsTheReportBufferAndAnswersUpdates) {
    ziv_test::KernelHarness h;
    Host host(h.board());
    g_host = &host;
    h.before_platform_start([] { ZIV_platform.endpoints = &kTable; });
    h.run_as_thread(
        [] {
            ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_cpu.base, ZIV_DEV_START, 0, nullptr);
            ZIV_power_enable(false);
            ZIV_mgmt_wait_for_services();
            ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_cpu.base, ZIV_FWAKE_OP_ASSERT, 0, nullptr);
            ZIV_scheduler_pause(200);
            quiesce_and_run_again();
            ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_cpu.base, ZIV_FWAKE_OP_ASSERT, 0, nullptr);
            g_host->report.request_update();
            ziv_cpu_poll_interrupts();
            ZIV_scheduler_pause(100);
        },
        20000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    size_t added = 0;
    for (const std::string& line : host.said)
        if (line.find("group 0x4657414b45435055 \"Power\" kind 2, 2 channels") != std::string::npos) ++added;
    EXPECT_EQ(added, 2u) << testing::PrintToString(host.said);  // first buffer, then again after the quiesce
    ASSERT_EQ(host.report.updates(), 1u);
    const sim::IoReport& r = host.report.last_report();
    ASSERT_EQ(r.groups.size(), 1u);
    const sim::IoReportGroup& g = r.groups[0];
    EXPECT_EQ(g.identifier, kCpuGroup);
    EXPECT_EQ(g.second_name, "CPU");
    ASSERT_EQ(g.channels.size(), 2u);
    EXPECT_EQ(g.channels[0].name, "OFF");
    EXPECT_EQ(g.channels[1].name, "ON");
    EXPECT_GT(g.channels[0].value, 0u);
    EXPECT_GT(g.channels[1].value, 0u);  // asserted since before the quiesce
    EXPECT_EQ(g.channels[0].second, 2u);
}

}  // namespace
