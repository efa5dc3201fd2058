// What the host reads and writes of the PRC block: its polarity curves
// and settings (block types 2 and 3) and, through the block, the pipe's
// level tables and their configuration (types 2 with a first index of 0,
// and 4). Every index and version is checked before anything changes.
#include <string.h>

#include "display/blocks/prc/prc.h"
#include "display/blocks/base/byte_fields.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// 256 curve samples and one end point, 16 bits each, make 514 bytes per channel. Three channels
// after the 4-byte version end at byte 1546 of the 1548-byte record.
constexpr uint32_t kSampleBytes = 2 * 257;

uint16_t rd16(const uint8_t* r, uint32_t at) { return bytes::at<uint16_t>(r, at); }
uint32_t rd32(const uint8_t* r, uint32_t at) { return bytes::at<uint32_t>(r, at); }
void wr16(uint8_t* r, uint32_t at, uint32_t v) { bytes::set(r, at, uint16_t(v)); }
void wr32(uint8_t* r, uint32_t at, uint32_t v) { bytes::set(r, at, v); }

// Checked before a setter touches state, so a record of another version changes nothing. The
// getters write this same word, which lets a record that was read be handed back unchanged.
bool version_ok(const uint8_t* r, const char* op) {
    const uint32_t v = rd32(r, 0);
    if (v == prc::kVersion) return true;
    GLB_LOG("GLB::%s -- PRC version mismatch (got %d, expected %d)\n", op, int(v), int(prc::kVersion));
    return false;
}

}  // namespace

// Also refuses while state_ is null. The four accessors below dereference state_ with no check but
// this one, so it has to stay their first step.
bool UPBlock_PRC_v2::refused_in_normal_mode() {
    if (!lock_ && state_) return false;
    GLB_LOG("PRC can't be touched by AP in normal mode\n");
    return true;
}

// Splits each sample between two tables: the low byte goes to the low table, the bits above it to
// the high one. Four samples share a word, the first in the lowest byte. The bank must be 0 or 1,
// which handle_luts enforces; a larger one would index past the 390-word tables.
uint32_t UPBlock_PRC_v2::set_LUTs(const uint8_t* luts, bool polarity, uint32_t bank) {
    if (refused_in_normal_mode()) return kNotOnThisPath;
    if (!version_ok(luts, "set_LUTs")) return kBadArgument;
    uint32_t* high = state_->polarity[polarity ? 1 : 0];
    uint32_t* low = state_->polarity[polarity ? 3 : 2];
    for (uint32_t c = 0; c < 3; ++c) {
        const uint8_t* samples = luts + 4 + c * kSampleBytes;
        for (uint32_t j = 0; j < 64; ++j) {
            uint32_t h = 0, l = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t s = rd16(samples, 2 * (4 * j + k));
                l |= (s & 0xFF) << (8 * k);
                // Curve samples keep 14 bits: 0x1234 puts 0x34 in the low word and 0x12 in the
                // high word, and bits 14 and 15 are dropped.
                h |= (s >> 8 & 0x3F) << (8 * k);
            }
            // Each bank holds 192 words, 64 per channel. Bank 1, channel 2, j = 63 gives 192 + 128
            // + 63 = 383, the last word before the tails.
            high[bank * 192 + c * 64 + j] = h;
            low[bank * 192 + c * 64 + j] = l;
        }
        // The end point keeps one more high bit than the curve samples, so it can hold 0x4000, one
        // step past their largest value of 0x3FFF. It sits alone in a tail word: bank 1, channel 2
        // lands at 384 + 3 + 2 = 389.
        const uint32_t end = rd16(samples, 2 * 256);
        high[prc::kRowWords + bank * 3 + c] = end >> 8 & 0x7F;
        low[prc::kRowWords + bank * 3 + c] = end & 0xFF;
    }
    dirty_ |= kDirtyAll;
    host_->request_refresh();
    return 0;
}

