// The calibration container walk and its blocks, built here from the
// container's byte layouts; every record the parser hands on is copied
// and read back field by field.
#include <cstring>
#include <string>
#include <vector>

#include "display/framebuffer/calib/display_data_parser.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using GLB::DisplayDataBlockParser;
using Bytes = std::vector<uint8_t>;
using Parser = DisplayDataBlockParser;

// Packs the first character into the top byte, so "KQWT" becomes 0x4B515754. u32() then writes the
// low byte first, which puts the name into the container reversed, with 'T' at offset 0.
constexpr uint32_t cc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}
void u16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void u32(Bytes& b, uint32_t v) { u16(b, uint16_t(v)), u16(b, uint16_t(v >> 16)); }
void put16(Bytes& b, size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void put32(Bytes& b, size_t at, uint32_t v) { put16(b, at, uint16_t(v)), put16(b, at + 2, uint16_t(v >> 16)); }
// Reads go through at(), so an offset past the end of a record that came out too small throws
// instead of reading stray memory.
uint16_t get16(const Bytes& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
uint32_t get32(const Bytes& b, size_t at) { return uint32_t(get16(b, at)) | uint32_t(get16(b, at + 2)) << 16; }

// A block: its header, then the payload padded to whole words.
Bytes block(uint32_t name, uint32_t version, Bytes payload, int words = -1) {
    while (payload.size() % 4) payload.push_back(0);
    Bytes b;
    // The length counts the three header words as well: an 8-byte payload gives 3 + 2 = 5. A
    // non-negative `words` replaces the computed length, so that a test can declare a wrong one
    // such as 0 or 40; the payload itself stays as given.
    u32(b, name), u32(b, version), u32(b, words >= 0 ? uint32_t(words) : uint32_t(3 + payload.size() / 4));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Bytes container(const std::vector<Bytes>& blocks) {
    Bytes c;
    for (const Bytes& b : blocks) c.insert(c.end(), b.begin(), b.end());
    Bytes h;
    // The container opens with the same three-word shape as a block, and its length covers itself
    // plus the blocks: an empty container is 12 bytes and declares 3.
    u32(h, cc("KQWT")), u32(h, 0), u32(h, uint32_t(3 + c.size() / 4));
    h.insert(h.end(), c.begin(), c.end());
    return h;
}

// One callback as the test saw it. The contents are owned copies, so they can still be checked
// after the parser that produced them has been destroyed.
struct Sent {
    uint32_t type;
    Bytes record;
    std::vector<uint32_t> params;
    Bytes heap;  // PSF: the copy the record points at
};

struct Host {
    std::vector<Sent> sent;
    bool answer = true;
    uint32_t response = 0xFFFFFFFFu;
    std::vector<std::string> asked;
    const Sent* first(uint32_t type) const {
        for (const Sent& s : sent)
            if (s.type == type) return &s;
        return nullptr;
    }
    size_t count(uint32_t type) const {
        size_t n = 0;
        for (const Sent& s : sent) n += s.type == type;
        return n;
    }
};

// Copies the record, its parameters and, for PSF, the memory behind the record's pointer while the
// call is still running; the checks run later, once parse_each() has returned. The return value is
// the host's verdict on the block.
bool on_block(uint32_t type, const void* record, uint32_t size, const uint32_t* params, uint32_t n, void* context) {
    auto* host = static_cast<Host*>(context);
    const auto* r = static_cast<const uint8_t*>(record);
    Sent s = {type, Bytes(r, r + size), std::vector<uint32_t>(params, params + n), {}};
    if (type == Parser::kPsfData) {
        uint64_t at;
        // The record is treated as plain bytes, so the 64-bit address at offset 40 is fetched with
        // memcpy rather than through a cast pointer, which avoids alignment and aliasing trouble.
        std::memcpy(&at, r + 40, 8);
        const auto* heap = reinterpret_cast<const uint8_t*>(uintptr_t(at));
        // The number of bytes to copy comes from the record itself, at offset 32. Reading it from
        // the copy in `s.record` keeps the bounds check of get32().
        s.heap.assign(heap, heap + get32(s.record, 32));
    }
    host->sent.push_back(s);
    return host->answer;
}
uint32_t on_property(const char* name, void* context) {
    auto* host = static_cast<Host*>(context);
    host->asked.push_back(name);
    return host->response;
}

// One container and the settings it is parsed with. The defaults let a test write just {bytes} for
// the ordinary case: full data, a block callback, and a property answer that stands for "absent".
struct Input {
    Bytes data;
    bool full = true, callback = true;
    uint32_t response = 0xFFFFFFFFu;
};
struct Outcome {
    bool result = false;
    Host host;
    std::vector<std::string> lines;
    size_t with(const std::string& needle) const {
        size_t n = 0;
        // Adds one per line that contains the text, however often it occurs in that line, so an
        // expected count of 1 also rules out repeated reports.
        for (const std::string& l : lines) n += l.find(needle) != std::string::npos;
        return n;
    }
};

// One boot parses every input in turn, each with its own host and log.
class Kqwt : public qumb_test::QumbTest {
protected:
    // Outcomes come back in input order. A record may hold an address inside its input's bytes, so
    // a caller that checks such an address has to keep `inputs` alive, as the BCAL test does.
    std::vector<Outcome> parse_each(const std::vector<Input>& inputs) {
        // Sized before the loop and never grown, because the parser is given the address of the
        // host inside the element.
        std::vector<Outcome> out(inputs.size());
        run([&] {
            for (size_t i = 0; i < inputs.size(); ++i) {
                // The log is shared by the whole boot. Without this clear, the message counts of
                // one input would include the lines of those before it.
                qumb_test::g_lines.clear();
                Outcome& o = out[i];
                o.host.response = inputs[i].response;
                // A fresh parser for each input, so tables collected from one container cannot
                // complete or duplicate those of the next. Callbacks and the full-data flag are
                // set before parse() because they decide what it does.
                Parser p;
                p.set_callbacks(inputs[i].callback ? on_block : nullptr, on_property, &o.host);
                p.set_full_data(inputs[i].full);
                o.result = p.parse(inputs[i].data.data(), uint32_t(inputs[i].data.size()));
                o.lines = qumb_test::g_lines;
            }
        });
        return out;
    }
    // The wrapped copy of the data is gone once this returns, so addresses in a record that point
    // into the container must not be followed afterwards.
    Outcome parse(const Bytes& data) { return parse_each({{data}})[0]; }
};

// Sub-blocks are joined with nothing in between; sub() produces whole words, so no padding is
// needed. The two leading spaces belong to the name, which is why the failure message shows three
// spaces before CA.
Bytes ca(std::vector<Bytes> subs) {
    Bytes p;
    for (const Bytes& s : subs) p.insert(p.end(), s.begin(), s.end());
    return block(cc("  CA"), 0x10000, p);
}
Bytes sub(const char (&name)[5], uint32_t words, uint32_t value = 0x11111111) {
    Bytes s;
    u32(s, cc(name)), u32(s, 1), u32(s, 3 + words);
    // Consecutive values make a word's position visible: ten words from 0x11111111 end at
    // 0x1111111A, so a shifted or truncated copy shows up in the last one.
    for (uint32_t i = 0; i < words; ++i) u32(s, value + i);
    return s;
}

TEST_F(Kqwt, TheWalkFramesBlocksAndEndsOnAMalformedOne) {
    struct Case {
        const char* what;
        Bytes data;
        bool result;
        const char* message;
        size_t records;
    };
    Bytes badMagic = container({}), longHeader = container({});
    // Offset 0 holds the last character of the name, so this turns KQWT into KQWX, the name
    // expected in the message.
    badMagic[0] = 'X';
    // The container is 12 bytes, 3 words, and now claims 4: the "size 3 mismatch header 4" of the
    // message.
    put32(longHeader, 8, 4);
    // The zero length has to stop the walk, as it gives no distance to the next block. The CA
    // before it is delivered and the one after it is not, hence one record.
    Bytes zero = container({ca({}), block(cc("BCAL"), 0x10000, {}, 0), ca({})});
    // The BCAL block really takes 3 + 2 = 5 words but declares 40, which reaches beyond the
    // container.
    Bytes overlong = container({ca({}), block(cc("BCAL"), 0x10000, Bytes(8), 40)});
    Bytes tail = container({ca({})});
    // The container's own length is raised by one word along with the data; otherwise the header
    // mismatch would end the parse before the walk reached the tail.
    tail.resize(tail.size() + 4), put32(tail, 8, get32(tail, 8) + 1);  // 4 bytes left: no room for a header
    const Case cases[] = {
        {"header only", container({}), true, "parser_info: all done", 0},
        {"bad magic", badMagic, false, "parser_error: unknown header block name KQWX", 0},
        {"header past data", longHeader, false, "parser_error: data size 3 mismatch header 4", 0},
        {"zero length", zero, false, "parser_error: block BCAL not well formed size 0 remaining", 1},
        {"past the container", overlong, false, "not well formed size 40 remaining", 1},
        {"short tail", tail, false, "parser_error: block  not well formed size 0 remaining 4", 1},
        {"too short", Bytes(8), false, "mismatch header", 0},
    };
    std::vector<Input> inputs;
    for (const Case& c : cases) inputs.push_back({c.data});
    const std::vector<Outcome> out = parse_each(inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(out[i].result, c.result) << c.what;
        EXPECT_EQ(out[i].with(c.message), 1u) << c.what;
        EXPECT_EQ(out[i].host.sent.size(), c.records) << c.what;
    }
    // A header without blocks is a valid container and logs nothing but the closing line.
    EXPECT_EQ(out[0].lines.size(), 1u);
}

// A block that fails costs only itself: parse() still returns true. That separates it from the
// framing errors of the previous test, where the next block can no longer be located.
TEST_F(Kqwt, AnUnknownBlockIsReportedAndTheWalkGoesOn) {
    Input noCallback = {container({ca({})})};
    noCallback.callback = false;
    const std::vector<Outcome> out =
        parse_each({{container({block(cc("ZZZZ"), 0x10000, Bytes(4)), ca({})})}, noCallback});
    // The CA block behind the unknown one still arrives, so the walk stepped over ZZZZ by its
    // declared length.
    EXPECT_TRUE(out[0].result);
    EXPECT_EQ(out[0].with("parser_error: unknown block name ZZZZ"), 1u);
    EXPECT_EQ(out[0].with("parser_error: failed to process block ZZZZ"), 1u);
    EXPECT_EQ(out[0].host.count(Parser::kCaData), 1u);
    // With no callback the CA block cannot be delivered and counts as failed, yet the container
    // itself is still reported as parsed.
    EXPECT_TRUE(out[1].result);
    EXPECT_EQ(out[1].with("parser_error: no valid set block callback"), 1u);
    EXPECT_EQ(out[1].with("parser_error: failed to process block   CA"), 1u);
}

// Two CA blocks give two separate records, and nothing from one leaks into the other. The second
// also shows that one sub-block of the wrong length does not stop those behind it.
TEST_F(Kqwt, CaSubBlocksFillTheirFields) {
    const Outcome o =
        parse(container({ca({}), ca({sub("RLUT", 10), sub("IREX", 3, 7), sub("IREX", 2), sub("PRCW", 2, 9)})}));
    EXPECT_TRUE(o.result);
    ASSERT_EQ(o.host.count(Parser::kCaData), 2u);
    const Bytes& empty = o.host.sent[0].record;
    EXPECT_EQ(get32(empty, 0), 1u);
    // Apart from the leading 1, a CA block without sub-blocks gives a record of zeros, so absent
    // fields read as zero rather than as leftovers.
    for (size_t i = 4; i < empty.size(); ++i) ASSERT_EQ(empty[i], 0) << i;
    const Bytes& r = o.host.sent[1].record;
    EXPECT_EQ(r.size(), Parser::kCaBytes);
    // RLUT is stored as a word count at 64 followed by its values. Ten values fill 68 to 107, the
    // last at 68 + 9 x 4 = 104, and the rest of the area up to 2468 has to stay zero.
    EXPECT_EQ(get32(r, 64), 10u);
    EXPECT_EQ(get32(r, 68), 0x11111111u);
    EXPECT_EQ(get32(r, 68 + 36), 0x11111111u + 9);
    for (size_t i = 108; i < 2468; ++i) ASSERT_EQ(r[i], 0) << i;
    // The exact-length IREX is kept; the short one is skipped alone.
    EXPECT_EQ(get32(r, 4), 7u);
    EXPECT_EQ(get32(r, 12), 9u);
    EXPECT_EQ(o.with("parser_error: invalid block length for block IREX"), 1u);
    // PRCW came after the refused IREX, so finding its 9 and 10 here proves the loop went on past
    // the bad one.
    EXPECT_EQ(get32(r, 2784), 9u);
    EXPECT_EQ(get32(r, 2788), 10u);
    EXPECT_EQ(get32(r, 2792), 0u);
}

// Unlike a known sub-block of the wrong length, an unknown name or a broken sub-header fails the
// whole CA block: no record is sent, even a partial one. The container walk still ends with true.
TEST_F(Kqwt, BadCaSubBlocksFailTheBlock) {
    Bytes shortSub = sub("IREX", 3);
    // Two words is less than the three-word sub-header itself, so the length is invalid before any
    // payload is considered.
    put32(shortSub, 8, 2);
    Bytes longSub = sub("IREX", 3);
    // The sub-block takes 3 + 3 = 6 words; claiming 7 runs one word past the CA payload.
    put32(longSub, 8, 7);
    const Bytes cases[] = {sub("QQQQ", 1), shortSub, longSub, Bytes(4, 1)};
    const char* messages[] = {"parser_error: unknown block name QQQQ", "parser_error: invalid header",
                              "parser_error: input data not well-formed", "parser_error: invalid header"};
    std::vector<Input> inputs;
    for (const Bytes& c : cases) inputs.push_back({container({ca({c})})});
    const std::vector<Outcome> out = parse_each(inputs);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_TRUE(out[i].result) << i;
        EXPECT_EQ(out[i].with(messages[i]), 1u) << i;
        EXPECT_EQ(out[i].with("failed to process block   CA"), 1u) << i;
        EXPECT_TRUE(out[i].host.sent.empty()) << i;
    }
}

// Builds one table under its four-part key. Values encode their origin as first + 1000 x channel +
// index: with first = 5, the last value of the third channel is 2005 + 256 = 2261.
Bytes prc(uint16_t t, uint16_t s, uint16_t b, uint16_t p, uint16_t first = 100, uint32_t version = 0x10000,
          uint16_t skip = 0) {
    Bytes x;
    // A major version other than 1 puts an extra 16-bit field before the key and another, `skip`,
    // after it, so the table starts four bytes later than in version 1.
    if (version >> 16 != 1) u16(x, 0xAAAA);
    u16(x, t), u16(x, s), u16(x, b), u16(x, p);
    if (version >> 16 != 1) u16(x, skip);
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned i = 0; i < 258; ++i) u16(x, uint16_t(i < 257 ? first + c * 1000 + i : 0xFFFF));
    return block(cc(" PRC"), version, x);
}

// Tables are gathered during the walk and sent afterwards as one config record followed by the
// LUTs. Six blocks leave four tables here: the repeated key is refused as a duplicate, and the one
// with a nonzero `skip` is dropped, so its 9s appear nowhere in the config.
TEST_F(Kqwt, PrcTablesAreSentAsACompleteSetAfterTheWalk) {
    const Outcome o = parse(container({prc(30, 1, 7, 1), prc(20, 1, 7, 0, 5, 0x20000), prc(30, 1, 7, 0),
                                       prc(20, 1, 7, 1), prc(20, 1, 7, 1), prc(9, 9, 9, 0, 1, 0x20000, 1)}));
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.with("parser_error: duplicate PRC table found in input"), 1u);
    ASSERT_EQ(o.host.sent.size(), 5u);
    const Bytes& config = o.host.sent[0].record;
    ASSERT_EQ(o.host.sent[0].type, uint32_t(Parser::kPrcConfig));
    EXPECT_EQ(config.size(), Parser::kPrcConfigBytes);
    EXPECT_EQ(get32(config, 0), 1u);
    // The values are sorted, although the block with 30 came first. The lists start at 4, 72 and
    // 140, with their counts at 68, 136 and 204, and the third key field (7) is stored ahead of
    // the second (1).
    EXPECT_EQ(get32(config, 4), 20u);
    EXPECT_EQ(get32(config, 8), 30u);
    EXPECT_EQ(get32(config, 68), 2u);
    EXPECT_EQ(get32(config, 72), 7u);
    EXPECT_EQ(get32(config, 136), 1u);
    EXPECT_EQ(get32(config, 140), 1u);
    EXPECT_EQ(get32(config, 204), 1u);
    EXPECT_EQ(get32(config, 208), 2u);
    size_t found = 0;
    for (size_t i = 1; i < 5; ++i) {
        const Sent& s = o.host.sent[i];
        ASSERT_EQ(s.type, uint32_t(Parser::kPrcLut));
        ASSERT_EQ(s.params.size(), 5u);
        EXPECT_EQ(get32(s.record, 0), 2u);
        // All-zero indices select the lowest value of each key part, that is 20, 1, 7, 0, the
        // table built with first = 5. The loop searches for it so that the test does not depend on
        // the sending order.
        if (s.params == std::vector<uint32_t>{0, 0, 0, 0, 0}) {
            ++found;
            EXPECT_EQ(get16(s.record, 4), 5u);
            EXPECT_EQ(get16(s.record, 4 + 2 * 256), 5u + 256);
            // A channel takes 257 x 2 = 514 bytes in the record. The 258th input value, 0xFFFF, is
            // left out, so the second channel follows directly.
            EXPECT_EQ(get16(s.record, 4 + 514), 1005u);
            EXPECT_EQ(get16(s.record, 4 + 2 * 514 + 2 * 256), 2005u + 256);
            // 4 + 3 x 514 = 1546 is the first byte after the three channels; a zero here shows
            // that no 0xFFFF was carried along.
            EXPECT_EQ(get16(s.record, 1546), 0u);
        }
    }
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(o.with("parser_info: set PRC LUTs succeeded"), 1u);
}

