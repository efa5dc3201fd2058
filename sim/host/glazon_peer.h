// Glazon's host driver model. The ktr endpoint (3): once the host's
// services are up it attaches the ring and checks the geometry the
// firmware gives (4001 slots, time type 1). The thirteen shared-memory
// endpoints (32-42, 44, 45): the host opens each with its ready, hands
// over the 32 KiB buffer the firmware asks for, takes the two ring
// registrations (checked against the buffer) and starts the transmit
// queue; then it reads the publish reports and runs one scenario of
// commands and reports on the system and test interfaces, one command
// outstanding at a time, each answer checked against what the firmware
// must give; last, a stop and restart of endpoint 33 and a shutdown
// followed by a new handshake. The host link (55): the region and the
// init handshake, a host call to "A001", the framebuffer client (a test
// pattern in host DRAM shown and completed), the display pipe's entries
// and data blocks, the pipe's own calls "A100"-"A132", the power manager's
// "A501" and the quiesce "A500".
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "sim/host/glazon_bootloader_peer.h"
#include "sim/host/glazon_bootloader_properties.h"
#include "sim/host/glazon_completion_host.h"
#include "sim/host/glazon_driver_host.h"
#include "sim/host/glazon_debug_host.h"
#include "sim/host/glazon_memory_host.h"
#include "sim/host/glazon_property_host.h"
#include "sim/host/glazon_frame_info_host.h"
#include "sim/host/glazon_framebuffer_client.h"
#include "sim/host/glazon_link_peer.h"
#include "sim/host/glazon_opux.h"
#include "sim/host/glazon_pipe_host.h"
#include "sim/host/glazon_pipe_rpc_host.h"
#include "sim/host/glazon_pipeline_host.h"
#include "sim/host/glazon_remote_phy.h"
#include "sim/host/glazon_rt_bandwidth_host.h"
#include "sim/host/glazon_script_lines.h"
#include "sim/host/glazon_service_host.h"
#include "sim/host/host_link.h"
#include "sim/host/host_peer.h"
#include "sim/host/ioreport_peer.h"
#include "sim/host/ktr_peer.h"

namespace sim {

class GlazonBoard;
class GlazonEdpPanel;
class GlazonScanout;

std::string describe_iopk(bool from_host, uint64_t payload);

class GlazonPeer : public HostPeer {
public:
    static constexpr uint32_t kRingSlots = 4001;
    static constexpr uint32_t kTimeType = 1;
    static constexpr uint32_t kRingBytes = 16384;

    // `board`: the SMC and platform blocks (null in a run without them).
    // The host prints a few records of each ktr notice and keeps few more.
    static constexpr size_t kKtrKeep = 1024;
    explicit GlazonPeer(HostLink& link, GlazonBoard* board = nullptr)
        : link_(link), board_(board), ktr_(link, kKtrKeep) {}

    bool serves(uint32_t endpoint) const override;
    void on_message(uint32_t endpoint, uint64_t payload) override;
    void on_services_up() override;
    std::string describe(uint32_t endpoint, bool from_host, uint64_t payload) const override;
    // The scenario is complete: its verdict is whether every check held.
    void on_conversation_over() override { link_.scenario_done(!check_failed_); }
    // Until every scenario step has its answer and the host link's calls
    // have ended with the quiesce.
    bool busy() const override {
        return !scenario_started_ || next_ < steps_.size() || (host_link_ && !link_done_) ||
               (bootloader_ && bootloader_->busy());
    }
    // After its calls the framebuffer client submits `swaps` more, with at
    // most `depth` out at once (2: one shown and one queued, a swap every
    // frame; 1: each once the one before completed), and prints at which
    // vsync after its submission each was taken (for the benchmarks; 0: none).
    static void set_swap_loop(unsigned swaps, unsigned depth = 2) {
        swap_loop_ = swaps;
        swap_depth_ = depth ? depth : 1;
    }
    // Faults the host plays after its framebuffer calls: it refuses the
    // "D452" of a swap's extra block; it submits a swap whose enabled bit 31
    // nothing can complete. Each is followed by a swap that must still show.
    static void set_refuse_range(bool on) { refuse_range_ = on; }
    static void set_stuck_swap(bool on) { stuck_swap_ = on; }
    // Before the quiesce the host asks the driver's stop while the pipe
    // completes nothing: the stop must still answer, bounded.
    static void set_stuck_pipe(bool on) { stuck_pipe_ = on; }
    // From the external sink's plug on, the host also reads property "name"
    // back to back on `endpoint` (32 or 42; 0: not at all), each read sent as
    // soon as the last one is answered (glazon_plug_polls.cpp).
    static void set_plug_polls(uint32_t endpoint) { plug_poll_endpoint_ = endpoint; }
    // A script of the host driver's calls played after the client's own,
    // checked whole before the boot (glazon_script_lines.h; its syntax
    // there and in docs/display.md).
    static void set_script(std::vector<GlazonScriptLine> lines) { script_ = std::move(lines); }

private:
    struct Endpoint {
        uint32_t number = 0;
        uint64_t buffer = 0;
        uint32_t buffer_size = 0;
        GlazonRing to_firmware, from_firmware;
        bool started = false;
        unsigned handshakes = 0;
        // The registrations of this handshake, in the order they came.
        std::vector<uint64_t> registrations;
        std::map<uint32_t, uint16_t> sequences;  // per interface
    };
    struct Reply {
        uint32_t status;
        std::vector<uint8_t> data;
    };
    struct Step {
        std::string what;
        std::function<void()> act;
        // Runs when the awaited answer came; empty for steps that await none.
        std::function<bool(const Reply&, std::string*)> check;
    };

