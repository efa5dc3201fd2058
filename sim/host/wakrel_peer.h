// The host's driver of the always-on hub: the handshake of every mailbox
// endpoint in the order the firmware opens them (hello and its answer, the
// region request and the host's grant, the ring announcements), the rings
// read on every doorbell with each record printed decoded, and a scenario
// of requests once every endpoint is up: the application service's
// properties, echo and a refused internal code, a malformed packet, the
// scheduled wake while "misc" is stopped (held, then replayed on start), a
// connector edge on a GPIO pin, the SMC link (set-up, link ready, a key
// write, a power-state notification) and a camera-link command and its
// response. Each step checks what the firmware must answer and says
// "wakrel: check failed: ..." when it does not.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/host/host_link.h"
#include "sim/host/host_peer.h"
#include "sim/host/wakrel_link_peers.h"
#include "sim/host/wakrel_proximity.h"
#include "sim/host/wakrel_rings.h"
#include "sim/host/wakrel_script.h"

namespace sim {

class WakrelBoard;
class MotionScenario;

// "wakrel misc: hello" and the like.
std::string describe_wakrel(uint32_t endpoint, bool from_host, uint64_t payload);

// A "radez-audio" framework command packet (36-byte header, then the
// payload) addressed to no node in particular.
std::vector<uint8_t> wakrel_framework_packet(uint32_t command, uint32_t sequence, const std::vector<uint8_t>& payload);

// What is wrong with a record's bytes against its layout: a declared length
// its fields do not account for, or an unused field that is not zero
// ("" when nothing is).
std::string wakrel_record_fault(uint32_t endpoint, const WakrelRecord& r);

// The most bytes an inline answer to this request may carry after its
// status word (SIZE_MAX where the request's layout sets no bound).
size_t wakrel_answer_limit(uint32_t endpoint, uint32_t sub_channel, uint16_t type, const std::vector<uint8_t>& data);

class WakrelPeer : public HostPeer {
public:
    static constexpr uint32_t kMisc = 32;
    static constexpr uint32_t kPressure = 36;
    static constexpr uint32_t kAccel = 33, kGyro = 34, kCompass = 35;
    static constexpr uint32_t kAggregate1 = 37;
    static constexpr uint32_t kAggregate2 = 40;
    static constexpr uint32_t kAls = 45, kAls2 = 53;
    static constexpr uint32_t kZma = 38;
    static constexpr uint32_t kWireless = 52;
    static constexpr uint32_t kProx = 44;
    static constexpr uint32_t kVoiceTrigger = 46;
    static constexpr uint32_t kAudio = 41;
    static constexpr uint64_t kStepTimeoutUs = 20000;
    static constexpr unsigned kEndpoints = 19;

    WakrelPeer(HostLink& link, WakrelBoard* board);
    ~WakrelPeer() override;

    bool serves(uint32_t endpoint) const override;
    void on_message(uint32_t endpoint, uint64_t payload) override;
    std::string describe(uint32_t endpoint, bool from_host, uint64_t payload) const override;
    // The DSP loader's range check fails on every load, where the identity
    // record that follows segment 0's pairs ends them (docs/alwayson.md).
    std::string expected_note(const std::string& line) const override;
    bool allows_power_cycle() const override { return false; }
    // The image's motion log formats (its "__zma_log_string" section), by
    // which the motion log's records are decoded.
    static void set_motion_formats(std::span<const uint8_t> section);
    // In place of the whole scenario: the sensors at their top rates and the
    // voice trigger running, then `hold_us` with nothing more asked (the
    // benchmarks' steady load; 0: the scenario).
    static void set_load_scene(uint64_t hold_us) { load_hold_us_ = hold_us; }
    // In place of the scenario: a developer's script, checked whole
    // (sim/host/wakrel_script.h).
    static void set_script(std::vector<WakrelScriptLine> lines) { script_ = std::move(lines); }

private:
    struct Endpoint {
        std::string name;
        uint64_t region = 0, region_bytes = 0;
        WakrelRing h2f, f2h, third;
        bool up = false;
        uint16_t sequence = 0;
    };
    // A step ends when `done` answers true for a record read from a ring (or
    // a message), or after its time.
    struct Step {
        std::string what;
        std::function<void()> act;
        std::function<bool(uint32_t endpoint, const WakrelRecord* record, uint64_t message)> done;
        uint64_t wait_us = kStepTimeoutUs;
    };

