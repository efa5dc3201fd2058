/*
 * Runs a scripted exchange with the boot loader endpoint: a step sends a request, judges the reply
 * and reports through check_. start() queues the first batch of steps and swaps() appends the swap
 * steps; advance() sends the next request and returns, and on_reply() checks the answer, moves
 * next_ on and calls advance() again, so one request is open at a time. Requests are built when
 * they are sent, not when they are queued, so a step can use an address an earlier step prepared.
 * The order of the steps matters, since several read back what the step before them wrote.
 */
#include "sim/host/glazon_bootloader_peer.h"

#include <algorithm>

#include "sim/board/glazon_board.h"
#include "sim/host/glazon_panel_levels.h"
#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

using Reply = GlazonBootloaderPeer::Reply;
using Fields = std::function<bool(const BootBytes&, std::string*)>;

constexpr uint32_t kPanelWidth = 2560, kPanelHeight = 1600, kSixtyHertz = 0x3C0000;
constexpr uint32_t kPatternW = 512, kPatternH = 256;
// A property the pipe owns (a grey level, at most 255) and the first id past
// the property table.
constexpr uint32_t kDefaultGray = 78, kNormalMode = 76, kPastTable = 146;
constexpr uint32_t kDisableTempComp = 99;  // the panel's temperature readings off
constexpr uint32_t kLevel = 15;            // GLBBrightnessLevel
// The brightness report block: always there, read only, 48 bytes.
constexpr uint32_t kBrightnessBlock = 38, kBrightnessBytes = 48;
constexpr uint32_t kClocksBlock = 42, kClocksBytes = 16;

// A status alone, no reply data.
std::function<bool(const Reply&, std::string*)> answered(uint32_t status) {
    return [status](const Reply& r, std::string* d) {
        *d = host_format("status 0x%x with %zu bytes, 0x%x and none expected", r.status, r.data.size(), status);
        return r.status == status && r.data.empty();
    };
}

// Success with reply data: its type, its length (stated and real) and then
// its fields.
std::function<bool(const Reply&, std::string*)> replied(uint32_t type, uint32_t length, Fields fields) {
    return [type, length, fields](const Reply& r, std::string* d) {
        // Read before the size is tested, so that the detail shows them for a failed reply too;
        // boot_get therefore has to accept a reply with no data.
        const uint32_t t = boot_get<uint32_t>(r.data, 0), n = boot_get<uint32_t>(r.data, 4);
        *d = host_format("status 0x%x, %zu bytes, type %u length %u; %u bytes of type %u expected", r.status,
                         r.data.size(), t, n, length, type);
        // `fields` runs only once the size is known to be right, which lets a field check index
        // the reply directly, as the hot-plug one does with b[8].
        if (r.status != kBootOk || r.data.size() != length || t != type || n != length) return false;
        return fields(r.data, d);
    };
}

// Stops at the first word that differs and leaves `d` alone when they all match. `want` may be
// shorter than the record; the words after it are not looked at.
bool words_at(const BootBytes& b, size_t at, const std::vector<uint32_t>& want, std::string* d) {
    for (size_t i = 0; i < want.size(); ++i) {
        const uint32_t got = boot_get<uint32_t>(b, at + 4 * i);
        if (got != want[i]) {
            *d = host_format("word %zu of the record at %zu is 0x%x, 0x%x expected", i, at, got, want[i]);
            return false;
        }
    }
    return true;
}

// Both modes are six words, one entry of a mode list: a list reply is 8 bytes of type and length,
// 4 of count and 24 of entry, 36 in all.
const std::vector<uint32_t> kColourMode = {1, 1, 1, 1, 32, 0};
const std::vector<uint32_t> kTimingMode = {1, kPanelHeight, kPanelWidth, kSixtyHertz, 0, 0};

// The colour mode takes bytes 16 to 39 and the timing 40 to 63. Both vectors need at least six
// words, as the loop does not check their length.
BootBytes mode_request(const std::vector<uint32_t>& colour, const std::vector<uint32_t>& timing) {
    BootBytes b = boot_request(6, 64);
    for (size_t i = 0; i < 6; ++i) boot_put(b, 16 + 4 * i, colour[i]), boot_put(b, 40 + 4 * i, timing[i]);
    return b;
}

BootBytes property_by_id(uint32_t type, uint32_t id, uint32_t value) {
    BootBytes b = boot_request(type, type == 11 ? 32 : 28);
    boot_put(b, 20, id);
    if (type == 11) boot_put(b, 24, value);
    return b;
}

// A name in the 64 bytes at 20 (cut, not terminated, when it fills them).
BootBytes property_by_name(uint32_t type, const std::string& name, uint32_t value) {
    BootBytes b = boot_request(type, type == 21 ? 92 : 88);
    std::memcpy(b.data() + 20, name.data(), name.size() < 64 ? name.size() : 64);
    if (type == 21) boot_put(b, 84, value);
    return b;
}

