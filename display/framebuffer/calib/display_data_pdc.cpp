// The PDC tables ('LCOD' blocks): collected per response bin, checked as a
// complete set and sent after the walk, interpolated between the chosen
// bin and the next one.
#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/calib/display_data_parser.h"
#include "display/framebuffer/calib/record_bytes.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// Byte offsets in an outgoing PDC record: a version word, three 578-byte DC tables from 4, three
// PM tables from 1738, and the frame count at 3472.
constexpr uint32_t kLutValues = 289, kDc = 4, kPm = 4 + 3 * kLutValues * 2, kFrames = kPm + 3 * kLutValues * 2;

bool all_zero(const uint8_t* p, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

// Picks the bin whose thresholds enclose the response, and how far the response lies towards the
// next bin. With t[1] = 0.4, t[2] = 0.6 and a response of 0.5, the loop stops at i = 2, giving bin
// 2 and fraction 0.5.
void DisplayDataBlockParser::decideBin(const float t[6]) {
    float r = pdc_.responseOverride;
    if (r == 0) {
        const uint32_t v = getter_ ? getter_("first-frame-response", context_) : 0xFFFFFFFFu;
        // The property is scaled by 10 / 2^24, so 1677722 becomes about 1.0. A missing getter or
        // an all-ones answer gives 0.5.
        r = v == 0xFFFFFFFFu ? 0.5f : 10.0f * float(v) * (1.0f / 16777216.0f);
    }
    pdc_.bin = 1, pdc_.fraction = 0;
    for (unsigned i = 0; i < 6; ++i) {
        if (!(r <= t[i])) continue;
        // A response equal to t[i] gives fraction 1, which puts the full weight on the next bin.
        if (i >= 1 && i <= 4) pdc_.bin = uint16_t(i), pdc_.fraction = (r - t[i - 1]) / (t[i] - t[i - 1]);
        else pdc_.bin = i ? 5 : 1;
        break;
    }
    // A threshold that is not a number gives no fraction to blend with.
    if (!(pdc_.fraction > 0 && pdc_.fraction <= 1)) pdc_.fraction = 0;
    // Later blocks keep this choice, so only the thresholds of the first block to get this far
    // count.
    pdc_.binDecided = true;
}

// Finds or creates the table for a key set in the list of its bin. Null means a duplicate channel,
// a failed allocation, or an empty mask with no table to match.
DisplayDataBlockParser::PdcTable* DisplayDataBlockParser::findPdcTable(uint16_t bin, uint32_t temperature,
                                                                       uint32_t brightness, uint8_t mask, uint16_t sf,
                                                                       uint32_t frequency) {
    PdcTable** list = bin == pdc_.bin                               ? &pdc_.chosen
                      : (pdc_.fraction != 0 && bin == pdc_.bin + 1) ? &pdc_.next
                                                                    : nullptr;
    auto keyed = [&](PdcTable* t) {
        t->temperature = temperature, t->brightness = brightness, t->sf = sf, t->frequency = frequency;
        wr32(t->record, 0, 3);
        return t;
    };
    // Blocks of a bin that is not needed land in one reusable scratch table. They still pass
    // through the checks in readLcod and still add their keys to the shared lists, but they are
    // never sent.
    if (!list) {
        if (!mask) return nullptr;
        if (!pdc_.scratch) pdc_.scratch = static_cast<PdcTable*>(malloc(sizeof(PdcTable)));
        if (!pdc_.scratch) return nullptr;
        memset(pdc_.scratch, 0, sizeof(PdcTable));
        return keyed(pdc_.scratch);
    }
    // Colour channels may come in separate blocks that share one table: after an R block, a G
    // block with the same keys gets that table back, while a second R block is a duplicate.
    for (PdcTable* t = *list; t; t = t->next) {
        if (t->temperature != temperature || t->brightness != brightness || t->frequency != frequency || t->sf != sf)
            continue;
        if (t->channels & mask) {
            GLB_LOG(
                "parser_error: Duplicate PDC table (bin=%d temp=%d bright=%d sf=%d freq=%d chan=%X) found in input.\n",
                int(bin), int(temperature >> 16), int(brightness >> 16), int(sf), int(frequency), unsigned(mask));
            return nullptr;
        }
        return t;
    }
    if (!mask) return nullptr;
    // Zeroed memory matters here, because zero channels and zero frames mean that nothing has been
    // stored yet.
    auto* t = static_cast<PdcTable*>(calloc(1, sizeof(PdcTable)));
    if (!t) return nullptr;
    t->next = *list;
    *list = t;
    return keyed(t);
}

bool DisplayDataBlockParser::readLcod(const uint8_t* p, uint32_t words, uint32_t version) {
    if (pdc_.version == 3 && version != 0x30000) {
        GLB_LOG("parser_error: unexpected block version %d\n", int(version >> 16));
        return false;
    }
    // The 336 words include the header, leaving 1332 payload bytes. The last field read is the two
    // bytes at 1330, so this one test covers all the fixed offsets below.
    if (words != 336) {
        GLB_LOG("parser_error: unexpected block size %d\n", int(words));
        return false;
    }
    pdc_.version = 3;
    pdc_.first = rd16(p);
    if (!pdc_.binDecided) {
        float t[6];
        // The floats start two bytes into the payload, so they are copied out rather than read in
        // place.
        memcpy(t, p + 2, sizeof t);
        decideBin(t);
    }
    const uint32_t letters = rd32(p + 34);
    uint8_t mask = 0;
    bool illegal = false;
    // Spaces are skipped, so 'R' with three spaces gives mask 1 and all three letters with one
    // space give 7. Any other character, a zero byte included, rejects the block.
    for (unsigned i = 0; i < 4; ++i) {
        const char c = char(letters >> (8 * i));
        if (c == 'R') mask |= 1;
        else if (c == 'G') mask |= 2;
        else if (c == 'B') mask |= 4;
        else if (c != ' ') GLB_LOG("parser_error: Illegal channel code %c\n", c), illegal = true;
    }
    if (illegal || !letters || !mask) {
        GLB_LOG("parser_error: useless PDC table\n");
        return false;
    }
    // These values are overwritten by each block that gets this far, so sendPdc reports those of
    // the last one.
    for (unsigned i = 0; i < 10; ++i) pdc_.words[i] = rd32(p + 38 + 4 * i);
    pdc_.word = rd32(p + 78);
    for (unsigned i = 0; i < 4; ++i) pdc_.quad[i] = rd32(p + 82 + 4 * i);
    pdc_.extra[0] = rd16(p + 1328), pdc_.extra[1] = rd16(p + 1330);
    for (unsigned i = 0; i < 17; ++i) {
        const uint16_t dc = rd16(p + 98 + 2 * i), pm = rd16(p + 710 + 2 * i);
        // Zero stands for an entry not yet recorded. After that, blocks must agree on it, since
        // one configuration serves all tables.
        if (pdc_.dcIndex[i] && pdc_.dcIndex[i] != dc) {
            GLB_LOG("parser_error: inconsistent DC index\n");
            return false;
        }
        if (pdc_.pmIndex[i] && pdc_.pmIndex[i] != pm) {
            GLB_LOG("parser_error: inconsistent PM index\n");
            return false;
        }
        pdc_.dcIndex[i] = dc, pdc_.pmIndex[i] = pm;
    }
    const uint16_t frames = rd16(p + 1322);
    if (frames != 1 && frames != 2) {
        GLB_LOG("parser_error: illegal frame count %d\n", int(frames));
        return false;
    }
    const uint16_t bin = rd16(p + 26), tenths = rd16(p + 28), sf = rd16(p + 30), bright = rd16(p + 32);
    // Converts tenths to 16.16 fixed point: 255 becomes 255 * 65536 / 10 = 1671168, which is 25.5.
    // The largest 16-bit input still fits in 32 bits after the shift.
    const uint32_t temperature = (uint32_t(tenths) << 16) / 10, brightness = uint32_t(bright) << 16;
    const uint32_t frequency = rd32(p + 1324);
    PdcTable* t = findPdcTable(bin, temperature, brightness, mask, sf, frequency);
    if (!t) return false;
    // The frame count is shared by the channels of a table, so blocks that fill it must agree.
    if (t->frames && t->frames != frames) {
        GLB_LOG("parser_error: inconsistent nframes value\n");
        return false;
    }
    t->channels |= mask;
    // A block carries a single DC table, which is copied to each channel named in its mask.
    for (unsigned c = 0; c < 3; ++c)
        if (mask & (1u << c)) memcpy(t->record + kDc + c * kLutValues * 2, p + 132, kLutValues * 2);
    if (all_zero(p + 132, kLutValues * 2)) {
        GLB_LOG("parser_error: DCLUT[%d, %d, %d, %d, %d, %d] is all zeros\n", int(bin), int(tenths / 10), int(bright),
                int(mask), int(sf), int(frequency));
        return false;
    }
    for (unsigned c = 0; c < 3; ++c)
        if (mask & (1u << c)) memcpy(t->record + kPm + c * kLutValues * 2, p + 744, kLutValues * 2);
    if (all_zero(p + 744, kLutValues * 2)) {
        GLB_LOG("parser_error: PMLUT[%d, %d, %d, %d, %d, %d] is all zeros\n", int(bin), int(tenths / 10), int(bright),
                int(mask), int(sf), int(frequency));
        return false;
    }
    t->frames = frames;
    wr16(t->record, kFrames, frames);
    // Keys are listed only for blocks that passed the checks above. The chain stops at the first
    // list that is full, and the block then counts as failed.
    return insertSortedIndex(pdc_.temperatures, pdc_.tCount, 10, temperature) &&
           insertSortedIndex(pdc_.brightnesses, pdc_.bCount, 10, brightness) &&
           insertSortedIndex(pdc_.sfs, pdc_.sfCount, 10, sf) &&
           insertSortedIndex(pdc_.frequencies, pdc_.fCount, 10, frequency);
}

// Runs after the walk, when the key lists no longer change, and stores each table's positions in
// them for sendPdc.
bool DisplayDataBlockParser::checkPdcList(PdcTable* list) {
    uint32_t tables = 0;
    for (PdcTable* t = list; t; t = t->next, ++tables) {
        t->index[0] = indexOf(pdc_.temperatures, pdc_.tCount, t->temperature);
        t->index[1] = indexOf(pdc_.brightnesses, pdc_.bCount, t->brightness);
        t->index[2] = indexOf(pdc_.sfs, pdc_.sfCount, t->sf);
        t->index[3] = indexOf(pdc_.frequencies, pdc_.fCount, t->frequency);
        // 7 is R, G and B together, so a table still waiting for a channel fails the whole set.
        if (t->channels != 7) {
            GLB_LOG("parser_error: PDC missing at least 1 channel\n");
            return false;
        }
    }
    // findPdcTable keeps key sets distinct, so an equal count means a full grid: 2 temperatures, 3
    // brightnesses, 1 sf and 1 frequency need 6 tables.
    if (tables != uint32_t(pdc_.tCount) * pdc_.bCount * pdc_.sfCount * pdc_.fCount) {
        GLB_LOG("parser_error: missing PDC LUTs\n");
        return false;
    }
    return true;
}

bool DisplayDataBlockParser::checkPdc() {
    // The bit is cleared first so that each early return leaves the set marked as not ready.
    ready_ &= uint8_t(~1u);
    if (pdc_.version != 3) {
        GLB_LOG("parser_error: unexpected PDC table version %d\n", int(pdc_.version));
        return false;
    }
    if (pdc_.fraction > 0 && !pdc_.next) {
        GLB_LOG("parser_error: PDC missing bin\n");
        return false;
    }
    // Both bins are measured against the same key lists, so once both pass, each table of the
    // chosen bin has a partner in the next one.
    if (!checkPdcList(pdc_.chosen) || (pdc_.fraction != 0 && !checkPdcList(pdc_.next))) return false;
    ready_ |= 1;
    return true;
}

// Sends the configuration and then one record per key set, either the stored one or a blend of two
// bins.
void DisplayDataBlockParser::sendPdc() {
    PdcState& d = pdc_;
    uint8_t config[kPdcConfigBytes] = {};
    wr32(config, 0, d.version);
    for (unsigned i = 0; i < 10; ++i) {
        wr32(config, 4 + 4 * i, d.temperatures[i]), wr32(config, 44 + 4 * i, d.brightnesses[i]);
        wr16(config, 84 + 2 * i, d.sfs[i]), wr32(config, 104 + 4 * i, d.frequencies[i]);
        wr32(config, 228 + 4 * i, d.words[i]);
    }
    for (unsigned i = 0; i < 17; ++i) wr16(config, 144 + 2 * i, d.dcIndex[i]), wr16(config, 178 + 2 * i, d.pmIndex[i]);
    wr16(config, 212, d.first), wr16(config, 214, d.tCount), wr16(config, 216, d.bCount);
    wr16(config, 218, 17), wr16(config, 220, 17), wr16(config, 222, d.sfCount), wr16(config, 224, d.fCount);
    wr32(config, 268, d.word);
    for (unsigned i = 0; i < 4; ++i) wr32(config, 272 + 4 * i, d.quad[i]);
    wr16(config, 288, d.extra[0]), wr16(config, 290, d.extra[1]);
    if (!send(kPdcConfig, config, sizeof config, nullptr, 0)) {
        GLB_LOG("parser_error: failed to set PDC table config\n");
        return;
    }
    GLB_LOG("parser_info: set PDC table config succeeded\n");
    // The bin is logged in 16.16 form, so bin 2 with fraction 0.5 shows as 0x28000.
    GLB_LOG("parser_info: PDC bin interpolation, bin = 0x%x\n", unsigned((float(d.bin) + d.fraction) * 65536 + 0.5f));
    // One buffer serves all blended tables and is overwritten by the next, so the callback must be
    // done with a record when it returns.
    auto* lerped = static_cast<uint8_t*>(calloc(1, kPdcLutBytes));
    if (!lerped) return;
    bool all = true;
    for (PdcTable* a = d.chosen; a; a = a->next) {
        const uint8_t* record = a->record;
        if (d.fraction != 0) {
            // Partners are matched on all four list positions, as the two lists need not be in the
            // same order.
            PdcTable* b = d.next;
            while (b && memcmp(b->index, a->index, sizeof a->index)) b = b->next;
            if (!b) {
                GLB_LOG("parser_error: bin tables do not correlate.\n");
                all = false;
                break;
            }
            wr32(lerped, 0, 3);
            // The two bins may differ in frame count; the larger one is sent.
            wr16(lerped, kFrames, a->frames > b->frames ? a->frames : b->frames);
            bool zero = false;
            for (unsigned lut = 0; lut < 2 && !zero; ++lut)
                for (unsigned c = 0; c < 3 && !zero; ++c) {
                    const uint32_t at = (lut ? kPm : kDc) + c * kLutValues * 2;
                    for (uint32_t i = 0; i < kLutValues; ++i) {
                        const float va = rd16(a->record + at + 2 * i), vb = rd16(b->record + at + 2 * i);
                        // Adding 0.5 before the cast rounds to nearest: 100 and 200 at fraction
                        // 0.25 give 125. The fraction is at most 1, so the result lies between the
                        // two inputs and fits in 16 bits.
                        wr16(lerped, at + 2 * i, uint16_t(int32_t(va + d.fraction * (vb - va) + 0.5f)));
                    }
                    // Rounding can empty a table whose sources were not empty: 1 and 0 at fraction
                    // 0.75 give 0.25, which becomes 0.
                    if (all_zero(lerped + at, kLutValues * 2)) {
                        if (lut)
                            GLB_LOG("parser_error: lerped PMLUT[%d, %d, %d, %d, %d] is all zeros", int(a->index[0]),
                                    int(a->index[1]), int(a->index[2]), int(a->index[3]), int(c));
                        else
                            GLB_LOG("parser_error: lerped DCLUT[%d, %d, %d, %d, %d] is all zeros", int(a->index[0]),
                                    int(a->index[1]), int(a->index[2]), int(a->index[3]), int(c));
                        zero = true;
                    }
                }
            // An empty blend ends the loop and the remaining tables are not sent, whereas a
            // refused send below moves on to the next table.
            if (zero) {
                all = false;
                break;
            }
            record = lerped;
        }
        if (!send(kPdcLut, record, kPdcLutBytes, a->index, 4)) {
            GLB_LOG("parser_error: failed to set PDC LUT [%d %d %d %d] \n", int(a->index[0]), int(a->index[1]),
                    int(a->index[2]), int(a->index[3]));
            all = false;
        }
    }
    ::free(lerped);
    if (all) GLB_LOG("parser_info: set PDC LUTs succeeded\n");
}

}  // namespace GLB
