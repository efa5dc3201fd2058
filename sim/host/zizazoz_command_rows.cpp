/*
 * Turns a text table of commands into host requests whose answers are checked against the table.
 * Parse re-reads the table for a request line, Read splits it into rows, and probes_of picks what
 * a row sends in the given phase. message_of then builds the bytes, and the Judge attached to the
 * request compares the answer with the row. Judges record into a tally that is kept per table path
 * for the life of the process, so separate phases add up. The summary phase reads that tally when
 * its request is run, so it has to come after the phases it reports on.
 */
#include "sim/host/zizazoz_command_rows.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "sim/host/host_link.h"

namespace sim {

namespace {

using Request = ZizazozHost::Request;
using Row = ZizazozCommandRows::Row;
using Put = ZizazozCommandRows::Put;
using Check = ZizazozCommandRows::Check;
using Field = ZizazozCommandRows::Field;
using States = ZizazozCommandRows::States;
using Statuses = ZizazozCommandRows::Statuses;
using Table = ZizazozCommandRows::Table;
using Tally = ZizazozCommandRows::Tally;

// Set and Keep in holds recognise an untouched byte by this value. The 64-bit 0xEE literal in
// holds repeats it, so the two have to change together.
constexpr uint8_t kFill = 0xEE;  // the host's room past its request
// Offsets in the table count from the start of the message, header included: the first payload
// byte is at 8. Commands outside the ctl state carry the channel as a 32-bit word at 8, so their
// own fields start at 12.
constexpr uint32_t kHeaderBytes = 8, kChannelWordBytes = 12;
constexpr uint32_t kUsualRoom = 1024;     // the room a driver gives a reply
// room_of and probe_request both compare with >, so a room of exactly 4096 still takes the
// ordinary area.
constexpr uint32_t kLargeRoomAt = 4096;   // a room past the message area takes the large one
constexpr uint32_t kMostBytes = 0x10000;  // the large message area
constexpr uint32_t kBadChannel = 6;       // past the six channel records
constexpr uint32_t kPoolsPerChannel = 34;
constexpr size_t kColumns = 13;
constexpr uint16_t kPropertyWrite = 0x0122, kPropertyRead = 0x0123;

// --- The table's text ---------------------------------------------------

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    // A cell of blanks only has to leave here: substr with npos as its start would throw
    // std::out_of_range. Counting \r as blank lets a table with CRLF line ends read the same.
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::vector<std::string> split(const std::string& s, char at) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(s);
    while (std::getline(in, cell, at)) out.push_back(trim(cell));
    // getline gives no last cell when the text ends in the separator, so "a|b|" would come out as
    // two cells. The added empty one keeps the column count right when the last column is empty.
    // Empty text gives no cells at all.
    if (!s.empty() && s.back() == at) out.push_back("");
    return out;
}

std::vector<std::string> tokens(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

bool number(const std::string& s, int64_t* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    const bool negative = s[0] == '-';
    // Base 0 takes 0x as hex and a leading 0 as octal, so "010" is 8. Values from 2^63 up come out
    // as negative int64_t but keep their bits, and the callers' casts back to uint64_t restore
    // them.
    const unsigned long long u = std::strtoull(negative ? s.c_str() + 1 : s.c_str(), &end, 0);
    // The whole text has to be the number: "12a" stops at the a and is refused, as is a lone "-".
    if (!end || *end || (negative && s.size() == 1)) return false;
    *v = negative ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
    return true;
}

// The table's words for a kind: false for a word it does not know.
template <typename T>
bool word_of(const std::map<std::string, T>& words, const std::string& s, T* out) {
    const auto it = words.find(s);
    if (it == words.end()) return false;
    *out = it->second;
    return true;
}

// "0", "1", "2" or alternatives "0,1"; "=" (as the good request) and "-"
// (no such probe) give none.
bool statuses(const std::string& s, Statuses* out) {
    *out = 0;
    // Success with an empty set is a valid result here, so a caller that needs at least one status
    // has to test for zero itself, as read_row does for the good status.
    if (s == "=" || s == "-") return true;
    for (const std::string& part : split(s, ',')) {
        // Digits become bits: "0,1" sets bits 0 and 1 and gives 3, "2" gives 4.
        if (part.size() != 1 || part[0] < '0' || part[0] > '2') return false;
        *out = static_cast<Statuses>(*out | 1u << (part[0] - '0'));
    }
    return *out != 0;
}

// The range test comes first because status is the answer's own 16-bit value, and shifting by 32
// or more would be undefined.
bool allows(Statuses s, uint16_t status) { return status < 3 && (s & 1u << status); }

std::string statuses_text(Statuses s) {
    std::string out;
    for (int k = 0; k < 3; ++k)
        if (s & 1u << k) out += (out.empty() ? "" : " or ") + std::to_string(k);
    return out;
}

// "u32@12", "s16@14", "bytes@16-71", inside the large message area.
bool field(const std::string& s, Field* f) {
    const size_t at = s.find('@');
    if (at == std::string::npos) return false;
    const std::string width = s.substr(0, at), where = s.substr(at + 1);
    int64_t a = 0, b = 0;
    if (width == "bytes") {
        // Both ends belong to the run: "bytes@16-71" is 56 bytes at 16. Because b may not be below
        // a, a run has at least one byte, which holds relies on when it reads the first.
        const size_t dash = where.find('-');
        if (dash == std::string::npos || !number(where.substr(0, dash), &a) || !number(where.substr(dash + 1), &b) ||
            a < 0 || b < a || b >= kMostBytes)
            return false;
        *f = Field{static_cast<uint32_t>(a), static_cast<uint32_t>(b - a + 1), true};
        return true;
    }
    // Only the width is kept, not the sign or the float type. Values are compared as raw bits, so
    // an f32 is written as its bit pattern, such as 0x3f800000 for 1.0.
    static const std::map<std::string, uint32_t> kWidths = {{"u8", 1},  {"s8", 1},  {"u16", 2}, {"s16", 2},
                                                            {"u32", 4}, {"s32", 4}, {"f32", 4}, {"u64", 8}};
    uint32_t bytes = 0;
    if (!word_of(kWidths, width, &bytes) || !number(where, &a) || a < 0 || a + bytes > kMostBytes) return false;
    *f = Field{static_cast<uint32_t>(a), bytes, false};
    return true;
}

// A shift by 64 would be undefined, so 8 bytes and longer runs get all ones directly. A 2-byte
// field gives 0xFFFF.
uint64_t mask_of(const Field& f) { return f.bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * f.bytes)) - 1; }

