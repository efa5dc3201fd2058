// The always-on processor as the camera's host model plays it: four ring
// pairs in host-shared memory (the ring layout: a 192-byte header with the
// data length and version, the read offset at 64, the write offset at 128;
// 64-byte granules, each entry a 16-byte header and its payload), given to
// the camera one endpoint per "CISP_CMD_CH_MC_RADEZ_ISP_ENDPOINT_INFO_SET2".
// It sends motion samples (type 200) at 200 Hz on endpoints 0 and 3 and a
// ping on each of 0-2, raises line 103 after every write, reads what the
// camera writes on every tick of 250 us, checks each packet's every field
// and answers: 132 to a rate set, 138 to a rate get, 160 to a relayed read,
// 161 to a write, 160 + c to a proximity command. Written from the packet
// layouts with constants of its own; a fault prints "always-on WRONG: ...".
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class Clock;
class Dram;

class ZizazozAonPeer {
public:
    using Say = std::function<void(const std::string&)>;
    using Line = std::function<void(bool level)>;
    static constexpr uint32_t kEndpoints = 4, kRingBytes = 0x1000;
    static constexpr uint32_t kSampleEveryUs = 5000, kFastEveryUs = 1250, kTickUs = 250;

    ZizazozAonPeer(Dram& dram, Clock& clock, Line line103, Say say);

    // The rings lie from `base` (8 x kRingBytes: incoming 0-3, then outgoing 0-3).
    void place(uint64_t base);
    // The words from byte 8 of endpoint `ep`'s set-up command.
    std::vector<uint32_t> endpoint_words(uint32_t ep) const;
    // Starts the ticks: `samples` samples, sequence `withheld` left out on
    // endpoint 0 (all of them on endpoint 3), then pings on 0-2. `still`:
    // the samples' acceleration that of a device at rest (1 g), else one
    // that moves.
    void start(uint32_t samples, uint32_t withheld, bool still = false);

    // A steady turn about the gyro's y axis (rad/s) from the first sample.
    void script_turn(double rad_per_s) { turn_ = rad_per_s; }
    // A shake about the same axis: amplitude (rad) at 2 Hz, from the first
    // sample; in place of the turn when set.
    void script_shake(double amplitude) { shake_ = amplitude; }
    // A pitch shake about x (amplitude in rad, 2 Hz, in step with the yaw
    // shake) and a pan (a steady turn about y, rad/s) added to it.
    void script_pitch(double amplitude) { pitch_ = amplitude; }
    void script_pan(double rad_per_s) { pan_ = rad_per_s; }
    // The shake and pitch held at their extreme, still, until `anchor_shake`,
    // then swinging from it (their peak rate a quarter period later): a host
    // anchors them at its first stream start, so which frames see the peak
    // does not hang on the boot's timing.
    void shake_from_anchor() { shake_waits_ = true; }
    void anchor_shake();
    // The angles about x and y (rad) at a virtual-time microsecond, as the
    // samples stamped then report them (a sample carries the motion of a
    // sample period before its stamp); before the samples start, the first's.
    std::array<double, 2> attitude_at_us(double us) const;
    // Endpoint 3 gets a kind-201 message and a short sample before the 150th
    // sample and misses the 200th (all within a stream started by then).
    void inject_faults(bool on) { faults_ = on; }
    // Endpoint 3's samples at 800 Hz (its own sequence), the others at 200.
    void fast_lens_motion(bool on) { fast_ = on; }
    // From the next sample tick on, a proximity report (type 234) every 5 ms
    // on endpoint 2 with this state byte (bit 4: in the pocket).
    void proximity(uint8_t state);
    uint32_t proximity_reports() const { return proximity_sent_; }

    bool all_ok() const { return ok_; }
    uint32_t samples_sent() const { return sent_; }
    uint32_t pings_answered() const { return pings_; }
    uint32_t answered() const { return answered_; }

private:
    uint64_t in(uint32_t ep) const { return base_ + ep * kRingBytes; }
    uint64_t out(uint32_t ep) const { return base_ + (kEndpoints + ep) * kRingBytes; }
    void init_ring(uint64_t at);
    bool put(uint64_t ring, const std::vector<uint8_t>& packet);
    bool get(uint64_t ring, std::vector<uint8_t>* packet);
    uint32_t word(uint64_t at) const;
    void set_word(uint64_t at, uint32_t v);
    void tick();
    void check(bool good, const std::string& what);
    void answer(uint32_t ep, const std::vector<uint8_t>& m);
    void send(uint32_t ep, const std::vector<uint8_t>& packet);

    bool still_ = false;
    double turn_ = 0, shake_ = 0, pitch_ = 0, pan_ = 0;
    bool shake_waits_ = false, anchored_ = false;
    double shake_origin_s_ = 0;
    uint64_t start_ticks_ = 0;
    // The scripted motion at t seconds: the angles about x and y and their
    // rates.
    struct Motion {
        double x, y, wx, wy;
    };
    Motion motion_at(double t) const;
    bool moving() const { return turn_ != 0 || shake_ != 0 || pitch_ != 0 || pan_ != 0; }
    bool faults_ = false, fast_ = false;
    uint16_t fast_seq_ = 0;
    uint32_t fast_sent_ = 0;
    Dram& dram_;
    Clock& clock_;
    Line line_;
    Say say_;
    uint64_t base_ = 0;
    bool ok_ = true, running_ = false;
    uint32_t samples_ = 0, withheld_ = ~0u, sent_ = 0, pings_ = 0, answered_ = 0, ticks_ = 0, dropped_ = 0;
    bool proximity_on_ = false;
    uint8_t proximity_state_ = 0;
    uint32_t proximity_sent_ = 0;
    uint32_t projector_signals_[4] = {};  // by type: stop, start, window stop, window start
    uint16_t seq_ = 0, ping_seq_ = 0x70;
};

}  // namespace sim