// Types 13, 14 and 23: block type at 20, a u64 at 24, the 256-byte header
// at 28, the data size at 284 and the data from 292 (`carried` bytes of
// it, the words first). The u64 runs into the header: its low half is
// its own. A get's reply carries the request's bytes from 16
// at 8: type at 12, the u64 at 16, the header at 20, the size at 276 and
// the data from 284.
constexpr uint64_t kBlockValue = 0x0123456789ABCDEFull;
// Each is the request's offset less 8: 20 becomes 12, 24 becomes 16, 28 becomes 20, 284 becomes
// 276 and 292 becomes 284.
constexpr uint32_t kReplyBlockType = 12, kReplyValue = 16, kReplyHeader = 20, kReplySize = 276, kReplyData = 284;
// Each word carries its own index, so a header copied back shifted or out of order is noticed:
// word 5 is 0x48440005.
uint32_t header_word(uint32_t i) { return 0x48440000u | i; }
BootBytes block_request(uint32_t type, uint32_t block, uint32_t size, uint32_t carried,
                        const std::vector<uint32_t>& words = {}) {
    BootBytes b = boot_request(type, 292 + carried);
    boot_put(b, 20, block);
    // Has to come before the header: its high half lands on bytes 28 to 31, and header word 0 then
    // replaces it. The other way round, word 0 would be lost and block_read() would report the
    // header as changed.
    boot_put(b, 24, kBlockValue);
    for (uint32_t i = 0; i < 64; ++i) boot_put(b, 28 + 4 * i, header_word(i));
    boot_put(b, 284, size);
    for (size_t i = 0; i < words.size() && 4 * i + 4 <= carried; ++i) boot_put(b, 292 + 4 * i, words[i]);
    return b;
}

// A get's reply: its fields as sent, then the data's words.
std::function<bool(const Reply&, std::string*)> block_read(uint32_t block, uint32_t size,
                                                           const std::vector<uint32_t>& words) {
    return replied(14, kReplyData + size, [block, size, words](const BootBytes& b, std::string* d) {
        // The value is compared by its low 32 bits, 0x89ABCDEF, because the four bytes after them
        // belong to the header.
        if (boot_get<uint32_t>(b, kReplyBlockType) != block || boot_get<uint32_t>(b, kReplySize) != size ||
            boot_get<uint32_t>(b, kReplyValue) != uint32_t(kBlockValue)) {
            *d = host_format("block type %u, size %u and value at 16 not as sent (%u, %u)",
                             boot_get<uint32_t>(b, kReplyBlockType), boot_get<uint32_t>(b, kReplySize), block, size);
            return false;
        }
        for (uint32_t i = 0; i < 64; ++i)
            if (boot_get<uint32_t>(b, kReplyHeader + 4 * i) != header_word(i)) {
                *d = host_format("header word %u is 0x%x, not as sent", i, boot_get<uint32_t>(b, kReplyHeader + 4 * i));
                return false;
            }
        // A short `words` leaves the rest of the record unchecked: for the brightness report three
        // of its twelve words are compared.
        return words_at(b, kReplyData, words, d);
    });
}

// Pixel (x, y) of the boot loader's pattern, 0x00RRGGBB.
uint32_t pattern_rgb(uint32_t x, uint32_t y) {
    // The casts wrap at 256. Pixel (300, 100): red 255 - 300 gives 0xD3, green 300 ^ 100 = 0x148
    // gives 0x48, blue 100 * 3 = 300 gives 0x2C, so 0xD3482C. The picture repeats after 256
    // columns.
    return uint32_t(uint8_t(255 - x)) << 16 | uint32_t(uint8_t(x ^ y)) << 8 | uint8_t(y * 3);
}

BootSurface pattern_surface(uint64_t address) {
    BootSurface s;
    s.width = kPatternW, s.height = kPatternH;
    s.planes[0].address = address;
    s.planes[0].bytes_per_row = kPatternW * 4;
    return s;
}

}  // namespace

// Queues a step that sends a request and waits. An empty `what` makes it quiet: a pass is not
// reported, and a failure is counted for the next group() line.
void GlazonBootloaderPeer::add(std::string what, std::function<BootBytes()> request, Verdict check) {
    steps_.push_back({std::move(what), std::move(request), std::move(check), {}, {}});
}

// The line of a group of quiet steps, ok when none of them failed.
void GlazonBootloaderPeer::group(const std::string& what) {
    // Has to be queued right after its quiet steps: it sends nothing and, when its turn comes,
    // reports the failures counted since the last group. check_ gets `what` as it is, so callers
    // write the "boot loader: " prefix that on_reply() adds for other steps.
    steps_.push_back({what,
                      {},
                      {},
                      [this, what] {
                          check_(what, group_failures_ == 0, host_format("%u failed", group_failures_));
                          group_failures_ = 0;
                      },
                      {}});
}

void GlazonBootloaderPeer::start() {
    if (started_) return;
    started_ = true;
    // Must come before properties(): a query here expects property 76 to read 0, and properties()
    // sets it to 1 and leaves it so.
    queries();
    settings();
    properties();
    blocks();
    resources();
    malformed();
    advance();
}

// The steps join the same queue, so if earlier ones are still running these wait their turn.
// `settled` is called in mid-script with a function to run once the picture can be read, and
// `done` after the last swap step.
void GlazonBootloaderPeer::swaps(Settled settled, std::function<void()> done) {
    settled_ = std::move(settled);
    done_ = std::move(done);
    swaps_started_ = true;
    swap_steps();
    steps_.push_back({"",
                      {},
                      {},
                      [this] {
                          // Moved to a local first, so `done` can replace done_ while it runs; an
                          // empty one is skipped.
                          if (auto d = std::move(done_)) d();
                      },
                      {}});
    advance();
}