// More tables than the firmware's heap holds: each table it cannot
// allocate fails its block, nothing of the incomplete set is sent, the
// walk ends normally and the heap is whole again for the next container.
TEST_F(Kqwt, TablesTheHeapCannotHoldFailTheirBlocksAndNothingIsLost) {
    std::vector<Bytes> many;
    for (uint16_t t = 0; t < 16; ++t)
        for (uint16_t s = 0; s < 16; ++s)
            for (uint16_t b = 0; b < 4; ++b)
                for (uint16_t p = 0; p < 2; ++p) many.push_back(prc(t, s, b, p));
    // Both containers are parsed in the same boot, so the second one works with whatever heap the
    // first has left. Its small complete set would fail if the earlier tables were still held.
    const std::vector<Outcome> o = parse_each({{container(many)}, {container({prc(1, 1, 1, 0), prc(1, 1, 1, 1)})}});
    EXPECT_TRUE(o[0].result);
    // Just more than zero is expected, since the number of tables that fit depends on the heap.
    // The values alone need 2048 x 1542 bytes, about 3 MiB.
    EXPECT_GT(o[0].with("parser_error: failed to process block  PRC"), 0u) << "2048 tables of 1.5 KiB";
    EXPECT_EQ(o[0].with("parser_error: missing PRC LUTs"), 1u);
    EXPECT_TRUE(o[0].host.sent.empty());
    EXPECT_EQ(o[0].with("parser_info: all done"), 1u);
    EXPECT_EQ(o[1].host.count(Parser::kPrcLut), 2u) << "the tables were freed";
    EXPECT_EQ(o[1].with("parser_info: set PRC LUTs succeeded"), 1u);
}

