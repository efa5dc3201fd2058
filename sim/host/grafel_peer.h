// The graphics driver's host model (endpoints 32 "gfx_msgs" and 33
// "gfx_ints"). It is also the image's loader and page-protection layer:
// its patches place the host-shared window ('HsmB', 'HsmS', 'T1Ps'), the
// per-context root table and the hand-off block. Once the host's services
// are up it lays the init data (sim/host/grafel_readers.h) and sends the
// init message; on every doorbell it reads the firmware log, trace,
// statistics and event rings and prints them decoded. Then it runs its
// steps: the firmware-initialised word read, kicks of data masters 1, 0, 2
// and the ignored index 3, two cache-maintenance entries and their
// doorbell, a stale and a current recovery request. It lays an
// initialisation list of one register write, four performance levels and
// a 2 ms power period with the governor fixed at level 3, and at the end
// prints the power record, the utilisation block and the power/clock
// block's and GPU's state.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/grafel_records.h"
#include "sim/host/host_link.h"
#include "sim/host/host_peer.h"
#include "sim/host/image_runner.h"

namespace sim {

class GrafelBoard;

std::string describe_grafel(uint32_t endpoint, bool from_host, uint64_t payload);

class GrafelPeer : public HostPeer {
public:
    static constexpr uint32_t kMsgs = 32, kInts = 33;
    static constexpr uint64_t kStepUs = 1000, kIdleWaitUs = 12000, kAckPollUs = 100;

    GrafelPeer(HostLink& link, GrafelBoard* board);
    static std::vector<ImagePatch> loader_patches();

    bool serves(uint32_t endpoint) const override { return endpoint == kMsgs || endpoint == kInts; }
    void on_message(uint32_t endpoint, uint64_t payload) override;
    void on_services_up() override;
    std::string describe(uint32_t endpoint, bool from_host, uint64_t payload) const override {
        return describe_grafel(endpoint, from_host, payload);
    }
    bool allows_power_cycle() const override { return false; }

private:
    void read_rings();
    void build_steps();
    void next_step();
    void show_initialised();
    void show_scheduler_state();
    void show_power();
    void answer_recovery();

    HostLink& link_;
    GrafelBoard* board_;
    bool started_ = false;
    uint32_t doorbells_ = 0;
    uint32_t last_initialised_ = 0xFFFFFFFF;
    grafel_host::HostView view_;
    struct Step {
        const char* what;
        std::function<void()> act;
        uint64_t next_after_us = kStepUs;  // until the step after it
    };
    std::vector<Step> steps_;
    void submit_work(Dram& d);
    void show_work(Dram& d);
    size_t next_ = 0;
};

}  // namespace sim
