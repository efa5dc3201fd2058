/*
 * Turns microphone sources into the sample stream a DMA channel receives, paced by the simulated
 * clock. Register writes arrive through the Block adapters in write_block(), where a START sets
 * the running flag and begins a chain of ticks. Each tick() asks rate_hz() and flowing() whether
 * registers, power states and clocks allow samples, works out how many are due since the flow
 * began, pulls them from the sources and hands them to the shim. Clocks are looked up again at
 * each tick, so a change in the power manager takes effect without any notification.
 */
#include "sim/devices/wakrel_audio.h"

#include <cmath>
#include <random>

#include <sndfile.h>
#include <soxr.h>

#include "sim/devices/dma_shim.h"
#include "sim/devices/power_manager.h"

namespace sim {

namespace {

// Indices into regs_ and blocks_. kPdmc has to stay one past the last decimator, because the
// constructor fills both vectors in that order.
constexpr unsigned kConfig = 0, kPdmc = 6;
constexpr uint64_t kClockGate = 0x300, kInputControl = 0x304;
constexpr uint64_t kFifoControl = 0x0C, kCfg = 0x10, kCapabilities = 0x14, kStatus = 0x18, kSoftReset = 0x24;
constexpr uint64_t kRate = 0x14;
constexpr uint32_t kRxRunning = 1u << 28;
// Power manager offsets (its window starts at the clock generators).
constexpr uint64_t kRef0Clock = 0x40040, kDvn0 = 0x40310, kPre0 = 0x40314;
constexpr uint64_t kRef0Power = 0x80000 + 0x40E0, kLpdPower = 0x80000 + 0x40D0;
constexpr uint64_t kCrystalHz = 24000000;

// The clamp comes before the narrowing, so 40000.0 becomes 32767 instead of wrapping to a negative
// sample.
int16_t clip(double v) { return int16_t(std::lrint(std::fmax(std::fmin(v, 32767.0), -32768.0))); }

// Bits 7..4 must all be set: 0xF0 passes, 0x70 does not.
bool powered(const PowerManager& pmgr, uint64_t offset) { return ((pmgr.reg(offset) >> 4) & 0xF) == 15; }

}  // namespace

PcmSource pcm_silence() {
    return [](uint64_t, uint32_t) { return int16_t(0); };
}

PcmSource pcm_sine(double hz, double level) {
    return [hz, level](uint64_t n, uint32_t rate) { return clip(level * std::sin(2 * M_PI * hz * double(n) / rate)); };
}

PcmSource pcm_noise(uint32_t seed, double level) {
    // The generator sits behind a shared pointer, so copies of the source draw from one sequence.
    // The index is ignored: the values depend on the seed and the number of calls made.
    auto gen = std::make_shared<std::mt19937>(seed);
    return [gen, level](uint64_t, uint32_t) {
        std::normal_distribution<double> d(0.0, level);
        return clip(d(*gen));
    };
}

// The phase is the integral of a frequency that rises linearly and reaches to_hz at `seconds`.
// From 100 to 300 Hz over 2 s it covers 100 * 2 + 200 * 4 / 4 = 400 cycles, which is 200 Hz on
// average.
PcmSource pcm_chirp(double from_hz, double to_hz, double seconds, double level) {
    return [=](uint64_t n, uint32_t rate) {
        double t = double(n) / rate;
        return clip(level * std::sin(2 * M_PI * (from_hz * t + (to_hz - from_hz) * t * t / (2 * seconds))));
    };
}

PcmSource pcm_scene(std::vector<PcmSegment> segments) {
    return [segments = std::move(segments)](uint64_t n, uint32_t rate) {
        double t = double(n) / rate, start = 0;
        for (const PcmSegment& s : segments) {
            // Each segment's source counts from its own start. With segments of 1 s and 2 s at
            // 16000 Hz, index 20000 is at 1.25 s and asks the second source for sample 4000.
            if (t < start + s.seconds) return s.source(n - uint64_t(start * rate), rate);
            start += s.seconds;
        }
        return int16_t(0);
    };
}

namespace {

std::vector<int16_t> read_wav(const std::string& path, uint32_t* rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // On failure the caller's rate is left as it was.
    if (!f) return {};
    std::vector<int16_t> frames(size_t(info.frames) * size_t(info.channels));
    sf_count_t got = sf_readf_short(f, frames.data(), info.frames);
    sf_close(f);
    // Sized by the frames actually read, which may be fewer than the header announced.
    std::vector<int16_t> first(static_cast<size_t>(got > 0 ? got : 0));
    for (sf_count_t i = 0; i < got; ++i) first[size_t(i)] = frames[size_t(i) * size_t(info.channels)];
    *rate = uint32_t(info.samplerate);
    return first;
}

std::vector<int16_t> resample(const std::vector<int16_t>& in, uint32_t from, uint32_t to) {
    // An unreadable file arrives here with no samples and a rate of 0; the empty test returns
    // before that rate reaches the division or soxr.
    if (from == to || in.empty()) return in;
    // The 16 extra samples leave room for rounding in the output length; the vector is cut to the
    // real count afterwards.
    std::vector<int16_t> out(size_t(double(in.size()) * to / from) + 16);
    size_t done = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error =
        soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io, &quality, nullptr);
    if (error) return {};
    out.resize(done);
    return out;
}

}  // namespace