TEST_F(Kqwt, PrcAndCaNeedTheFullDataFlagAndAnIncompleteSetIsNotSent) {
    Input partial = {container({prc(30, 1, 7, 1), ca({})})};
    partial.full = false;
    const std::vector<Outcome> out =
        parse_each({partial, {container({prc(30, 1, 7, 1), prc(20, 1, 7, 0), prc(1, 1, 1, 2)})}});
    EXPECT_TRUE(out[0].result);
    EXPECT_TRUE(out[0].host.sent.empty());
    // Without the flag the blocks are passed over silently: neither counts as a failure, and a
    // single line is logged.
    EXPECT_EQ(out[0].lines.size(), 1u);
    const Outcome& o = out[1];
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.with("parser_error: missing PRC LUTs"), 1u);
    EXPECT_EQ(o.with("failed to process block  PRC"), 1u);  // polarity 2
    EXPECT_TRUE(o.host.sent.empty());
}

// Builds 217 bytes of fixed fields, then n1 + n2 + n3 16-bit values, then the data. Since 217 is
// odd, what follows lies unaligned in the container.
Bytes bcal(uint8_t n1, uint8_t n2, uint8_t n3, size_t data) {
    Bytes p(217, 0);
    put16(p, 0, 0x1234);
    p[2] = 1, p[3] = 2, p[4] = 3, p[5] = 4, p[6] = 5, p[7] = 6;
    put16(p, 8, 0x0809), put16(p, 10, 0x0A0B);
    // Sixty 16-bit values from 94 end at 94 + 120 = 214, exactly where the three counts begin.
    for (unsigned i = 0; i < 60; ++i) put16(p, 94 + 2 * i, uint16_t(i + 1));
    p[214] = n1, p[215] = n2, p[216] = n3;
    for (unsigned i = 0; i < unsigned(n1 + n2 + n3); ++i) u16(p, uint16_t(0x100 + i));
    for (size_t i = 0; i < data; ++i) p.push_back(uint8_t(i));
    return block(cc("BCAL"), 0x10000, p);
}

