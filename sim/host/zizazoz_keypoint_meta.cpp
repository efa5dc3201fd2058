/*
 * Checks the keypoint section of a frame's host metadata and turns it into a KeypointSection and a
 * line of text. decode_keypoint_section finds the section through a header word, tests its bounds
 * before reading it, then holds the counts and entries against each other.
 * decode_keypoint_metadata runs it with the texture scene's block pitch and reports the outcome.
 * An absent or unwritten section is a success, so callers must look at the flags as well as the
 * result.
 */
#include "sim/host/zizazoz_keypoint_meta.h"

#include <cstring>

#include "sim/devices/sensor_scene.h"

namespace sim {
namespace {

constexpr uint32_t kSectionWord = 128, kHeaderBytes = 276, kBlockCounts = 182, kClipCount = 236, kKeyCount = 240,
                   kEntries = 244, kEntryBytes = 8, kMaxKeys = 4096, kSectionBytes = kEntries + kMaxKeys * kEntryBytes,
                   kLentFill = 0xEEEEEEEEu;

uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
// Within `tolerance` of a corner: the corners lie between pixels, at
// k pitch - 1/2 (in halves: 2 v + 1 against 2 k pitch).
bool near_multiple(uint32_t v, uint32_t pitch, uint32_t tolerance) {
    // Distance to the nearest corner on either side, in half pixels. With pitch 16 and tolerance
    // 3, v = 13 leaves 27, which is 5 short of 32 and passes, while v = 12 is 7 short and fails.
    // The pitch must not be zero.
    const uint32_t r = (2 * v + 1) % (2 * pitch);
    return r <= 2 * tolerance || 2 * pitch - r <= 2 * tolerance;
}

}  // namespace

bool decode_keypoint_section(const uint8_t* b, size_t bytes, uint32_t pitch, uint32_t tolerance, KeypointSection* out,
                             std::string* why) {
    *out = KeypointSection{};
    // The comma operator sets the reason first and then returns false, a form the later failures
    // share.
    if (!b || bytes < kHeaderBytes) return *why = "host metadata shorter than its header", false;
    const uint32_t at = u32(b + kSectionWord);
    if (!at) return true;
    out->present = true;
    // at is compared with bytes before the subtraction, which would otherwise wrap around.
    if (at < kHeaderBytes || at > bytes || bytes - at < kSectionBytes)
        return *why = "section at " + std::to_string(at) + " leaves the buffer of " + std::to_string(bytes), false;
    const uint8_t* s = b + at;
    out->clipped = u32(s + kClipCount);
    out->keys = u32(s + kKeyCount);
    // As the host lent it: no record reached the frame (keypoints off).
    if (out->clipped == kLentFill && out->keys == kLentFill) {
        out->unwritten = true;
        out->keys = out->clipped = 0;
        return true;
    }
    if (out->keys > kMaxKeys) return *why = std::to_string(out->keys) + " keys, more than 4096", false;
    uint64_t sum = 0;
    // Stores each block's count and adds it to the sum in one step.
    for (uint32_t i = 0; i < 25; ++i) sum += out->block_counts[i] = u16(s + kBlockCounts + 2 * i);
    if (sum != out->keys)
        return *why = "block counts add up to " + std::to_string(sum) + ", not " + std::to_string(out->keys), false;
    // Walks all 4096 slots and not just the keys, so that leftovers past the count are found.
    for (uint32_t i = 0; i < kMaxKeys; ++i) {
        const uint8_t* e = s + kEntries + kEntryBytes * i;
        const KeypointSection::Key k{u16(e), u16(e + 2), static_cast<int32_t>(u32(e + 4))};
        if (i >= out->keys) {
            if (k.x || k.y || k.magnitude)
                return *why = "entry " + std::to_string(i) + " past the key count not zero", false;
            continue;
        }
        if (k.magnitude > 511 || k.magnitude < -511)
            return *why = "entry " + std::to_string(i) + " of magnitude " + std::to_string(k.magnitude), false;
        // A pitch of 0 turns the corner match off, and on_grid then stays 0.
        if (pitch && near_multiple(k.x, pitch, tolerance) && near_multiple(k.y, pitch, tolerance)) ++out->on_grid;
        out->entries.push_back(k);
    }
    return true;
}

bool decode_keypoint_metadata(const uint8_t* b, size_t bytes, std::vector<std::string>* lines) {
    KeypointSection k;
    std::string why;
    const bool ok = decode_keypoint_section(b, bytes, SensorScene::kTextureBlock, 3, &k, &why);
    if (!ok) {
        lines->push_back("keypoints: " + why);
        return false;
    }
    // No section is no error, and no line is added for it.
    if (!k.present) return true;
    if (k.unwritten) {
        lines->push_back("keypoints: section not written");
        return true;
    }
    std::string line = "keypoints: " + std::to_string(k.keys) + " keys (clipped " + std::to_string(k.clipped) + "), " +
                       std::to_string(k.on_grid) + " on the scene's corners, blocks";
    for (uint32_t n : k.block_counts) line += " " + std::to_string(n);
    lines->push_back(line);
    return true;
}

}  // namespace sim