// Goes through the queue until it has to wait. An outside step waits for its resume function, a
// step without a request runs its `then` at once, and any other sends its request and waits for
// on_reply(). A call made while waiting returns without effect.
void GlazonBootloaderPeer::advance() {
    while (!waiting_ && next_ < steps_.size()) {
        Step& s = steps_[next_];
        if (s.outside) {
            // Set before the call because resume may run inside it: resume clears the flag and
            // goes on from the next step, and setting it afterwards would stall the queue.
            waiting_ = true;
            s.outside([this] {
                waiting_ = false;
                ++next_;
                advance();
            });
            return;
        }
        if (!s.request) {
            // Moved on before `then` runs, so that an advance() from inside it carries on with the
            // next step instead of running this one again.
            ++next_;
            if (auto then = s.then) then();  // a copy: it may add steps
            continue;
        }
        waiting_ = true;
        // sequence_ is known when send_ returns, so the reply has to arrive after that; on_reply()
        // called from inside send_ would compare with the old number.
        sequence_ = send_(s.request());
    }
}

// A reply that comes while an outside step is waiting counts as unexpected as well, since such a
// step has no check. An unexpected reply is reported and dropped, and the open request keeps
// waiting for its own.
void GlazonBootloaderPeer::on_reply(const Reply& reply) {
    // Each request is answered once, under its own sequence number.
    if (!waiting_ || next_ >= steps_.size() || !steps_[next_].check || reply.sequence != sequence_)
        return check_("boot loader: an answer to no request", false,
                      host_format("status 0x%x, sequence %u", reply.status, reply.sequence));
    Step& s = steps_[next_];
    std::string detail;
    const bool ok = s.check(reply, &detail);
    // A quiet step passes without a line; when it fails it is reported at once with its detail and
    // counted for the group's line.
    if (!s.what.empty()) check_("boot loader: " + s.what, ok, detail);
    else if (!ok) ++group_failures_, check_("boot loader: one of a group", false, detail);
    waiting_ = false;
    ++next_;
    if (s.then) s.then();
    advance();
}

// Header checks before any body is read: the 15-byte payload, types past
// 23, and for every type a payload one byte short of its minimum and a
// size field one byte beyond a payload that meets it.
void GlazonBootloaderPeer::malformed() {
    add(
        "a 15-byte payload is answered 0xe00002c2 with no data", [] { return boot_request(3, 15); },
        answered(kBootBadArgument));
    add(
        "type 24 is answered 0xe00002bc", [] { return boot_request(24, 16); }, answered(kBootError));
    add(
        "type 0xffffffff is answered 0xe00002bc", [] { return boot_request(0xFFFFFFFF, 292); }, answered(kBootError));
    // `t` is captured by value: the request is built after the loop has ended.
    for (uint32_t t = 0; t < kBootTypes; ++t)
        add(
            "", [t] { return boot_request(t, kBootMinimum[t] - 1); }, answered(kBootBadArgument));
    group("boot loader: each of the 24 types one byte short of its minimum is answered 0xe00002c2");
    for (uint32_t t = 0; t < kBootTypes; ++t)
        add(
            "",
            [t] {
                BootBytes b = boot_request(t, kBootMinimum[t]);
                // The payload itself meets the minimum, so the stated size is the one thing wrong
                // with the request.
                boot_put(b, 4, kBootMinimum[t] + 1);
                return b;
            },
            answered(kBootBadArgument));
    group("boot loader: each type stating one byte more than its payload is answered 0xe00002c2");
    add(
        "a size field of 0xffffffff is answered 0xe00002c2",
        [] {
            // The largest size 32 bits can state: a comparison that added to it would wrap and let
            // it through.
            BootBytes b = boot_request(12, 28);
            boot_put<uint32_t>(b, 4, 0xFFFFFFFF);
            return b;
        },
        answered(kBootBadArgument));
}

void GlazonBootloaderPeer::queries() {
    // Only a size field beyond the payload is refused: one below it, or a
    // payload longer than the request, is read as usual.
    add(
        "a hot-plug query in a 4096-byte payload stating 16 bytes answers its 20 bytes",
        [] {
            BootBytes b = boot_request(3, 4096);
            boot_put<uint32_t>(b, 4, 16);
            return b;
        },
        replied(3, 20, [](const BootBytes& b, std::string* d) {
            return words_at(b, 12, {1, 1}, d);
        }));
    add(
        "a property read stating size 0 answers its 24 bytes",
        [] {
            BootBytes b = property_by_id(12, kNormalMode, 0);
            boot_put<uint32_t>(b, 4, 0);
            return b;
        },
        replied(12, 24, [](const BootBytes& b, std::string* d) {
            return words_at(b, 12, {kNormalMode, 0}, d);
        }));
    add(
        "hot plug: the built-in panel is connected with one timing and one colour mode",
        [] { return boot_request(3, 16); }, replied(3, 20, [](const BootBytes& b, std::string* d) {
            *d = host_format("connected %u, %u timing and %u colour modes; 1, 1 and 1 expected", b[8],
                             boot_get<uint32_t>(b, 12), boot_get<uint32_t>(b, 16));
            return b[8] == 1 && boot_get<uint32_t>(b, 12) == 1 && boot_get<uint32_t>(b, 16) == 1;
        }));
    add(
        "the timing-mode list holds n = 1 in 36 bytes: 2560x1600 at 60 Hz", [] { return boot_request(4, 16); },
        replied(4, 36, [](const BootBytes& b, std::string* d) {
            return words_at(b, 8, {1}, d) && words_at(b, 12, kTimingMode, d);
        }));
    add(
        "the colour-mode list holds n = 1 in 36 bytes: {1, 1, 1, 1, 32}", [] { return boot_request(5, 16); },
        replied(5, 36, [](const BootBytes& b, std::string* d) {
            return words_at(b, 8, {1}, d) && words_at(b, 12, kColourMode, d);
        }));
    add(
        "a mode set to the listed modes is answered 0", [] { return mode_request(kColourMode, kTimingMode); },
        answered(kBootOk));
    add(
        "a mode set to a timing not listed (1920x1080) is answered 0xe00002bc",
        [] {
            return mode_request(kColourMode, {1, 1080, 1920, kSixtyHertz, 0, 0});
        },
        answered(kBootError));
    add(
        "a mode set to a colour mode not listed (30 bits) is answered 0xe00002bc",
        [] {
            return mode_request({1, 1, 1, 1, 30, 0}, kTimingMode);
        },
        answered(kBootError));
}