    bool check_failed_ = false;
    void check_geometry();
    // The display's traces and statistics after the calls
    // (glazon_host_traces.cpp): the ring keeps the display's class only.
    void filter_traces();
    void show_traces();
    void request_statistics();
    // What the host's models kept, printed (glazon_host_records.cpp).
    void print_host_records();
    // The script (glazon_script.cpp).
    void run_script(std::function<void()> done);
    void script_shown_at(uint32_t category);
    void script_step(std::function<void()> done);
    bool script_request(const GlazonScriptLine& line, GlazonFramebufferClient::Request* r, std::string* why);
    std::string script_answer(const GlazonScriptLine& line, const GlazonFramebufferClient::Request& r,
                              const GlazonLinkPeer::Bytes& out);
    void script_av(const GlazonScriptLine& line, std::function<void()> done);
    inline static std::vector<GlazonScriptLine> script_;
    size_t script_next_ = 0;
    // The last swap submitted with a target time (0: none) and the swap the
    // last wait was for.
    struct Timed {
        uint32_t id = 0;
        uint64_t target_us = 0;
    };
    Timed script_timed_;
    uint32_t script_waited_ = 0;
    // The AV endpoint clients published, by name and location.
    struct AvClient {
        uint32_t endpoint, interface;
        std::string name, location;
    };
    std::vector<AvClient> av_clients_;
    void note_av_client(uint32_t endpoint, uint32_t interface_id, const QumbValue* properties);
    void forget_av_client(uint32_t endpoint, uint32_t interface_id);
    // Answers awaited by (endpoint, interface, sequence), ahead of any step.
    std::map<std::tuple<uint32_t, uint32_t, uint16_t>, std::function<void(const Reply&)>> awaited_;
    void check_backlight();
    // What the pipe published on the framebuffer's own service: its limits
    // (glazon_caps_check.cpp).
    void check_capabilities();
    // Whether the pipe said it runs in normal mode ("NormalModeActive").
    void check_normal_mode_active(bool expected);
    // The host's framebuffer client against framebuffer 0, then `done`.
    void framebuffer_calls(std::function<void()> done);
    void framebuffer_step(size_t step, std::function<void()> done);
    void on_iopk(Endpoint& e, uint64_t payload);
    void on_registration(Endpoint& e, uint32_t cmd, uint64_t arg);
    void open(Endpoint& e);
    void drain(Endpoint& e);
    void on_subpacket(Endpoint& e, uint32_t interface_id, const OpuxSubPacket& s);
    void start_bootloader(uint32_t interface_id);
    // The internal panel as the host's driver sees it come up: its
    // DisplayPort service and the AV service's video interface published
    // (the boot loader's driver starts once the panel is there), and at the
    // end its link, stream and picture.
    void on_panel_publish(uint32_t endpoint, const std::string& name, uint32_t interface_id,
                          const QumbValue* properties);
    void check_panel();
    void check_panel_frames(const GlazonEdpPanel& panel, const GlazonScanout& scanout);
    void answer_allocation(Endpoint& e, uint32_t interface_id, const OpuxSubPacket& s);
    void answer_remote_port(Endpoint& e, uint32_t interface_id, const OpuxSubPacket& s);
    void answer_sac(Endpoint& e, uint32_t interface_id, const OpuxSubPacket& s);
    // The answer to command `s`: `payload` in a sub-packet of its type and
    // sequence, written to the firmware's ring and rung.
    void answer(Endpoint& e, uint32_t interface_id, const OpuxSubPacket& s, std::vector<uint8_t> payload);
    void add_sac_steps();
    void add_sac_panel_step();
    Step sac_step(std::string what, std::vector<uint8_t> message, uint32_t expected);
    // The external port the host drives (glazon_external_host.cpp): its
    // connection, display request and plug, its sink's link, the unplug.
    void add_external_steps();
    Step external_step(std::string what, uint32_t code, uint32_t body, uint64_t argument);
    void on_external_training();
    void on_external_publish(uint32_t endpoint, const std::string& name, uint32_t interface_id,
                             const QumbValue* properties);
    bool external_trained(std::string* why);
    // The link moved to the selected eDP row: PLL, M_VID and the wrap's update.
    void check_panel_rate();
    void command(uint32_t endpoint, uint32_t interface_id, uint16_t type, std::vector<uint8_t> payload,
                 uint8_t category = 1, bool raw = false, uint32_t response_size = 512);
    void report(uint32_t endpoint, uint32_t interface_id, uint16_t type, std::vector<uint8_t> payload);
    void iopk(uint32_t endpoint, uint32_t cmd, uint64_t argument);
    void build_scenario();
    void advance();
    void finish_step(const Reply& reply);
    void check(const std::string& what, bool ok, const std::string& detail);
    void show_registry(const QumbValue& root, int depth);
    Endpoint* find(uint32_t number);

