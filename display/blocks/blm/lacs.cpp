/*
 * Keeps a running sum per panel zone, turns the sums or a supplied map into per-zone gains, and
 * builds the LAS and LAC tables that the BLM block programs. Samples enter through accumulate,
 * update_gain_map converts them and passes the result to the client, and gain_factor derives one
 * overall factor from the largest gain. Sums and maps are exchanged with the host in records whose
 * header is checked against the zone count before the payload is read. The table builders work
 * from the stored parameters, so those must be set first.
 */
#include "display/blocks/blm/lacs.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "display/blocks/base/byte_fields.h"
#include "display/framebuffer/object/glb_log.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

using namespace lacs;

using bytes::at;
using bytes::set;
uint32_t round_limit(double v, double limit) {
    // Written as a negated test so that NaN becomes 0 along with negative values. The limit is
    // checked before rounding, so llround never sees a value it cannot hold.
    if (!(v > 0)) return 0;
    return v >= limit ? uint32_t(limit) : uint32_t(llround(v));
}
// n has to lie between 1 and 31, since a shift by 32 is undefined.
uint32_t ror(uint32_t v, unsigned n) { return v >> n | v << (32 - n); }

const char kFakeId[] = "FAKE_PANEL_ID";

// Each request is bracketed by a begin and an end trace naming its operation.
constexpr uint32_t kTraceBegin = 0x31800219, kTraceEnd = 0x3180021A;
constexpr uint32_t kTraceGainUpdate = 1, kTraceDeploy = 2, kTraceHistory = 3, kTraceGainMap = 4;

}  // namespace

LACSProcessor::LACSProcessor(uint32_t rows, uint32_t cols, Client* client)
    : zones_(rows * cols), rows_(rows), cols_(cols), client_(client) {
    // With no zones or no memory the pointer stays null, and the methods that need the sums check
    // for that.
    if (zones_) accumulators_ = static_cast<uint64_t*>(calloc(zones_, sizeof(uint64_t)));
}

LACSProcessor::~LACSProcessor() {
    ::free(accumulators_);
    ::free(gains_);
}

// Rotates the running value right by 15 before mixing in each word, so the order of the words
// matters: 1 followed by 0 gives 0x20000. The count is in words, not bytes.
uint32_t LACSProcessor::check_word(const uint8_t* words, uint32_t count) {
    uint32_t c = 0;
    for (uint32_t i = 0; i < count; ++i) c = at<uint32_t>(words, 4 * i) ^ ror(c, 15);
    return c;
}

void LACSProcessor::set_defaults() {
    l0_ = 35.0f, base_ = 1.0f, exponent_ = 1.0f, divisor_ = 12084;
    lasFlags_ |= 1;
    build_las_luts();
    // Float bit patterns, about 0.8922 and 0.0312, copied bit for bit so that no decimal
    // conversion can alter them.
    const uint32_t agingBits = 0x3F646680, accBits = 0x3CFF9724;
    memcpy(&agingExponent_, &agingBits, 4);
    memcpy(&accScale_, &accBits, 4);
    agingDivisor_ = 52239948380000.0;
    for (float& c : c_) c = 0;
    // With only the constant term set, the polynomial is 1 for every x, so the default LAC table
    // is flat at 262144.
    c_[0] = 1.0f;
    xRef_ = 786432, lacWord_ = 0x1FFFFF, maxGain_ = 0.25f, shiftA_ = 1, shiftB_ = 12, lacScale_ = 1.5f;
    // Has to come before the build, which uses the polynomial only if this bit is set.
    lacFlags_ |= 1;
    build_lac_luts();
    shiftAInUse_ = 1, shiftBInUse_ = 12;
}

void LACSProcessor::set_level_range(uint32_t low, uint32_t high) {
    // An unchanged range costs nothing; otherwise the LAS tables are rebuilt, as their first table
    // is sampled across it.
    if (low == low_ && high == high_) return;
    low_ = low, high_ = high;
    build_las_luts();
}