void GlazonBootloaderPeer::settings() {
    add(
        "power on while the panel is on is answered 0",
        [] {
            BootBytes b = boot_request(2, 17);
            b[16] = 1;
            return b;
        },
        answered(kBootOk));
    // Each brightness path ends in the level property (16.16 nits): 100.1f
    // is 6560153.5 in 16.16, truncated.
    auto level = [](uint32_t want) {
        return replied(12, 24, [want](const BootBytes& b, std::string* d) {
            return words_at(b, 12, {kLevel, want}, d);
        });
    };
    add(
        "brightness 100.1 nits is answered 0",
        [] {
            BootBytes b = boot_request(7, 20);
            // The f keeps the number a 4-byte float; the 20-byte payload ends right after it.
            boot_put(b, 16, 100.1f);
            return b;
        },
        answered(kBootOk));
    add(
        "and the brightness level reads 6560153, truncated", [] { return property_by_id(12, kLevel, 0); },
        level(6560153));
    // Below zero the 16.16 level has nothing to hold: the level is none.
    add(
        "brightness -5 nits is answered 0",
        [] {
            BootBytes b = boot_request(7, 20);
            boot_put(b, 16, -5.0f);
            return b;
        },
        answered(kBootOk));
    add(
        "and the brightness level reads 0", [] { return property_by_id(12, kLevel, 0); }, level(0));
    add(
        "brightness configuration version 1 is answered 0",
        [] {
            BootBytes b = boot_request(20, 24);
            // 0x12C4000 is 300.25 nits in 16.16: 0x12C is 300 and 0x4000 is a quarter.
            boot_put<uint32_t>(b, 16, 1), boot_put<uint32_t>(b, 20, 0x12C4000);
            return b;
        },
        answered(kBootOk));
    add(
        "and the brightness level reads its value", [] { return property_by_id(12, kLevel, 0); }, level(0x12C4000));
    add(
        "brightness configuration version 2 is answered 0xe00002bc",
        [] {
            BootBytes b = boot_request(20, 24);
            boot_put<uint32_t>(b, 16, 2);
            return b;
        },
        answered(kBootError));
    // Parameter 1 is the brightness in 16.16 nits; the values are 8 bytes each.
    add(
        "parameter 1 with one value is answered 0",
        [] {
            BootBytes b = boot_request(9, 160);
            // The values have room from 24 up to the count at 152, 128 bytes or sixteen values of
            // 8 bytes. 500 << 16 is 32768000 and fits the 32 bits of the level.
            boot_put<uint32_t>(b, 20, 1), boot_put<uint64_t>(b, 24, 500u << 16), boot_put<uint32_t>(b, 152, 1);
            return b;
        },
        answered(kBootOk));
    add(
        "and the brightness level reads 500 nits", [] { return property_by_id(12, kLevel, 0); }, level(500u << 16));
    add(
        "a parameter with 17 values is answered 0xe00002bc",
        [] {
            BootBytes b = boot_request(9, 160);
            // 17 is the first count past the sixteen values the request has room for.
            boot_put<uint32_t>(b, 20, 1), boot_put<uint32_t>(b, 152, 17);
            return b;
        },
        answered(kBootError));
    // A register read: its one-byte result in 9 bytes, or a general error
    // with nothing when the pipe runs no diagnostics handler.
    add(
        "a diagnostics register read answers its byte in 9 bytes, or 0xe00002bc without a handler",
        [] {
            BootBytes b = boot_request(8, 29);
            boot_put<uint32_t>(b, 20, 0), boot_put<uint32_t>(b, 24, 0xFFFF);
            return b;
        },
        [](const Reply& r, std::string* d) {
            *d = host_format("status 0x%x with %zu bytes", r.status, r.data.size());
            // Both outcomes pass, but an error has to come without data. A success is 4 bytes of
            // type, 4 of length and the register's byte.
            if (r.status == kBootError) return r.data.empty();
            return r.status == kBootOk && r.data.size() == 9 && boot_get<uint32_t>(r.data, 0) == 8 &&
                   boot_get<uint32_t>(r.data, 4) == 9;
        });
    // Location 10 (the colour manager's host matrix): the 72 bytes are nine
    // signed 32.32 coefficients row by row, here the identity.
    add(
        "an identity matrix for location 10 is answered 0 without reply data",
        [] {
            BootBytes b = boot_request(10, 100);
            boot_put<uint32_t>(b, 20, 10);
            // Coefficients 0, 4 and 8 are the diagonal, at offsets 24, 56 and 88; 1 << 32 is 1.0
            // in 32.32. The other six are left as boot_request() made them, which has to be zero.
            for (uint32_t i = 0; i < 3; ++i) boot_put<uint64_t>(b, 24 + 8 * (4 * i), uint64_t(1) << 32);
            return b;
        },
        [](const Reply& r, std::string* d) {
            *d = host_format("status 0x%x with %zu bytes", r.status, r.data.size());
            return r.status == kBootOk && r.data.empty();
        });
    add(
        "a diagnostics operation above 3 is answered 0xe00002bc",
        [] {
            BootBytes b = boot_request(8, 29);
            boot_put<uint32_t>(b, 20, 4);
            return b;
        },
        answered(kBootError));
}

