/*
 * Walks a container of word-counted blocks and routes each one by name to its reader. Some readers
 * send their record at once; the PRC, LUS and PDC readers file tables in prc_, lus_ and pdc_
 * instead. When the walk ends, a check function per set raises a bit in ready_, and only sets with
 * their bit raised are sent, configuration first and tables second. parse() ends in clear() on
 * each path, which also switches full data off, so set_full_data() must be called again before the
 * next parse that needs it. The callbacks stay in place.
 */
#include "display/framebuffer/calib/display_data_parser.h"

#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/calib/record_bytes.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// Names shorter than four letters are padded with leading spaces, so 0x20505243 reads as ' PRC'.
constexpr uint32_t kPrc = 0x20505243, kCa = 0x20204341, kBcal = 0x4243414C, kBlah = 0x424C4148, kBlsp = 0x424C5350,
                   kLcod = 0x4C434F44, kPsfa = 0x50534641, kPsfm = 0x5053464D;

// Reads `next` before freeing the node and leaves head null, so a second call does nothing.
template <class T>
void free_list(T*& head) {
    while (head) {
        T* next = head->next;
        ::free(head);
        head = next;
    }
}

}  // namespace

// A value already present succeeds even when the list is full. Inserting 20 into {10, 30} stops at
// slot 1, moves 30 up and gives {10, 20, 30}. Positions shift as values arrive, so an index is
// final only after the walk.
template <class T, class N>
bool DisplayDataBlockParser::insertSortedIndex(T* values, N& count, uint32_t capacity, T value) {
    uint32_t at = 0;
    while (at < count && values[at] < value) ++at;
    if (at < count && values[at] == value) return true;
    if (count >= capacity) {
        GLB_LOG("parser_error: Too many index values for LUT tables\n");
        return false;
    }
    // Shifting from the end keeps each value from being overwritten before it has moved.
    for (uint32_t i = count; i > at; --i) values[i] = values[i - 1];
    values[at] = value;
    ++count;
    return true;
}

// A value that is absent yields `count`, one past the last valid position.
template <class T, class N>
uint32_t DisplayDataBlockParser::indexOf(const T* values, N count, T value) {
    for (uint32_t i = 0; i < count; ++i)
        if (values[i] == value) return i;
    return count;
}

// The template bodies live in this source file but other sources call them, so each combination of
// value and count type needs a line here or the link fails.
template bool DisplayDataBlockParser::insertSortedIndex(uint32_t*, uint32_t&, uint32_t, uint32_t);
template bool DisplayDataBlockParser::insertSortedIndex(uint16_t*, uint16_t&, uint32_t, uint16_t);
template bool DisplayDataBlockParser::insertSortedIndex(uint32_t*, uint16_t&, uint32_t, uint32_t);
template bool DisplayDataBlockParser::insertSortedIndex(uint8_t*, uint16_t&, uint32_t, uint8_t);
template uint32_t DisplayDataBlockParser::indexOf(const uint32_t*, uint32_t, uint32_t);
template uint32_t DisplayDataBlockParser::indexOf(const uint32_t*, uint16_t, uint32_t);
template uint32_t DisplayDataBlockParser::indexOf(const uint16_t*, uint16_t, uint16_t);
template uint32_t DisplayDataBlockParser::indexOf(const uint8_t*, uint16_t, uint8_t);

DisplayDataBlockParser::~DisplayDataBlockParser() { clear(); }

// With no callback set this reports failure instead of calling through null.
bool DisplayDataBlockParser::send(uint32_t type, const void* record, uint32_t size, const uint32_t* params,
                                  uint32_t count) {
    return setBlock_ && setBlock_(type, record, size, params, count, context_);
}