TEST_F(Kqwt, BcalPointsIntoTheContainerAndRefusesCountsPastItsSlots) {
    std::vector<Input> inputs = {{container({bcal(2, 1, 3, 40)})}};
    // The record has room for six values between 228 and 240 and five between 242 and 252, so
    // counts of 7 and 6 there are one too many. Copying them would overwrite the next count. The
    // 200-byte payload is shorter than the fixed fields.
    for (const Bytes& bad : {bcal(7, 0, 0, 4), bcal(0, 6, 0, 4), bcal(0, 0, 7, 4),
                             block(cc("BCAL"), 0x10000, Bytes(200)), block(cc("BCAL"), 0x10001, bcal(1, 1, 1, 4))})
        inputs.push_back({container({bad})});
    const std::vector<Outcome> out = parse_each(inputs);
    const Outcome& o = out[0];
    EXPECT_TRUE(o.result);
    ASSERT_EQ(o.host.sent.size(), 1u);
    const Bytes& r = o.host.sent[0].record;
    EXPECT_EQ(r.size(), Parser::kBcalBytes);
    EXPECT_EQ(get32(r, 0), 1u);
    EXPECT_EQ(get16(r, 8), 0x1234u);
    // Three single bytes 1, 2, 3 are read as one little-endian 24-bit value and widened to a word.
    EXPECT_EQ(get32(r, 12), 0x030201u);
    EXPECT_EQ(get32(r, 16), 0x060504u);
    EXPECT_EQ(get16(r, 20), 0x0809u);
    EXPECT_EQ(get16(r, 22), 0x0A0Bu);
    EXPECT_EQ(get16(r, 106), 1u);
    EXPECT_EQ(get16(r, 224), 60u);
    EXPECT_EQ(r[226], 2);
    EXPECT_EQ(r[240], 1);
    EXPECT_EQ(r[252], 3);
    EXPECT_EQ(get16(r, 228), 0x100u);
    EXPECT_EQ(get16(r, 230), 0x101u);
    // The first group holds two values, so its third slot must be zero and not the next group's
    // 0x102, although the groups follow each other without a gap in the block.
    EXPECT_EQ(get16(r, 232), 0u);
    EXPECT_EQ(get16(r, 242), 0x102u);
    EXPECT_EQ(get16(r, 254), 0x103u);
    EXPECT_EQ(get16(r, 258), 0x105u);
    // 5 entries; the 40 data bytes (plus padding: 1 byte) hold 4 values each.
    EXPECT_EQ(get32(r, 280), 4u);
    // The payload of 217 + 12 + 40 = 269 bytes is padded to 272, yet the size given is 40: 5
    // entries x 4 values x 2 bytes, without the remainder.
    EXPECT_EQ(get32(r, 268), 40u);
    uint64_t at;
    std::memcpy(&at, &r[272], 8);
    // Container header, block header, fixed fields and six 16-bit values: 253 bytes in.
    const size_t dataAt = 12 + 12 + 217 + 12;
    // The record carries an address inside the caller's buffer, not a copy, so that buffer has to
    // outlive any use of the record.
    EXPECT_EQ(at, uint64_t(uintptr_t(inputs[0].data.data() + dataAt)));
    EXPECT_EQ(o.with("parser_info: set BCAL data succeeded"), 1u);

    for (size_t i = 1; i < out.size(); ++i) {
        EXPECT_TRUE(out[i].host.sent.empty()) << i;
        EXPECT_EQ(out[i].with("failed to process block BCAL"), 1u) << i;
    }
}

