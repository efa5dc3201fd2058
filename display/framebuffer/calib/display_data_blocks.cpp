// The container's block readers other than the PDC tables: each checks its
// payload against the bytes the block holds before reading a field.
#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/calib/display_data_parser.h"
#include "display/framebuffer/calib/record_bytes.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// One CA sub-block: `offset` is the byte position in the outgoing record, while `words` counts
// 4-byte words. A strict entry must arrive with exactly `words` words; the others may be shorter
// and are padded with zeros.
struct CaField {
    uint32_t name, offset, words;
    bool strict;
};
// Entries follow the record layout, so a new one must not overlap its neighbours: the 600-word
// entry at 68 ends at 68 + 2400 = 2468, where the next begins, and the last ends at 2816 + 64 =
// 2880, which is kCaBytes. The word at 64 has no entry because readCa fills it itself.
const CaField kCaFields[] = {
    {0x49524558, 4, 3, true},     {0x53494558, 16, 3, true},     {0x53314558, 28, 3, true},
    {0x53324558, 40, 3, true},    {0x53334558, 52, 3, true},     {0x524C5554, 68, 600, false},
    {0x43525850, 2468, 1, true},  {0x4352564C, 2472, 1, true},   {0x43545850, 2476, 1, true},
    {0x4354564C, 2480, 4, true},  {0x564C4558, 2496, 1, true},   {0x564C564C, 2500, 65, true},
    {0x56494558, 2760, 1, true},  {0x56314558, 2764, 1, true},   {0x56324558, 2768, 1, true},
    {0x56334558, 2772, 1, true},  {0x52464558, 2776, 1, true},   {0x52445346, 2780, 1, true},
    {0x50524357, 2784, 8, false}, {0x50524344, 2816, 16, false},
};
constexpr uint32_t kRlut = 0x524C5554;
constexpr uint32_t kPsfm = 0x5053464D;

uint32_t major(uint32_t version) { return version >> 16; }

}  // namespace

// Files one PRC table under its four keys for checkPrc and sendPrc, which run after the walk.
bool DisplayDataBlockParser::readPrc(const uint8_t* p, uint32_t bytes, uint32_t version) {
    const bool v1 = major(version) == 1;
    // Exact sizes let the reads below go unchecked: major 1 has 8 key bytes and three 516-byte
    // tables, 1556 in all, and the other layout adds a 2-byte prefix and a 2-byte field after the
    // keys, making 1560.
    if (bytes != (v1 ? 389u : 390u) * 4) return false;
    const uint8_t* k = v1 ? p : p + 2;
    const uint16_t t = rd16(k), s = rd16(k + 2), b = rd16(k + 4), pol = rd16(k + 6);
    // A nonzero field here means the block is accepted but not stored, so parse logs no failure
    // and its keys never reach the lists.
    if (!v1 && rd16(k + 8)) return true;
    // checkPrc only counts tables, so a repeated key set could stand in for a missing one. The
    // search runs before the keys are inserted, so a duplicate changes nothing.
    for (PrcTable* e = prc_.tables; e; e = e->next)
        if (e->t == t && e->s == s && e->b == b && e->p == pol) {
            GLB_LOG("parser_error: duplicate PRC table found in input\n");
            return false;
        }
    if (!insertSortedIndex(prc_.t, prc_.tCount, 16, uint32_t(t)) ||
        !insertSortedIndex(prc_.b, prc_.bCount, 16, uint32_t(b)) ||
        !insertSortedIndex(prc_.s, prc_.sCount, 16, uint32_t(s)))
        return false;
    if (pol >= 2) return false;
    // With pol limited to 0 or 1, a mask of 3 means that both polarities have arrived.
    prc_.polarityMask |= 1u << pol;
    auto* table = static_cast<PrcTable*>(calloc(1, sizeof(PrcTable)));
    if (!table) return false;
    table->t = t, table->s = s, table->b = b, table->p = pol;
    wr32(table->record, 0, 2);
    const uint8_t* lut = k + (v1 ? 8 : 10);
    // Each table takes 516 bytes in the block but 514 in the record, so its last two source bytes
    // are dropped. The third ends at 4 + 3 * 514 = 1546, inside the 1548-byte record.
    for (unsigned c = 0; c < 3; ++c) memcpy(table->record + 4 + c * 514, lut + c * 516, 514);
    table->next = prc_.tables;
    prc_.tables = table;
    return true;
}