void LACSProcessor::build_las_luts() {
    // The levels are fixed point with 16 fraction bits.
    const double lo = low_ / 65536.0, hi = high_ / 65536.0;
    for (uint32_t i = 0; i < kLasTable1; ++i) {
        const double level = lo + i * (hi - lo) / 64;
        // Each step of 10 below l0_ multiplies the entry by base_ once: with base 2, l0 35 and
        // level 25 it is 32 * 2 = 64. The default base of 1 makes every entry 32.
        las1_[i] = round_limit(32.0 * powf(base_, float((l0_ - level) * 0.1)), 4294967295.0);
    }
    for (uint32_t i = 0; i < kLasTable2; ++i) las2_[i] = round_limit(32.0 * powf(float(i / 64.0), exponent_), 127);
    // 2^45 over the divisor. Divisors of 8192 or less reach the 32-bit cap, and zero gives the cap
    // directly.
    lasRecip_ = divisor_ ? round_limit(35184372088832.0 / divisor_, 4294967295.0) : 0xFFFFFFFFu;
    lasFlags_ |= 2;
}

double LACSProcessor::poly(double x) const {
    // Evaluated from the highest coefficient down, so c_[k] ends up multiplied by x to the power
    // k.
    double p = c_[6];
    for (int k = 5; k >= 0; --k) p = p * x + c_[k];
    return p;
}

void LACSProcessor::build_lac_luts() {
    // 24 fraction bits: the default scale of 1.5 becomes 25165824.
    lacWords_[0] = round_limit(double(lacScale_) * 16777216.0, 0x1FFFFFF);
    lacWords_[1] = xRef_ ? round_limit(549755813888.0 / xRef_, 0x7FFFF) : 0x7FFFF;
    lacWords_[2] = lacWord_;
    for (uint32_t i = 0; i < kLacTable; ++i) {
        const double x = i / 64.0;
        // 18 fraction bits, capped at 22 bits in all. Without parameters the curve is the
        // identity, so entry 32 (x 0.5) is 131072.
        lac_[i] = round_limit(((lacFlags_ & 1) ? poly(x) : x) * 262144.0, 0x3FFFFF);
    }
    lacFlags_ |= 2;
}

// Rebuilds gains_ from the supplied map or, if gains is null, from the accumulated sums. A shift
// of 0 means the current one.
uint32_t LACSProcessor::update_gain_map(const uint16_t* gains, uint8_t shiftA, uint8_t shiftB) {
    _ziv_ktr_record(kTraceBegin, 1, kTraceGainUpdate);
    if (!gains && !shiftA && !shiftB && !accumulators_) {
        _ziv_ktr_record(kTraceEnd, 1, kTraceGainUpdate);
        return 0x80000007u;
    }
    // Allocated on first use and reused afterwards, so the pointer given to the client shows the
    // newest map after each update.
    if (!gains_) gains_ = static_cast<uint16_t*>(calloc(zones_ ? zones_ : 1, sizeof(uint16_t)));
    if (!gains_) {
        _ziv_ktr_record(kTraceEnd, 1, kTraceGainUpdate);
        return kNoMemory;
    }
    const uint32_t sa = shiftA ? shiftA : shiftA_, sb = shiftB ? shiftB : shiftB_;
    const double outScale = ldexp(1.0, int(shiftA_ + shiftB_));
    double largest = 0;
    for (uint32_t i = 0; i < zones_; ++i) {
        // A supplied value is divided by 2^(sa + sb); it is read through at because the panel ID
        // before it can leave it at an odd address. A sum goes through exp((accScale_ * sum /
        // agingDivisor_)^agingExponent_) - 1, so by default a sum equal to the divisor gives about
        // 0.046.
        double g;
        if (gains) g = at<uint16_t>(reinterpret_cast<const uint8_t*>(gains), 2 * i) / ldexp(1.0, int(sa + sb));
        else
            g = expf(powf(float(accScale_ * double(accumulators_ ? accumulators_[i] : 0) / agingDivisor_),
                          agingExponent_)) -
                1;
        // NaN, such as from a zero sum over a zero divisor, would slip past the cap below because
        // its comparisons are false.
        if (g != g) g = 0;
        if (g > maxGain_) g = maxGain_;
        if (g > largest) largest = g;
        // Stored with the current shifts: at 1 and 12 a gain of 0.125 is 1024, and the default cap
        // of 0.25 is 2048.
        gains_[i] = uint16_t(round_limit(g * outScale, 65535));
    }
    // A maximum fixed by set_lacs_params stays in force; otherwise the largest gain of this map
    // feeds gain_factor.
    if (!fixedMaxGain_) maxGainInUse_ = float(largest);
    // Shifts passed in are adopted for later calls only in test mode.
    if (testMode_) shiftA_ = shiftAInUse_ = sa, shiftB_ = shiftBInUse_ = sb;
    lacFlags_ |= 4;
    if (client_) client_->gain_map_ready(gains_);
    _ziv_ktr_record(kTraceEnd, 1, kTraceGainUpdate);
    return 0;
}