// "u32@12=13", "u32@8=ch", "u32@12=ch*34+3".
bool payload_token(const std::string& t, Put* p) {
    const size_t eq = t.find('=');
    if (eq == std::string::npos || !field(t.substr(0, eq), &p->field)) return false;
    const std::string v = t.substr(eq + 1);
    int64_t n = 0;
    // The channel is not known while the table is read, so "ch" and "ch*34+K" are stored as a kind
    // and worked out in message_of.
    if (v == "ch") {
        p->kind = Put::Kind::Channel;
        return true;
    }
    if (v.rfind("ch*34+", 0) == 0) {
        p->kind = Put::Kind::Pool;
        // K stays below 34 so that the result is one of the channel's own pools: channel 2 with K
        // 3 is 71, and channel 3 starts at 102.
        if (!number(v.substr(6), &n) || n < 0 || n >= kPoolsPerChannel) return false;
        p->value = static_cast<uint64_t>(n);
        return true;
    }
    if (!number(v, &n)) return false;
    // Masking turns a negative number into the field's own bits, so -1 in a u16 becomes 0xFFFF. A
    // run keeps one byte, which write_field repeats over its length.
    p->value = static_cast<uint64_t>(n) & (p->field.run ? 0xFFu : mask_of(p->field));
    return true;
}

// "u32@36=ch*34+1", "=set", "=sent", "=keep", "=A..B", "=A,B", "=N"; a
// leading '*' checks it whatever the status.
bool check_token(const std::string& token, Check* c) {
    std::string t = token;
    c->always = !t.empty() && t[0] == '*';
    if (c->always) t = t.substr(1);
    const size_t eq = t.find('=');
    if (eq == std::string::npos || !field(t.substr(0, eq), &c->field)) return false;
    const std::string v = t.substr(eq + 1);
    static const std::map<std::string, Check::Kind> kWords = {
        {"set", Check::Kind::Set}, {"sent", Check::Kind::Sent}, {"keep", Check::Kind::Keep}};
    // The plain words are tried before any number parsing; they need no values, so the list stays
    // empty for them.
    if (word_of(kWords, v, &c->kind)) return true;
    int64_t a = 0, b = 0;
    if (v.rfind("ch*34+", 0) == 0) {
        c->kind = Check::Kind::Pool;
        if (!number(v.substr(6), &a) || a < 0 || a >= kPoolsPerChannel) return false;
        c->values = {static_cast<uint64_t>(a)};
        return true;
    }
    // The dots are looked for before the comma, so a value holding ".." is read as a range and
    // nothing else.
    const size_t dots = v.find("..");
    if (dots != std::string::npos) {
        c->kind = Check::Kind::Range;
        if (!number(v.substr(0, dots), &a) || !number(v.substr(dots + 2), &b)) return false;
        c->values = {static_cast<uint64_t>(a) & mask_of(c->field), static_cast<uint64_t>(b) & mask_of(c->field)};
        return true;
    }
    c->kind = v.find(',') == std::string::npos ? Check::Kind::Equal : Check::Kind::Either;
    for (const std::string& part : split(v, ',')) {
        if (!number(part, &a)) return false;
        // Expected values are cut to the field's width because holds compares them with an
        // unsigned value of that width. Without the mask, "s16@14=-1" would be 64 one bits and
        // never equal 0xFFFF.
        c->values.push_back(static_cast<uint64_t>(a) & mask_of(c->field));
    }
    return !c->values.empty();
}