bool DisplayDataBlockParser::parse(const void* data, uint32_t size) {
    const auto* base = static_cast<const uint8_t*>(data);
    if (!base || size < 12) {
        GLB_LOG("parser_error: data size %d mismatch header %d\n", int(size / 4), 3);
        clear();
        return false;
    }
    const uint32_t magic = rd32(base), headerWords = rd32(base + 8);
    if (magic != kMagic) {
        GLB_LOG("parser_error: unknown header block name %s\n", FourCC(magic).text);
        clear();
        return false;
    }
    // A header shorter than itself is as wrong as one longer than the data.
    if (uint64_t(headerWords) * 4 > size || headerWords < 3) {
        GLB_LOG("parser_error: data size %d mismatch header %d\n", int(size / 4), int(headerWords));
        clear();
        return false;
    }
    bool result = true;
    // The header's word count covers the whole container including its own three words: 20 words
    // leave 80 - 12 = 68 bytes of blocks. Input beyond that count is ignored.
    uint32_t remaining = headerWords * 4 - 12, at = 12;
    while (remaining > 0) {
        const uint8_t* block = base + at;
        // A block header must fit before its fields are read, and a block
        // shorter than its header has no payload to hand on.
        const uint32_t name = remaining >= 12 ? rd32(block) : 0;
        const uint32_t words = remaining >= 12 ? rd32(block + 8) : 0;
        // With a bad length the start of the next block is unknown, so the walk has to stop.
        // Tables collected up to here are still checked and sent below.
        if (name == 0 || words < 3 || uint64_t(words) * 4 > remaining) {
            GLB_LOG("parser_error: block %s not well formed size %d remaining %d\n", name ? FourCC(name).text : "",
                    int(words), int(remaining));
            result = false;
            break;
        }
        bool ok;
        // Without a callback each block is logged as failed, yet the walk continues and `result`
        // stays true.
        if (!setBlock_) {
            GLB_LOG("parser_error: no valid set block callback\n");
            ok = false;
        } else {
            ok = dispatch(name, block, words, rd32(block + 4));
        }
        if (!ok) GLB_LOG("parser_error: failed to process block %s\n", FourCC(name).text);
        // The step uses the declared length whatever the reader returned. The check above bounds
        // it by `remaining`, so neither the product nor the subtraction can wrap.
        at += words * 4;
        remaining -= words * 4;
    }
    // The check results travel through ready_, not the return values: bit 1 is PDC, 2 is LUS and 4
    // is PRC. An incomplete set is held back without stopping the others.
    if (pdc_.chosen) checkPdc();
    if (lus_.tables) checkLus();
    if (prc_.tables) checkPrc();
    if (ready_ & 1) sendPdc();
    if (ready_ & 2) sendLus();
    if (ready_ & 4) sendPrc();
    clear();
    GLB_LOG("parser_info: all done\n");
    return result;
}

// PRC, CA and LCOD blocks count as handled without being read when full data is off. `words`
// includes the 3-word header: readCa gets the payload words, while readLcod, readBcal and readBlsp
// get the whole count.
bool DisplayDataBlockParser::dispatch(uint32_t name, const uint8_t* block, uint32_t words, uint32_t version) {
    const uint8_t* p = block + 12;
    const uint32_t bytes = words * 4;
    switch (name) {
        case kPrc: return !fullData_ || readPrc(p, bytes - 12, version);
        case kCa: return !fullData_ || readCa(p, words - 3);
        case kLcod: return !fullData_ || readLcod(p, words, version);
        case kBcal: return readBcal(p, bytes - 12, words, version);
        case kBlah: return readBlah(p, bytes - 12, version);
        case kBlsp: return readBlsp(p, bytes - 12, words, version);
        case kPsfa:
        case kPsfm: return readPsf(name, p, bytes - 12, version);
        default: GLB_LOG("parser_error: unknown block name %s\n", FourCC(name).text); return false;
    }
}

bool DisplayDataBlockParser::checkLus() {
    LusState& l = lus_;
    const uint32_t n = l.withCCount;
    // This test also keeps the unsigned `aCount - n` below from wrapping.
    if (l.aCount < n) {
        GLB_LOG("parser_error: not enough durations provided for LUS LUTs\n");
        return false;
    }
    uint32_t tables = 0;
    for (LusTable* t = l.tables; t; t = t->next) ++tables;
    // With aCount = 3, n = 1, cCount = 2 and bCount = 2, at least (3 - 1 + 2) * 2 = 8 tables are
    // needed.
    if (tables < (uint32_t(l.aCount) - n + n * l.cCount) * l.bCount) {
        GLB_LOG("parser_error: missing LUS LUTs\n");
        return false;
    }
    ready_ |= 2;
    return true;
}

bool DisplayDataBlockParser::checkPrc() {
    const PrcState& r = prc_;
    uint32_t tables = 0;
    for (PrcTable* t = r.tables; t; t = t->next) ++tables;
    const uint32_t polarities = (r.polarityMask & 3) == 3 ? 2 : 1;
    // readPrc lets no key set in twice, so an equal count proves that every combination is there:
    // 3 t, 2 b and 2 s values with both polarities need 24 tables.
    if (tables != r.tCount * r.bCount * r.sCount * polarities) {
        GLB_LOG("parser_error: missing PRC LUTs\n");
        return false;
    }
    ready_ |= 4;
    return true;
}

