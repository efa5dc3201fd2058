// The proximity service's reports to the host, its report descriptor, the
// status word, the client notifications and the aggregate-dictionary pushes.
#include <string.h>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/proximity/zovaro_log.h"
#include "alwayson/sensors/proximity/zovaro_service.h"

namespace {

// Packs the service's state into fixed-layout byte reports for the host and small key/value
// commands for the dictionary. One size table drives both the descriptor and the length of most
// reports, so the host's view and the sent bytes agree. After each processed scan the service
// sends report 160 if it is due, then the diagnostics and statistics, then the client message and
// the pending pushes. Only report 160 rebuilds the status word; the other reports copy the stored
// one, so they repeat the word built last.
struct ReportShape {
    uint8_t id;
    uint16_t bits;
};
// Report IDs in descriptor order and their sizes after the ID byte.
constexpr ReportShape kShapes[8] = {{0xA0, 376}, {0xA2, 1112}, {0xA1, 1048}, {0xA3, 384},
                                    {0xA4, 288}, {0xA5, 408},  {0xA6, 288},  {0xA7, 896}};

// Adds one byte for the ID to the table's bit count: 0xA0 has 376 bits, so 47 + 1 = 48 bytes. An
// ID that is not in the table gives 0.
uint32_t report_bytes(uint8_t id) {
    for (const auto& s : kShapes)
        if (s.id == id) return s.bits / 8 + 1;
    return 0;
}

void put32(uint8_t* out, size_t at, uint32_t v) { memcpy(out + at, &v, 4); }
void putf(uint8_t* out, size_t at, float v) { memcpy(out + at, &v, 4); }
// Converting a float outside the range of uint32_t is undefined in C++, so both ends are clamped
// first. 4294967040 is the largest float below 2^32.
uint32_t word_of(float v) { return v <= 0 ? 0 : v >= 4294967040.0f ? 0xFFFFFFFFu : uint32_t(v); }

}  // namespace

// Builds the descriptor in a local buffer and copies it out once complete. The 15 head bytes,
// eight items of 10 bytes and the closing byte make 96, so kDescriptorBytes must be at least 96
// and has to grow by 10 with each new row of kShapes.
uint32_t ZovaroService::describe(void* out, QelAnswerLength* length) {
    if (out == nullptr || length->capacity < kDescriptorBytes) return 0xE00002E7;
    uint8_t d[kDescriptorBytes];
    size_t n = 0;
    const uint8_t head[] = {0x06, 0x00, 0xFF, 0x96, 0x01, 0x00, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x09, 0x08, 0xA1, 0x01};
    memcpy(d, head, sizeof head);
    n = sizeof head;
    for (const auto& s : kShapes) {
        // The size is in bits and goes out low byte first: 1112 is 0x0458, so 0x58 then 0x04.
        const uint8_t item[] = {0x09, s.id, 0x85, s.id, 0x76, uint8_t(s.bits), uint8_t(s.bits >> 8), 0x82, 0x02, 0x01};
        memcpy(d + n, item, sizeof item);
        n += sizeof item;
    }
    d[n++] = 0xC0;
    memcpy(out, d, n);
    length->produced = n;
    return 0;
}

uint32_t ZovaroService::buildStatusWord() {
    uint32_t word = 0;
    if (config_.statusFormat == 1) {
        // Each counter keeps only its low 8 bits, so it wraps: 300 failures show as 44.
        for (unsigned i = 0; i < 4; ++i) word |= uint32_t(stats_.failure(ZovaroFailure(i)) & 0xFF) << (8 * i);
    } else {
        word = mode_ | uint32_t(driver_.intStatus()) << 8;
        word |= uint32_t(config_.nearAdaptEnable != 0) << 16 | uint32_t(config_.levelTuneEnable != 0) << 17 |
                uint32_t(config_.levelCompEnable != 0) << 18 | uint32_t(config_.xtalkMode != 0) << 19 |
                uint32_t(config_.altSettingEnable != 0) << 20 | uint32_t(config_.oscTrimEnable != 0) << 21 |
                uint32_t((config_.emitterSetting >> 8) != 0) << 22;
        word |= uint32_t(eventFlags_) << 24;
        // The event bits are cleared once they are in the word, so each event shows in one built
        // word. A second build before sending would lose them. Status format 1 leaves them
        // pending.
        eventFlags_ = 0;
    }
    statusWord_ = word;
    return word;
}

