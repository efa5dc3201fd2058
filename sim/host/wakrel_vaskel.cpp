// The camera as a client of optical stabilisation: the host gives the
// camera links of "vaskel" (index 0) and "vaskel_full_rate" (index 3) their
// rings in the camera's memory (property 211 through "vaskelcontrol", each
// with its own doorbell in the camera page), enables them (208) and asks
// "zma" for the camera's stabilisation (property 212). For a second the
// camera's ends keep what the firmware writes: every gyroscope sample as a
// 94-byte record on the full-rate link and every n-th (n = the 5 ms of
// property 213 over the gyroscope's interval) on "vaskel", each checked
// from the record's layout.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "sim/board/wakrel_board.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kSetProperty = 4, kRecordType = 200;
constexpr uint32_t kSubVaskelControl = 1, kRingProperty = 211, kEnableProperty = 208;
constexpr uint32_t kVaskelIndex = 0, kFullRateIndex = 3;
// Each offset is used twice, in the ring configuration sent to the firmware and in the doorbell
// handler that picks the peer. Both uses must agree, or a ring's doorbell would reach the wrong
// peer or none.
constexpr uint64_t kVaskelDoorbell = 0x40, kFullRateDoorbell = 0x60;
constexpr unsigned kVaskelLine = 42, kFullRateLine = 43;
constexpr uint32_t kCameraClient = 212;
constexpr size_t kRecordBytes = 94;
// Bits of the flag byte at offset 57 of a record. They are independent: a full-rate record may
// also carry an accelerometer sample.
constexpr uint8_t kAccelPresent = 1, kFullRateFlag = 2;
constexpr uint64_t kStreamUs = 1'000'000;
// The stabilisation interval (property 213's default) and the gyroscope's
// (1 ms asked; the chip gives its nearest).
constexpr double kVaskelEveryUs = 5000, kGyroAskedUs = 1000;

// Each value takes four bytes, low byte first, so words({212, 1}) is D4 00 00 00 01 00 00 00: a
// property number followed by its value.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> v;
    for (uint32_t w : values) put_le(v, w);
    return v;
}

// The bits are copied with memcpy because reading a float through a pointer to an integer is
// undefined in C++. The four bytes from at must lie inside p; well_formed tests the record's size
// before it gets here.
float f32_of(const std::vector<uint8_t>& p, size_t at) {
    uint32_t bits = uint32_t(get_le(p, at, 4));
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

// Length of the vector of n consecutive floats that starts at byte at. The squares are summed in
// double, so even the smallest non-zero float does not vanish, and a result of exactly 0 means
// that every component is zero.
double norm_of(const std::vector<uint8_t>& p, size_t at, int n) {
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += double(f32_of(p, at + 4 * k)) * f32_of(p, at + 4 * k);
    return std::sqrt(sum);
}

// One record by its layout: kind and size, unit attitudes, three zero
// bytes, the accelerometer fields as its flag says.
bool well_formed(const WakrelRecord& r) {
    // Offsets read here: 0 kind, 1 size, 10 and 26 four floats each, 54 to 56 zero, 57 flags, 58
    // eight bytes and 66 three floats for the accelerometer. The time at offset 2 is read by the
    // callers. Bytes 42 to 53 and 78 to 93 are not looked at.
    const std::vector<uint8_t>& p = r.payload;
    // The size is settled first because the lines below read at fixed offsets up to byte 77. The
    // record must also state that size itself, in byte 1.
    if (r.type != kRecordType || r.category != 0 || p.size() != kRecordBytes || p[1] != kRecordBytes) return false;
    if (p[0] != 1 && p[0] != 2 && p[0] != 4 && p[0] != 64) return false;
    if (std::fabs(norm_of(p, 10, 4) - 1) > 1e-3 || std::fabs(norm_of(p, 26, 4) - 1) > 1e-3) return false;
    // Bits other than kAccelPresent and kFullRateFlag must be clear, so a new flag in the record
    // needs a change here.
    if (p[54] || p[55] || p[56] || (p[57] & ~3u)) return false;
    // With a sample present the vector's length must lie within 0.1 of 1, which holds for a device
    // at rest in any orientation.
    if (p[57] & kAccelPresent) return std::fabs(norm_of(p, 66, 3) - 1) < 0.1;
    // Without a sample the eight bytes at 58 are all ones and the vector is exactly zero, so a
    // stale sample left in the record is caught.
    return get_le(p, 58, 8) == ~0ull && norm_of(p, 66, 3) == 0;
}

// Takes the span from the first to the last time and divides by the number of gaps, one less than
// the records: five records spanning 20000 us give 20000 / 4 = 5000. With fewer than two records
// there is no gap and the result is 0, which fails the interval checks.
double mean_gap_us(const std::vector<WakrelRecord>& records, size_t from) {
    if (records.size() < from + 2) return 0;
    return double(get_le(records.back().payload, 2, 8) - get_le(records[from].payload, 2, 8)) /
           double(records.size() - from - 1);
}

}  // namespace

