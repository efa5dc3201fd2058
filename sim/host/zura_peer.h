// Zura's host driver model (endpoint 32, "zura", and the ktr endpoint 3):
// it reads the hello and its capability word, gives the firmware pm_buffer
// (with the host base table at 0xE000) in the init message, and after the
// answer runs one step per request in turn: ping; the property directory
// read back and a set by index (and one of an index nobody has); EHUB
// enable/disable and a log ring attach/detach; type-2 requests (PM mode, an
// agent joining, a floor the state driver must first reach and one already
// met, a window, a real-time bandwidth register and its doorbell); a
// telemetry subscription (intervals at 0x6690/0x6698) while the PMU's
// readings drive the power monitor, and the telemetry blocks of auxiliary
// channel 3; the battery stream and its samples at
// 0xA000; a sampler program at 0x8000 over registers that move; fast-die
// start, limit, an engagement and its clear; a report update. A step waits
// for the answers it expects (or for a while when none is due).
// Every message is worded one line each; the ktr records are read and
// printed, the sampler's decoded.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/host_link.h"
#include "sim/host/host_peer.h"
#include "sim/host/ktr_peer.h"

namespace sim {

class ZuraBoard;

// "zura: hello, capabilities 0x103 (1 telemetry row, peak)" and the like.
std::string describe_zura(bool from_host, uint64_t payload);

class ZuraPeer : public HostPeer {
public:
    static constexpr uint32_t kEndpoint = 32;
    static constexpr uint64_t kBufferBytes = 0xF000;
    static constexpr uint64_t kStepTimeoutUs = 5000;

    ZuraPeer(HostLink& link, ZuraBoard* board);

    bool serves(uint32_t endpoint) const override { return endpoint == kEndpoint || endpoint == KtrPeer::kEndpoint; }
    void on_message(uint32_t endpoint, uint64_t payload) override;
    void on_services_up() override;
    std::string describe(uint32_t endpoint, bool from_host, uint64_t payload) const override;
    bool allows_power_cycle() const override { return false; }

private:
    // A step ends after `replies` endpoint-32 words with (word & mask) ==
    // value, or after `wait_us` (the dwell of a step that expects none).
    struct Step {
        const char* what;
        uint64_t mask, value;
        unsigned replies;
        uint64_t wait_us;
        std::function<void()> act;
    };

    void on_hello(uint64_t payload);
    void on_unsolicited(uint64_t payload);
    void build_steps();
    Step ring_step();
    void add_control_steps();
    void add_perf_steps();
    void add_telemetry_steps();
    void add_sampler_steps();
    void add_thermal_steps();
    void advance();
    void send(uint64_t word) { link_.send(kEndpoint, word); }
    void put(uint32_t offset, const void* data, size_t bytes);
    void put_dram_model();
    void show_directory();
    struct Entry;
    Entry entry(uint32_t index);
    uint32_t find_property(const char* name);
    void show_property(uint32_t index);
    void show_battery_sample();
    void show_window(uint32_t domain);
    void show_fast_die_thresholds();
    void write_register(uint64_t phys, uint32_t value);
    void set_readings();
    void move_sampled_registers();
    void listen_aux();
    void show_block();
    void on_ktr(uint64_t payload);
    void read_ring();
    bool show_record(const KtrRecord& record);

    HostLink& link_;
    ZuraBoard* board_;
    KtrPeer ktr_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    unsigned waiting_ = 0;
    uint64_t generation_ = 0;
    uint64_t step_start_us_ = 0;
    bool started_ = false, hello_ = false;
    bool registers_moving_ = false;
    uint32_t register_ticks_ = 0;
    unsigned sampler_records_shown_ = 0, monitor_records_shown_ = 0, row_records_shown_ = 0;
    uint64_t ring_read_up_to_ = 0;
    uint32_t property_ = 0;
    unsigned engagements_ = 0;
    unsigned aux_packets_ = 0, aux_headers_ = 0, aux_blocks_ = 0;
    std::vector<uint8_t> building_, last_block_;
    uint64_t buffer_ = 0, ring_ = 0;
};

}  // namespace sim