uint32_t UPBlock_PRC_v2::get_LUTs(uint8_t* luts, bool polarity, uint32_t bank) {
    if (refused_in_normal_mode()) return kNotOnThisPath;
    const uint32_t* high = state_->polarity[polarity ? 1 : 0];
    const uint32_t* low = state_->polarity[polarity ? 3 : 2];
    // Clears the whole record first, so the two bytes after the third curve read as zero.
    memset(luts, 0, prc::kLutsBytes);
    wr32(luts, 0, prc::kVersion);
    for (uint32_t c = 0; c < 3; ++c) {
        uint8_t* samples = luts + 4 + c * kSampleBytes;
        for (uint32_t i = 0; i < 256; ++i) {
            // Reverses the packing of set_LUTs: bank 1, channel 1, sample 130 is in word 192 + 64
            // + 32 = 288, at shift 16.
            const uint32_t word = bank * 192 + c * 64 + i / 4, shift = 8 * (i % 4);
            wr16(samples, 2 * i, (low[word] >> shift & 0xFF) | (high[word] >> shift & 0xFF) << 8);
        }
        const uint32_t tail = prc::kRowWords + bank * 3 + c;
        wr16(samples, 2 * 256, (low[tail] & 0xFF) | (high[tail] & 0xFF) << 8);
    }
    return 0;
}

// The field groups the mask names; the rest keep their values.
uint32_t UPBlock_PRC_v2::set_config(const uint8_t* r) {
    if (refused_in_normal_mode()) return kNotOnThisPath;
    if (!version_ok(r, "set_config")) return kBadArgument;
    // Each of bits 0 to 6 selects one group; bit 7 is ignored. An empty mask changes no field but
    // still marks the block dirty and asks for a refresh.
    const uint8_t mask = r[4];
    State& s = *state_;
    // Only the low two control bits belong to the host; the others, kDisabled among them, keep
    // their state.
    if (mask & 1) s.control = (s.control & ~3u) | (r[5] & 3);
    if (mask & 2) {
        // Three bytes per entry, one bit taken from each: bytes 1, 0, 1 become 5. The 64 entries
        // fill bytes 6 to 197, and the two nibbles that follow share this mask bit.
        for (uint32_t e = 0; e < prc::kPatternWords; ++e)
            s.pattern[e] =
                uint32_t(r[6 + 3 * e] & 1) | uint32_t(r[7 + 3 * e] & 1) << 1 | uint32_t(r[8 + 3 * e] & 1) << 2;
        s.nibbles[0] = rd16(r, 198) & 15, s.nibbles[1] = rd16(r, 200) & 15;
    }
    if (mask & 4)
        for (uint32_t i = 0; i < 3; ++i) s.twoBits[i] = r[202 + i] & 3;
    if (mask & 8) s.byteField = uint8_t(rd32(r, 208));
    if (mask & 16) s.bytePair[0] = uint8_t(rd32(r, 212)), s.bytePair[1] = uint8_t(rd32(r, 216));
    // The host's 3 x 64 words fill the first 192 of the table's 195.
    if (mask & 32) {
        for (uint32_t i = 0; i < 192; ++i) s.extra[i] = rd32(r, 220 + 4 * i);
        s.extraValid = true;
    }
    if (mask & 64) {
        // The ramp has one byte per entry, bytes 988 to 1020, widened to a word each.
        for (uint32_t i = 0; i < prc::kRampWords; ++i) s.ramp[i] = r[988 + i];
        s.rampValid = true;
    }
    // Together with dirty_ this keeps is_settled false until both have been cleared.
    needsFirst_ = true;
    dirty_ |= kDirtyAll;
    host_->request_refresh();
    return 0;
}

uint32_t UPBlock_PRC_v2::get_config(uint8_t* r) {
    if (refused_in_normal_mode()) return kNotOnThisPath;
    const State& s = *state_;
    memset(r, 0, prc::kConfigBytes);
    wr32(r, 0, prc::kVersion);
    // Names all seven groups, so passing this record to set_config restores every one of them.
    r[4] = 0x7F;
    r[5] = uint8_t(s.control & 3);
    for (uint32_t e = 0; e < prc::kPatternWords; ++e)
        for (uint32_t b = 0; b < 3; ++b) r[6 + 3 * e + b] = uint8_t(s.pattern[e] >> b & 1);
    wr16(r, 198, s.nibbles[0]);
    wr16(r, 200, s.nibbles[1]);
    for (uint32_t i = 0; i < 3; ++i) r[202 + i] = s.twoBits[i];
    wr32(r, 208, s.byteField);
    wr32(r, 212, s.bytePair[0]);
    wr32(r, 216, s.bytePair[1]);
    for (uint32_t i = 0; i < 192; ++i) wr32(r, 220 + 4 * i, s.extra[i]);
    for (uint32_t i = 0; i < prc::kRampWords; ++i) r[988 + i] = uint8_t(s.ramp[i]);
    return 0;
}