void GlazonBootloaderPeer::properties() {
    auto value_of = [](uint32_t id, uint32_t want) {
        return replied(12, 24, [id, want](const BootBytes& b, std::string* d) {
            return words_at(b, 12, {id, want}, d);
        });
    };
    add(
        "property 78 (OmkvDefaultGrayValue) set to 300 by id is answered 0",
        [] { return property_by_id(11, kDefaultGray, 300); }, answered(kBootOk));
    // The 300 just set comes back as 255, the cap. Cut to 8 bits it would be 44, so the two ways
    // of limiting the value can be told apart.
    add(
        "and read by id: id 78, value 255 in 24 bytes", [] { return property_by_id(12, kDefaultGray, 0); },
        value_of(kDefaultGray, 255));
    // The change waits for a swap start; the answer does not.
    add(
        "property 76 (NormalModeEnable) set by id is answered 0 (the timing microcontroller starts)",
        [] { return property_by_id(11, kNormalMode, 1); }, answered(kBootOk));
    add(
        "and reads 1", [] { return property_by_id(12, kNormalMode, 0); }, value_of(kNormalMode, 1));
    // The pipe holds it once started: the panel's sensors are read until it is set.
    add(
        "property 99 (DisableTempComp) reads 0", [] { return property_by_id(12, kDisableTempComp, 0); },
        value_of(kDisableTempComp, 0));
    add(
        "set to 1 by id it is answered 0", [] { return property_by_id(11, kDisableTempComp, 1); }, answered(kBootOk));
    add(
        "and reads 1", [] { return property_by_id(12, kDisableTempComp, 0); }, value_of(kDisableTempComp, 1));
    // Put back so that the panel's temperature readings go on for the steps that follow.
    add(
        "set back to 0 it is answered 0", [] { return property_by_id(11, kDisableTempComp, 0); }, answered(kBootOk));
    // A set of an id past the table is refused, while the reads below succeed with value 0; a good
    // status on a read does not prove that a property exists.
    add(
        "property 146 set by id is answered 0xe00002bc", [] { return property_by_id(11, kPastTable, 1); },
        answered(kBootError));
    // A property no one holds reads 0.
    add(
        "property 146 read by id: id 146, value 0", [] { return property_by_id(12, kPastTable, 0); },
        value_of(kPastTable, 0));
    add(
        "property 0xffffffff read by id: the id, value 0", [] { return property_by_id(12, 0xFFFFFFFF, 0); },
        value_of(0xFFFFFFFF, 0));
    // The same property as 78 above, which holds 255 by now, so reading 100 back shows that the
    // set by name took effect.
    add(
        "\"OmkvDefaultGrayValue\" set to 100 by name is answered 0",
        [] { return property_by_name(21, "OmkvDefaultGrayValue", 100); }, answered(kBootOk));
    add(
        "and read by name: the name at 12, value 100 at 76 in 84 bytes",
        [] { return property_by_name(22, "OmkvDefaultGrayValue", 0); },
        replied(22, 84, [](const BootBytes& b, std::string* d) {
            // The name is 20 characters long; the comparison takes in the whole 64-byte field, so
            // the 44 bytes after it have to be zero.
            BootBytes name(64, 0);
            std::memcpy(name.data(), "OmkvDefaultGrayValue", 20);
            if (!std::equal(name.begin(), name.end(), b.begin() + 12)) return *d = "the name is not copied", false;
            return words_at(b, 76, {100}, d);
        }));
    // The panel's pixel colour correction is on from boot.
    add(
        "\"PCCEnable\" read by name: value 1 at 76", [] { return property_by_name(22, "PCCEnable", 0); },
        replied(22, 84, [](const BootBytes& b, std::string* d) { return words_at(b, 76, {1}, d); }));
    // The look-up-table stage stays in bypass on this panel's tunables
    // target (4): it keeps nothing, so it has no switch.
    add(
        "\"enableDBMMode\" set by name is answered 0xe00002bc (the stage in bypass)",
        [] { return property_by_name(21, "enableDBMMode", 1); }, answered(kBootError));
    // The colour manager's degamma follows the panel response's engamma.
    add(
        "\"CMDegammaMethod\" set to 1 by name is answered 0", [] { return property_by_name(21, "CMDegammaMethod", 1); },
        answered(kBootOk));
    add(
        "and read back: value 1 at 76", [] { return property_by_name(22, "CMDegammaMethod", 0); },
        replied(22, 84, [](const BootBytes& b, std::string* d) { return words_at(b, 76, {1}, d); }));
    add(
        "set back to 0 it is answered 0", [] { return property_by_name(21, "CMDegammaMethod", 0); }, answered(kBootOk));
    add(
        "an unknown name is answered 0xe00002bc", [] { return property_by_name(21, "noSuchProperty", 1); },
        answered(kBootError));
    // The name table's entry past the last id names no property.
    add(
        "the name \"RuntimeProperty::COUNT\" is answered 0xe00002bc",
        [] { return property_by_name(21, "RuntimeProperty::COUNT", 1); }, answered(kBootError));
    add(
        "a 64-byte name without its NUL is answered 0xe00002bc",
        [] { return property_by_name(22, std::string(64, 'O'), 0); }, answered(kBootError));
}