// Returns 1 / (1 + p * largest gain) with 24 fraction bits. With the default polynomial, p is 1,
// so a largest gain of 0.25 gives 0.8, or 13421773. A factor fixed by set_lacs_params is returned
// whatever x is.
uint32_t LACSProcessor::gain_factor(uint32_t x) {
    if (!fixedFactor_) {
        const double t = xRef_ ? double(x) / xRef_ : 1.0;
        const double p = (lacFlags_ & 1) ? poly(t) : t;
        gainFactor_ = float(1.0 / (1.0 + p * maxGainInUse_));
    }
    return round_limit(double(gainFactor_) * 16777216.0, 4294967295.0);
}

void LACSProcessor::accumulate(const uint8_t* buffer, uint32_t stride) {
    if (!accumulators_ || !buffer) return;
    uint32_t zone = 0;
    for (uint32_t r = 0; r < rows_; ++r)
        for (uint32_t c = 0; c < cols_; ++c) {
            // Two 16-bit samples share a word, the even column in the low half, and stride is in
            // bytes. With stride 64, row 1 column 3 is the high half of the word at byte 68.
            const uint32_t w = at<uint32_t>(buffer, r * stride + 4 * (c / 2));
            accumulators_[zone++] += c & 1 ? w >> 16 : w & 0xFFFF;
        }
}

void LACSProcessor::reset_history() {
    if (accumulators_) memset(accumulators_, 0, zones_ * sizeof(uint64_t));
    // Recomputing right away brings the gains back in line with the cleared sums.
    update_gain_map(nullptr, 0, 0);
}

void LACSProcessor::get_panel_id(const uint8_t** id, uint32_t* length) {
    // The client is asked again on every call until it returns a nonzero length; after that the
    // cached ID is used.
    if (!panelIdCached_ && client_) {
        const uint32_t n = client_->read_panel_id(panelId_);
        if (n) panelIdLength_ = n > kPanelIdBytes ? kPanelIdBytes : n, panelIdCached_ = true;
    }
    if (!panelIdCached_) {
        GLB_LOG("LACS_ERROR: using fake panel ID\n");
        *id = reinterpret_cast<const uint8_t*>(kFakeId), *length = sizeof kFakeId - 1;
        return;
    }
    *id = panelId_, *length = panelIdLength_;
}

uint32_t LACSProcessor::need(uint32_t idLength, uint32_t wordSize) const {
    // Adding 21 and rounding down to a multiple of 4 leaves at least 18 bytes beyond ID and data:
    // 14 for the header fields and 4 for the check word at the end. A 13-byte ID and 100 two-byte
    // values give 232 bytes, with the check word at 228.
    return uint32_t((uint64_t(idLength) + uint64_t(wordSize) * zones_ + 21) & ~uint64_t(3));
}