// The dimensions lead the payload, and the data bytes count up from 0x40, so a byte's value tells
// its index.
Bytes psfa(uint32_t version, size_t data, Bytes dims = {1, 2, 0, 0}) {
    Bytes p = dims;
    for (size_t i = 0; i < data; ++i) p.push_back(uint8_t(0x40 + i));
    return block(cc("PSFA"), version, p, int(3 + (p.size() + 3) / 4));
}

TEST_F(Kqwt, PsfDataIsCopiedOnlyWhenItsSizeFitsTheBlock) {
    // Dimensions 1, 2, 0, 0 need 21 bytes; the block's padding may add up to 3.
    const size_t sizes[] = {20, 21, 24, 25, 28};
    std::vector<Input> inputs;
    for (size_t data : sizes) {
        Bytes b = psfa(0x10000, data);
        b.resize(12 + 4 + data);
        put32(b, 8, uint32_t((b.size() + 3) / 4));
        while (b.size() % 4) b.push_back(0);
        inputs.push_back({container({b})});
    }
    // The explicit-size forms: the 16 bytes after the size lead the data.
    Bytes p = {3, 4, 5, 6, 7, 8, 9};
    // Seven single bytes come first, so this 32-bit size starts at the odd payload offset 7.
    u32(p, 20);
    for (unsigned i = 0; i < 20; ++i) p.push_back(uint8_t(i + 1));
    p.resize(p.size() + 16);
    inputs.push_back({container({block(cc("PSFM"), 0x20000, p)})});
    // Versions beyond the forms, and a block too short for its own fields.
    inputs.push_back(
        {container({psfa(0x50000, 21), block(cc("PSFM"), 0x30000, Bytes(8)), block(cc("PSFM"), 0x20000, Bytes(4))})});
    const std::vector<Outcome> out = parse_each(inputs);
    for (size_t i = 0; i < 5; ++i) {
        const Outcome& o = out[i];
        const size_t data = sizes[i];
        EXPECT_TRUE(o.result);
        // The parser sees whole words, so 21 bytes look like 24 and 25 look like 28. Accepting 21
        // to 24 allows for the padding and nothing more.
        const bool fits = data >= 21 && data <= 24;
        EXPECT_EQ(o.host.sent.size(), fits ? 1u : 0u) << data;
        if (!fits) {
            EXPECT_EQ(o.with("parser_error: incoming data not well formed"), 1u) << data;
            continue;
        }
        const Sent& s = o.host.sent[0];
        EXPECT_EQ(get32(s.record, 0), 1u);
        EXPECT_EQ(s.record[8], 0);
        EXPECT_EQ(s.record[9], 0);
        EXPECT_EQ(s.record[26], 1);
        EXPECT_EQ(s.record[27], 2);
        // The size given is that of the whole 16 KiB buffer, not of the 21 bytes in use.
        EXPECT_EQ(get32(s.record, 32), 16384u);
        ASSERT_EQ(s.heap.size(), 16384u);
        EXPECT_EQ(s.heap[0], 0x40);
        EXPECT_EQ(s.heap[20], 0x40 + 20);
        // With 24 data bytes the block has 0x55 at this index. A zero shows that the copy stops at
        // the 21 bytes needed and that the rest of the buffer is cleared.
        EXPECT_EQ(s.heap[21], 0);
    }
    ASSERT_EQ(out[5].host.sent.size(), 1u);
    const Sent& m = out[5].host.sent[0];
    EXPECT_EQ(m.record[8], 1);
    EXPECT_EQ(m.record[9], 1);
    EXPECT_EQ(m.record[10], 1);
    // The first 16 data bytes are placed in the record at 10 to 25. The heap copy starts with the
    // same bytes, which is why value 20 is found at index 19 below.
    EXPECT_EQ(m.record[25], 16);
    // The seven leading bytes, 3 to 9, are not stored in input order; distinct values make any
    // swap among them visible.
    EXPECT_EQ(m.record[48], 3);
    EXPECT_EQ(m.record[49], 4);
    EXPECT_EQ(m.record[28], 5);
    EXPECT_EQ(m.record[29], 6);
    EXPECT_EQ(m.record[26], 7);
    EXPECT_EQ(m.record[27], 8);
    EXPECT_EQ(m.record[50], 9);
    EXPECT_EQ(m.heap[19], 20);
    EXPECT_EQ(m.heap[20], 0);
    EXPECT_EQ(out[5].with("parser_info: set PSFM data succeeded"), 1u);
    EXPECT_TRUE(out[6].host.sent.empty());
    EXPECT_EQ(out[6].with("failed to process block"), 3u);
}