// Fills the 16 bytes that reports 160 to 167 share; their own fields start at offset 16. The
// sequence number moves on only after a scan's reports are out, so those reports carry the same
// number.
void ZovaroService::header(uint8_t* out, uint8_t id) {
    out[0] = id;
    out[1] = reportSeq_;
    out[2] = out[3] = 0;
    put32(out, 4, statusWord_);
    memcpy(out + 8, &scanStart_, 8);
}

void ZovaroService::sendReport160() {
    uint8_t r[48] = {};
    // Must run before header(), which copies the stored word.
    buildStatusWord();
    header(r, 0xA0);
    memcpy(r + 16, &detectionState_, 2);
    // Clamped to 0..32767 before the cast, since the field is a signed 16-bit value.
    int16_t mm = int16_t(distance_ < 0 ? 0 : distance_ > 32767 ? 32767 : distance_);
    memcpy(r + 18, &mm, 2);
    putf(r, 20, detector_.r1());
    put32(r, 24, word_of(detector_.excess()));
    put32(r, 28, word_of(detector_.baseline()));
    put32(r, 32, word_of(detector_.values().s1));
    put32(r, 36, detector_.flags());
    put32(r, 40,
          uint32_t(detector_.detected()) | uint32_t(detector_.nearFlag()) << 1 | uint32_t(detector_.holdFlag()) << 2 |
              uint32_t(detector_.strongSignal()) << 3);
    put32(r, 44, mode_);
    Qel_service_send_data(row(), kReportType, 0, Qel_get_current_timestamp(), r, sizeof r);
}

// 162 (the detector block), 161 (diagnostics, coexistence, raw results,
// subscribers), 163 (rates and thermal) and 164 (level control), as
// `reportMask` asks.
void ZovaroService::sendDiagnostics() {
    // One buffer serves all four reports. Its 140 bytes are the length of 162, the longest of
    // them, and it is zeroed before each use so that gaps don't carry bytes of the report before.
    uint8_t r[140];
    uint64_t now = Qel_get_current_timestamp();
    if (config_.reportMask & (1u << 2)) {
        memset(r, 0, sizeof r);
        header(r, 0xA2);
        uint8_t block[140];
        detector_.block(block);
        // Only the first 124 bytes of the 140-byte block fit behind the 16-byte header; the last
        // 16 are not sent.
        memcpy(r + 16, block, report_bytes(0xA2) - 16);
        Qel_service_send_data(row(), kReportType, 0, now, r, report_bytes(0xA2));
    }
    if (config_.reportMask & (1u << 1)) {
        memset(r, 0, sizeof r);
        header(r, 0xA1);
        putf(r, 16, detector_.rawDistance());
        putf(r, 20, detector_.values().r1);
        putf(r, 24, detector_.values().r2);
        memcpy(r + 28, driver_.results(), 32);
        r[60] = driver_.level();
        r[61] = driver_.trimCode();
        // The frequency goes out in hundredths of a MHz, so 42.5 would read 4250. Offset 62 is not
        // a multiple of 4, which put32 allows because it copies bytes.
        put32(r, 62, uint32_t(driver_.calibration().frequencyMHz[driver_.frequencyIndex()] * 100));
        putf(r, 66, driver_.thermal());
        r[70] = driver_.rangingConfig();
        r[71] = detector_.values().offsetCount;
        // The snapshot has offsets 72 to 106, 35 bytes; the subscriber count written next sits at
        // 107 and would overwrite anything longer.
        coex_.snapshot(r + 72);
        r[107] = clients_.stateSubscribers();
        Qel_service_send_data(row(), kReportType, 0, now, r, report_bytes(0xA1));
    }
    if (config_.reportMask & (1u << 3)) {
        memset(r, 0, sizeof r);
        header(r, 0xA3);
        const ZovaroScanValues& v = detector_.values();
        // Eight floats fill offsets 16 to 47. The report is 49 bytes long, so its last byte stays
        // zero.
        const float f[] = {v.rate1, v.rate1n, v.rate2, v.rate2n, v.rate3, v.windowTime, driver_.thermal(), v.s1};
        memcpy(r + 16, f, sizeof f);
        Qel_service_send_data(row(), kReportType, 0, now, r, report_bytes(0xA3));
    }
    if (config_.reportMask & (1u << 4)) {
        memset(r, 0, sizeof r);
        header(r, 0xA4);
        r[16] = level_.index();
        r[17] = config_.levelMask;
        r[18] = config_.levelMode;
        putf(r, 20, level_.factor());
        putf(r, 24, level_.strength(config_.levelMask));
        Qel_service_send_data(row(), kReportType, 0, now, r, report_bytes(0xA4));
    }
}

