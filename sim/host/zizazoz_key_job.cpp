/*
 * Builds a key-detection job and judges what it delivers. make_key_job fills two zeroed lists and
 * a picture, and its descriptors place the keys and the record in one list buffer. read_key_job
 * takes that buffer and recounts the regions from the listed keys, so both functions depend on the
 * same cell, region and offset constants. The buffer has to be filled with a known byte before the
 * job runs, because the reader looks for that byte just past the last key.
 */
#include "sim/host/zizazoz_key_job.h"

#include <string.h>

namespace sim {

namespace {

constexpr uint32_t kListRoom = 0x1000, kEntryAt = 8, kConfigAt = kEntryAt + 16, kActionAt = 8;
// Descriptors start at 8 + 152 = 160, and seven of 84 bytes end at 748, inside the 4096-byte list.
constexpr uint32_t kDescriptors = 7, kDescAt = kActionAt + 152, kDescBytes = 84, kUnused = 15;
constexpr uint32_t kFormatByte = 8, kKindKey = 12, kLocal = 0x80000000u, kRegions = 5, kXBits = 11;

// Copies the first n bytes of v as they lie in memory, so a two-byte field gets the low half on a
// little-endian host. The vector must already reach at + n, hence the assign before the first put.
void put(std::vector<uint8_t>& b, size_t at, uint32_t v, size_t n = 4) { memcpy(&b[at], &v, n); }
uint32_t get(const uint8_t* b, size_t at, size_t n = 4) {
    uint32_t v = 0;
    memcpy(&v, b + at, n);
    return v;
}

}  // namespace

KeyJob make_key_job() {
    KeyJob j;
    j.operations.assign(kListRoom, 0);
    put(j.operations, 0, 1), put(j.operations, 4, kEntryAt);
    put(j.operations, kEntryAt, 0xFFFFFFFFu), put(j.operations, kEntryAt + 4, kKindKey);
    const size_t c = kConfigAt;
    put(j.operations, c + 4, KeyJob::kSide), put(j.operations, c + 8, KeyJob::kSide), put(j.operations, c + 16, 1);
    put(j.operations, c + 60, 1);  // control word A bit 0, the table packets on
    put(j.operations, c + 72, KeyJob::kRegion, 2), put(j.operations, c + 74, KeyJob::kRegion, 2);
    for (size_t i = 0; i < kRegions * kRegions; ++i) put(j.operations, c + 76 + 2 * i, 30, 2);
    put(j.operations, c + 132, 0xFFFFF), put(j.operations, c + 136, 8);
    put(j.operations, c + 144, KeyJob::kCell, 2), put(j.operations, c + 146, KeyJob::kCell, 2);
    put(j.operations, c + 148, KeyJob::kSide / KeyJob::kCell, 2),
        put(j.operations, c + 150, KeyJob::kSide / KeyJob::kCell, 2);

    j.actions.assign(kListRoom, 0);
    put(j.actions, 0, 1), put(j.actions, 4, kActionAt);
    put(j.actions, kActionAt + 4, kLocal | 0), put(j.actions, kActionAt + 144, kDescriptors);
    // Every selector is set first, since one left at zero would name buffer 0, the list buffer.
    for (uint32_t d = 0; d < kDescriptors; ++d) put(j.actions, kDescAt + d * kDescBytes, kUnused);
    auto desc = [&](uint32_t d, uint32_t buffer, uint32_t offset, uint32_t stride, uint32_t height, uint32_t width) {
        const size_t at = kDescAt + d * kDescBytes;
        put(j.actions, at, buffer), put(j.actions, at + 4, offset);
        put(j.actions, at + 8, stride, 2), put(j.actions, at + 10, height, 2), put(j.actions, at + 12, width, 2);
        put(j.actions, at + 14, kFormatByte, 2);
    };
    desc(0, KeyJob::kPictureBuffer, 0, KeyJob::kSide, KeyJob::kSide, KeyJob::kSide);
    desc(2, KeyJob::kListBuffer, 0, KeyJob::kListBytes, 1, KeyJob::kListBytes);
    desc(6, KeyJob::kListBuffer, KeyJob::kRecordAt, 64, 1, 64);

    // Two bright squares on a dark ground: eight corners, no two in a cell.
    j.picture.assign(KeyJob::kSide * KeyJob::kSide, 16);
    // The squares cover 10..25 and 38..53, so their edges fall in cells 0, 1 and 2, 3 of 16
    // pixels, and each corner gets a cell of its own.
    for (uint32_t s : {10u, 38u})
        for (uint32_t y = s; y < s + 16; ++y)
            for (uint32_t x = s; x < s + 16; ++x) j.picture[y * KeyJob::kSide + x] = 200;
    return j;
}

bool read_key_job(const uint8_t* b, uint32_t size, uint8_t fill, std::string* line) {
    auto say = [&](bool ok, const std::string& text) {
        *line = "key job: " + text + (ok ? "" : ": WRONG");
        return ok;
    };
    if (size < KeyJob::kRecordAt + KeyJob::kRecordBytes) return say(false, "its buffer is short of the record");
    const uint8_t* r = b + KeyJob::kRecordAt;
    const uint32_t score = get(r, 0), count = get(r, 4);
    const uint32_t cells = (KeyJob::kSide / KeyJob::kCell) * (KeyJob::kSide / KeyJob::kCell);
    // With 64 / 16 = 4 cells a side the limit is 16 keys, which also keeps the loop below inside
    // the 256-byte list.
    if (!count || count > cells || count > KeyJob::kListBytes / 4)
        return say(false, std::to_string(count) + " keys of " + std::to_string(cells) + " cells");
    uint32_t tally[kRegions * kRegions] = {};
    std::string keys;
    for (uint32_t k = 0; k < count; ++k) {
        // x is the low 11 bits and y all the rest: 51210 = 25 * 2048 + 10 is the key 10,25. Stray
        // high bits make y too large and fail the margin test.
        const uint32_t w = get(b, 4 * k), x = w & ((1u << kXBits) - 1), y = w >> kXBits;
        if (x < KeyJob::kMargin || y < KeyJob::kMargin || x + KeyJob::kMargin >= KeyJob::kSide ||
            y + KeyJob::kMargin >= KeyJob::kSide)
            return say(false, "key " + std::to_string(k) + " at " + std::to_string(x) + "," + std::to_string(y));
        // Five regions of 12 pixels cover 0..59, so coordinate 60, the last one the margin admits,
        // is counted in region 4.
        const uint32_t col = x / KeyJob::kRegion < kRegions ? x / KeyJob::kRegion : kRegions - 1;
        const uint32_t row = y / KeyJob::kRegion < kRegions ? y / KeyJob::kRegion : kRegions - 1;
        ++tally[kRegions * col + row];
        keys += " " + std::to_string(x) + "," + std::to_string(y);
    }
    // The multiplication repeats the fill byte four times, 0xEE giving 0xEEEEEEEE.
    if (count < KeyJob::kListBytes / 4 && get(b, 4 * count) != fill * 0x01010101u)
        return say(false, "the list runs past its " + std::to_string(count) + " keys");
    for (uint32_t i = 0; i < kRegions * kRegions; ++i)
        if (get(r, 8 + 2 * i, 2) != tally[i])
            return say(false, "region entry " + std::to_string(i) + " counts " + std::to_string(get(r, 8 + 2 * i, 2)) +
                                  ", its keys " + std::to_string(tally[i]));
    return say(true, std::to_string(count) + " keys, best " + std::to_string(score) + ", regions tally; keys" + keys);
}

}  // namespace sim