bool states_of(const std::string& s, States* out) {
    static const std::map<std::string, States> kStates = {{"ctl", States::Controller},   {"now", States::Now},
                                                          {"ready", States::Ready},      {"setup", States::SetUp},
                                                          {"cfg", States::Configured},   {"stream", States::Streaming},
                                                          {"idle", States::NotStreaming}};
    return word_of(kStates, s, out);
}

bool send_of(const std::string& s, Row* r) {
    // Only the first colon splits, so a reason may contain further colons.
    const size_t colon = s.find(':');
    r->why = colon == std::string::npos ? "" : trim(s.substr(colon + 1));
    static const std::map<std::string, Row::Send> kSends = {{"send", Row::Send::Send},
                                                            {"late", Row::Send::Late},
                                                            {"session", Row::Send::Session},
                                                            {"cover", Row::Send::Cover},
                                                            {"no", Row::Send::No}};
    if (!word_of(kSends, s.substr(0, colon), &r->send)) return false;
    // The reason is required because not_sent returns it for a "no" row and Summary takes an empty
    // one to mean the row is sendable.
    return (r->send != Row::Send::Cover && r->send != Row::Send::No) || !r->why.empty();
}

bool id_of(const std::string& s, Row* r) {
    std::string t = s;
    // A leading '+' marks a probe with other input. Read later ties it to the nearest plain row
    // above with the same id and property.
    r->variant = !t.empty() && t[0] == '+';
    if (r->variant) t = t.substr(1);
    const size_t slash = t.find('/');
    int64_t id = 0, property = 0;
    if (!number(t.substr(0, slash), &id) || id < 0 || id > 0xFFFF) return false;
    r->id = static_cast<uint16_t>(id);
    if (slash == std::string::npos) return true;
    // The part after the slash is allowed on the two property commands alone; message_of writes it
    // as a 32-bit word at 12.
    if (!number(t.substr(slash + 1), &property) || property < 0 || property > 0xFFFFFFFFll ||
        (r->id != kPropertyWrite && r->id != kPropertyRead))
        return false;
    r->property = static_cast<uint32_t>(property);
    r->has_property = true;
    return true;
}

uint32_t end_of(const Field& f) { return f.at + f.bytes; }

// Where what the row reads ends, and where its answer's fields do.
uint32_t payload_end(const Row& r) {
    // Even with no payload the row reads the header, plus the channel word unless it is a ctl row,
    // so the result is at least 8 or 12.
    uint32_t end = r.states == States::Controller ? kHeaderBytes : kChannelWordBytes;
    for (const Put& p : r.payload) end = std::max(end, end_of(p.field));
    return end;
}

uint32_t fields_end(const Row& r) {
    uint32_t end = 0;
    for (const Check& c : r.fields) end = std::max(end, end_of(c.field));
    return end;
}

bool read_message(const std::vector<std::string>& c, Row* r, std::string* why) {
    // An empty cell gives no tokens and means no payload; a "-" here would be refused as a
    // malformed token. In the returns, the comma operator stores the reason and then yields false.
    for (const std::string& t : tokens(c[9])) {
        Put p;
        if (!payload_token(t, &p)) return *why = "payload \"" + t + "\" is not WIDTH@AT=VALUE", false;
        r->payload.push_back(p);
    }
    for (const std::string& t : tokens(c[10])) {
        Check k;
        // The two bare words set flags on the row and are tested first, since check_token would
        // refuse them for having no '='.
        if (t == "echo") {
            r->echo = true;
        } else if (t == "unknown") {
            r->unknown_named = true;
        } else if (!check_token(t, &k)) {
            return *why = "field \"" + t + "\" is not WIDTH@AT=RULE", false;
        } else {
            r->fields.push_back(k);
        }
    }
    return true;
}

// The request's length (N, N!, var(RULE)) and the reply's (room, room=N,
// N, none).
bool read_lengths(const std::vector<std::string>& c, Row* r, std::string* why) {
    int64_t n = 0;
    std::string request = c[2];
    // The '!' is taken off before the number is parsed. It makes probes_of send this length
    // unrounded and leave out the short probe.
    r->exact = !request.empty() && request.back() == '!';
    if (r->exact) request.pop_back();
    if (request.rfind("var", 0) == 0) {
        r->request = payload_end(*r);  // the rule is the table's note; the probe's length is its payload's
    } else if (!number(request, &n) || n < kHeaderBytes || n > kMostBytes) {
        return *why = "the request length is not a number of bytes (N! for exactly N) or var(RULE)", false;
    } else {
        r->request = static_cast<uint32_t>(n);
    }
    // message_of zeroes the first r.request bytes as what the row reads, so a payload field beyond
    // them would contradict the stated length. For a row outside ctl this also refuses a length
    // below 12, because of the channel word.
    if (r->request < payload_end(*r)) return *why = "the payload runs past the request's length", false;
    const std::string& reply = c[3];
    if (reply == "none") {
        r->reply = Row::Reply::None;
    } else if (reply == "room") {
        r->reply = Row::Reply::Room;
    } else if (reply.rfind("room=", 0) == 0 && number(reply.substr(5), &n) && n >= 8 && n <= kMostBytes && n % 4 == 0) {
        r->reply = Row::Reply::Room;
        r->room = static_cast<uint32_t>(n);
    } else if (number(reply, &n) && n >= 8 && n <= kMostBytes) {
        r->reply = Row::Reply::Fixed;
        r->reply_bytes = static_cast<uint32_t>(n);
    } else {
        return *why = "the reply is not room, room=N (a multiple of 4), N or none", false;
    }
    return true;
}