// `length` includes the three header words and must be at least 3, which readCa checks, or the
// subtraction would wrap. On failure neither dest nor count is touched.
bool DisplayDataBlockParser::readBlockWords(uint32_t name, uint32_t length, uint8_t* dest, uint32_t capacity,
                                            bool strict, const uint8_t* src, uint32_t* count) {
    const uint32_t payload = length - 3;
    if (payload > capacity || (strict && payload < capacity)) {
        GLB_LOG("parser_error: invalid block length for block %s\n", FourCC(name).text);
        return false;
    }
    memcpy(dest, src, payload * 4);
    // With a capacity of 600 and a length of 103, 100 words are copied and the other 500 zeroed.
    // This also wipes what an earlier sub-block of the same name left there.
    memset(dest + payload * 4, 0, (capacity - payload) * 4);
    *count = payload;
    return true;
}

// The record is sent once, after the last sub-block, so a malformed header or an unknown name
// means that nothing goes out. Fields whose sub-block is absent stay zero.
bool DisplayDataBlockParser::readCa(const uint8_t* p, uint32_t words) {
    uint8_t* record = static_cast<uint8_t*>(calloc(1, kCaBytes));
    if (!record) return false;
    wr32(record, 0, 1);
    bool ok = true;
    while (words > 0) {
        // A sub-block shorter than its own header is as invalid as a zero one.
        const uint32_t name = words >= 3 ? rd32(p) : 0, tag = words >= 3 ? rd32(p + 4) : 0,
                       length = words >= 3 ? rd32(p + 8) : 0;
        if (!name || !tag || length < 3) {
            GLB_LOG("parser_error: invalid header\n");
            ok = false;
            break;
        }
        // Without this bound the copy could read past the block, and `words -= length` would wrap
        // and keep the loop going.
        if (length > words) {
            GLB_LOG("parser_error: input data not well-formed\n");
            ok = false;
            break;
        }
        const CaField* f = nullptr;
        for (const CaField& c : kCaFields)
            if (c.name == name) f = &c;
        if (!f) {
            GLB_LOG("parser_error: unknown block name %s\n", FourCC(name).text);
            ok = false;
            break;
        }
        // A wrong payload length loses only that sub-block: it is logged, its field stays as it
        // was and the walk goes on. The RLUT count is stored because that entry may be short and
        // the zero padding would hide its real length.
        uint32_t count = 0;
        if (readBlockWords(name, length, record + f->offset, f->words, f->strict, p + 12, &count) && name == kRlut)
            wr32(record, 64, count);
        p += length * 4;
        words -= length;
    }
    if (ok) {
        ok = send(kCaData, record, kCaBytes, nullptr, 0);
        GLB_LOG(ok ? "parser_info: set CA data succeeded\n" : "parser_error: set CA data failed\n");
    }
    ::free(record);
    return ok;
}

