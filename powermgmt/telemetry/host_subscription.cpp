// The host's own subscriber of each row (message type 4) and what the host
// reads about the rows in pm_buffer.
#include <string.h>

#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

// The four tables lie back to back for two rows: 0x6000 + 2 x 672 = 0x6540, + 2 x 168 = 0x6690, +
// 2 x 4 = 0x6698. A change to an entry size moves the offsets after it.
constexpr uint32_t kNamesOffset = 0x6000;
constexpr uint32_t kNameBytes = 16;
constexpr uint32_t kRowNameBytes = 42 * kNameBytes;  // 672
constexpr uint32_t kCodesOffset = 0x6540;
constexpr uint32_t kRowCodeBytes = 42 * 4;  // 168
constexpr uint32_t kSamplingOffset = 0x6690;
constexpr uint32_t kReportingOffset = 0x6698;
constexpr uint64_t kRowBit = uint64_t(1) << 50;
constexpr uint64_t kSubscribeBit = uint64_t(1) << 51;
constexpr uint64_t kMaskField = (uint64_t(1) << 42) - 1;  // bits 8-49

// A row keeps pointers to its subscribers, so these entries stay in place; g_host_registered tells
// whether the row holds one.
pm_telemetry_subscriber g_host[kPmRows];
bool g_host_registered[kPmRows];

// A failed read counts as 0, which the clamp raises to the row's minimum.
uint32_t read_interval(uint32_t offset, uint32_t row) {
    uint32_t us = 0;
    if (!pm_telemetry_io.buffer_read(offset + 4 * row, &us, 4)) us = 0;
    return pm_host_interval(row, us);
}

}  // namespace

// An absent row, or one without a minimum, gets a minimum of 1, so a requested 0 becomes 1.
uint32_t pm_host_interval(uint32_t row, uint32_t us) {
    pm_row_state* state = pm_row(row);
    uint32_t minimum = state ? state->config->min_period_us : 0;
    if (minimum == 0) minimum = 1;
    if (us < minimum) return minimum;
    return us > kPmMaxIntervalUs ? kPmMaxIntervalUs : us;
}

void pm_channel_names_publish(const pm_telemetry_config* config) {
    if (!config) return;
    for (uint32_t r = 0; r < config->row_count && r < kPmRows; ++r) {
        const pm_telemetry_row_config& row = config->rows[r];
        uint8_t names[kRowNameBytes] = {};
        uint32_t codes[42] = {};
        uint32_t count = row.channel_count < 42 ? row.channel_count : 42;
        for (uint32_t c = 0; c < count; ++c) {
            // At most 15 bytes go into the zeroed array, so a final zero remains: a 20-character
            // name loses its last 5.
            if (row.channels[c].name)
                strncpy(reinterpret_cast<char*>(names + kNameBytes * c), row.channels[c].name, kNameBytes - 1);
            codes[c] = pm_channel_ktr_code(row.channels[c]);
        }
        pm_telemetry_io.buffer_write(kNamesOffset + kRowNameBytes * r, names, sizeof(names));
        pm_telemetry_io.buffer_write(kCodesOffset + kRowCodeBytes * r, codes, sizeof(codes));
    }
}

namespace {

// A new subscription replaces the host's previous one of the row. The
// accepted mask, or 0 when the row refused it.
uint64_t host_subscribe(uint32_t row, uint64_t word) {
    pm_telemetry_subscriber* host = &g_host[row];
    // Unsubscribing comes first because the row still points at the entry refilled below. A
    // refused request therefore leaves the host without a subscription.
    if (g_host_registered[row]) pm_row_unsubscribe(row, host);
    g_host_registered[row] = false;
    if (!(word & kSubscribeBit)) return 0;
    *host = pm_telemetry_subscriber{};
    // No callback is set: the host's entry only adds its mask and intervals to the row's plan.
    host->mask = pm_row_trim((word >> 8) & kMaskField, pm_row(row)->config->channel_count);
    host->sampling_us = read_interval(kSamplingOffset, row);
    host->reporting_us = read_interval(kReportingOffset, row);
    if (pm_row_subscribe(row, host) != 0) return 0;
    g_host_registered[row] = true;
    return host->mask;
}

}  // namespace

bool pm_telemetry_host_message(uint64_t word, uint64_t* answer) {
    if (!pm_telemetry_ready() || !zura_patch.pmut || !answer) return false;
    uint32_t row = (word & kRowBit) ? 1 : 0;
    *answer = zura_word(4, 0, 0) | (word & (kRowBit | kSubscribeBit));
    // An absent row is still answered, with an empty mask.
    if (!pm_row(row)) return true;
    pm_lock_take(&pm_telemetry_lock);
    *answer |= host_subscribe(row, word) << 8;
    pm_lock_release(&pm_telemetry_lock);
    return true;
}