bool read_row(const std::vector<std::string>& c, Row* r, std::string* why) {
    // Columns in order: id, name, request length, reply, state, good, short, bad-channel and
    // wrong-state statuses, payload, answer fields, boards, send. The reading order differs on
    // purpose: read_lengths calls payload_end, which needs the state and the payload filled in
    // first.
    if (!id_of(c[0], r)) return *why = "the id is not 0xNNNN, +0xNNNN or a property row 0x0122/0xP", false;
    r->name = c[1];
    if (!states_of(c[4], &r->states))
        return *why = "the states are not ctl, now, ready, setup, cfg, stream or idle", false;
    if (!read_message(c, r, why) || !read_lengths(c, r, why)) return false;
    // statuses accepts "=" and "-" with an empty set, which would leave the good request without
    // an expected answer, hence the second test. In the next three columns empty has a meaning:
    // short falls back to good, and the bad and wrong probes are not sent.
    if (!statuses(c[5], &r->good) || !r->good) return *why = "the good status is not 0, 1, 2 or alternatives", false;
    if (!statuses(c[6], &r->shortened) || !statuses(c[7], &r->bad) || !statuses(c[8], &r->wrong))
        return *why = "a status is not 0, 1, 2, alternatives, = or -", false;
    // An empty cell gives no boards, and the row is then sent on none; "all" matches any board.
    r->boards = split(c[11], ',');
    if (!send_of(c[12], r)) return *why = "send is not send, late, session, cover: CHECK or no: REASON", false;
    return true;
}

// --- The probes ----------------------------------------------------------

// One request a row sends in a phase: the good one, the short one, before
// START (ready), on channel 6 (bad), in the state before the row's (wrong).
struct Probe {
    // The name also steers the checking: Judge and differences test for "good" and "short", so
    // renaming a probe changes which rules apply to it.
    std::string name;
    Statuses want = 0;    // none: taken (any status but a refusal's 2)
    uint32_t length = 0;  // the request's length
    bool bad_channel = false;
    bool refusal = false;  // refused before any row runs
};

bool on_board(const Row& r, const std::string& board) {
    return std::find(r.boards.begin(), r.boards.end(), "all") != r.boards.end() ||
           std::find(r.boards.begin(), r.boards.end(), board) != r.boards.end();
}

// The room a probe's message has: what its fields need, at least the usual.
uint32_t room_of(const Row& r) {
    // A row needing 72 bytes gets the usual 1024, one needing 1030 gets 1032, and one needing 5000
    // gets the large room. Counting every field's end here is what lets message_of and holds index
    // the sent message without further checks.
    const uint32_t room = std::max({kUsualRoom, r.room, fields_end(r), r.request, r.reply_bytes});
    return room > kLargeRoomAt ? ZizazozHost::kLargeRoom : (room + 3) & ~3u;
}

std::vector<Probe> probes_of(const Row& r, const std::string& phase) {
    const bool ctl = r.states == States::Controller;
    // The first match decides the phase that sends the good request: ctl rows go in "ready" and
    // stream rows in "streaming" even when marked late. Late matters for the remaining states
    // only, moving them from "configured" to "after".
    const States s = r.states;
    // A row that would undo the session's set-up (late) goes once the
    // stream has run.
    const std::string home = ctl                         ? "ready"
                             : s == States::Streaming    ? "streaming"
                             : r.send == Row::Send::Late ? "after"
                                                         : "configured";
    // A driver sends the command's whole record, 4-byte aligned: its
    // fields, its answer's, a fixed answer's length; the short request
    // what the row reads, in whole words.
    const uint32_t room = room_of(r);
    // For a row that reads 14 bytes and whose answer fields end at 72, the full length is 72 and
    // the brief one 16. When both come out equal, as they do for an exact row, no short probe is
    // sent.
    const uint32_t full =
        r.exact ? r.request : std::min(room, (std::max({r.request, fields_end(r), r.reply_bytes}) + 3) & ~3u);
    const uint32_t brief = r.exact ? r.request : std::min(full, (r.request + 3) & ~3u);
    std::vector<Probe> probes;
    if (phase == home) {
        probes.push_back({"good", r.good, full});
        if (brief < full) probes.push_back({"short", r.shortened ? r.shortened : r.good, brief});
    }
    if (r.variant) return probes;  // other input is probed as it is meant, not in other states
    if (!ctl && phase == "ready") {
        // Before START a "now" row has to be taken, which a want of 0 stands for. A "ready" row
        // has to answer status 1, and the rest status 2. All but the "now" rows are marked as
        // refusals, so their answer has to bring the message back unchanged.
        const Statuses want = s == States::Now ? 0 : s == States::Ready ? 1u << 1 : 1u << 2;
        probes.push_back({"ready", want, full, false, s != States::Now});
    }
    if (!ctl && phase == "configured" && r.bad) probes.push_back({"bad", r.bad, full, true, true});
    // Each pair is a state and a phase in which a command of that state does not belong. Rows of
    // the now, ready and setup states match none of them, so their wrong-state column sends
    // nothing.
    const bool wrong_here = (s == States::Configured && phase == "setup") ||
                            (s == States::Streaming && phase == "configured") ||
                            (s == States::NotStreaming && phase == "streaming") || (ctl && phase == "configured");
    if (wrong_here && r.wrong) probes.push_back({"wrong", r.wrong, full});
    return probes;
}

