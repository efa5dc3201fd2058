// The held-report queue: entries appended after the newest, taken from the
// oldest; the queue restarts at offset 0 once it is empty.
#include <string.h>

#include "alwayson/hub/endpoints/held_reports.h"

namespace {

constexpr uint32_t kLengthBits = 0x3FFF;
constexpr uint32_t kPayloadBias = 12;

uint32_t align4(uint32_t v) { return (v + 3) & ~3u; }

}  // namespace

HistoricalQueue::Header HistoricalQueue::headerAt(uint16_t offset) const {
    Header h;
    memcpy(&h, buffer_ + offset, sizeof h);
    return h;
}

uint32_t HistoricalQueue::used() const {
    if (empty()) return 0;
    return headerAt(newest_).end - oldest_;
}

bool HistoricalQueue::store(HostEndpoint* endpoint, uint32_t mode, uint32_t subChannel, const QelSegment* segments,
                            uint32_t count, uint32_t reportFlags, uint32_t wakeReason) {
    uint64_t length = iovec_total_length(segments, count);
    if (length + kPayloadBias > kLengthBits) return false;
    uint32_t start = empty() ? 0 : headerAt(newest_).end;
    uint32_t end = start + kEntryHeaderBytes + align4(static_cast<uint32_t>(length));
    if (end > kCapacity) return false;
    Header h = {endpoint,    static_cast<uint16_t>(end),
                newest_,     static_cast<uint16_t>((length + kPayloadBias) | (mode & 3) << 14),
                0,           subChannel,
                reportFlags, wakeReason};
    memcpy(buffer_ + start, &h, sizeof h);
    uint8_t* at = buffer_ + start + kEntryHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        memcpy(at, segments[i].address, segments[i].length);
        at += segments[i].length;
    }
    if (empty()) oldest_ = static_cast<uint16_t>(start);
    newest_ = static_cast<uint16_t>(start);
    return true;
}

// Entries are taken oldest first; one of another endpoint is skipped over
// but stays, so the queue compacts only once it is empty.
bool HistoricalQueue::takeOldest(HostEndpoint* endpoint, Entry* out, uint8_t* scratch, uint32_t scratchBytes) {
    if (empty()) return false;
    for (uint16_t at = oldest_;;) {
        Header h = headerAt(at);
        uint32_t length = (h.lengthWord & kLengthBits) - kPayloadBias;
        bool taken = h.endpoint != nullptr && (endpoint == nullptr || h.endpoint == endpoint);
        if (taken && length <= scratchBytes) {
            memcpy(scratch, buffer_ + at + kEntryHeaderBytes, length);
            *out = {h.endpoint, uint32_t(h.lengthWord >> 14), h.subChannel, h.reportFlags, h.wakeReason, length,
                    scratch};
            h.endpoint = nullptr;  // a hole until the entries before it are gone
            memcpy(buffer_ + at, &h, sizeof h);
            while (!empty() && headerAt(oldest_).endpoint == nullptr) {
                if (oldest_ == newest_) {
                    clear();
                    break;
                }
                oldest_ = headerAt(oldest_).end;
            }
            return true;
        }
        if (at == newest_) return false;
        at = h.end;
    }
}