// After the five key bytes, each payload byte equals its own offset, so a value in the record
// names the place it was read from. 20 words leave 17 x 4 = 68 payload bytes.
Bytes blsp(uint16_t b, uint16_t a, uint8_t c, uint32_t words = 20) {
    Bytes p;
    u16(p, b), u16(p, a), p.push_back(c);
    while (p.size() < (words - 3) * 4) p.push_back(uint8_t(p.size()));
    return block(cc("BLSP"), 0x10000, p);
}

TEST_F(Kqwt, LusTablesInterleaveTheirChannelsAndNeedTheirDurations) {
    const std::vector<Outcome> out =
        parse_each({{container({blsp(5, 1, 0), blsp(5, 2, 1), blsp(5, 2, 1), blsp(5, 1, 1), blsp(5, 3, 1, 19)})},
                    {container({blsp(5, 1, 1), blsp(6, 1, 1)})}});
    const Outcome& o = out[0];
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.with("parser_error: duplicate tables"), 1u);
    EXPECT_EQ(o.with("parser_error: lut sizes should be the same"), 1u);
    // One config and three tables: the repeated key and the 19-word block are both refused, and
    // the latter's 3 does not appear beside 0x100 and 0x200 in the config.
    ASSERT_EQ(o.host.sent.size(), 4u);
    const Bytes& config = o.host.sent[0].record;
    EXPECT_EQ(o.host.sent[0].type, uint32_t(Parser::kLusConfig));
    EXPECT_EQ(get32(config, 4), 0x100u);
    EXPECT_EQ(get32(config, 8), 0x200u);
    EXPECT_EQ(get16(config, 44), 5u);
    EXPECT_EQ(config[64], 0);
    EXPECT_EQ(config[65], 1);
    EXPECT_EQ(get16(config, 66), 2u);
    EXPECT_EQ(get16(config, 68), 1u);
    EXPECT_EQ(get16(config, 70), 2u);
    EXPECT_EQ(get16(config, 72), 1u);
    const Sent& lut = o.host.sent[1];
    EXPECT_EQ(lut.params, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(get32(lut.record, 4), 10u);
    // Planar bytes from payload offset 5: R 5..14, G 15..24, B 25..34.
    EXPECT_EQ(lut.record[8], 5);
    EXPECT_EQ(lut.record[9], 15);
    EXPECT_EQ(lut.record[10], 25);
    // Entry i of channel k goes to 8 + 3i + k and comes from payload byte 5 + 10k + i. The last
    // entry, i = 9, gives 35 and 14 for R, 37 and 34 for B; offset 38 is the first byte after the
    // table.
    EXPECT_EQ(lut.record[8 + 27], 14);
    EXPECT_EQ(lut.record[8 + 29], 34);
    EXPECT_EQ(lut.record[38], 0);

    EXPECT_EQ(out[1].with("parser_error: not enough durations provided for LUS LUTs"), 1u);
    EXPECT_TRUE(out[1].host.sent.empty());
}

// Builds either layout. Version 2 has two more bytes at 105, which push the later fields back by
// two; `s` absorbs that shift.
Bytes blah(uint32_t version, uint32_t step2 = 7, uint8_t ramp1 = 0) {
    const bool v2 = version >> 16 == 2;
    Bytes p(v2 ? 303 : 292, 0);
    put16(p, 0, 4);
    uint8_t* q = &p[2];
    q[0] = 0x21, q[1] = 0x22;
    put32(p, 2 + 10, 5), put32(p, 2 + 14, step2), put32(p, 2 + 18, 9);
    q[30] = 0x99;
    const size_t s = 2 + 103 + (v2 ? 2 : 0);
    // With the default 0 the ramp bytes are all zero, which is accepted. Setting this one to 4
    // while its neighbours stay zero is what gets refused.
    if (v2) p[105] = 1, p[106] = 2, p[s + 187] = ramp1;
    p[s + 58] = 1, p[s + 59] = 2, p[s + 60] = 3;
    return block(cc("BLAH"), version, p);
}