// The header, and that the record as its header describes it fits the
// bytes that hold it.
bool LACSProcessor::verify_header(const uint8_t* r, uint32_t size, uint32_t wordSize, bool ilac) {
    if (size < kHeaderBytes) return false;
    const uint32_t version = at<uint32_t>(r, 0);
    if (version != 1) {
        GLB_LOG("LACS_ERROR: %s unexpected header version %d != %d\n", "verify_header", int(version), 1);
        return false;
    }
    const uint32_t ws = at<uint16_t>(r, 4), count = at<uint16_t>(r, 6);
    if (ws != wordSize || count != zones_) {
        GLB_LOG("LACS_ERROR: %s bad header word size %d count %d\n", "verify_header", int(ws), int(count));
        return false;
    }
    const uint32_t idLength = at<uint32_t>(r, 8);
    // This only gives the iLAC case its own message; the general test below refuses the same
    // record. In both tests the ID length is checked first, so need is not called with an
    // unbounded one.
    if (ilac && idLength <= kPanelIdBytes && need(idLength, wordSize) > size) {
        GLB_LOG("LACS_ERROR: %s iLAC data size too small 0x%x < 0x%x\n", "deploy_lac", size, need(idLength, wordSize));
        return false;
    }
    if (idLength > kPanelIdBytes || need(idLength, wordSize) > size) {
        GLB_LOG("LACS_ERROR: %s record of 0x%x bytes does not hold its data\n", "verify_header", size);
        return false;
    }
    return true;
}

uint32_t LACSProcessor::populate_data_info(uint8_t* r, uint32_t size, uint32_t wordSize) {
    // Wipes the whole buffer, so the callers add shifts and payload only after this method
    // returns. Bytes 12 and 13 stay 0 unless read_gain_map fills them.
    memset(r, 0, size);
    const uint8_t* id = nullptr;
    uint32_t n = 0;
    get_panel_id(&id, &n);
    const uint32_t bytes = need(n, wordSize);
    if (bytes > size) {
        GLB_LOG("LACS_ERROR: %s buffer size too small 0x%x < 0x%x\n", "populate_data_info", size, bytes);
        return kBadArgument;
    }
    set<uint32_t>(r, 0, 1);
    set<uint16_t>(r, 4, uint16_t(wordSize));
    set<uint16_t>(r, 6, uint16_t(zones_));
    set<uint32_t>(r, 8, n);
    memcpy(r + kHeaderBytes, id, n);
    return 0;
}

void LACSProcessor::deploy_lac(const uint8_t* blob, uint32_t size) {
    _ziv_ktr_record(kTraceBegin, 3, kTraceDeploy, size, uint32_t(deployed()));
    // Once a map is deployed, later blobs are ignored. The tests run in this order so that the
    // header is read only from a blob long enough to have one.
    if (deployed() || !blob || size < kHeaderBytes || !verify_header(blob, size, 2, true)) {
        _ziv_ktr_record(kTraceEnd, 1, kTraceDeploy);
        return;
    }
    const uint32_t idLength = at<uint32_t>(blob, 8), bytes = need(idLength, 2);
    // The last word holds the check value of all the words before it: for a 232-byte record, 57
    // words are mixed and compared with the word at byte 228.
    if (check_word(blob, bytes / 4 - 1) != at<uint32_t>(blob, bytes - 4)) {
        GLB_LOG("LACS_ERROR: %s CRC check failed\n", "deploy_lac");
    } else {
        update_gain_map(reinterpret_cast<const uint16_t*>(blob + kHeaderBytes + idLength), blob[13], blob[12]);
    }
    _ziv_ktr_record(kTraceEnd, 1, kTraceDeploy);
}