uint64_t read_field(const std::vector<uint8_t>& m, const Field& f) {
    uint64_t v = 0;
    // Lowest byte first: bytes 34 12 read as 0x1234.
    for (uint32_t k = 0; k < f.bytes && k < 8; ++k) v |= uint64_t{m[f.at + k]} << (8 * k);
    return v;
}

void write_field(std::vector<uint8_t>* m, const Field& f, uint64_t v) {
    // A run repeats the low byte of v; any other field is written lowest byte first, matching
    // read_field.
    for (uint32_t k = 0; k < f.bytes; ++k)
        (*m)[f.at + k] = f.run ? static_cast<uint8_t>(v) : static_cast<uint8_t>(v >> (8 * (k % 8)));
}

// The probe's message in its room: the row's payload, zeros to the end of
// what it reads, the fill past it, the channel word at 8.
std::vector<uint8_t> message_of(const Row& r, const Probe& p, uint32_t channel) {
    std::vector<uint8_t> msg(room_of(r), kFill);
    // The order of the writes matters, since later ones win: zeros, channel, property, payload,
    // then the bad channel. With 16 bytes read and "u32@12=ch*34+3" on channel 2, bytes 8-11 hold
    // 2, bytes 12-15 hold 71, and 0xEE starts at 16.
    std::fill(msg.begin(), msg.begin() + r.request, 0);
    if (r.states != States::Controller) write_field(&msg, Field{8, 4, false}, channel);
    if (r.has_property) write_field(&msg, Field{12, 4, false}, r.property);
    for (const Put& put : r.payload) {
        const uint64_t v = put.kind == Put::Kind::Channel ? channel
                           : put.kind == Put::Kind::Pool  ? channel * kPoolsPerChannel + put.value
                                                          : put.value;
        write_field(&msg, put.field, v);
    }
    // This comes last so that a payload field at 8 cannot put the good channel back. Other fields
    // worked out from the channel keep the real one, so the channel word is what is out of range.
    if (p.bad_channel) msg[8] = kBadChannel, msg[9] = 0;
    return msg;
}

std::vector<uint32_t> words_of(const std::vector<uint8_t>& m) {
    // The header is left out, so word 0 is bytes 8-11 and a 1024-byte room gives 254 words. The
    // top byte is cast before its shift, as shifting it as an int could reach the sign bit.
    std::vector<uint32_t> w((m.size() - kHeaderBytes) / 4);
    for (size_t i = 0; i < w.size(); ++i) {
        const size_t at = kHeaderBytes + 4 * i;
        w[i] = m[at] | m[at + 1] << 8 | m[at + 2] << 16 | static_cast<uint32_t>(m[at + 3]) << 24;
    }
    return w;
}

// --- Judging an answer ---------------------------------------------------