void GlazonBootloaderPeer::blocks() {
    // The output clocks (42): {version 1, output enable, rate b, rate a} in
    // Hz; a get fills in the request, 400 MHz over each divider.
    const std::vector<uint32_t> clocks = {1, 1, 5000000, 1000000};
    // 400 MHz divides evenly by both rates, by 80 and by 400, so the read-back can expect the same
    // numbers that were written.
    add(
        "block 42 (output clocks) written is answered 0",
        [clocks] { return block_request(13, kClocksBlock, kClocksBytes, kClocksBytes, clocks); }, answered(kBootOk));
    // Sends the version and leaves the other three words out, so the rates in the reply have to
    // come from the pipe. The reply is 284 + 16 = 300 bytes.
    add(
        "and read back: rates 5 MHz and 1 MHz, the request's fields as sent",
        [] { return block_request(14, kClocksBlock, kClocksBytes, kClocksBytes, {1}); },
        block_read(kClocksBlock, kClocksBytes, clocks));
    add(
        "block 42 written with rate a 0 is answered 0xe00002bc",
        [] {
            // No divider of 400 MHz gives a rate of 0.
            return block_request(13, kClocksBlock, kClocksBytes, kClocksBytes, {1, 1, 5000000, 0});
        },
        answered(kBootError));
    add(
        "block 42 read with version 2 is answered 0xe00002bc and its 284 bytes",
        [] { return block_request(14, kClocksBlock, kClocksBytes, kClocksBytes, {2}); },
        [](const Reply& r, std::string* d) {
            *d = host_format("status 0x%x with %zu bytes", r.status, r.data.size());
            // A failed get still brings the request's fields back, without data, and the length
            // field states the same 284 bytes; the refused writes here come back empty.
            return r.status == kBootError && r.data.size() == kReplyData &&
                   boot_get<uint32_t>(r.data, 4) == kReplyData &&
                   boot_get<uint32_t>(r.data, kReplyBlockType) == kClocksBlock;
        });
    // The brightness report: version 1, no overdrive, EDR scale 1.0.
    add(
        "block 38 (brightness report) read: version 1, EDR scale 1.0",
        [] { return block_request(14, kBrightnessBlock, kBrightnessBytes, kBrightnessBytes); },
        block_read(kBrightnessBlock, kBrightnessBytes, {1, 0, 0x10000}));
    add(
        "block 38 written is answered 0xe00002bc",
        [] { return block_request(13, kBrightnessBlock, kBrightnessBytes, kBrightnessBytes); }, answered(kBootError));
    add(
        "block 38 read into a host buffer is answered 0xe00002bc",
        [] { return block_request(23, kBrightnessBlock, kBrightnessBytes, kBrightnessBytes); }, answered(kBootError));
    // Data the reply cannot hold, or the payload does not carry.
    add(
        "block 38 read with 4096 data bytes is refused within the reply",
        [] { return block_request(14, kBrightnessBlock, 4096, 0); },
        [](const Reply& r, std::string* d) {
            *d = host_format("status 0x%x with %zu bytes", r.status, r.data.size());
            // Any failing status passes, but the reply has to stay within 512 bytes; with the data
            // it would be 284 + 4096 = 4380.
            return r.status != kBootOk && r.data.size() <= 512;
        });
    add(
        "a block written with a data size beyond the payload is refused",
        [clocks] { return block_request(13, kClocksBlock, 0x10000, kClocksBytes, clocks); },
        [](const Reply& r, std::string* d) {
            *d = host_format("status 0x%x with %zu bytes", r.status, r.data.size());
            // The request states 65536 bytes and carries 16. Again any failing status passes, this
            // time with no data.
            return r.status != kBootOk && r.data.empty();
        });
}