PcmSource pcm_wav(const std::string& path, bool* ok) {
    uint32_t file_rate = 0;
    auto original = std::make_shared<std::vector<int16_t>>(read_wav(path, &file_rate));
    if (ok) *ok = !original->empty();
    auto played = std::make_shared<std::vector<int16_t>>();
    auto played_rate = std::make_shared<uint32_t>(0);
    // Resampling waits for the first call, because the playing rate is not known before it, and is
    // repeated only when the rate changes. Copies of the source share this cache.
    return [=](uint64_t n, uint32_t rate) {
        if (*played_rate != rate) {
            *played = resample(*original, file_rate, rate);
            *played_rate = rate;
        }
        return n < played->size() ? (*played)[size_t(n)] : int16_t(0);
    };
}

class WakrelAudio::Block : public MmioDevice {
public:
    Block(WakrelAudio& audio, unsigned index) : audio_(audio), index_(index) {}
    uint64_t read(uint64_t offset, unsigned) override { return audio_.read_block(index_, offset); }
    void write(uint64_t offset, unsigned, uint64_t value) override { audio_.write_block(index_, offset, value); }

private:
    WakrelAudio& audio_;
    unsigned index_;
};

WakrelAudio::WakrelAudio(Clock& clock, PowerManager& pmgr, DmaShim& shim) : clock_(clock), pmgr_(pmgr), shim_(shim) {
    regs_.push_back(std::vector<uint32_t>(kConfigBytes / 4));
    for (unsigned i = 0; i < kMicrophones; ++i) regs_.push_back(std::vector<uint32_t>(kDecimatorBytes / 4));
    regs_.push_back(std::vector<uint32_t>(kPdmcBytes / 4));
    for (unsigned i = 0; i < regs_.size(); ++i) blocks_.push_back(std::make_unique<Block>(*this, i));
    for (PcmSource& s : sources_) s = pcm_silence();
}

WakrelAudio::~WakrelAudio() = default;

void WakrelAudio::attach(Bus& bus) {
    bus.map(kConfigBase, kConfigBytes, blocks_[kConfig].get());
    for (unsigned i = 0; i < kMicrophones; ++i)
        bus.map(kDecimatorBase + i * kDecimatorStride, kDecimatorBytes, blocks_[1 + i].get());
    bus.map(kPdmcBase, kPdmcBytes, blocks_[kPdmc].get());
}

void WakrelAudio::set_source(unsigned microphone, PcmSource source) {
    if (microphone < kMicrophones) sources_[microphone] = std::move(source);
}

// Gives 0 for a block or offset out of range, so the checks below treat such a register as unset.
uint32_t WakrelAudio::reg(unsigned block, uint64_t offset) const {
    return block < regs_.size() && offset / 4 < regs_[block].size() ? regs_[block][offset / 4] : 0;
}

uint64_t WakrelAudio::read_block(unsigned block, uint64_t offset) {
    if (block == kPdmc && offset == kCapabilities) return kMicrophones << 16;
    return reg(block, offset & ~3ull);
}

void WakrelAudio::write_block(unsigned block, uint64_t offset, uint64_t value) {
    offset &= ~3ull;
    if (offset / 4 >= regs_[block].size()) return;
    uint32_t v = uint32_t(value);
    if (block == kConfig && offset == kClockGate) v &= ~2u;  // the gate settles at once
    if (block == kPdmc) {
        // A flush or reset completes at once and drops the samples the
        // controller's FIFO still held for the shim.
        if (offset == kFifoControl && (v & 2u)) shim_.peripheral_discard(kStreamChannel);
        if (offset == kSoftReset && (v & 1u)) shim_.peripheral_discard(kStreamChannel);
        if (offset == kFifoControl) v &= ~2u;
        if (offset == kSoftReset) v &= ~1u;
        if (offset == kCfg) {
            uint32_t& status = regs_[kPdmc][kStatus / 4];
            // With both bits written, STOP is applied last and wins.
            if (v & 1) status |= kRxRunning;
            if (v & 2) status &= ~kRxRunning;
            // The model keeps time only while the controller runs.
            if ((status & kRxRunning) && !ticking_) {
                // A stop and restart between two ticks leaves the old tick pending; ticking_ keeps
                // a second chain from being started beside it.
                ticking_ = true;
                clock_.schedule_after(clock_.us_to_ticks(kTickUs), [this] { tick(); });
            }
        }
    }
    regs_[block][offset / 4] = v;
}

