// The always-on audio blocks of the Wakrel board and its microphones: the
// audio configuration block (0x24A800000: decimator input multiplexers at
// 0x304, the PDM clock gate at 0x300), five decimators (0x24A85C000 +
// 0x4000 n: registers kept, coefficient memory at 0x800) and the PDM
// controller (0x24AA3C000, up to the shim's stream channel): START/STOP
// move RX_RUNNING, flush and reset complete at once and drop what the
// controller had not yet handed to the shim, five channels.
//
// Each microphone is a PCM source (silence, a sine, seeded noise, a chirp,
// a scene of such segments or a WAV file, resampled with libsoxr). Samples flow while the controller runs a
// channel whose decimator is configured, the power states 'ref0' and 'lpd'
// are on and the PDM clock is enabled; the rate is the N divider's clock
// (from the power manager's clock words: 'ref0' or the crystal through
// 'pre0', times 2 over 'dvn0''s divider) over the decimator's total ratio,
// so a wrong clock or ratio shows as a wrong count. The samples go to the
// shim's stream channel as 16-bit little-endian words, interleaved by
// channel; the model keeps what it emitted per channel.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class DmaShim;
class PowerManager;

// One microphone's samples, one call per sample at `rate_hz`.
using PcmSource = std::function<int16_t(uint64_t index, uint32_t rate_hz)>;
PcmSource pcm_silence();
PcmSource pcm_sine(double hz, double level);
PcmSource pcm_noise(uint32_t seed, double level);
PcmSource pcm_chirp(double from_hz, double to_hz, double seconds, double level);
struct PcmSegment {
    double seconds;
    PcmSource source;
};
PcmSource pcm_scene(std::vector<PcmSegment> segments);
// A 16-bit WAV file (its first channel), resampled to the rate it is played
// at when that differs from the file's; silence past its end, or for a
// file that cannot be read (`ok`, when given, says which).
PcmSource pcm_wav(const std::string& path, bool* ok = nullptr);

class WakrelAudio {
public:
    static constexpr uint64_t kConfigBase = 0x24A800000ull, kConfigBytes = 0x308;
    static constexpr uint64_t kDecimatorBase = 0x24A85C000ull, kDecimatorStride = 0x4000, kDecimatorBytes = 0x1400;
    static constexpr uint64_t kPdmcBase = 0x24AA3C000ull, kPdmcBytes = 0x1000;
    static constexpr unsigned kMicrophones = 5, kStreamChannel = 15;
    static constexpr uint64_t kTickUs = 1000;

    WakrelAudio(Clock& clock, PowerManager& pmgr, DmaShim& shim);
    ~WakrelAudio();
    void attach(Bus& bus);

    void set_source(unsigned microphone, PcmSource source);
    // What went to the shim for each enabled decimator, in order.
    const std::vector<int16_t>& emitted(unsigned decimator) const { return emitted_[decimator]; }
    // The rate samples flow at now (0 while they do not).
    uint32_t rate_hz() const;
    uint32_t reg(unsigned block, uint64_t offset) const;

private:
    class Block;
    bool flowing(uint32_t* mask) const;
    uint64_t divider_hz() const;
    void tick();
    uint64_t read_block(unsigned block, uint64_t offset);
    void write_block(unsigned block, uint64_t offset, uint64_t value);

    Clock& clock_;
    PowerManager& pmgr_;
    DmaShim& shim_;
    std::vector<std::unique_ptr<Block>> blocks_;  // 0 config, 1..5 decimators, 6 controller
    std::vector<std::vector<uint32_t>> regs_;
    PcmSource sources_[kMicrophones];
    uint64_t produced_[kMicrophones] = {};  // samples emitted per decimator
    std::vector<int16_t> emitted_[kMicrophones];
    uint64_t flow_start_ = 0, flow_samples_ = 0;
    uint32_t flow_rate_ = 0;
    bool ticking_ = false;
};

}  // namespace sim