TEST_F(Kqwt, BlahFieldsMoveToTheirPlacesAndZeroStepsAreRefused) {
    const Outcome o =
        parse(container({blah(0x10000), blah(0x20000), blah(0x20000, 0), blah(0x20000, 7, 4), blah(0x30000)}));
    EXPECT_TRUE(o.result);
    ASSERT_EQ(o.host.sent.size(), 2u);
    const Bytes& one = o.host.sent[0].record;
    EXPECT_EQ(get32(one, 0), 1u);
    // The first two bytes of the block are split up: the second goes to the front of the record
    // and the first to 324.
    EXPECT_EQ(one[4], 0x22);
    EXPECT_EQ(one[324], 0x21);
    EXPECT_EQ(get32(one, 12), 5u);
    EXPECT_EQ(get32(one, 332), 7u);
    EXPECT_EQ(get32(one, 336), 9u);
    // Version 1 has no such two bytes, so both places get 3; the version 2 record below shows the
    // 1 and 2 taken from the block.
    EXPECT_EQ(one[86], 3);
    EXPECT_EQ(one[87], 3);
    EXPECT_EQ(get32(one, 148), 0x030201u);
    EXPECT_EQ(get16(one, 348), 0x99u);
    EXPECT_EQ(o.host.sent[1].record[86], 1);
    EXPECT_EQ(o.host.sent[1].record[87], 2);
    // The line is logged before the values are checked, so the two refused version 2 blocks are
    // counted with the accepted one.
    EXPECT_EQ(o.with("parser_info: Processing BLAH format version 2 data version 4"), 3u);
    EXPECT_EQ(o.with("parser_error: Step values should be nonzero"), 1u);
    EXPECT_EQ(o.with("parser_error: ramp down configurations should be nonzero"), 1u);
    EXPECT_EQ(o.with("parser_error: Unexpected BLAH block version 0x30000"), 1u);
    EXPECT_EQ(o.with("failed to process block BLAH"), 3u);
}

// The defaults describe a complete table for bin 1 carrying all three channels. Tests change
// single fields, so a difference in the outcome can be traced to them.
struct Lcod {
    uint16_t bin = 1, tenths = 255, sf = 0, bright = 3;
    char channels[5] = "RGB ";
    float thresholds[6] = {0.6f, 0.7f, 0.8f, 0.9f, 0.95f, 1.0f};
    uint16_t dc = 100, pm = 300, frames = 1, dcIndex = 0;
    uint32_t frequency = 60;
    Bytes bytes() const {
        Bytes p(1332, 0);
        put16(p, 0, 0x5151);
        std::memcpy(&p[2], thresholds, sizeof thresholds);
        put16(p, 26, bin), put16(p, 28, tenths), put16(p, 30, sf), put16(p, 32, bright);
        // Four letters are copied and the terminating zero is left out; a space marks an unused
        // place.
        std::memcpy(&p[34], channels, 4);
        put32(p, 38, 0xC0DE), put32(p, 78, 0x78), put32(p, 94, 0x94);
        // The areas meet without gaps: 17 index values from 98 end at 132, 289 table values end at
        // 710, the second index ends at 744 and the second table at 1322.
        for (unsigned i = 0; i < 17; ++i)
            put16(p, 98 + 2 * i, uint16_t(dcIndex + i)), put16(p, 710 + 2 * i, uint16_t(i));
        // A `dc` of 0 gives a table of zeros instead of one counting up from 0, which the
        // all-zeros check needs.
        for (unsigned i = 0; i < 289; ++i)
            put16(p, 132 + 2 * i, uint16_t(dc ? dc + i : 0)), put16(p, 744 + 2 * i, uint16_t(pm + i));
        put16(p, 1322, frames), put32(p, 1324, frequency), put16(p, 1328, 0x1328), put16(p, 1330, 0x1330);
        return block(cc("LCOD"), 0x30000, p);
    }
};

TEST_F(Kqwt, PdcTablesCompleteWhenEveryChannelCame) {
    Lcod rg, b, other;
    std::memcpy(rg.channels, "R G ", 4);
    // The two blocks share one key and differ in their channels, so together they complete a
    // single table. The letter is recognised in the third place as well as the first.
    std::memcpy(b.channels, "  B ", 4);
    b.dc = 1000;
    other.bin = 4;  // not the chosen bin: read, never sent
    const std::vector<Outcome> out =
        parse_each({{container({rg.bytes(), b.bytes(), other.bytes()})}, {container({rg.bytes()})}});
    const Outcome& o = out[0];
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.host.asked, std::vector<std::string>{"first-frame-response"});
    ASSERT_EQ(o.host.sent.size(), 2u);
    const Bytes& config = o.host.sent[0].record;
    EXPECT_EQ(o.host.sent[0].type, uint32_t(Parser::kPdcConfig));
    EXPECT_EQ(config.size(), Parser::kPdcConfigBytes);
    EXPECT_EQ(get32(config, 0), 3u);
    EXPECT_EQ(get32(config, 4), 1671168u);
    // 255 tenths are 25.5, and 25.5 x 65536 = 1671168, a 16.16 fixed-point value.
    EXPECT_EQ(get32(config, 44), 3u << 16);
    EXPECT_EQ(get32(config, 104), 60u);
    EXPECT_EQ(get16(config, 146), 1u);
    EXPECT_EQ(get16(config, 212), 0x5151u);
    EXPECT_EQ(get16(config, 214), 1u);
    EXPECT_EQ(get16(config, 218), 17u);
    EXPECT_EQ(get16(config, 224), 1u);
    EXPECT_EQ(get32(config, 228), 0xC0DEu);
    EXPECT_EQ(get32(config, 268), 0x78u);
    EXPECT_EQ(get32(config, 284), 0x94u);
    EXPECT_EQ(get16(config, 288), 0x1328u);
    EXPECT_EQ(get16(config, 290), 0x1330u);
    const Sent& lut = o.host.sent[1];
    EXPECT_EQ(lut.params, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(get32(lut.record, 0), 3u);
    EXPECT_EQ(get16(lut.record, 4), 100u);
    EXPECT_EQ(get16(lut.record, 4 + 578), 100u);
    // The third channel comes from the other block: 1000 + 288 = 1288 shows that both were merged
    // into one record.
    EXPECT_EQ(get16(lut.record, 4 + 2 * 578 + 2 * 288), 1288u);
    // Three channels of 578 bytes from offset 4 end at 1738, where the second table starts; that
    // one ends at 3472, where the frame count follows.
    EXPECT_EQ(get16(lut.record, 1738 + 2 * 578), 300u);
    EXPECT_EQ(get16(lut.record, 3472), 1u);
    // 0x10000 is bin 1 with no fraction: the default response of 0.5 lies under the first
    // threshold, 0.6, so no second bin is needed.
    EXPECT_EQ(o.with("parser_info: PDC bin interpolation, bin = 0x10000"), 1u);
    EXPECT_EQ(o.with("parser_info: set PDC LUTs succeeded"), 1u);

    EXPECT_EQ(out[1].with("parser_error: PDC missing at least 1 channel"), 1u);
    EXPECT_TRUE(out[1].host.sent.empty());
}

