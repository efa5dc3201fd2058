// The host's side of the sensor recorder: command 18 (three rates, i32
// each) by its layout, and the recorded buffers as they arrive in chunks
// (kind 25, 218 bytes): each buffer's chunks numbered from 0, 200 data
// bytes but the last, which says so, one counter and first-frame time;
// then each buffer decoded by its bit layout, frame by frame: the
// timestamp's second difference in 4 bits (or -8 and the whole 64-bit
// time), a 3-bit width code from the source's table, three deltas of that
// width, and the samples summed back from the deltas in 1/4096 g.
#include <cmath>
#include <map>

#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint8_t kRecorder = 18, kChunkKind = 25;
constexpr size_t kChunkData = 200, kChunkHeader = 18, kAccelBufferBytes = 982;
// The buffer goes once a frame takes it to 982 bytes: that frame at most
// 4 + 64 + 3 + 3 x 24 bits, and the 7 bits of the flush.
constexpr size_t kLargestFrameBytes = 19;
constexpr int kAccelWidths[8] = {5, 6, 7, 8, 9, 10, 13, 24};
constexpr double kScale = 4096;
// A sample read before the command may be published after it, with its batch.
constexpr uint64_t kBatchUs = 20000;

class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    size_t left() const { return bytes_.size() * 8 - at_; }
    // Bits fill each byte from the top; a value's low bit comes first.
    uint64_t take(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i, ++at_) v |= uint64_t((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1) << i;
        return v;
    }
    int64_t take_signed(int n) {
        uint64_t v = take(n);
        return n < 64 && (v >> (n - 1)) & 1 ? int64_t(v) - (int64_t(1) << n) : int64_t(v);
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

struct Frame {
    uint64_t time;
    double g[3];
};

// False when a frame does not fit the buffer.
bool decode_accel(const std::vector<uint8_t>& bytes, std::vector<Frame>* frames) {
    BitReader in(bytes);
    int64_t last_time = 0, last_gap = 0, value[3] = {0, 0, 0};
    while (in.left() >= 8) {
        if (in.left() < 4 + 3) return false;
        int64_t dod = in.take_signed(4), time;
        if (dod == -8) {
            if (in.left() < 64) return false;
            time = int64_t(in.take(64));
        } else {
            time = last_time + last_gap + dod;
        }
        last_gap = time - last_time;
        last_time = time;
        const int width = kAccelWidths[in.take(3)];
        if (in.left() < size_t(3 * width)) return false;
        Frame f{uint64_t(time), {}};
        for (int k = 0; k < 3; ++k) {
            value[k] += in.take_signed(width);
            f.g[k] = double(value[k]) / kScale;
        }
        frames->push_back(f);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> WakrelPeer::recorder_rates(int32_t accel, int32_t gyro, int32_t pressure) {
    std::vector<uint8_t> c = {kRecorder};
    put_le(c, uint32_t(accel));
    put_le(c, uint32_t(gyro));
    put_le(c, uint32_t(pressure));
    return c;
}

void WakrelPeer::check_accel_recording(size_t from, uint64_t every_us, uint64_t since_us, double gain) {
    // Chunks by buffer counter, in arrival order.
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> buffers;
    for (const auto& p : zma_packets_of(from, kChunkKind))
        if (p.size() == kChunkHeader + kChunkData) buffers[uint32_t(get_le(p, 2, 4))].push_back(p);
    size_t whole = 0, frames_seen = 0, spaced = 0, gravity = 0, late = 0;
    bool decoded = true;
    for (const auto& [counter, chunks] : buffers) {
        std::vector<uint8_t> data;
        bool laid_out = chunks.back()[17] == 1;
        for (size_t i = 0; i < chunks.size(); ++i) {
            const auto& c = chunks[i];
            const size_t n = get_le(c, 6, 2);
            const bool last = i + 1 == chunks.size();
            laid_out &= c[1] == i && c[16] == 0 && get_le(c, 8, 8) == get_le(chunks[0], 8, 8) &&
                        c[17] == (last ? 1 : 0) && (last ? n > 0 && n <= kChunkData : n == kChunkData);
            data.insert(data.end(), c.begin() + kChunkHeader, c.begin() + kChunkHeader + std::min(n, kChunkData));
        }
        laid_out &= data.size() >= kAccelBufferBytes && data.size() <= kAccelBufferBytes + kLargestFrameBytes;
        if (!laid_out) continue;
        ++whole;
        std::vector<Frame> frames;
        decoded &= decode_accel(data, &frames) && !frames.empty() && frames[0].time == get_le(chunks[0], 8, 8);
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame& f = frames[i];
            ++frames_seen;
            late += f.time + kBatchUs >= since_us;
            if (i > 0 && f.time - frames[i - 1].time + 1000 >= every_us &&
                f.time - frames[i - 1].time <= every_us + 1000)
                ++spaced;
            const double m = std::sqrt(f.g[0] * f.g[0] + f.g[1] * f.g[1] + f.g[2] * f.g[2]);
            gravity += m > 0.3 * gain && m < 1.7 * gain;
        }
        link_.say(host_format("wakrel zma: recorded buffer %u: %zu chunks, %zu bytes, %zu frames", counter,
                              chunks.size(), data.size(), frames.size()));
    }
    check(whole > 0 && whole == buffers.size(),
          "zma: every recorded buffer comes as chunks numbered from 0, 200 bytes but the last, which says so");
    check(decoded, "zma: every recorded buffer decodes frame by frame, its first frame at the buffer's time");
    check(frames_seen > 0 && late == frames_seen, "zma: only samples from the command on are recorded");
    check(frames_seen > whole && spaced + whole == frames_seen,
          "zma: the recorded samples are every 4th of the 100 Hz accelerometer's");
    check(gravity == frames_seen,
          "zma: the recorded samples read gravity and the walk's bounce, 0.3 to 1.7 g times the calibration's gain");
}

}  // namespace sim