uint32_t LACSProcessor::rw_lah_data(const uint8_t* req, uint8_t* buffer, uint32_t size) {
    if (!accumulators_) return kNotNow;
    const uint32_t version = at<uint32_t>(req, 0), dataSize = at<uint32_t>(req, 8);
    if (version != 1) {
        GLB_LOG("LACS_ERROR: %s unknown version %d\n", "rw_lah_data", int(version));
        return kAbsent;
    }
    // The size the request states must fit the buffer, since the steps below work with dataSize
    // alone.
    if (!buffer || size < kHeaderBytes || size < dataSize) {
        GLB_LOG("LACS_ERROR: %s bad buffer config buf %s bsz 0x%x data_size 0x%x\n", "rw_lah_data",
                buffer ? "ok" : "null", size, dataSize);
        return kBadArgument;
    }
    _ziv_ktr_record(kTraceBegin, 1, kTraceHistory);
    // A nonzero byte 4 reads the history out; zero merges the buffer into it.
    const uint32_t status = req[4] ? read_history(buffer, dataSize) : merge_history(buffer, dataSize);
    _ziv_ktr_record(kTraceEnd, 1, kTraceHistory);
    return status;
}

uint32_t LACSProcessor::read_history(uint8_t* buffer, uint32_t dataSize) {
    if (uint32_t status = populate_data_info(buffer, dataSize, 8)) return status;
    // The payload starts straight after the ID, whose length populate_data_info has just written
    // at byte 8.
    memcpy(buffer + kHeaderBytes + at<uint32_t>(buffer, 8), accumulators_, zones_ * sizeof(uint64_t));
    return 0;
}

uint32_t LACSProcessor::merge_history(const uint8_t* buffer, uint32_t dataSize) {
    // Merging adds, so doing it twice would count the old history double. A repeat is logged but
    // reported as success.
    if (merged_) {
        GLB_LOG("LACS_ERROR: GLB %s: history only allowed to be merged once\n", "rw_lah_data");
        return 0;
    }
    if (!verify_header(buffer, dataSize, 8)) return 0x80000015u;
    const uint8_t* payload = buffer + kHeaderBytes + at<uint32_t>(buffer, 8);
    // Added, not copied, so samples gathered before the merge are kept.
    for (uint32_t i = 0; i < zones_; ++i) accumulators_[i] += at<uint64_t>(payload, 8 * i);
    // Set only after a record has been accepted, so a refused one can be followed by another try.
    merged_ = true;
    return 0;
}

uint32_t LACSProcessor::rw_lac_data(const uint8_t* req, uint8_t* buffer, uint32_t size) {
    const uint32_t version = at<uint32_t>(req, 0), dataSize = at<uint32_t>(req, 8);
    if (version != 1) {
        GLB_LOG("LACS_ERROR: %s unknown version %d\n", "rw_lac_data", int(version));
        return kAbsent;
    }
    if (!buffer || size < kHeaderBytes || size < dataSize) {
        GLB_LOG("LACS_ERROR: %s bad buffer config buf %s bsz 0x%x data_size 0x%x\n", "rw_lac_data",
                buffer ? "ok" : "null", size, dataSize);
        return kBadArgument;
    }
    _ziv_ktr_record(kTraceBegin, 3, kTraceGainMap, uint32_t(deployed()), uint32_t(testMode_));
    // Byte 4 gives the direction as in rw_lah_data: nonzero reads the map, zero writes it.
    const uint32_t status = req[4] ? read_gain_map(buffer, dataSize) : write_gain_map(buffer, dataSize);
    _ziv_ktr_record(kTraceEnd, 1, kTraceGainMap);
    return status;
}

uint32_t LACSProcessor::read_gain_map(uint8_t* buffer, uint32_t dataSize) {
    if (!deployed()) return kNotNow;
    if (uint32_t status = populate_data_info(buffer, dataSize, 2)) return status;
    // The shifts in use go along so that the reader can scale the values; write_gain_map and
    // deploy_lac expect them in the same bytes.
    buffer[12] = uint8_t(shiftBInUse_), buffer[13] = uint8_t(shiftAInUse_);
    memcpy(buffer + kHeaderBytes + at<uint32_t>(buffer, 8), gains_, zones_ * sizeof(uint16_t));
    return 0;
}