// Order matters: the doorbell handler goes in first, then each link is configured and enabled, and
// the client is switched on last. The record counts are taken after that, and the checks run once
// the client is off again.
void WakrelPeer::add_vaskel_steps() {
    // Queues the two steps of one link. The steps copy the arguments, so what must be a string
    // that lives on, such as a literal, and peer must point at a member of this object, which is
    // filled in when the step runs.
    auto configure_link = [this](const char* what, uint32_t index, uint64_t doorbell, unsigned line,
                                 std::unique_ptr<WakrelStabilisationPeer>* peer) {
        steps_.push_back({host_format("camera link of %s (vaskelcontrol property 211, index %u)", what, index),
                          [=, this] {
                              *peer = std::make_unique<WakrelStabilisationPeer>(link_, *board_, what, line);
                              if (!(*peer)->allocate()) return link_.say("# host: no memory for the camera rings");
                              std::vector<uint8_t> c;
                              // The order and width of these fields is the layout of the
                              // property's data. The index is widened to 64 bits here, while the
                              // enable step below sends it as 32.
                              put_le(c, uint64_t(index));
                              put_le(c, WakrelBoard::kCameraDoorbellPage + doorbell);
                              put_le(c, uint32_t(7));
                              put_le(c, uint32_t(0));
                              put_le(c, (*peer)->to_peer_address());
                              put_le(c, uint32_t(WakrelRingPeer::kRingBytes));
                              c.insert(c.end(), 16, 0);
                              // The same line the peer object was constructed with, so the
                              // firmware and the host's end of the link agree on it.
                              put_le(c, uint32_t(line));
                              put_le(c, (*peer)->from_peer_address());
                              put_le(c, uint32_t(WakrelRingPeer::kRingBytes));
                              put_le(c, uint32_t(0));
                              set_property(kSubVaskelControl, kRingProperty, c);
                          },
                          [=, this](uint32_t, const WakrelRecord* r, uint64_t) {
                              // The endpoint is not compared; the type and the tag of the last
                              // request identify the answer.
                              if (!response(r, kSetProperty, tag_)) return false;
                              check(status_of(*r) == 0, host_format("the %s ring configuration is taken", what));
                              return true;
                          }});
        steps_.push_back({host_format("camera link of %s enabled (property 208)", what),
                          [=, this] {
                              set_property(kSubVaskelControl, kEnableProperty, words({index, 1}));
                          },
                          [=, this](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kSetProperty, tag_)) return false;
                              check(status_of(*r) == 0, host_format("the %s link is enabled", what));
                              return true;
                          }});
    };
    steps_.push_back({"the camera's stabilisation doorbells",
                      [this] {
                          camera_->set_other_doorbells([this](uint64_t offset, uint32_t value) {
                              // The peers are looked up when a doorbell rings, not when the
                              // handler is installed, because they do not exist yet at that point.
                              // An unknown offset, or a link without its peer, returns false.
                              WakrelStabilisationPeer* peer = offset == kVaskelDoorbell     ? vaskel_.get()
                                                              : offset == kFullRateDoorbell ? vaskel_full_.get()
                                                                                            : nullptr;
                              if (peer) peer->doorbell(value);
                              return peer != nullptr;
                          });
                      },
                      nullptr, 1});
    configure_link("vaskel", kVaskelIndex, kVaskelDoorbell, kVaskelLine, &vaskel_);
    configure_link("vaskel_full_rate", kFullRateIndex, kFullRateDoorbell, kFullRateLine, &vaskel_full_);
    // Shared by the step that notes the counts and the one that checks them; both run after this
    // function has returned, so a plain local would be gone.
    auto from = std::make_shared<std::pair<size_t, size_t>>(0, 0);
    // Builds the step and returns it without queueing it, so that the same code can stand on both
    // sides of the streaming step.
    auto client = [this](uint32_t on) {
        return Step{host_format("zma: the camera's stabilisation %s (property 212 = %u)", on ? "on" : "off", on),
                    [this, on] {
                        request(kZma, 0, kSetProperty, words({kCameraClient, on}));
                    },
                    [this, on](uint32_t, const WakrelRecord* r, uint64_t) {
                        if (!response(r, kSetProperty, tag_)) return false;
                        check(status_of(*r) == 0, host_format("zma: property 212 = %u is accepted", on));
                        return true;
                    }};
    };
    steps_.push_back(client(1));
    // The counts at the start of the second become the first indexes to check, so records that
    // came while the client was being switched on are left out.
    steps_.push_back(
        {"the camera reads stabilisation records for 1 s",
         [=, this] {
             *from = {vaskel_ ? vaskel_->records.size() : 0, vaskel_full_ ? vaskel_full_->records.size() : 0};
         },
         nullptr, kStreamUs});
    steps_.push_back(client(0));
    steps_.push_back({"the camera's stabilisation records checked",
                      [=, this] { check_vaskel(from->first, from->second); }, nullptr, 1});
}