    void on_handshake(Endpoint& e, uint32_t endpoint, uint8_t type, uint64_t value);
    void on_doorbell(uint32_t endpoint);
    void check_bring_up();
    void read_ring(uint32_t endpoint, WakrelRing& ring, const char* what);
    void show(uint32_t endpoint, const WakrelRecord& r);
    void show_sample(uint32_t endpoint, const WakrelRecord& r);
    // The packet goes with a doorbell of `doorbell` (0xA2, or 0x85 with
    // value 0).
    void request(uint32_t endpoint, uint32_t sub_channel, uint16_t type, std::vector<uint8_t> data,
                 uint8_t category = 1, uint8_t doorbell = 0xA2);
    void send_packet(uint32_t endpoint, uint32_t sub_channel, const std::vector<uint8_t>& packet,
                     uint8_t doorbell = 0xA2);
    void set_property(uint32_t sub_channel, uint32_t id, std::vector<uint8_t> data);
    // A failed check is said at once and makes the run's verdict wrong.
    void check(bool ok, const std::string& what);
    bool check_failed_ = false;
    void build_steps();
    static inline uint64_t load_hold_us_ = 0;
    void add_load_steps();  // wakrel_load.cpp
    static inline std::vector<WakrelScriptLine> script_;
    // Records are kept for the scenario's checks only: the load and a
    // script, which check none of them, would keep every sample for as long
    // as they run.
    static bool keeps_records() { return !load_hold_us_ && script_.empty(); }
    void add_script_steps();  // wakrel_script_steps.cpp
    void add_script_request(const WakrelScriptLine& line);
    std::unique_ptr<MotionScenario> script_motion_;
    void add_app_steps();
    void add_wake_steps();
    void add_link_steps();
    void add_bus_steps();
    void add_sensor_steps();
    void add_motion_steps();
    // Ambient light (sim/host/wakrel_light.cpp).
    void add_light_steps();
    void keep_light(uint32_t endpoint, const WakrelRecord& r);
    // What the light checks need of each sensor's reports since the last
    // clear, not the reports themselves (they keep coming on a long run).
    struct LightReports {
        size_t count = 0;
        bool well_formed = true;
        std::vector<uint8_t> last;
    };
    std::map<uint32_t, LightReports> light_;
    // Wireless charging (sim/host/wakrel_wireless.cpp).
    void add_wireless_steps();
    void keep_wireless(uint32_t endpoint, const WakrelRecord& r);
    std::vector<std::string> wireless_log_;
    std::vector<std::vector<uint8_t>> wireless_events_;
    void add_proximity_steps();  // sim/host/wakrel_proximity.cpp
    void add_baseband_steps();   // wakrel_baseband.cpp
    void add_touch_steps();      // wakrel_touch.cpp
    void add_batching_steps();   // wakrel_batching.cpp
    void add_combo_steps();      // wakrel_combo.cpp
    void add_burst_steps();      // wakrel_burst.cpp
    // The audio service (sim/host/wakrel_audio.cpp).
    void add_audio_steps();
    std::vector<uint32_t> audio_nodes_;  // the audio framework's node ids, by index
    // The low-power input streamed to the host (sim/host/wakrel_audio_stream.cpp):
    // 'lai ' captures, 'lpai' streams the history and live records.
    void add_audio_stream_steps();
    void keep_audio(uint32_t endpoint, const WakrelRecord& r);
    void check_audio_run(size_t from, size_t to, const std::string& what, size_t channels);
    void add_lp_input_step(const std::string& what, uint32_t input, uint32_t state);
    std::vector<WakrelRecord> audio_records_;  // types 32 and 238 of "radez-audio"
    // The DSP image 'lpfw' holds, read back (sim/host/wakrel_audio_firmware.cpp).
    void add_audio_firmware_steps();
    void add_dsp_path_steps();
    void check_dsp_image();
    std::vector<uint8_t> dsp_image_;
    uint32_t dsp_image_size_ = 0, dsp_image_xor_ = 0, hpai_reached_ = 0;
    size_t audio_run_from_ = 0, audio_stop_at_ = 0;
    uint64_t lpai_asked_us_ = 0;
    // The voice trigger (sim/host/wakrel_voicetrigger.cpp).
    void add_voicetrigger_steps();
    void add_voicetrigger_property_step(const std::string& what, uint32_t id, std::function<bool(uint32_t)> ok);
    void add_voicetrigger_configure_step(const std::string& what);
    void send_test_detector();
    void keep_voicetrigger(uint32_t endpoint, const WakrelRecord& r);
    std::vector<WakrelRecord> triggers_;
    // The motion service (sim/host/wakrel_zma.cpp).
    void add_zma_steps();
    // Its activity reports (sim/host/wakrel_zma_activity.cpp).
    void add_zma_activity_steps();
    void add_zma_car_steps(std::shared_ptr<size_t> from);
    // "gesture" and "orientation" under a hand (sim/host/wakrel_motion_poses.cpp).
    void add_motion_pose_steps();
    void add_orientation_edge_step(std::shared_ptr<size_t> from, const std::string& what,
                                   const std::array<double, 3>& rate, uint8_t before, uint8_t edge);
    void turn_hand(const std::array<double, 3>& rate, uint64_t turn_us);
    void keep_pose_event(uint32_t endpoint, const WakrelRecord& r);
    std::vector<std::vector<uint8_t>> pose_events_;  // type-196 records on "aggregate1"
    std::vector<uint16_t> pose_flags_;               // and their header flags
    void add_held_gesture_steps();
    void add_gesture_schedule_steps();
    Step stop_aggregate1(const std::string& what);
    size_t orientation_log_from_ = 0;
    // A camera client of optical stabilisation (sim/host/wakrel_vaskel.cpp).
    void add_vaskel_steps();
    void add_sleep_steps();
    void check_vaskel(size_t from, size_t full_from);
    std::unique_ptr<WakrelStabilisationPeer> vaskel_, vaskel_full_;
    // Its gyro bias reports (sim/host/wakrel_zma_bias.cpp).
    void add_zma_bias_steps();
    void keep_zma(uint32_t endpoint, const WakrelRecord& r);
    // The other motion services (sim/host/wakrel_motion_services.cpp).
    void add_motion_service_steps();
    void keep_devmotion(uint32_t endpoint, const WakrelRecord& r);
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> devmotion_records_;
    std::vector<std::vector<uint8_t>> north_records_;   // "devmotion"'s
    std::vector<std::vector<uint8_t>> course_records_;  // "devmotion10"'s
    void add_course_steps();
    void add_proximity_sunlight_steps();
    void add_car_course_start();
    void add_car_course(int second);
    void add_car_course_check();
    size_t car_course_from_ = 0;
    // The motion packets of `kind` kept since index `from`.
    std::vector<std::vector<uint8_t>> zma_packets_of(size_t from, uint8_t kind) const;
    // A step whose request's answer must be status 0.
    void add_accepted_step(const std::string& what, uint32_t endpoint, uint16_t type, const std::vector<uint8_t>& data);
    void keep_log_packet(const std::vector<uint8_t>& packet);
    bool format_motion_record(uint32_t offset, const std::vector<uint32_t>& args, std::string* out) const;
    void note_rate(uint32_t endpoint, uint64_t timestamp);
    std::vector<std::vector<uint8_t>> zma_packets_;
    std::vector<uint64_t> zma_read_us_;  // the host's time each was read
    // The elevation service's packets since `from` (kinds 52 and 23, and the
    // elevation fields of the step reports) against a climb of `rate` m/s
    // begun at `climb_from_s` up to `height` m (sim/host/wakrel_zma_elevation.cpp).
    void check_elevation(size_t from, double climb_from_s, double rate, double height);
    // Motion alarms (sim/host/wakrel_zma_alarms.cpp): the set-alarm command,
    // and the alarms since `from`: `trigger` fired once, `duration_us` (plus
    // at most `slack_us`) after its condition began, to a host awake or not.
    std::vector<uint8_t> set_alarm(bool clear, uint32_t trigger, uint64_t duration_us);
    void add_alarm_asleep_steps(uint32_t trigger, uint64_t duration_us);
    void check_alarm(size_t from, uint32_t trigger, uint64_t duration_us, uint64_t slack_us, bool awake);
    // On-body detection (sim/host/wakrel_zma_onbody.cpp): command 12 with a
    // model that reads every window off body, and the reports since `from`.
    std::vector<uint8_t> off_body_parameters(uint32_t window);
    void check_off_body(size_t from, uint32_t window);
    void add_dsp_connect_steps();
    void check_dsp_connects_stopped();
    void check_classifier_byte(const std::vector<std::vector<uint8_t>>& packets);
    // The sensor recorder (sim/host/wakrel_zma_recorder.cpp): command 18,
    // and the accelerometer's buffers since `from` decoded: samples
    // `every_us` apart, none before `since_us`, in g times `gain`.
    std::vector<uint8_t> recorder_rates(int32_t accel, int32_t gyro, int32_t pressure);
    void check_accel_recording(size_t from, uint64_t every_us, uint64_t since_us, double gain);
    std::vector<std::string> zma_log_;
    std::vector<uint32_t> log_words_;
    std::optional<uint32_t> log_sequence_;
    std::map<uint32_t, uint64_t> last_record_us_, shown_gap_us_;
    // Row ids by service name, from the announcements (type 192).
    std::map<std::string, uint32_t> announced_ids_;
    void advance();
    void offer(uint32_t endpoint, const WakrelRecord* record, uint64_t message);
    // Every property the scenario sets is read back (request 10) before the
    // next step, and the answer printed, so a reader sees what was taken.
    struct ReadBack {
        uint32_t endpoint, sub_channel, id;
        std::vector<uint8_t> value;  // as set
    };
    std::vector<ReadBack> read_backs_;
    std::optional<uint16_t> read_back_tag_;
    bool read_back_next();
    bool take_read_back(const WakrelRecord* record);
    void show_bytes(uint32_t endpoint, const std::vector<uint8_t>& bytes, size_t from);
    bool response(const WakrelRecord* r, uint16_t type, uint16_t tag) const;
    uint32_t status_of(const WakrelRecord& r) const;

