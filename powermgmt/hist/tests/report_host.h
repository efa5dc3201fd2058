// Shared by the histogram, perf and EHUB tests: the kernel test copy booted
// with the I/O reporting on a workloop of its own and a host that grants
// the report buffer (DRAM at kReportPa) and acknowledges each new group.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "powermgmt/config/pm_config.h"
#include "sim/host/ioreport_reader.h"
#include "testing/harness.h"
#include "ziv/ioreport.h"
#include "ziv/thread.h"
#include "ziv/workloop.h"

namespace zperf_test {

constexpr uint64_t kReportPa = 0x00300000;
constexpr uint32_t kReportEndpoint = 4;
constexpr uint64_t kReportUpdate = 1ull << 54;
constexpr uint64_t kReportAck = 2ull << 54;
constexpr uint64_t kReportGrant = kReportPa | (4ull << 44) | (1ull << 52);

struct ReportHost {
    std::deque<uint64_t> queued;
    std::vector<uint64_t> values;  // what bodies record for the test
};
inline ReportHost g_host;

inline void report_deliver(uint64_t payload) {
    g_host.queued.push_back(payload);
    if (_ziv_ioreport_endpoint_handler(_ziv_ioreport_state(), payload) != 0) g_host.queued.pop_back();
}
inline ziv_status_t report_send(uint32_t, uint64_t payload, int64_t) {
    uint32_t type = uint32_t(payload >> 52) & 0xF;
    if (type == ZIV_IOREPORT_MSG_BUFFER_REQUEST) report_deliver(kReportGrant);
    if (type == ZIV_IOREPORT_MSG_GROUP_ADDED) report_deliver(kReportAck);
    return ZIV_ST_OK;
}
inline ziv_status_t report_receive(uint32_t, uint64_t* payload, int64_t) {
    if (g_host.queued.empty()) return ZIV_ST_EMPTY;
    *payload = g_host.queued.front();
    g_host.queued.pop_front();
    return ZIV_ST_OK;
}
inline ziv_status_t report_attach(uint32_t, uint32_t (*)(void*, uint64_t), void*) { return ZIV_ST_OK; }
inline constexpr _ziv_ioreport_transport kReportTransport = {report_send, report_receive, report_attach};
inline _ziv_workloop s_report_loop;

// Firmware side: asks the reporting to refresh every group's values.
inline void report_update() {
    report_deliver(kReportUpdate);
    ZIV_scheduler_pause(100);
}

class ReportFixture : public ::testing::Test {
protected:
    void SetUp() override { g_host = ReportHost{}; }

    // Boots `body` as the thread "init" with the reporting running.
    void run(std::function<void()> body, uint64_t us = 0) {
        h.boot([body] {
            ziv_test::become_thread("init", 30);
            ZIV_workloop_init(&s_report_loop, "ziv_ep_work", nullptr, 2048, 57);
            _ziv_ioreport_endpoint_setup_on(kReportEndpoint, &s_report_loop, &kReportTransport);
            _ziv_ioreport_power_hook(nullptr, 0, 33);
            body();
            ziv_test::park();
        });
        if (us) h.run_for(us);
        else h.run_until_idle();
    }

    sim::IoReport report() {
        std::vector<uint8_t> bytes(ZIV_IOREPORT_BUFFER_BYTES);
        EXPECT_TRUE(h.soc().dram().read(kReportPa, bytes.data(), bytes.size()));
        sim::IoReport out;
        EXPECT_EQ(sim::decode_ioreport(bytes, &out), sim::IoReportStatus::kOk);
        return out;
    }
    const sim::IoReportGroup* group(uint64_t id) {
        report_ = report();
        for (const auto& g : report_.groups)
            if (g.identifier == id) return &g;
        return nullptr;
    }

    ziv_test::KernelHarness h;
    sim::IoReport report_;
};

}  // namespace zperf_test
