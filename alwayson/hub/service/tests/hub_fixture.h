// A hub on the kernel test copy: the test body runs on the simulated core
// with a "main" run loop and a service table of its own; what it records is
// read after the run.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alwayson/hub/links/board.h"
#include "alwayson/hub/service/qel_service.h"
#include "alwayson/hub/service/run_loop.h"
#include "ziv/device.h"
#include "alwayson/hub/service/service_table.h"
#include "testing/harness.h"

namespace hub_test {

// A service that records the commands it receives and can be told to fail
// init or to raise its priority.
class Recording : public QelService {
public:
    uint32_t initStatus = 0;
    uint32_t newPriority = 0;
    std::vector<uint32_t>* log = nullptr;

    uint32_t priority(uint32_t* prio) override {
        if (newPriority) *prio = newPriority;
        return 0;
    }
    void dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) override {
        if (log) log->push_back(record->code);
        if (record->code == kQelCmdInit && initStatus) {
            Qel_command_complete(record, initStatus, nullptr, 0);
            return;
        }
        QelService::dispatch(a1, a2, a3, a4, record, client);
    }
};

class Hub : public ::testing::Test {
protected:
    // Runs `body` on the core after the walk over `rows` (no endpoints).
    // `before` runs ahead of the walk (to build endpoints).
    void run(QelServiceTableEntry* rows, size_t count, std::function<void()> body, uint64_t us = 20000,
             std::function<void()> before = nullptr) {
        h.run_as_thread(
            [rows, count, body, before] {
                RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
                RunLoop::setMain(main);
                if (before) before();
                Qel_set_tables({rows, count, nullptr});
                Qel_board_attach_dictionaries();  // the late board set-up's part
                Qel_init(main);
                body();
            },
            us);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

}  // namespace hub_test