void GlazonBootloaderPeer::resources() {
    // A calibration container: a PSFA 1.0 block of dimensions 1, 2, 0, 0
    // (10 x 1 x 2 + 1 = 21 bytes of data, 24 carried), then a block no
    // reader knows; the walk ends well.
    add(
        "a 'KQWT' container in host DRAM (resource 7) is answered 0",
        [this] {
            // The first word holds the dimensions as bytes 1, 2, 0, 0; the data bytes count up
            // from 0x00 to 0x14, which makes 21, and three zeros fill the last word.
            const std::vector<uint32_t> psfa = {0x00000201, 0x03020100, 0x07060504, 0x0B0A0908,
                                                0x0F0E0D0C, 0x13121110, 0x00000014};
            const std::vector<uint32_t> words = kqwt_container(
                {{glazon_selector("PSFA"), 0x10000, psfa}, {glazon_selector("HOST"), 0x10000, {0x12345678}}});
            container_bytes_ = static_cast<uint32_t>(4 * words.size());
            // Allocated once and kept for the resource steps below, which read container_ when
            // their request is built. Without memory a 19-byte request goes out, too short for the
            // count at 16 to 19, instead of one that points at address 0.
            if (!container_ && !link_.allocate(4096, &container_)) return boot_request(0, 19);
            link_.dram().write(container_, words.data(), container_bytes_);
            return boot_resources({{1, 7, container_, container_bytes_}});
        },
        answered(kBootOk));
    add(
        "a second container is answered 0 (the pipe keeps the first)",
        [this] {
            return boot_resources({{1, 7, container_, container_bytes_}});
        },
        answered(kBootOk));
    add(
        "a TZ range (resource 3) outside every protected region and a resource 12 are answered 0",
        [this] {
            return boot_resources({{1, 3, container_, 4096}, {1, 12, container_, 4096}});
        },
        answered(kBootOk));
    // A range whose end wraps 64 bits, and one past the end of DRAM.
    add(
        "a container whose range wraps 64 bits and a PIODMA range past DRAM are answered 0",
        [this] {
            // 0xFFFFFFFFFFFFF000 + 0x2000 wraps to 0x1000. The status is 0 all the same, as for
            // the second container, so a good answer does not show that a resource is in use.
            return boot_resources({{1, 7, 0xFFFFFFFFFFFFF000ull, 0x2000}, {1, 5, link_.dram().size(), 0x1000}});
        },
        answered(kBootOk));
    add(
        "3 resources stated in a 70-byte payload are answered 0xe00002c2",
        [this] {
            BootBytes b = boot_resources({{1, 8, container_, 16}, {1, 8, container_, 16}});
            // Two resources make 20 + 2 x 20 = 60 bytes; three need 80. At 70 the stated size
            // agrees with the payload, so the count is what has to be refused.
            b.resize(70);
            boot_put<uint32_t>(b, 4, 70), boot_put<uint32_t>(b, 16, 3);
            return b;
        },
        answered(kBootBadArgument));
    // 20 x 0x0CCCCCCD + 20 is 0x100000018: 24 in 32 bits.
    add(
        "a resource count whose size wraps 32 bits is answered 0xe00002c2",
        [this] {
            BootBytes b = boot_resources({{1, 8, container_, 16}});
            // The payload is 40 bytes long, so a check done in 32 bits would find 24 and accept
            // it.
            boot_put<uint32_t>(b, 16, 0x0CCCCCCD);
            return b;
        },
        answered(kBootBadArgument));
}

// Can be called again: the memory, 512 x 256 x 4 = 524288 bytes, is allocated once and the same
// pattern written over it. False means the allocation failed.
bool GlazonBootloaderPeer::draw_pattern() {
    if (!pattern_ && !link_.allocate(uint64_t(kPatternW) * kPatternH * 4, &pattern_)) return false;
    std::vector<uint8_t> row(kPatternW * 4);
    for (uint32_t y = 0; y < kPatternH; ++y) {
        for (uint32_t x = 0; x < kPatternW; ++x) {
            const uint32_t rgb = pattern_rgb(x, y);  // "BGRA"
            // Blue goes first in memory: pixel (0, 0), 0xFF0000, is stored as 00 00 FF FF.
            row[4 * x] = uint8_t(rgb), row[4 * x + 1] = uint8_t(rgb >> 8), row[4 * x + 2] = uint8_t(rgb >> 16);
            row[4 * x + 3] = 0xFF;
        }
        link_.dram().write(pattern_ + uint64_t(y) * kPatternW * 4, row.data(), row.size());
    }
    return true;
}

// The pattern at the origin of a whole panel's picture and, with
// `corner`, at its far corner too; black elsewhere.
bool GlazonBootloaderPeer::shows(const GlazonScanout::Picture& p, bool corner, std::string* why) const {
    if (p.width != kPanelWidth || p.height != kPanelHeight)
        return *why = host_format("a %ux%u frame", p.width, p.height), false;
    // x1 is 2048 and y1 is 1344, the first pixel of the far corner's copy, so the two copies of
    // the pattern do not overlap.
    const uint32_t x1 = kPanelWidth - kPatternW, y1 = kPanelHeight - kPatternH;
    // Samples every third row and seventh column, 534 x 366 = 195444 of the 4096000 pixels. An
    // error smaller than those steps can go unseen.
    for (uint32_t y = 0; y < p.height; y += 3)
        for (uint32_t x = 0; x < p.width; x += 7) {
            uint32_t want = x < kPatternW && y < kPatternH ? pattern_rgb(x, y) : 0;
            if (corner && x >= x1 && y >= y1) want = pattern_rgb(x - x1, y - y1);
            if (!glazon_panel_shows(p.rgb[size_t(y) * p.width + x], want))
                return *why = host_format("(%u, %u) is 0x%06x, 0x%06x expected", x, y, p.rgb[size_t(y) * p.width + x],
                                          glazon_panel_rgb(want)),
                       false;
        }
    return true;
}

bool GlazonBootloaderPeer::frame_shows_pattern(std::string* why) const {
    if (!board_) return *why = "no board", false;
    // Judges the last picture scanned out. The frame number stays in `why` when the picture
    // matches, as shows() writes there only on a mismatch.
    const auto& p = board_->display().scanout().last();
    *why = host_format("frame %u", p.frame_id);
    return shows(p, false, why);
}

void GlazonBootloaderPeer::check_layered_swap() {
    std::string why = "no board";
    // compose() is used here, where frame_shows_pattern() takes last(), so this judges the layers
    // as the registers describe them. A null board_ fails the check.
    const bool ok = board_ && shows(board_->display().scanout().compose(), true, &why);
    // Layer 0, not in the swap, keeps the surface it showed.
    check_(
        "boot loader: the scan-out's registers then hold the layered swap: the pattern at the far corner, "
        "layer 0's still at the origin",
        ok, why);
}