// The first index chooses the target. Zero means the pipe's level tables and takes five indices;
// any other value means this block's curves and takes three, polarity then bank. A count of 4 fits
// neither form. For example {1, 1, 0} reaches polarity 1, bank 0: tables 1 and 3, words 0 to 191
// and their tails.
uint32_t UPBlock_PRC_v2::handle_luts(bool set, uint8_t* data, const uint32_t* ix, uint32_t count) {
    const char* op = set ? "set_LUTs" : "get_LUTs";
    if (!ix || !count || !data) return kBadArgument;
    // This branch goes to the host without consulting the normal-mode lock or prc_available; those
    // guard only the block's own curves.
    if (ix[0] == 0) {
        if (count != 5) {
            GLB_LOG("GLB PRC %s: wrong index count: %u\n", op, count);
            return kBadArgument;
        }
        if (ix[4] > 1) {
            GLB_LOG("GLB PRC %s: wrong indices: %llu %llu %llu %llu\n", op, (unsigned long long)ix[1],
                    (unsigned long long)ix[2], (unsigned long long)ix[3], (unsigned long long)ix[4]);
            return kBadArgument;
        }
        // The pipe keeps no way to read its level tables back.
        if (!set) return kUnsupported;
        // The third index is passed ahead of the second, so keep this order when changing either
        // side.
        return host_->set_normal_mode_LUTs(data, ix[1], ix[3], ix[2], ix[4] != 0);
    }
    if (count != 3) {
        GLB_LOG("GLB PRC %s: wrong index count: %u\n", op, count);
        return kBadArgument;
    }
    if (ix[1] > 1 || ix[2] > 1) {
        GLB_LOG("GLB PRC %s: wrong indices: %llu %llu\n", op, (unsigned long long)ix[1], (unsigned long long)ix[2]);
        return kBadArgument;
    }
    // Asked after the index checks, so malformed indices give kBadArgument even while the block is
    // unavailable.
    if (!host_->prc_available()) return kNotNow;
    return set ? set_LUTs(data, ix[1] != 0, ix[2]) : get_LUTs(data, ix[1] != 0, ix[2]);
}

// Without a block manager nothing is registered and the host has no route to these tables. The
// callbacks get this block back as a bare pointer, so it must be alive whenever one of them runs.
void UPBlock_PRC_v2::register_handlers() {
    BlockManager* manager = host_->block_manager();
    if (!manager) return;
    using Self = UPBlock_PRC_v2;
    PBTBlockHandler* handlers[3] = {
        PBTBlockHandler::create(
            {int32_t(prc::kLutsType), 3, 5, prc::kLutsBytes, nullptr, 0, false}, this,
            [](void* c, const void* r, const uint32_t* p, uint32_t n, uint64_t, uint32_t) {
                // The getter receives its record as const too, though it fills it in; hence the
                // cast.
                return static_cast<Self*>(c)->handle_luts(false, static_cast<uint8_t*>(const_cast<void*>(r)), p, n);
            },
            [](void* c, const void* r, const uint32_t* p, uint32_t n, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->handle_luts(true, static_cast<uint8_t*>(const_cast<void*>(r)), p, n);
            },
            nullptr),
        PBTBlockHandler::create(
            {int32_t(prc::kConfigType), 0, 0, prc::kConfigBytes, nullptr, 0, false}, this,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->get_config(static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->set_config(static_cast<const uint8_t*>(r));
            },
            nullptr),
        PBTBlockHandler::create(
            {int32_t(prc::kTabConfigType), 0, 0, prc::kTabConfigBytes, nullptr, 0, false}, this,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                // Table configuration belongs to the pipe, so this block adds no lock or version
                // check of its own here.
                return static_cast<Self*>(c)->host_->get_tab_config(static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->host_->set_tab_config(static_cast<const uint8_t*>(r));
            },
            nullptr),
    };
    for (PBTBlockHandler* h : handlers)
        if (h) {
            // The manager must have the handler before this function gives up its own reference.
            manager->add(h);
            h->release();
        }
}

}  // namespace GLB
