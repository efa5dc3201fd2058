/*
 * Decodes four calibration answers of the lens controller and judges their values. Each decoder
 * checks that the answer is long enough, unpacks its words into bytes, reads the fields at fixed
 * offsets and gathers every complaint in one string. The answer passes when that string is empty;
 * otherwise it is appended to the report line after WRONG. Nothing is kept between calls, so the
 * decoders can run in any order.
 */
#include "sim/host/zizazoz_lens_factory.h"

#include <cmath>
#include <cstring>

#include "sim/host/host_link.h"

namespace sim {

namespace {

// Record offsets (from the answer's byte 12).
constexpr size_t kRecordAt = 12, kRecordBytes = 64;
// Offsets count from the record's start, not the answer's. The serial takes 40..57, and the status
// word at 60 ends the 64 bytes.
constexpr size_t kGelFlag = 0, kFrequency = 4, kQ = 8, kSensitivity = 12, kFrequencyDiff = 16, kQDiff = 20, kGel = 24,
                 kSerial = 40, kSerialBytes = 18, kStatus = 60;
// Motion, temperature, frequency off, Q off, sensor sum.
constexpr uint32_t kKnownStatus = 0x80 | 0x10 | 0x8 | 0x4 | 0x100;

// Takes the four bytes as a float in the host's own byte order; memcpy avoids an unaligned access.
float f32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The top byte is widened to unsigned before its shift, since 0x80 or more moved up by 24 would
// not fit a signed int.
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The answer's bytes from byte 8 (the words as they came); false when
// shorter than `bytes` of record at byte 12.
bool record_bytes(uint32_t length, const std::vector<uint32_t>& words, size_t bytes, std::vector<uint8_t>* b) {
    // Both sizes have to cover the record: the length the answer states and the words actually
    // held, which begin at byte 8.
    if (length < kRecordAt + bytes || words.size() * 4 + 8 < kRecordAt + bytes) return false;
    b->resize(words.size() * 4);
    // Lowest byte first, so the word 0x44332211 becomes 11 22 33 44 on any host.
    for (size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k) (*b)[4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
    return true;
}

// The 18-byte serial at `at`, and whether it ends inside its field.
std::string serial_at(const uint8_t* r, bool* ended) {
    // The search stops at the field's 18 bytes. Without a zero among them the string takes the
    // whole field and reads no further.
    const void* end = std::memchr(r, 0, kSerialBytes);
    *ended = end != nullptr;
    return std::string(reinterpret_cast<const char*>(r), end ? static_cast<const uint8_t*>(end) - r : kSerialBytes);
}

}  // namespace

bool decode_af_ident_answer(uint32_t length, const std::vector<uint32_t>& words, const AfIdentExpect& want,
                            std::string* line) {
    if (length < kRecordAt + kRecordBytes || words.size() * 4 + 8 < kRecordAt + kRecordBytes) {
        *line = host_format("AF identification: answer of %u bytes, 76 needed: WRONG", length);
        return false;
    }
    std::vector<uint8_t> b(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k) b[4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
    // The words start at the answer's byte 8, so its byte 12 is index 4 here.
    const uint8_t* r = &b[kRecordAt - 8];
    const uint16_t gel = static_cast<uint16_t>(r[kGelFlag] | r[kGelFlag + 1] << 8);
    // These floats carry a factor of 256: a stored 20480 is 80 Hz.
    const double hz = f32(r + kFrequency) / 256, q = f32(r + kQ) / 256, sens = f32(r + kSensitivity) / 256;
    const double d_hz = f32(r + kFrequencyDiff) / 256, d_q = f32(r + kQDiff) / 256;
    float g[4];
    for (int i = 0; i < 4; ++i) g[i] = f32(r + kGel + 4 * i);
    const uint32_t status = u32(r + kStatus);
    const void* end = std::memchr(r + kSerial, 0, kSerialBytes);
    const std::string serial(reinterpret_cast<const char*>(r + kSerial),
                             end ? static_cast<const uint8_t*>(end) - (r + kSerial) : kSerialBytes);
    std::string why;
    if (!end) why += ", serial without its end";
    // Masks out the defined bits, so 0x84 passes and 0x20 is reported.
    if (status & ~kKnownStatus) why += host_format(", unknown status bits 0x%x", status & ~kKnownStatus);
    // The flag may only be 0 or 1, and at 0 all four gel values have to be exactly zero.
    if (gel > 1 || (gel == 0 && (g[0] != 0 || g[1] != 0 || g[2] != 0 || g[3] != 0)))
        why += ", gel values without the fit";
    // The two calibration differences are left out of this test and only printed.
    if (!std::isfinite(hz) || !std::isfinite(q) || !std::isfinite(sens)) why += ", a value not a number";
    if (want.moved) {
        if (!(status & 0x80)) why += ", no motion bit";
        if (hz != 0 || q != 0 || sens != 0) why += ", values measured while moving";
    } else {
        // Written as a negated range so that a NaN fails too, every comparison with it being
        // false.
        if (!(hz >= want.min_hz && hz <= want.max_hz))
            why += host_format(", resonance outside %.1f-%.1f Hz", want.min_hz, want.max_hz);
        if (!(q > 0) || !(sens > 0)) why += ", no Q or sensitivity";
        if (status & 0x80) why += ", a motion bit";
    }
    *line = host_format(
        "AF identification: resonance %.2f Hz, Q %.2f, sensitivity %.3f, calibration less measured "
        "%.2f Hz and %.2f, gel %s, serial \"%s\", status 0x%x%s",
        hz, q, sens, d_hz, d_q, gel ? "fitted" : "off", serial.c_str(), status,
        why.empty() ? "" : (": WRONG" + why).c_str());
    return why.empty();
}

bool decode_vsk_ident_answer(uint32_t length, const std::vector<uint32_t>& words, const AfIdentExpect& want,
                             std::string* line) {
    constexpr size_t kBytes = 68, kValues = 4, kSerialAt = 44, kFlagsAt = 64;
    std::vector<uint8_t> b;
    if (!record_bytes(length, words, kBytes, &b)) {
        *line = host_format("stabiliser identification: answer of %u bytes, 80 needed: WRONG", length);
        return false;
    }
    // From here offsets count from the record. The ten floats fill 4..43, the serial 44..61, and
    // the flags sit at 64.
    const uint8_t* r = &b[kRecordAt - 8];
    double v[10];  // resonance, Q, tracking of X then Y; the four differences
    for (int i = 0; i < 10; ++i) v[i] = f32(r + kValues + 4 * i) / 256;
    const uint32_t flags = u32(r + kFlagsAt), status = static_cast<uint32_t>(r[0] | r[1] << 8);
    bool ended = false;
    const std::string serial = serial_at(r + kSerialAt, &ended);
    std::string why;
    if (!ended) why += ", serial without its end";
    if (status != 0) why += host_format(", status %u", status);
    if (flags & ~uint32_t{0x80 | 0x10 | 0x8 | 0x4}) why += host_format(", unknown flags 0x%x", flags);
    // Needed on its own account: the difference tests further down use greater-than, which a NaN
    // would slip through.
    for (double x : v)
        if (!std::isfinite(x)) why += ", a value not a number";
    if (want.moved) {
        // An exact comparison, so a second flag beside the motion bit fails as well.
        if (flags != 0x80) why += ", not the motion bit alone";
        for (double x : v)
            if (x != 0) why += ", values measured while moving";
    } else {
        // Axis 0 takes v[0..2] and axis 1 takes v[3..5], and the same index picks the letter X or
        // Y for the message.
        for (int a = 0; a < 2; ++a) {
            const double hz = v[3 * a], q = v[3 * a + 1], track = v[3 * a + 2];
            if (!(hz >= want.min_hz && hz <= want.max_hz))
                why += host_format(", %c resonance outside %.1f-%.1f Hz", "XY"[a], want.min_hz, want.max_hz);
            if (!(q > 0)) why += host_format(", no %c Q", "XY"[a]);
            if (!(track >= 0.9 && track <= 1.1)) why += host_format(", %c tracking off", "XY"[a]);
        }
        // The module's values less the measured ones: the same module record
        // on both axes here, so the sums agree.
        if (std::fabs((v[6] + v[0]) - (v[8] + v[3])) > 1e-2 || std::fabs((v[7] + v[1]) - (v[9] + v[4])) > 1e-2)
            why += ", differences not of one record";
        // v[6] and v[8] are the resonance differences of X and Y, v[7] and v[9] those of Q. One
        // axis beyond 10 Hz, or beyond 5 in Q, is enough to call for the flag.
        const bool off = std::fabs(v[6]) > 10 || std::fabs(v[8]) > 10,
                   q_off = std::fabs(v[7]) > 5 || std::fabs(v[9]) > 5;
        // Compared both ways: a flag set without a large difference is as wrong as a large
        // difference without its flag.
        if (((flags & 0x8) != 0) != off || ((flags & 0x4) != 0) != q_off) why += ", flags not the differences'";
        if (flags & 0x80) why += ", a motion bit";
    }
    *line = host_format(
        "stabiliser identification: X %.2f Hz Q %.2f tracking %.3f, Y %.2f Hz Q %.2f tracking %.3f, "
        "record less measured X %.2f Hz %.2f, Y %.2f Hz %.2f, serial \"%s\", flags 0x%x%s",
        v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], serial.c_str(), flags,
        why.empty() ? "" : (": WRONG" + why).c_str());
    return why.empty();
}

bool decode_vsk_end_stop_answer(uint32_t length, const std::vector<uint32_t>& words, double min_um, double max_um,
                                std::string* line) {
    constexpr size_t kBytes = 60, kStops = 4, kDiffs = 20, kSerialAt = 36, kFlagsAt = 56;
    std::vector<uint8_t> b;
    if (!record_bytes(length, words, kBytes, &b)) {
        *line = host_format("stabiliser end stops: answer of %u bytes, 72 needed: WRONG", length);
        return false;
    }
    const uint8_t* r = &b[kRecordAt - 8];
    // Stops and differences are signed integers in 1/256 µm, unlike the floats of the
    // identification records.
    int32_t stop[4], diff[4];
    for (int i = 0; i < 4; ++i)
        stop[i] = static_cast<int32_t>(u32(r + kStops + 4 * i)),
        diff[i] = static_cast<int32_t>(u32(r + kDiffs + 4 * i));
    const uint32_t flags = u32(r + kFlagsAt);
    bool ended = false;
    const std::string serial = serial_at(r + kSerialAt, &ended);
    std::string why;
    if (!ended) why += ", serial without its end";
    if (flags & ~uint32_t{0x80 | 0x10 | 0x8}) why += host_format(", unknown flags 0x%x", flags);
    bool off = false;
    for (int i = 0; i < 4; ++i) {
        // The odd stops lie on the negative side, so their sign is turned before the range test: a
        // stop[1] of -25600 counts as 100 µm. With a positive minimum, a stop on the wrong side
        // comes out negative and fails.
        const double um = (i % 2 ? -stop[i] : stop[i]) / 256.0;
        if (!(um >= min_um && um <= max_um)) why += host_format(", stop %d at %.1f um", i, stop[i] / 256.0);
        // 25600 is 100 µm; one stop further than that from its record is enough.
        off = off || std::abs(diff[i]) > 25600;
    }
    // The differences are one record's stops less these: the record's stops
    // the same size on every side here.
    const int64_t s0 = static_cast<int64_t>(diff[0]) + stop[0];
    // Stop plus difference gives the record's stop, compared exactly. With stops 25600 and -25344
    // and differences 256 and -512, the first side gives 25856 and the second, its sign turned,
    // 25856 too.
    for (int i = 1; i < 4; ++i)
        if ((i % 2 ? -(static_cast<int64_t>(diff[i]) + stop[i]) : static_cast<int64_t>(diff[i]) + stop[i]) != s0)
            why += ", differences not of one record";
    if (((flags & 0x8) != 0) != off) why += ", flag 0x8 not the differences'";
    if (flags & 0x80) why += ", a motion bit";
    *line = host_format(
        "stabiliser end stops: X %.1f %.1f Y %.1f %.1f um, record less measured %d %d %d %d, "
        "serial \"%s\", flags 0x%x%s",
        stop[0] / 256.0, stop[1] / 256.0, stop[2] / 256.0, stop[3] / 256.0, diff[0], diff[1], diff[2], diff[3],
        serial.c_str(), flags, why.empty() ? "" : (": WRONG" + why).c_str());
    return why.empty();
}

bool decode_aps_intr_answer(uint32_t length, const std::vector<uint32_t>& words, double min, double max,
                            std::string* line) {
    constexpr size_t kBytes = 84, kCoefA = 4, kCoefB = 24, kReached = 44, kSpread = 52, kSerialAt = 60, kFlagsAt = 80;
    std::vector<uint8_t> b;
    if (!record_bytes(length, words, kBytes, &b)) {
        *line = host_format("APS intrinsic: answer of %u bytes, 96 needed: WRONG", length);
        return false;
    }
    // Two sets of five coefficients fill 4..43, followed by two reached positions, two spreads,
    // the serial at 60 and the flags at 80.
    const uint8_t* r = &b[kRecordAt - 8];
    const uint32_t flags = u32(r + kFlagsAt);
    bool ended = false;
    const std::string serial = serial_at(r + kSerialAt, &ended);
    std::string why;
    if (!ended) why += ", serial without its end";
    if (flags & ~uint32_t{0x4 | 0x8 | 0x10 | 0x80 | 0x100}) why += host_format(", unknown flags 0x%x", flags);
    // The bound for the minor terms: a min of 2 gives 0.2, while a min of 0.3 would give 0.03 and
    // is raised to 0.05.
    const double small = std::fmax(0.05, min / 10);
    for (size_t at : {kCoefA, kCoefB}) {
        // The coefficients are used as stored; only the positions and spreads below are divided by
        // 256.
        const double x = f32(r + at);
        if (!(x >= min && x <= max)) why += host_format(", x coefficient %.3f", x);
        // Term 0 is the x coefficient just tested, so this starts at 1. The line below prints
        // these terms for the first set alone, and a bad one of the second set shows up only
        // through its complaint.
        for (int k = 1; k < 5; ++k)
            if (!(std::fabs(f32(r + at + 4 * k)) <= small))
                why += host_format(", term %d at %.3f", k, f32(r + at + 4 * k));
    }
    // Positions and spreads have no expected range here and need only be finite.
    for (size_t at : {kReached, kReached + 4, kSpread, kSpread + 4})
        if (!std::isfinite(f32(r + at))) why += ", a position not finite";
    *line = host_format(
        "APS intrinsic: x %.3f %.3f, x2 %.4f y %.4f xy %.4f y2 %.4f, reached %.1f %.1f um, spread %.2f "
        "%.2f um, serial \"%s\", flags 0x%x%s",
        f32(r + kCoefA), f32(r + kCoefB), f32(r + kCoefA + 4), f32(r + kCoefA + 8), f32(r + kCoefA + 12),
        f32(r + kCoefA + 16), f32(r + kReached) / 256, f32(r + kReached + 4) / 256, f32(r + kSpread) / 256,
        f32(r + kSpread + 4) / 256, serial.c_str(), flags, why.empty() ? "" : (": WRONG" + why).c_str());
    // The temporary string behind c_str() above lives until the whole assignment ends, so
    // host_format can still read it.
    return why.empty();
}

}  // namespace sim
