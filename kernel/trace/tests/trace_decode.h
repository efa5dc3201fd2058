// Host-side decoder of the trace buffer's word stream, written from the word
// formats alone: each record with its raw words, its value (extensions
// folded in) and the absolute time the stream's timestamps and deltas give.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace trace_test {

struct Record {
    enum Kind { kSwitch, kMask, kTimestamp, kString, kOrphan, kUnknown } kind = kUnknown;
    uint32_t id = 0;      // switch: the context left
    bool masked = false;  // mask change: interrupts became masked
    uint64_t value = 0;   // delta, or the timestamp
    uint64_t at = 0;      // absolute time after this record (0 before a timestamp)
    std::string text;     // user string
    std::vector<uint32_t> words;
};

inline std::vector<Record> decode(const std::vector<uint32_t>& words) {
    std::vector<Record> out;
    uint64_t now = 0;
    for (size_t i = 0; i < words.size();) {
        uint32_t head = words[i];
        Record r;
        r.kind = Record::kUnknown;
        unsigned shift = 0;
        size_t first = i++;
        if ((head & 1) == 0) {
            r.kind = Record::kOrphan;
        } else if ((head & 0x3F) == 0x3F) {
            r.kind = Record::kString;
            uint32_t length = (head >> 6) & 0xFF;
            for (uint32_t b = 0; b < length; ++b)
                r.text += static_cast<char>((words[i + b / 3] >> (8 + 8 * (b % 3))) & 0xFF);
            i += (length + 2) / 3;
        } else if ((head & 0x3F) == 0x1F) {
            r.kind = Record::kTimestamp;
            r.value = head >> 6;
            shift = 26;
        } else if ((head & 7) == 1) {
            r.kind = Record::kSwitch;
            r.id = (head >> 3) & 0xFF;
            r.value = head >> 11;
            shift = 21;
        } else if ((head & 7) == 3) {
            r.kind = Record::kMask;
            r.masked = (head >> 3) & 1;
            r.value = head >> 4;
            shift = 28;
        }
        if (shift) {
            for (; i < words.size() && (words[i] & 1) == 0; ++i, shift += 31)
                r.value |= static_cast<uint64_t>(words[i] >> 1) << shift;
        }
        if (r.kind == Record::kTimestamp) now = r.value;
        if (r.kind == Record::kSwitch || r.kind == Record::kMask) now += r.value;
        r.at = now;
        r.words.assign(words.begin() + first, words.begin() + i);
        out.push_back(r);
    }
    return out;
}

// The contexts left, in order, of the switch records.
inline std::vector<uint32_t> switch_ids(const std::vector<Record>& records) {
    std::vector<uint32_t> ids;
    for (const Record& r : records)
        if (r.kind == Record::kSwitch) ids.push_back(r.id);
    return ids;
}

}  // namespace trace_test