// The steps follow one swap through its states: surfaces sent without a swap, then begin, layers,
// value and submit. The refused requests in between must leave the open swap as it was, because
// the submit near the end has to succeed.
void GlazonBootloaderPeer::swap_steps() {
    add(
        "a surface without a plane address is answered 0xe00002bc",
        [] {
            BootBytes b = boot_request(1, 180);
            boot_put_surface(b, 16, pattern_surface(0));
            return b;
        },
        answered(kBootError));
    add(
        "a surface of 4 planes is answered 0xe00002bc",
        [this] {
            // pattern_ is still 0 unless the pattern has been drawn; 0x1000 then gives the plane
            // an address, so that the plane count is what gets refused.
            BootSurface s = pattern_surface(pattern_ ? pattern_ : 0x1000);
            s.plane_count = 4;
            BootBytes b = boot_request(1, 180);
            boot_put_surface(b, 16, s);
            return b;
        },
        answered(kBootError));
    add(
        "a 512x256 \"BGRA\" surface in host DRAM is answered 0",
        [this] {
            // Draws first, since the request needs the address. Without memory a request one byte
            // short of the usual 180 goes out instead.
            if (!draw_pattern()) return boot_request(1, 179);
            BootBytes b = boot_request(1, 180);
            boot_put_surface(b, 16, pattern_surface(pattern_));
            return b;
        },
        answered(kBootOk));
    // The one step that waits on something besides a reply. resume() has to be called after the
    // picture is read; without it the queue stays here and `done` is not called.
    steps_.push_back({"", {}, {}, {}, [this](std::function<void()> resume) {
                          settled_([this, resume] {
                              std::string why;
                              check_("boot loader: the frame shows the surface at the origin on the black background",
                                     frame_shows_pattern(&why), why);
                              resume();
                          });
                      }});
    // The swap-begin reply's length field may state 284; 28 bytes come. The
    // id is the driver's next (5 after the client's swaps in a plain run).
    add(
        "swap begin answers 28 bytes with a new swap id", [] { return boot_request(15, 16); },
        [this](const Reply& r, std::string* d) {
            swap_id_ = boot_get<uint32_t>(r.data, 20);
            const uint32_t n = boot_get<uint32_t>(r.data, 4);
            *d = host_format("status 0x%x, %zu bytes, type %u length %u, id %u", r.status, r.data.size(),
                             boot_get<uint32_t>(r.data, 0), n, swap_id_);
            // replied() does not fit here because it wants the stated and the real length equal,
            // and this reply may state 284 while it holds 28 bytes.
            return r.status == kBootOk && r.data.size() == 28 && boot_get<uint32_t>(r.data, 0) == 15 &&
                   (n == 28 || n == 284) && swap_id_ != 0;
        });
    add(
        "a second swap begin is answered 0xe00002bc", [] { return boot_request(15, 16); }, answered(kBootError));
    // Width, height, then x and y: the whole pattern goes at its full size to (2048, 1344).
    const uint32_t src[4] = {kPatternW, kPatternH, 0, 0};
    const uint32_t dst[4] = {kPatternW, kPatternH, kPanelWidth - kPatternW, kPanelHeight - kPatternH};
    // A layer whose surface has no address is taken, but the swap cannot be
    // submitted until the layer gets one.
    add(
        "layer 2 without a plane address is answered 0",
        [src, dst] { return boot_layer(2, pattern_surface(0), src, dst); }, answered(kBootOk));
    // The refused submit does not end the swap: layer 2 is sent again below, and the later submit
    // belongs to the same swap.
    add(
        "and the swap's submit is answered 0xe00002bc", [] { return boot_request(18, 28); }, answered(kBootError));
    add(
        "layer 2 again, at the panel's far corner, is answered 0",
        [this, src, dst] { return boot_layer(2, pattern_surface(pattern_), src, dst); }, answered(kBootOk));
    add(
        "layer 3 is answered 0xe00002bc",
        [this, src, dst] { return boot_layer(3, pattern_surface(pattern_), src, dst); }, answered(kBootError));
    add(
        "a surface with transform 6 is answered 0xe00002bc",
        [this, src, dst] {
            BootSurface s = pattern_surface(pattern_);
            // The two surfaces to be refused go to layer 1, away from layer 2, which the submit
            // needs intact; in each a single field differs from the good surface.
            s.transform = 6;
            return boot_layer(1, s, src, dst);
        },
        answered(kBootError));
    add(
        "a surface with pixel encoding 5 is answered 0xe00002bc",
        [this, src, dst] {
            BootSurface s = pattern_surface(pattern_);
            s.encoding = 5;
            return boot_layer(1, s, src, dst);
        },
        answered(kBootError));
    add(
        "the swap value is answered 0",
        [] {
            BootBytes b = boot_request(17, 24);
            boot_put<uint64_t>(b, 16, 0);
            return b;
        },
        answered(kBootOk));
    // The submit closes the swap, so the second submit and the swap value that follow are refused.
    add(
        "the swap submit is answered 0", [] { return boot_request(18, 28); }, answered(kBootOk));
    add(
        "a second submit is answered 0xe00002bc", [] { return boot_request(18, 28); }, answered(kBootError));
    add(
        "a swap value without a swap begun is answered 0xe00002bc", [] { return boot_request(17, 24); },
        answered(kBootError));
}

}  // namespace sim