uint32_t LACSProcessor::write_gain_map(const uint8_t* buffer, uint32_t dataSize) {
    // The first map is always allowed; replacing a deployed one takes test mode.
    if (!testMode_ && deployed()) {
        GLB_LOG("LACS_ERROR: setting gain map not allowed\n");
        return 0x80000100u;
    }
    if (!verify_header(buffer, dataSize, 2)) return 0x80000015u;
    return update_gain_map(reinterpret_cast<const uint16_t*>(buffer + kHeaderBytes + at<uint32_t>(buffer, 8)),
                           buffer[13], buffer[12]);
}

uint32_t LACSProcessor::set_lacs_params(const uint8_t* r) {
    const uint32_t version = at<uint32_t>(r, 0);
    if (version != 1) {
        GLB_LOG("LACS_ERROR: %s unknown version %d\n", "set_lacs_params", int(version));
        return kAbsent;
    }
    if (!testMode_) {
        GLB_LOG("LACS_ERROR: %s not allowed out of test mode\n", "set_lacs_params");
        return 0x80000100u;
    }
    l0_ = at<float>(r, 4), base_ = at<float>(r, 8), exponent_ = at<float>(r, 12), divisor_ = at<uint32_t>(r, 16);
    // Needs the four values just read; the level range from set_level_range stays as it is.
    build_las_luts();
    agingExponent_ = at<float>(r, 20);
    agingDivisor_ = at<double>(r, 28);
    for (int k = 0; k < 6; ++k) c_[k] = at<float>(r, 36 + 4 * k);
    c_[6] = at<float>(r, 60);
    xRef_ = at<uint32_t>(r, 64), lacWord_ = at<uint32_t>(r, 68);
    maxGain_ = at<float>(r, 72), accScale_ = at<float>(r, 76), lacScale_ = at<float>(r, 80);
    lacFlags_ |= 1;
    build_lac_luts();
    const float maxInUse = at<float>(r, 84), factor = at<float>(r, 88);
    // Zero means the value is computed, anything else fixes it. After a return to 0, the old
    // maximum remains until the next update_gain_map.
    fixedMaxGain_ = maxInUse != 0;
    if (fixedMaxGain_) maxGainInUse_ = maxInUse;
    fixedFactor_ = factor != 0;
    if (fixedFactor_) gainFactor_ = factor;
    return 0;
}

// Uses the layout of set_lacs_params, but bytes 84 and 88 hold the values in use, computed or
// fixed. Writing the record back unchanged therefore fixes both if they are nonzero.
uint32_t LACSProcessor::get_lacs_params(uint8_t* r) const {
    set<uint32_t>(r, 0, 1);
    set(r, 4, l0_), set(r, 8, base_), set(r, 12, exponent_), set(r, 16, divisor_);
    set(r, 20, agingExponent_), set<uint32_t>(r, 24, 0), set(r, 28, agingDivisor_);
    for (int k = 0; k < 6; ++k) set(r, 36 + 4 * k, c_[k]);
    set(r, 60, c_[6]), set(r, 64, xRef_), set(r, 68, lacWord_);
    set(r, 72, maxGain_), set(r, 76, accScale_), set(r, 80, lacScale_);
    set(r, 84, maxGainInUse_), set(r, 88, gainFactor_);
    return 0;
}

void LACSProcessor::get_status(uint8_t* r) {
    const uint8_t* id = nullptr;
    uint32_t n = 0;
    get_panel_id(&id, &n);
    // Only the two low bits are replaced; the caller's other bits stay, as they do in byte 209.
    r[0] = uint8_t((r[0] & ~3u) | (deployed() ? 1 : 0) | (testMode_ ? 2 : 0));
    set<uint32_t>(r, 1, 1);
    set<uint32_t>(r, 5, n);
    // Clears the whole ID field first, so a shorter ID leaves no old bytes behind it.
    memset(r + 9, 0, kPanelIdBytes);
    memcpy(r + 9, id, n);
    r[209] = uint8_t((r[209] & ~1u) | (merged_ ? 1 : 0));
}

}  // namespace GLB