// The state message goes out while state subscribers exist and the second
// pulse setting is not in use.
void ZovaroService::notifyClients() {
    if (clients_.stateSubscribers() == 0) return;
    uint8_t m[49] = {};
    m[1] = 0xA0;
    m[2] = reportSeq_;
    memcpy(m + 9, &scanStart_, 8);
    uint16_t state = detector_.strongSignal() ? 16 : 0;
    // A nonzero low byte switches the override on and the high byte is the state sent: 0x0201
    // sends 2. processScan applies the same rule to the detection state.
    if (config_.stateOverride & 0xFF) state = config_.stateOverride >> 8;
    memcpy(m + 17, &state, 2);
    uint64_t begin = Qel_get_current_timestamp();
    clients_.sendState(m, state);
    (void)begin;
}

// Reports 165 (the mode-3 block), 166 (the near block) and 167 (the state
// classes: time in ms and entries of each, then the running class), as
// `reportMask` bits 5 to 7 ask.
void ZovaroService::sendStatistics() {
    // Sized for report 167, the longest here: 896 bits plus the ID byte are 113 bytes.
    uint8_t r[113];
    uint64_t now = Qel_get_current_timestamp();
    if (config_.reportMask & (1u << 5)) {
        memset(r, 0, sizeof r);
        header(r, 0xA5);
        modeStats_.mode3Block(r + 16, now);
        Qel_service_send_data(row(), kReportType, 0, now, r, report_bytes(0xA5));
    }
    if (config_.reportMask & (1u << 6)) {
        memset(r, 0, sizeof r);
        header(r, 0xA6);
        modeStats_.nearBlock(r + 16, now);
        Qel_service_send_data(row(), kReportType, 0, now, r, report_bytes(0xA6));
    }
    if (config_.reportMask & (1u << 7)) {
        memset(r, 0, sizeof r);
        header(r, 0xA7);
        // Times start at offset 16 and entries at 64, which leaves room for 12 classes. With more,
        // the times would run into the entries, and the entries into the class byte at 112.
        for (unsigned c = 0; c < ZovaroStatistics::kClasses; ++c) {
            uint64_t ms = stats_.classTime(c, now) / 1000, entries = stats_.classEntries(c);
            // Values too large for 32 bits are held at 0xFFFFFFFF instead of wrapping to a small
            // number.
            put32(r, 16 + 4 * c, ms > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(ms));
            put32(r, 64 + 4 * c, entries > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(entries));
        }
        r[112] = uint8_t(stats_.currentClass());
        Qel_service_send_data(row(), kReportType, 0, now, r, report_bytes(0xA7));
    }
}

// What the scan left owed to the dictionary: keys 23, 21, 22, 20 and the
// distribution of key 28.
void ZovaroService::pushPending() {
    // An index into `increments` is also the distance from the first key, so the order 3, 1, 2, 0
    // yields keys 23, 21, 22, 20. Zero counts are not sent.
    ZovaroModeStatistics::Pending p = modeStats_.take();
    static constexpr unsigned kOrder[4] = {3, 1, 2, 0};
    for (unsigned i : kOrder)
        if (p.increments[i]) increment(uint8_t(kZovaroKeyHoldRecentNear + i), p.increments[i]);
    if (p.distribution) distribute(kZovaroKeyNearSeconds, p.seconds);
}

// Sends the key and count as two 32-bit words with no room for an answer. A failure is only
// logged; the count is not kept here for another try.
void ZovaroService::increment(uint8_t key, uint32_t count) {
    uint32_t pair[2] = {key, count};
    QelAnswerLength none{0, 0};
    uint32_t status = dictionary_.command(23, pair, sizeof pair, nullptr, &none);
    if (status) ZOVARO_LOG(5, "Zovaro", "AggD increment failed : 0x%X", status);
}

// Like increment(), but command 24 records one value under the key. The value is unsigned, so a
// negative one passes as its two's complement: -5 arrives as 0xFFFFFFFB.
void ZovaroService::distribute(uint8_t key, uint32_t value) {
    uint32_t pair[2] = {key, value};
    QelAnswerLength none{0, 0};
    uint32_t status = dictionary_.command(24, pair, sizeof pair, nullptr, &none);
    if (status) ZOVARO_LOG(5, "Zovaro", "AggD push distribution failed : 0x%X", status);
}