// Whether the answer's field holds what its check says (`seen` what it held).
bool holds(const Check& c, const std::vector<uint8_t>& got, const std::vector<uint8_t>& sent, uint64_t* seen) {
    // The caller has to make sure the field ends inside `got` first, as differences does; nothing
    // is checked here.
    const auto from = got.begin() + c.field.at, to = got.begin() + end_of(c.field);
    if (c.field.run) {
        *seen = *from;
        switch (c.kind) {
            // For a run, Set asks for at least one byte that is not the fill, while Keep asks for
            // all of them to be it.
            case Check::Kind::Set: return !std::all_of(from, to, [](uint8_t b) { return b == kFill; });
            case Check::Kind::Keep: return std::all_of(from, to, [](uint8_t b) { return b == kFill; });
            case Check::Kind::Sent: return std::equal(from, to, sent.begin() + c.field.at);
            default: return std::all_of(from, to, [&c](uint8_t b) { return b == static_cast<uint8_t>(c.values[0]); });
        }
    }
    // Set and Keep compare with the fill, not with what was sent, so they suit fields past the
    // bytes the row reads; those inside went out as zeros or payload, and Sent is the check for
    // them. A u16 answered as 0xEEEE counts as untouched.
    const uint64_t v = *seen = read_field(got, c.field), fill = 0xEEEEEEEEEEEEEEEEull & mask_of(c.field);
    // Taken from the message that was sent, so Pool is judged for the channel the request named:
    // channel 2 with K 1 expects 69.
    const uint32_t channel = sent[8] | sent[9] << 8;
    switch (c.kind) {
        case Check::Kind::Equal: return v == c.values[0];
        case Check::Kind::Pool: return v == channel * kPoolsPerChannel + c.values[0];
        case Check::Kind::Sent: return v == read_field(sent, c.field);
        case Check::Kind::Set: return v != fill;
        case Check::Kind::Keep: return v == fill;
        case Check::Kind::Range: return v >= c.values[0] && v <= c.values[1];
        case Check::Kind::Either: return std::find(c.values.begin(), c.values.end(), v) != c.values.end();
    }
    return false;
}