// The payload is a 217-byte fixed part whose last three bytes are list counts, then three lists of
// 2-byte items, then table data. The lists are copied into the record, but the data is passed by
// pointer.
bool DisplayDataBlockParser::readBcal(const uint8_t* p, uint32_t bytes, uint32_t words, uint32_t version) {
    constexpr uint32_t kLists = 217;
    if (version != 0x10000 || words / 4 > 3260 || bytes < kLists) return false;
    const uint8_t n1 = p[214], n2 = p[215], n3 = p[216];
    // The record has six, five and six list slots: more would be written past them.
    if (n1 > 6 || n2 > 5 || n3 > 6) return false;
    const uint32_t listBytes = 2u * (n1 + n2 + n3);
    // The first size test covers the fixed part only. This one has to come before the list copies,
    // and it keeps the subtraction for `d` from wrapping.
    if (bytes < kLists + listBytes) return false;
    uint8_t record[kBcalBytes] = {};
    wr32(record, 0, 1);
    memcpy(record + 8, p, 2);
    wr32(record, 12, rd24(p + 2));
    wr32(record, 16, rd24(p + 5));
    memcpy(record + 20, p + 8, 4);
    memcpy(record + 24, p + 12, 24);
    memcpy(record + 48, p + 36, 24);
    memcpy(record + 72, p + 60, 10);
    memcpy(record + 82, p + 70, 24);
    memcpy(record + 106, p + 94, 120);
    record[226] = n1, record[240] = n2, record[252] = n3;
    const uint8_t* list = p + kLists;
    memcpy(record + 228, list, 2u * n1);
    memcpy(record + 242, list + 2u * n1, 2u * n2);
    memcpy(record + 254, list + 2u * (n1 + n2), 2u * n3);
    const uint8_t* data = list + listBytes;
    // With n1 = 2, n2 = 3 and n3 = 4 there are 2 + 12 = 14 entries. 2820 data bytes hold 1410
    // two-byte values, or 100 per entry, so 2800 bytes are reported and the last 20 are left out.
    const uint32_t d = bytes - kLists - listBytes, entries = n1 + uint32_t(n2) * n3;
    const uint32_t perEntry = entries ? (d / 2) / entries : 0;
    wr32(record, 268, perEntry * entries * 2);
    // This points into the caller's input buffer, so it is good only as long as that buffer lives.
    // The data starts at an odd offset from p and may not be aligned for 16-bit reads.
    wr64(record, 272, uint64_t(uintptr_t(data)));
    wr32(record, 280, perEntry);
    const bool ok = send(kBcalData, record, kBcalBytes, nullptr, 0);
    GLB_LOG(ok ? "parser_info: set BCAL data succeeded\n" : "parser_error: set BCAL data failed\n");
    return ok;
}

// Majors 0 and 1 share the shorter layout. Version 2 inserts two bytes at r and appends nine at
// the end, so what follows r is addressed through s. The payload needs 2 + 103 + 187 = 292 bytes,
// or 303 for version 2.
bool DisplayDataBlockParser::readBlah(const uint8_t* p, uint32_t bytes, uint32_t version) {
    if (major(version) > 2) {
        GLB_LOG("parser_error: Unexpected BLAH block version 0x%x\n", unsigned(version));
        return false;
    }
    const bool v2 = major(version) == 2;
    const uint8_t* q = p + 2;
    const uint8_t* r = q + 103;
    const uint8_t* s = v2 ? r + 2 : r;
    // Every field is read from inside the block.
    if (bytes < uint32_t(s + (v2 ? 196 : 187) - p)) return false;
    // The record starts zeroed, so gaps between fields and the tail that only version 2 fills go
    // out as zeros.
    uint8_t rec[kBlahBytes] = {};
    wr32(rec, 0, 1);
    GLB_LOG("parser_info: Processing BLAH format version %d data version %d\n", int(major(version)), int(rd16(p)));
    rec[4] = q[1];
    memcpy(rec + 5, q + 6, 4);
    memcpy(rec + 12, q + 10, 4);
    memcpy(rec + 16, q + 33, 70);
    rec[86] = v2 ? r[0] : 3, rec[87] = v2 ? r[1] : 3;
    memcpy(rec + 88, s, 16);
    memcpy(rec + 104, s + 16, 20);
    memcpy(rec + 124, s + 36, 22);
    // Ten packed 3-byte values widen to four bytes each: 30 source bytes fill record bytes 148 to
    // 187.
    for (unsigned i = 0; i < 10; ++i) wr32(rec, 148 + 4 * i, rd24(s + 58 + 3 * i));
    memcpy(rec + 188, s + 88, 22);
    memcpy(rec + 212, s + 110, 40);
    memcpy(rec + 292, s + 150, 22);
    memcpy(rec + 314, s + 172, 4);
    memcpy(rec + 318, s + 176, 2);
    memcpy(rec + 320, s + 178, 2);
    memcpy(rec + 322, s + 180, 2);
    rec[324] = q[0];
    memcpy(rec + 326, q + 2, 4);
    memcpy(rec + 332, q + 14, 16);
    wr16(rec, 348, q[30]);
    memcpy(rec + 350, q + 31, 2);
    memcpy(rec + 352, s + 182, 5);
    if (v2) {
        rec[357] = s[187];
        wr32(rec, 360, rd24(s + 188));
        rec[364] = s[191];
        memcpy(rec + 366, s + 192, 2);
        memcpy(rec + 368, s + 194, 2);
    }
    // The tests read the assembled record, so the copies must come first. Offsets 332 and 336 are
    // the first two of the four words taken from q + 14.
    if (!rd32(rec + 12) || !rd32(rec + 332) || !rd32(rec + 336)) {
        GLB_LOG("parser_error: Step values should be nonzero\n");
        return false;
    }
    if (v2 && rec[357] && !rd32(rec + 360) && !rec[364]) {
        GLB_LOG("parser_error: ramp down configurations should be nonzero\n");
        return false;
    }
    const bool ok = send(kBlahData, rec, kBlahBytes, nullptr, 0);
    GLB_LOG(ok ? "parser_info: set BLAH data succeeded\n" : "parser_error: set BLAH data failed\n");
    return ok;
}