    HostLink& link_;
    WakrelBoard* board_;
    std::map<uint32_t, Endpoint> endpoints_;
    unsigned up_count_ = 0;
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool waiting_ = false;
    uint64_t generation_ = 0;
    uint16_t tag_ = 0x100;
    unsigned rawScmRuns_ = 0;  // the raw-access channel's runs before the identity read
    // The answer's data limit of each inline request outstanding, by tag.
    std::map<uint16_t, size_t> answer_limits_;
    void check_answer_length(uint32_t endpoint, const WakrelRecord& r);
    bool dropped_answered_ = false;
    // Pressure records (type 196) as they arrive: timestamp, payload.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pressure_;
    size_t pressure_at_stop_ = 0;
    uint64_t pingpong_ = 0;  // the accelerometer's external-client buffer
    // Three-axis records (types 193 to 195) per endpoint: timestamp, payload.
    std::map<uint32_t, std::vector<std::pair<uint64_t, std::vector<uint8_t>>>> axis_;
    std::map<uint32_t, size_t> axis_from_;
    // The host's time at which each of those records was read (its doorbell).
    std::map<uint32_t, std::vector<uint64_t>> axis_read_;
    // Records of `endpoint` from axis_from_ on: spaced about one interval,
    // x and y 0 and z as given, each within `tolerance`.
    void check_axis_stream(uint32_t endpoint, uint32_t interval_us, int32_t z, const std::string& what,
                           int32_t tolerance = 0);

    void check_pressure_stream(size_t from, uint32_t interval_us, uint32_t pressure, uint32_t temperature,
                               const std::string& what);
    uint64_t echo_out_ = 0;
    std::unique_ptr<WakrelSmcPeer> smc_;
    std::unique_ptr<WakrelCameraPeer> camera_;
    // Proximity: the reports read on "prox", the depth projector's camera end.
    WakrelProximityLog prox_;
    size_t prox_from_ = 0;
    std::unique_ptr<WakrelProjectorPeer> projector_;
};

}  // namespace sim