// What an answer to a probe shows against its row, `want` the length it
// must have: empty when as the row says, else each difference.
std::string differences(const Row& r, const Probe& p, const std::vector<uint8_t>& sent, uint32_t want, uint32_t length,
                        uint16_t status, const std::vector<uint32_t>& words) {
    std::string out;
    auto note = [&out](const std::string& s) { out += (out.empty() ? "" : "; ") + s; };
    const bool taken = p.want == 0;
    if (taken ? status == 2 : !allows(p.want, status))
        note(host_format("status %u, %s wanted", status, taken ? "0 or 1 (taken)" : statuses_text(p.want).c_str()));
    if (length != want) note(host_format("%u bytes, %u wanted", length, want));
    // The host sees the answer in whole words.
    std::vector<uint8_t> got(kHeaderBytes + 4 * words.size(), 0);
    // The words are laid out again behind an empty 8-byte header so that the table's offsets index
    // `got` directly. The header bytes stay zero and are left out of the comparison with the sent
    // message below.
    for (size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k) got[kHeaderBytes + 4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
    // Fields are the row's answer to its own probes; the others only route.
    const bool fields = p.name == "good" || p.name == "short";
    // Marks bytes a field check has covered, which the unchanged-bytes test then skips. A check
    // that is passed over for its status marks nothing, so after a status 2 its bytes have to
    // match what was sent.
    std::vector<bool> named(got.size(), false);
    for (const Check& c : r.fields) {
        if (!fields || (!c.always && status != 0)) continue;
        // A short answer is reported and the field skipped, because holds would read past the end
        // of `got`.
        if (end_of(c.field) > got.size()) {
            note(host_format("@%u past the answer", c.field.at));
            continue;
        }
        std::fill(named.begin() + c.field.at, named.begin() + end_of(c.field), true);
        uint64_t seen = 0;
        if (!holds(c, got, sent, &seen))
            note(host_format("@%u is 0x%llx", c.field.at, static_cast<unsigned long long>(seen)));
    }
    // A refused command writes nothing; a row that says only its result
    // writes nothing either.
    if ((r.echo && fields && status == 0) || status == 2 || p.refusal) {
        // Only the first changed byte is reported, as one stray write usually brings many after
        // it. A status 1 from a probe that is not a refusal is not compared here.
        for (uint32_t at = kHeaderBytes; at < got.size(); ++at)
            if (!named[at] && got[at] != sent[at]) {
                note(host_format("byte %u written (0x%02x, 0x%02x sent)", at, got[at], sent[at]));
                break;
            }
    }
    return out;
}

std::string row_key(const Row& r) {
    std::string key = host_format("0x%04x", r.id);
    if (r.has_property) key += host_format("/0x%x", r.property);
    // Variants share their row's id, so the line number tells them apart in the messages.
    return key + (r.variant ? host_format(" (line %d)", r.line) : "");
}

// A probe's answer judged against its row; the verdict and the tally
// take it.
struct Judge {
    // Row, probe and message are held by value because the table they come from is local to Parse
    // and gone before an answer arrives. The results sit behind shared pointers since the call
    // operator is const, and copies of a Judge then still write to the same place.
    Row row;
    Probe probe;
    std::vector<uint8_t> sent;
    uint32_t want = 0;  // the length the answer must have
    std::shared_ptr<Tally> tally;
    // Shared by the probes of one row in one phase; it starts at -1, meaning that the good request
    // has not answered yet.
    std::shared_ptr<int> good_status;  // what the row's good request answered
    std::shared_ptr<bool> unknown;     // the firmware called it an "UNKNOWN COMMAND"
    std::shared_ptr<std::string> verdict;

    std::string key() const { return row_key(row) + " " + probe.name; }

    bool operator()(uint32_t length, uint16_t status, const std::vector<uint32_t>& words) const {
        Probe p = probe;
        // This depends on the good probe coming before the short one, as probes_of orders them. If
        // good allows "0,1" and answered 1, the short request has to answer 1 too; a good answer
        // outside the allowed set leaves the short one with the full set.
        if (p.name == "good") *good_status = status;
        // The short request holds what the row reads: it answers as the
        // whole one did.
        if (p.name == "short" && !row.shortened && *good_status >= 0 && allows(p.want, *good_status))
            p.want = static_cast<Statuses>(1u << *good_status);
        // Set before the judging, so a wrong answer still counts as sent, and under the parent
        // line, so a variant counts for its row. Summary subtracts wrong from sent and relies on
        // this.
        tally->sent[row.parent] = true;
        std::string diff = differences(row, p, sent, want, length, status, words);
        // The flag is raised by the terminal callback from probe_request, so the line counts only
        // if it was seen before the answer is judged.
        if (*unknown && !row.unknown_named) diff = "answered as an UNKNOWN COMMAND" + (diff.empty() ? "" : "; " + diff);
        if (diff.empty()) {
            *verdict = "as its row says";
            return true;
        }
        *verdict = "WRONG: " + diff;
        tally->wrong.emplace(row.parent, key() + ": " + diff);  // the first probe of the row that was not
        return false;
    }
};

Request probe_request(const Table& table, const Row& r, const Probe& p, uint32_t channel,
                      const std::shared_ptr<Tally>& tally, const std::shared_ptr<int>& good_status) {
    const std::vector<uint8_t> msg = message_of(r, p, channel);
    Request q{r.id, words_of(msg), host_format("row %s %s %s", row_key(r).c_str(), r.name.c_str(), p.name.c_str()),
              nullptr};
    // The stated length and the words differ on purpose: a request of 16 bytes in a 1024-byte room
    // still passes all 254 words, so the fill lies in the room and writes past the request show.
    q.length = p.length;
    q.room = static_cast<uint32_t>(msg.size());
    q.large = msg.size() > kLargeRoomAt;
    q.quiet = true;
    const auto unknown = std::make_shared<bool>(false);
    // The firmware's "UNKNOWN COMMAND" line: it has no row for the id.
    q.terminal = [unknown](const std::string& line) {
        if (line.find("UNKNOWN COMMAND") != std::string::npos) *unknown = true;
    };
    // A reply without a fixed length is expected to be as long as the whole room, not just the
    // part its fields cover.
    const Judge judge{r,     p,           msg,     r.reply == Row::Reply::Fixed ? r.reply_bytes : q.room,
                      tally, good_status, unknown, std::make_shared<std::string>()};
    q.expect = judge;
    // Shares the verdict with the Judge and is therefore empty until `expect` has run.
    q.describe = [verdict = judge.verdict, key = judge.key(), name = r.name](uint32_t, const std::vector<uint32_t>&) {
        return host_format("row %s %s: %s", key.c_str(), name.c_str(), verdict->c_str());
    };
    return q;
}

// One tally for a table over the run: each phase's line adds to it.
std::shared_ptr<Tally> tally_of(const std::string& path) {
    // Keyed by the path as spelled, so two spellings of one file count apart. Entries inside go by
    // line number, so the table has to keep its lines between the phases of a run.
    static std::map<std::string, std::shared_ptr<Tally>> tallies;
    auto& t = tallies[path];
    if (!t) t = std::make_shared<Tally>();
    return t;
}

void add_probes(const Table& table, const std::string& board, uint32_t channel, const std::string& phase,
                const std::shared_ptr<Tally>& tally, std::vector<Request>* out) {
    for (const Row& r : table.rows) {
        const bool sent = r.send == Row::Send::Send || r.send == Row::Send::Late;
        if (!on_board(r, board) || !sent || r.reply == Row::Reply::None) continue;
        // Made anew for each row, so a variant's short request is never held to the status its
        // parent answered.
        const auto good_status = std::make_shared<int>(-1);
        for (const Probe& p : probes_of(r, phase))
            out->push_back(probe_request(table, r, p, channel, tally, good_status));
    }
}

}  // namespace

bool ZizazozCommandRows::Read(const std::string& text, Table* table, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines are counted too, because n is both the number shown in errors and
    // the key of the tally.
    for (int n = 1; std::getline(lines, line); ++n) {
        // A '#' cuts the line wherever it stands, even inside a cell, so names and reasons cannot
        // contain one.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        line = trim(line);
        if (line.empty()) continue;
        const std::vector<std::string> cells = split(line, '|');
        Row r;
        r.line = r.parent = n;
        std::string why;
        // Thirteen cells mean twelve bars; a bar closing the line would add an empty fourteenth
        // cell and be refused.
        if (cells.size() != kColumns) {
            *error = host_format("line %d: %zu columns, %zu wanted", n, cells.size(), kColumns);
            return false;
        }
        if (!read_row(cells, &r, &why)) {
            *error = host_format("line %d: %s", n, why.c_str());
            return false;
        }
        // A probe with other input counts for the row of its id above it.
        if (r.variant) {
            // Searches backwards for the nearest row and skips variants, so several probes in a
            // sequence all count for the same row.
            const auto above = std::find_if(table->rows.rbegin(), table->rows.rend(), [&r](const Row& o) {
                return !o.variant && o.id == r.id && o.property == r.property;
            });
            if (above == table->rows.rend()) {
                *error = host_format("line %d: a probe with other input comes after its row", n);
                return false;
            }
            r.parent = above->line;
        }
        table->rows.push_back(std::move(r));
    }
    return true;
}