// Works out how many data bytes the block should carry, from a stored size or from its leading
// bytes, compares that with what it holds, and sends a record that points at a zero-padded copy.
bool DisplayDataBlockParser::readPsf(uint32_t name, const uint8_t* p, uint32_t bytes, uint32_t version) {
    const bool psfm = name == kPsfm;
    const uint32_t maj = major(version), blockBytes = bytes + 12;
    uint8_t rec[kPsfBytes] = {};
    wr32(rec, 0, 1);
    uint32_t header, room;  // the data's offset in the payload; the block bytes that are not data
    uint64_t size;
    bool explicitSize = false;
    if (psfm) {
        if (maj > 2) return false;
        explicitSize = version == 0x20000;
        header = explicitSize ? 11 : 7;
        room = explicitSize ? 39 : 19;
        if (blockBytes < room) return false;
        rec[8] = 1;
        rec[48] = p[0], rec[49] = p[1], rec[28] = p[2], rec[29] = p[3], rec[26] = p[4], rec[27] = p[5], rec[50] = p[6];
        // A computed size needs 64 bits, because the product of these byte fields can exceed 32.
        // PSFM versions other than 0x10000 and 0x20000 get zero and so pass only with at most
        // three data bytes.
        if (explicitSize) size = rd32(p + 7);
        else if (version == 0x10000)
            size = (p[3] + 1ull) * p[1] * (4ull * p[4] * p[5] * p[6] + 8ull * p[0] * (p[2] + 1u));
        else size = 0;
    } else {
        if (maj == 0 || maj > 4) return false;
        explicitSize = maj == 2 || maj == 4;
        header = explicitSize ? 8 : 4;
        room = explicitSize ? 36 : 16;
        if (blockBytes < room) return false;
        rec[8] = maj > 2 ? 2 : 0;
        memcpy(rec + 26, p, 4);
        // For example, leading bytes 2, 3, 1, 0 under major 1 give 10 * 2 * 3 * 2 * 1 + 1 = 121.
        size = explicitSize ? rd32(p + 4) : 10ull * p[0] * p[1] * (p[2] + 1u) * (p[3] + 1u) + (maj == 1 ? 1 : 6);
    }
    const uint32_t b = blockBytes - room;
    // Blocks are whole words, so up to three bytes of padding are accepted: a size of 121 passes
    // with b = 124 but not with 120 or 128.
    if (size + 3 < b || size > b) {
        GLB_LOG("parser_error: incoming data not well formed\n");
        return false;
    }
    if (explicitSize) rec[9] = 1, memcpy(rec + 10, p + header, 16);
    // Rounds up to a multiple of 16384, so 20000 becomes 32768, and the record carries only this
    // rounded length.
    const uint32_t rounded = uint32_t((size + 16383) / 16384 * 16384);
    wr32(rec, 32, rounded);
    // calloc zeroes the padding. A size of zero still asks for one byte, so that a null result can
    // only mean failure.
    auto* copy = static_cast<uint8_t*>(calloc(1, rounded ? rounded : 1));
    if (!copy) return false;
    memcpy(copy, p + header, size);
    // The copy is freed right after send, so the callback must finish with this pointer before it
    // returns.
    wr64(rec, 40, uint64_t(uintptr_t(copy)));
    const bool ok = send(kPsfData, rec, kPsfBytes, nullptr, 0);
    if (psfm) GLB_LOG(ok ? "parser_info: set PSFM data succeeded\n" : "parser_error: set PSFM data failed\n");
    else GLB_LOG(ok ? "parser_info: set PSFA data succeeded\n" : "parser_error: set PSFA data failed\n");
    ::free(copy);
    return ok;
}