    void on_link(uint64_t payload);
    // After the framebuffer client: the boot loader's swaps, the property
    // calls, then `done`.
    void check_completion_order();
    // A host swap in normal mode: its layer told presented ("D581") just
    // before its "D589" (glazon_normal_swap.cpp).
    void normal_mode_swap(std::function<void()> done);
    void white_point_in_normal_mode(std::function<void()> done);
    // "OmkvEnableLogs" switched on while the microcontroller runs: the
    // firmware shows the log line the microcontroller then posts.
    void timing_logs_at_run_time(std::function<void()> done);
    void check_white_point_handover();
    std::vector<int64_t> white_point_primary_;  // location 8 as read back and set again
    void after_framebuffer(std::function<void()> done);
    // The host publishes the panel's response curves on the platform expert,
    // then, after a swap, finds them in the PRC block (glazon_panel_curves.cpp).
    void publish_calibration(const char* tag, const char* key, const std::vector<uint8_t>& bytes,
                             std::function<void()> done);
    void publish_panel_curves(std::function<void()> done);
    void publish_primary_matrix(std::function<void()> done);
    void check_panel_curves();
    // "A501", then the quiesce "A500".
    void power_manager_calls();
    void power_manager_pair();
    void platform_function_answers(std::function<void()> done);

    HostLink& link_;
    GlazonBoard* board_;
    KtrPeer ktr_;
    std::unique_ptr<GlazonLinkPeer> host_link_;
    bool link_checked_ = false, link_done_ = false;
    unsigned dsb_transactions_ = 0;  // the DSB chip's count before a step
    GlazonFramebufferClient framebuffer_;
    // The host driver's answers to the firmware driver's calls and its completions.
    std::unique_ptr<GlazonDriverHost> driver_host_;
    std::unique_ptr<GlazonPropertyHost> property_host_;
    static constexpr uint64_t kLentBytes =
        0x140000;  // buffers the host lends the firmware (the register-DMA rings among them)
    std::unique_ptr<GlazonMemoryHost> memory_host_;
    std::unique_ptr<GlazonDebugHost> debug_host_;
    std::unique_ptr<GlazonCompletionHost> completion_host_;
    std::unique_ptr<GlazonPipelineHost> pipeline_host_;
    std::unique_ptr<GlazonServiceHost> service_host_;
    std::unique_ptr<GlazonBootloaderPeer> bootloader_;
    static constexpr uint32_t kNoInterface = UINT32_MAX;
    uint32_t display_service_interface_ = kNoInterface;  // endpoint 35's, until the panel is there
    bool panel_interface_published_ = false;
    bool panel_service_seen_ = false;
    std::function<void()> panel_waiter_;  // the host's calls waiting for the panel
    std::unique_ptr<GlazonPropertyCalls> property_calls_;
    // The frame-information trace: on with the properties, off after the
    // normal-mode swap, whose frames it uploads.
    std::unique_ptr<GlazonFrameInfoHost> frame_info_host_;
    void frame_info_upload(std::function<void()> done);
    // The display pipe's entries and data blocks, and its bandwidth query.
    std::unique_ptr<GlazonPipeHost> pipe_host_;
    std::unique_ptr<GlazonPipeRpcHost> pipe_rpc_host_;
    std::unique_ptr<GlazonRtBandwidthHost> rt_bandwidth_host_;
    GlazonRemotePhy remote_phy_;
    uint32_t external_interface_ = kNoInterface;  // endpoint 42's unit 0
    uint32_t external_activations_ = 0;           // the host PHY's before the plug
    bool external_checked_ = false;
    uint64_t pattern_ = 0, translucent_ = 0;  // the test patterns' host memory
    bool draw_pattern();
    bool draw_translucent();
    bool draw_pattern_at(uint64_t* at, bool translucent);
    bool frame_shows_pattern(std::string* why) const;
    bool frame_shows_pattern_at(int32_t x0, int32_t y0, std::string* why) const;
    std::vector<uint32_t> swap_ids_;
    static inline unsigned swap_loop_ = 0, swap_depth_ = 2;
    static inline bool refuse_range_ = false, stuck_swap_ = false, stuck_pipe_ = false;
    size_t fault_step_ = 0;
    // The faults' steps (sim/host/glazon_host_faults.cpp); false when none is left.
    bool host_fault_step(std::function<void()> done);
    void stop_on_stuck_pipe(std::function<void()> done);
    void stop_in_flight(std::function<void()> done);
    struct SwapLoop {
        struct Sent {
            uint32_t id;
            uint64_t frames, at;  // scan-out frames and clock ticks at its submission
        };
        unsigned done = 0, accounted = 0;
        std::vector<Sent> waiting;          // the swap out, until it completed
        uint64_t min_lead = UINT64_MAX;     // ticks from a submission to the next frame end
        std::vector<unsigned> shown_after;  // swaps by the vsync that took them
        // The same from the first vsync the swap ahead left free (the one after
        // the vsync that took it, or after the submission if that is later).
        std::vector<unsigned> shown_after_free;
        size_t last_taken = SIZE_MAX;  // index of the vsync that took the last swap shown
        unsigned unshown = 0;
    } loop_;
    void swap_loop_wait(std::function<void()> done);
    void swap_loop_account(bool completed);
    void swap_loop(std::function<void()> done);
    void swap_loop_report();
    bool attached_ = false;
    bool checked_ = false;
    std::vector<Endpoint> endpoints_;
    std::map<std::string, std::pair<uint32_t, uint32_t>> published_;  // name -> endpoint, interface
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool waiting_ = false;
    bool scenario_started_ = false;
    bool handshakes_checked_ = false;
    std::function<void(uint32_t endpoint, uint32_t cmd)> on_iopk_hook_;
    std::function<void(uint32_t endpoint, const std::string& name, uint32_t id)> on_publish_hook_;
    std::function<void(uint32_t endpoint, uint32_t id)> on_terminate_hook_;
    std::function<void(const Reply&)> on_response_hook_;
    uint16_t transaction_ = 0;
    uint64_t oob_buffer_ = 0;
    uint64_t oob_echo_ = 0;  // the receive buffer of an out-of-band echo
    // The back-to-back reads during the plug.
    static inline uint32_t plug_poll_endpoint_ = 0;
    struct PlugPolls {
        bool active = false, outstanding = false;
        uint32_t interface_id = 0;
        uint16_t sequence = 0;
        unsigned answered = 0;
        std::vector<std::string> wrong;
    } plug_polls_;
    void start_plug_polls();
    void plug_poll();
    // True when `r` (endpoint, sequence) answers the outstanding read.
    bool plug_poll_answered(uint32_t endpoint, uint16_t sequence, const Reply& r);
    void stop_plug_polls();
};

}  // namespace sim