bool ZizazozCommandRows::Parse(std::istringstream& head, int n, std::vector<Request>* out, std::string* error) {
    std::string path, board, phase, rest;
    long channel = -1;
    head >> path >> board >> channel >> phase;
    static const std::vector<std::string> kPhases = {"ready", "setup", "configured", "streaming", "after", "summary"};
    // A channel that is not a number puts the stream in a failed state, which leaves the phase
    // empty and has the phase test refuse the line. `head >> rest` succeeds only when there is a
    // word too many.
    if (path.empty() || board.empty() || channel < 0 || channel > 5 || (head >> rest) ||
        std::find(kPhases.begin(), kPhases.end(), phase) == kPhases.end()) {
        *error = host_format(
            "line %d: \"@command-rows\" takes the table, a board, a channel (0-5) and a phase (ready, setup, "
            "configured, streaming, after or summary)",
            n);
        return false;
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    Table table;
    std::string why;
    // A file that did not open leaves `in` failed, and that also chooses the message below;
    // otherwise the reason comes from Read. An empty file is accepted as a table with no rows.
    if (!in || !Read(text.str(), &table, &why)) {
        *error = host_format("line %d: \"@command-rows\" %s: %s", n, path.c_str(), in ? why.c_str() : "cannot be read");
        return false;
    }
    const std::shared_ptr<Tally> tally = tally_of(path);
    if (phase != "summary") {
        add_probes(table, board, static_cast<uint32_t>(channel), phase, tally, out);
        return true;
    }
    // The work is put off to the note: at this point the queued probes have not been answered, so
    // counting now would miss them. The lambda keeps its own copy of the table and shares the
    // tally. The channel is still required on the line but plays no part.
    Request r{0, {}, "command rows: the summary", nullptr};
    r.note = [table, tally, board](std::string* lines) { return Summary(table, *tally, board, lines); };
    out->push_back(std::move(r));
    return true;
}

namespace {

// Why a row of the board is not sent; empty when it is.
std::string not_sent(const Row& r, const std::string& board) {
    // The board is tested first, so a row for other hardware is listed under that reason whatever
    // its send column says.
    if (!on_board(r, board)) return "the board has no such part";
    switch (r.send) {
        case Row::Send::Cover: return "exercised by " + r.why;
        case Row::Send::No: return r.why;
        default: return r.reply == Row::Reply::None ? "answered by no reply" : "";
    }
}

}  // namespace

bool ZizazozCommandRows::Summary(const Table& table, const Tally& tally, const std::string& board, std::string* lines) {
    size_t rows = 0, variants = 0, sendable = 0, sent = 0, session = 0;
    std::map<std::string, size_t> why_not;
    for (const Row& r : table.rows) {
        // Variants are counted apart and left out of the row figures; when one fails, the failure
        // shows under its parent's line.
        if (r.variant) {
            ++variants;
            continue;
        }
        ++rows;
        const std::string why = not_sent(r, board);
        if (why.empty()) {
            ++sendable;
        } else {
            // Rows with the same reason share one output line with a count, so the wording in the
            // table decides the grouping.
            ++why_not[why];
        }
        // The session's own steps send it (their answers checked by the run).
        if (r.send == Row::Send::Session) ++session;
        // Adds one at most per row, however many probes it had. A session row counts without a
        // tally entry, as add_probes queues nothing for it.
        sent += r.send == Row::Send::Session || tally.sent.count(r.line);
    }
    size_t wrong = 0;
    // The tally holds one entry per row line, so a row with several failed probes counts once.
    // With 10 rows sent and 2 of them wrong, the line reports 8 as their row says.
    for (const auto& [line, what] : tally.wrong) wrong += tally.sent.count(line);
    *lines = host_format(
        "command rows: %zu rows of the command tables (and %zu probes with other input), %zu sendable on %s; "
        "%zu rows sent (%zu by the session's own steps), %zu answered as their row says, %zu not as their row says",
        rows, variants, sendable, board.c_str(), sent, session, sent - wrong, wrong);
    for (const auto& [why, count] : why_not)
        *lines += host_format("\ncommand rows: not sent: %zu, %s", count, why.c_str());
    for (const auto& [line, what] : tally.wrong)
        *lines += host_format("\ncommand rows: not as its row says (line %d): %s", line, what.c_str());
    // Rows that were not sent are listed but do not fail the summary; only a wrong answer does.
    return wrong == 0;
}

}  // namespace sim