// Returns 0 when the divider or the selected reference is not enabled. A 24 MHz input with a
// divider of 20 gives 24000000 * 2 / 20 = 2.4 MHz.
uint64_t WakrelAudio::divider_hz() const {
    uint32_t dvn = pmgr_.reg(kDvn0), divider = dvn & 0x2FF;
    if (!(dvn & (1u << 19)) || divider == 0) return 0;
    uint64_t input = kCrystalHz;
    if (pmgr_.reg(kPre0) & (1u << 24)) {
        uint32_t ref = pmgr_.reg(kRef0Clock);
        static const uint64_t kRefInputs[] = {48000000, 24000000, 288000000, 96000000, 24000000};
        unsigned select = (ref >> 24) & 0xF;
        if (!(ref & (1u << 31)) || select >= 5) return 0;
        input = kRefInputs[select];
    }
    return input * 2 / divider;
}

bool WakrelAudio::flowing(uint32_t* mask) const {
    *mask = 0;
    if (!(reg(kPdmc, kStatus) & kRxRunning) || !(reg(kConfig, kClockGate) & 1)) return false;
    if (!powered(pmgr_, kRef0Power) || !powered(pmgr_, kLpdPower)) return false;
    // Bits 8..4 enable the channels: 0x30 enables 0 and 1. A channel whose decimator has a zero
    // rate register is left out of the mask.
    uint32_t channels = (reg(kPdmc, kCfg) >> 4) & 0x1F;
    for (unsigned i = 0; i < kMicrophones; ++i)
        if ((channels & (1u << i)) && reg(1 + i, kRate) != 0) *mask |= 1u << i;
    return *mask != 0;
}

// The lowest flowing decimator sets the rate for all channels. Its register holds the ratio less
// one: 149 divides 2.4 MHz by 150, giving 16000 Hz.
uint32_t WakrelAudio::rate_hz() const {
    uint32_t mask = 0;
    if (!flowing(&mask)) return 0;
    for (unsigned i = 0; i < kMicrophones; ++i)
        if (mask & (1u << i)) return uint32_t(divider_hz() / ((reg(1 + i, kRate) & 0x3FF) + 1));
    return 0;
}

void WakrelAudio::tick() {
    // The chain ends here after a stop; clearing ticking_ lets the next START begin a new one.
    if (!(reg(kPdmc, kStatus) & kRxRunning)) {
        ticking_ = false;
        flow_rate_ = 0;
        return;
    }
    // Rescheduled before the flow is checked, so a running controller with no clock or power yet
    // keeps looking for them.
    clock_.schedule_after(clock_.us_to_ticks(kTickUs), [this] { tick(); });
    uint32_t mask = 0, rate = rate_hz();
    if (rate == 0 || !flowing(&mask)) {
        flow_rate_ = 0;
        return;
    }
    // A new rate restarts the count from now, so samples already sent at the old rate do not
    // distort it; nothing is due until the next tick.
    if (rate != flow_rate_) {
        flow_rate_ = rate;
        flow_start_ = clock_.now();
        flow_samples_ = 0;
    }
    const uint64_t tick_hz = clock_.us_to_ticks(1000000);
    // Counting from the start of the flow keeps rounding from adding up: at 44100 Hz the 1 ms
    // ticks reach 44, 88 and so on, and exactly 441 after 10 ms.
    uint64_t due = (clock_.now() - flow_start_) * rate / tick_hz;
    std::vector<uint8_t> bytes;
    for (; flow_samples_ < due; ++flow_samples_) {
        for (unsigned i = 0; i < kMicrophones; ++i) {
            if (!(mask & (1u << i))) continue;
            unsigned microphone = (reg(kConfig, kInputControl) >> (4 * i)) & 7;
            // A selector of 5 to 7 gives silence without advancing the index. produced_ is not
            // reset by a stop, so a source resumes where it left off.
            int16_t sample = microphone < kMicrophones ? sources_[microphone](produced_[i]++, rate) : 0;
            emitted_[i].push_back(sample);
            bytes.push_back(uint8_t(sample));
            bytes.push_back(uint8_t(uint16_t(sample) >> 8));
        }
    }
    if (!bytes.empty()) shim_.peripheral_send(kStreamChannel, bytes);
}

}  // namespace sim