// Tables name their keys by position, so the configuration with the key lists goes first, and no
// table follows if it is refused.
void DisplayDataBlockParser::sendLus() {
    LusState& l = lus_;
    uint8_t config[kLusConfigBytes] = {};
    wr32(config, 0, l.version);
    // All ten slots are copied; unused ones are zero and the counts stored below tell how many are
    // valid.
    for (unsigned i = 0; i < 10; ++i) wr32(config, 4 + 4 * i, l.a[i]), wr16(config, 44 + 2 * i, l.b[i]);
    config[64] = l.c[0], config[65] = l.c[1];
    wr16(config, 66, l.aCount), wr16(config, 68, l.bCount), wr16(config, 70, l.cCount), wr16(config, 72, l.withCCount);
    if (!send(kLusConfig, config, sizeof config, nullptr, 0)) {
        GLB_LOG("parser_error: failed to set LUS table config\n");
        return;
    }
    GLB_LOG("parser_info: set LUS table config succeeded\n");
    bool all = true;
    for (LusTable* t = l.tables; t; t = t->next) {
        // The position of b comes before that of a, unlike the order of the lists in the
        // configuration.
        const uint32_t params[3] = {indexOf(l.b, l.bCount, t->b), indexOf(l.a, l.aCount, t->a),
                                    indexOf(l.c, l.cCount, t->c)};
        if (!send(kLusLut, t->record, kLusLutBytes, params, 3)) {
            GLB_LOG("parser_error: failed to set LUS LUT [%d %d %d]\n", int(params[0]), int(params[1]), int(params[2]));
            all = false;
        }
    }
    if (all) GLB_LOG("parser_info: set LUS LUTs succeeded\n");
}

void DisplayDataBlockParser::sendPrc() {
    PrcState& r = prc_;
    uint8_t config[kPrcConfigBytes] = {};
    wr32(config, 0, 1);
    // Each list takes 16 words and is followed by its count: t at 4 with its count at 68, b at 72
    // and 136, s at 140 and 204.
    for (unsigned i = 0; i < 16; ++i)
        wr32(config, 4 + 4 * i, r.t[i]), wr32(config, 72 + 4 * i, r.b[i]), wr32(config, 140 + 4 * i, r.s[i]);
    wr32(config, 68, r.tCount), wr32(config, 136, r.bCount), wr32(config, 204, r.sCount);
    wr32(config, 208, (r.polarityMask & 3) == 3 ? 2 : 1);
    if (!send(kPrcConfig, config, sizeof config, nullptr, 0)) {
        GLB_LOG("parser_error: failed to set PRC table config\n");
        return;
    }
    GLB_LOG("parser_info: set PRC table config succeeded\n");
    bool all = true;
    for (PrcTable* t = r.tables; t; t = t->next) {
        // The first parameter is fixed at zero, the next three are list positions, and the
        // polarity goes out as its own value, 0 or 1.
        const uint32_t params[5] = {0, indexOf(r.t, r.tCount, uint32_t(t->t)), indexOf(r.s, r.sCount, uint32_t(t->s)),
                                    indexOf(r.b, r.bCount, uint32_t(t->b)), t->p};
        if (!send(kPrcLut, t->record, kPrcLutBytes, params, 5)) {
            GLB_LOG("parser_error: failed to set PRC LUT [t%d s%d b%d p%d]\n", int(params[1]), int(params[2]),
                    int(params[3]), int(params[4]));
            // One refused table does not stop the rest; it only suppresses the success message.
            all = false;
        }
    }
    if (all) GLB_LOG("parser_info: set PRC LUTs succeeded\n");
}

// The lists must be freed before the states are reset, since the assignments below overwrite the
// only pointers to them.
void DisplayDataBlockParser::clear() {
    free_list(prc_.tables);
    free_list(lus_.tables);
    free_list(pdc_.chosen);
    free_list(pdc_.next);
    ::free(pdc_.scratch);
    ready_ = 0;
    pdc_ = {};
    lus_ = {};
    prc_ = {};
    fullData_ = false;
}

}  // namespace GLB