bool DisplayDataBlockParser::readBlsp(const uint8_t* p, uint32_t bytes, uint32_t words, uint32_t version) {
    if (words > 20 || version != 0x10000) return false;
    const uint32_t blockBytes = bytes + 12;
    const uint32_t n = blockBytes >= 17 ? (blockBytes - 17) / 6 : 0;
    // A block under 17 bytes gives n = 0, and this test then still demands the five key bytes read
    // below.
    if (bytes < 5 + 3 * n) return false;
    // The first block fixes the table size that later ones must match; a zero version marks that
    // none has come yet.
    if (!lus_.version) lus_.lutSize = 3 * n;
    lus_.version = 1;
    if (lus_.lutSize != 3 * n) {
        GLB_LOG("parser_error: lut sizes should be the same\n");
        return false;
    }
    // 8 + 3 * 20 = 68 bytes is exactly kLusLutBytes, so a larger n would write past the record.
    if (n > 20) {
        GLB_LOG("parser_error: lut size too big\n");
        return false;
    }
    const uint16_t keyB = rd16(p);
    const uint32_t keyA = uint32_t(rd16(p + 2)) << 8;
    const uint8_t keyC = p[4];
    if (!insertSortedIndex(lus_.a, lus_.aCount, 10, keyA) || !insertSortedIndex(lus_.b, lus_.bCount, 10, keyB) ||
        !insertSortedIndex(lus_.c, lus_.cCount, 2, keyC))
        return false;
    // A duplicate's keys are already in the lists, so the inserts above left them unchanged.
    for (LusTable* t = lus_.tables; t; t = t->next)
        if (t->a == keyA && t->b == keyB && t->c == keyC) {
            GLB_LOG("parser_error: duplicate tables\n");
            return false;
        }
    auto* table = static_cast<LusTable*>(calloc(1, sizeof(LusTable)));
    if (!table) return false;
    table->a = keyA, table->b = keyB, table->c = keyC;
    wr32(table->record, 0, 1);
    wr32(table->record, 4, n);
    // The block stores one channel after another, the record stores triples. With n = 4, i = 2 and
    // c = 1, p[11] goes to record[15].
    for (uint32_t i = 0; i < n; ++i)
        for (unsigned c = 0; c < 3; ++c) table->record[8 + 3 * i + c] = p[5 + c * n + i];
    table->next = lus_.tables;
    lus_.tables = table;
    // Each key in withC is also in lus_.b, which has the same capacity and has just accepted this
    // one, so withC cannot fill up first.
    if (keyC && !insertSortedIndex(lus_.withC, lus_.withCCount, 10, keyB)) return false;
    return true;
}

}  // namespace GLB