TEST_F(Kqwt, PdcBlockChecks) {
    Lcod good, zeroDc, badLetter, none, frames3, again, index;
    // A different temperature gives this block a key of its own, so it cannot be taken for a
    // repeat of the good one.
    zeroDc.dc = 0, zeroDc.tenths = 300;
    std::memcpy(badLetter.channels, "RXB ", 4);
    std::memcpy(none.channels, "    ", 4);
    frames3.frames = 3;
    // This block repeats the good one's key and channels too, so the index mismatch has to be
    // reported ahead of any duplicate.
    index.dcIndex = 5;
    // One shared channel is enough for a duplicate, even though the blocks list different sets.
    std::memcpy(again.channels, "G   ", 4);
    const struct {
        Bytes block;
        const char* message;
    } cases[] = {
        {zeroDc.bytes(), "parser_error: DCLUT[1, 30, 3, 7, 0, 60] is all zeros"},
        {badLetter.bytes(), "parser_error: Illegal channel code X"},
        {none.bytes(), "parser_error: useless PDC table"},
        {frames3.bytes(), "parser_error: illegal frame count 3"},
        {again.bytes(),
         "parser_error: Duplicate PDC table (bin=1 temp=25 bright=3 sf=0 freq=60 chan=2) found in input."},
        {index.bytes(), "parser_error: inconsistent DC index"},
        {block(cc("LCOD"), 0x20000, Bytes(1332)), "parser_error: unexpected block version 2"},
        {block(cc("LCOD"), 0x30000, Bytes(1328)), "parser_error: unexpected block size 335"},
    };
    std::vector<Input> inputs;
    // The good block goes first because the duplicate and index checks need an accepted table to
    // compare with.
    for (const auto& c : cases) inputs.push_back({container({good.bytes(), c.block})});
    const std::vector<Outcome> out = parse_each(inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Outcome& o = out[i];
        const auto& c = cases[i];
        EXPECT_TRUE(o.result);
        EXPECT_EQ(o.with(c.message), 1u) << c.message;
        EXPECT_EQ(o.with("failed to process block LCOD"), 1u) << c.message;
    }
}

TEST_F(Kqwt, TheResponseChoosesTheBinAndTheNextBinIsBlendedIn) {
    // Absent: 0.5 lies halfway between 0.4 and 0.6: bin 2, fraction 0.5.
    Lcod a, b, c;
    const float t[6] = {0.2f, 0.4f, 0.6f, 0.8f, 0.9f, 1.0f};
    std::memcpy(a.thresholds, t, sizeof t), std::memcpy(b.thresholds, t, sizeof t);
    // Bin 3 differs from bin 2 in both tables and in the frame count, so that blending shows in
    // each of them.
    a.bin = 2, b.bin = 3, b.dc = 200, b.pm = 302, b.frames = 2;
    c.thresholds[0] = 0.2f;
    Input tenth = {container({c.bytes()})};
    tenth.response = 0x28F5C;
    Lcod notANumber;
    // Every ordered comparison with a NaN is false, and arithmetic with one yields NaN, so this
    // threshold can serve neither to pick a bin nor to compute a fraction.
    notANumber.thresholds[0] = __builtin_nanf("");
    const std::vector<Outcome> out = parse_each(
        {{container({a.bytes(), b.bytes()})}, {container({a.bytes()})}, tenth, {container({notANumber.bytes()})}});
    const Outcome& o = out[0];
    EXPECT_TRUE(o.result);
    // Bin 2 plus a fraction of 0.5 is 2.5, or 0x28000 in 16.16.
    EXPECT_EQ(o.with("parser_info: PDC bin interpolation, bin = 0x28000"), 1u);
    ASSERT_EQ(o.host.sent.size(), 2u);
    const Bytes& lut = o.host.sent[1].record;
    // Halfway between 100 and 200. The last entry blends 388 and 488 to 438, the same 150 plus its
    // index.
    EXPECT_EQ(get16(lut, 4), 150u);
    EXPECT_EQ(get16(lut, 4 + 2 * 288), 150u + 288);
    EXPECT_EQ(get16(lut, 1738), 301u);  // 300 + 0.5 x 2, rounded
    // Frame counts 1 and 2 meet at 1.5, which is rounded up.
    EXPECT_EQ(get16(lut, 3472), 2u);

    // Without the next bin's table there is nothing to blend with.
    EXPECT_EQ(out[1].with("parser_error: PDC missing bin"), 1u);
    EXPECT_TRUE(out[1].host.sent.empty());

    // 0x28F5C: about 0.1, under the first threshold: bin 1 alone.
    EXPECT_EQ(out[2].host.sent.size(), 2u);
    EXPECT_EQ(out[2].with("bin = 0x10000"), 1u);
    // 0.5 falls under the second threshold, but the first is not a number.
    EXPECT_EQ(out[3].host.sent.size(), 2u);
    EXPECT_EQ(out[3].with("bin = 0x10000"), 1u);
}

}  // namespace