// from and full_from index the first record of the measured second in each list; records before
// them are ignored. A link that was never set up fails at once, before its list is touched.
void WakrelPeer::check_vaskel(size_t from, size_t full_from) {
    if (!vaskel_ || !vaskel_full_) return check(false, "camera: both stabilisation links are set up");
    const std::vector<WakrelRecord>& full = vaskel_full_->records;
    const std::vector<WakrelRecord>& every = vaskel_->records;
    size_t full_formed = 0, flagged = 0, formed = 0, with_accel = 0, among = 0;
    std::vector<uint64_t> times;
    for (size_t i = full_from; i < full.size(); ++i) {
        full_formed += well_formed(full[i]);
        flagged += full[i].payload.size() == kRecordBytes && (full[i].payload[57] & kFullRateFlag);
        // The times stay in the order the records came. The binary search below needs them
        // ascending, which holds as long as the link delivers samples in time order.
        if (full[i].payload.size() == kRecordBytes) times.push_back(get_le(full[i].payload, 2, 8));
    }
    for (size_t i = from; i < every.size(); ++i) {
        const std::vector<uint8_t>& p = every[i].payload;
        // well_formed comes first because it establishes the size that makes byte 57 readable.
        formed += well_formed(every[i]) && !(p[57] & kFullRateFlag);
        if (p.size() != kRecordBytes) continue;
        with_accel += (p[57] & kAccelPresent) != 0;
        // A vaskel record counts when its time is exactly that of a full-rate record: both links
        // must carry the same sample, not one taken nearby.
        among += std::binary_search(times.begin(), times.end(), get_le(p, 2, 8));
    }
    const size_t n_full = full.size() - full_from, n = every.size() - from;
    const double full_gap = mean_gap_us(full, full_from), gap = mean_gap_us(every, from);
    link_.say(
        host_format("camera: %zu full-rate records %.0f us apart (%zu well formed), %zu vaskel records %.0f us "
                    "apart (%zu well formed, %zu with an accelerometer sample)",
                    n_full, full_gap, full_formed, n, gap, formed, with_accel));
    // One sample per millisecond gives about 1000 in the second, so 500 is a loose floor against a
    // stalled stream. The two equalities leave no room for a single bad record.
    check(n_full > 500 && full_formed == n_full && flagged == n_full,
          "camera: every gyroscope sample comes to vaskel_full_rate as a 94-byte record flagged full rate");
    // Accepts 950 to 1300 us, as the chip may not have exactly the interval that was asked for.
    check(full_gap >= 0.95 * kGyroAskedUs && full_gap <= 1.3 * kGyroAskedUs,
          "camera: the full-rate records follow the gyroscope (1 ms asked, the chip's nearest given)");
    // n follows from the measured interval: at 1000 us it is 5, at 1200 us it is round(4.17) = 4,
    // so vaskel records should then be 4800 us apart.
    const double every_nth = std::round(kVaskelEveryUs / full_gap);
    check(n > 100 && formed == n && among == n,
          "camera: vaskel records are 94 bytes, not flagged full rate, each one of the full-rate samples");
    // Two limits apply: within 5 % of n full-rate intervals, and between 4500 and 5500 us whatever
    // n came out as.
    check(gap >= 0.95 * every_nth * full_gap && gap <= 1.05 * every_nth * full_gap && gap >= 4500 && gap <= 5500,
          "camera: vaskel gets every n-th sample, about every 5 ms");
    // At least one record must hold a sample. That its length is about 1 was already required by
    // well_formed.
    check(with_accel > 0 && with_accel <= n,
          "camera: vaskel records carry the 100 Hz accelerometer's samples, 1 g at rest");
}

}  // namespace sim
