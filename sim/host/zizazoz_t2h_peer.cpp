/*
 * Plays the host's end of the firmware's back channel against simulated memory: a message is read
 * from Dram, checked against the layout of its id, served, and written back over itself. answer()
 * is the way in; it picks a handler by id, and the handler edits the byte copy in place and
 * returns the answer's length. Remote procedures go one level deeper, to handlers that follow
 * descriptors to further buffers in memory. A failed check is counted and reported through say_,
 * and many of them do not stop the serving, so a run shows more than its first error. What
 * messages leave behind (counts, trace records, files, run counters) stays in the object between
 * calls.
 */
#include "sim/host/zizazoz_t2h_peer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "sim/core/dram.h"
#include "sim/host/host_link.h"
#include "sim/host/zizazoz_remote_runs.h"

namespace sim {

namespace {

// The messages of "IO_T2H" and their lengths.
constexpr uint16_t kFrameDoneTimeout = 0x0E00, kFocusInitFailed = 0x0E01, kErrorNotification = 0x0E02,
                   kPowerControl = 0x0E03, kSignpost = 0x0E04, kSignpostGroup = 0x0E05, kMCacheRequest = 0x0E06,
                   kMCacheUpdate = 0x0E07, kMCacheRelease = 0x0E08, kRemoteProcedure = 0x7000;
// Two of these lengths follow from the layouts below. A trace batch is 16 + 64 * 48 = 3088 bytes
// however few records it counts, and a procedure is 68 + 8 * 16 = 196 bytes however few
// descriptors it uses.
constexpr uint32_t kNotificationBytes = 12, kErrorBytes = 20, kPowerBytes = 16, kGroupBytes = 3088, kMCacheBytes = 64,
                   kReleaseBytes = 12, kProcedureBytes = 196;
// A trace batch: the count at 12, records of 48 bytes from 16.
constexpr uint32_t kGroupCountAt = 12, kRecordsAt = 16, kRecordBytes = 48, kMaxRecords = 64;
// A memory-cache answer: granted size at 16, entry count at 20, entries from 24.
constexpr uint32_t kGrantedAt = 16, kEntryCountAt = 20, kEntriesAt = 24, kMaxEntries = 3, kStreams = 5;
// A remote procedure: 1 at 8, the procedure at 12, the execution status
// at 24, descriptors (u64 address, u64 length) counted at 64 from 68.
constexpr uint32_t kProcedureAt = 12, kExecStatusAt = 24, kDescCountAt = 64, kDescAt = 68, kDescBytes = 16,
                   kMaxDesc = 8;
// The last constant here, kExecParameter, is an execution status like kExecDone and kExecFailed,
// not a procedure number.
constexpr uint32_t kProcInfo = 4, kProcRead = 5, kProcWrite = 6, kProcPixelEngine = 14, kProcPixelEngineDual = 15,
                   kProcBlurMetric = 18, kProcSpd = 19, kProcRefit = 13, kExecParameter = 3;
// The refit's request: the point list (a u16 count at 0, a 64-byte
// header, 8 bytes a point, at most 8000), the calibration (13128 bytes),
// the parameter block (696: version 4 at 0, face valid at 48, kind at 68,
// scan step at 72, the host's 592 result bytes from 104 with the
// controller status, an f64, at 480) and, for a short list, the three
// side outputs.
constexpr uint32_t kPointHead = 64, kPointBytes = 8, kMaxPoints = 8000, kCalibrationBytes = 13128, kParamBytes = 696,
                   kParamVersion = 4, kFaceValidAt = 48, kKindAt = 68, kStepAt = 72, kResultsAt = 104,
                   kControllerAt = 480, kScanSteps = 15;
// Indexed by the entry's number less 3: entry 3 must have the first size, entry 5 the last.
constexpr uint64_t kSideBytes[3] = {797696, 797696, 236544};
// The pixel engine's context: its size, the output region and, in it,
// the table of 128 tile results of 52 bytes; a declined run's status.
constexpr uint32_t kContextBytes = 520080, kContextOutputAt = 469800, kTileTableAt = 10244, kTileBytes = 52,
                   kMaxTiles = 128, kExecDeclined = 5;
// The context's lens position (i32) and a tile's flag bytes.
constexpr uint32_t kContextFocusAt = 288, kContextHeadBytes = 1024;
// tile_result puts the first at byte 20 of a tile and the second at byte 44.
constexpr uint8_t kTileValid = 0x20, kCorrInvalid = 0x88;
constexpr uint32_t kExecDone = 0, kExecFailed = 1;
// The file parameter block.
constexpr uint32_t kBlockBytes = 208, kNameField = 192, kNameLengthAt = 192, kWord196 = 196, kWord200 = 200,
                   kResultAt = 204;
// Results of a file request, stored in the parameter block at 204. They are separate from the
// execution status in the message: a missing file is answered with status 0 and result 2.
constexpr uint32_t kFileDone = 0, kFileBad = 1, kFileMissing = 2;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Little-endian whatever the machine: 78 56 34 12 reads as 0x12345678. The cast on the top byte
// keeps a value of 0x80 or more from being shifted into the sign bit of an int.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The exact length a message of this id must have; 0 tells answer() that the id is unknown. A
// signpost (0x0E04) has no length here because it is taken only as a record inside a batch, so one
// sent alone is refused.
uint32_t length_of(uint16_t id) {
    switch (id) {
        case kFrameDoneTimeout:
        case kFocusInitFailed: return kNotificationBytes;
        case kErrorNotification: return kErrorBytes;
        case kPowerControl: return kPowerBytes;
        case kSignpostGroup: return kGroupBytes;
        case kMCacheRequest:
        case kMCacheUpdate: return kMCacheBytes;
        case kMCacheRelease: return kReleaseBytes;
        case kRemoteProcedure: return kProcedureBytes;
        default: return 0;
    }
}

}  // namespace

ZizazozT2hPeer::ZizazozT2hPeer(Dram& dram, Say say) : dram_(dram), say_(std::move(say)) {}

// Uses find, as [] would add an entry and cannot be used in a const method. Ids that are none of
// the channel's are counted too, since answer() counts before it looks up the length.
uint32_t ZizazozT2hPeer::count(uint16_t id) const {
    auto it = counts_.find(id);
    return it == counts_.end() ? 0 : it->second;
}

// Hands the condition back, so a caller can either stop on it or ignore it and go on serving. Each
// failure adds one to wrong_ and says one line.
bool ZizazozT2hPeer::check(bool ok, const std::string& what) {
    if (!ok) {
        ++wrong_;
        say_("IO_T2H WRONG: " + what);
    }
    return ok;
}

// Covers from up to but not including to, cut at the end of the buffer. It stops at the first byte
// that is not 0, so a range with many such bytes still counts as one wrong.
bool ZizazozT2hPeer::zero(const std::vector<uint8_t>& m, size_t from, size_t to, const char* what) {
    for (size_t i = from; i < to && i < m.size(); ++i)
        if (m[i]) return check(false, host_format("%s: byte %zu is 0x%02x, not 0", what, i, m[i]));
    return true;
}

// Takes the message's address, the bytes sent and the room for the answer, and returns the
// answer's length. A return of 0 means no answer, and memory is then left as it was.
uint32_t ZizazozT2hPeer::answer(uint64_t at, uint32_t length, uint32_t room) {
    ++messages_;
    uint8_t header[8] = {};
    if (!check(length >= 8 && dram_.contains(at, 8), host_format("message at 0x%llx, %u bytes, room %u: outside "
                                                                 "memory or shorter than its header",
                                                                 ull(at), length, room)))
        return 0;
    // Only the header is read first: the id at 4 decides how many bytes the rest needs.
    dram_.read(at, header, sizeof header);
    const uint16_t id = get16(header + 4);
    ++counts_[id];
    const uint32_t want = length_of(id);
    if (!check(want != 0, host_format("message id 0x%x is none of the back channel's", id))) return 0;
    // The result is dropped on purpose of going on: a wrong length is reported, yet the message is
    // still served by its layout.
    check(length == want && room == want,
          host_format("message 0x%x: %u bytes with room %u, its layout is %u", id, length, room, want));
    // The layout's bytes are read and answered whatever the firmware said.
    const uint32_t span = std::max({length, room, want});
    if (!check(dram_.contains(at, span),
               host_format("message 0x%x at 0x%llx: %u bytes past memory", id, ull(at), span)))
        return 0;
    // At least the layout's length, which the handlers rely on when they index fixed offsets. A
    // power control sent as 8 bytes is still read as 16.
    std::vector<uint8_t> m(span);
    dram_.read(at, m.data(), m.size());
    zero(m, 0, 4, "header");
    uint32_t answered = want;
    switch (id) {
        case kFrameDoneTimeout:
        case kFocusInitFailed:
        case kErrorNotification: answered = notification(id, m); break;
        case kPowerControl: answered = power(m); break;
        case kSignpostGroup: answered = trace_group(m); break;
        case kMCacheRequest:
        case kMCacheUpdate:
        case kMCacheRelease: answered = mcache(id, m); break;
        case kRemoteProcedure: answered = remote_procedure(m); break;
    }
    // Runs after the handler and before the write, so the buffer it is given already holds the
    // answer.
    if (tamper) tamper(id, m);
    auto forced = answer_length.find(id);
    // A forced length of 0 leaves the handler's length in place. Forcing changes the returned
    // number alone, not how many bytes are written below.
    if (forced != answer_length.end() && forced->second) answered = forced->second;
    // No more than the layout's length goes back, even when a longer span was read. The buffer
    // began at least that long, so the minimum matters only if tamper has shortened it.
    dram_.write(at, m.data(), std::min<size_t>(m.size(), want));
    return answered;
}

// Nothing is put into the message, so the sender gets its own bytes back.
uint32_t ZizazozT2hPeer::notification(uint16_t id, std::vector<uint8_t>& m) {
    if (id == kErrorNotification) {
        say_(host_format("IO_T2H error notification: channel %u code 0x%x value 0x%x", get32(&m[8]), get32(&m[12]),
                         get32(&m[16])));
        return kErrorBytes;
    }
    say_(host_format("IO_T2H %s: channel %u",
                     id == kFrameDoneTimeout ? "frame-done time-out" : "focus driver init failed", get32(&m[8])));
    return kNotificationBytes;
}

uint32_t ZizazozT2hPeer::power(std::vector<uint8_t>& m) {
    check(get32(&m[8]) == 0, host_format("power control: word 8 is 0x%x, not 0", get32(&m[8])));
    // With bit 0 masked off the rest must be 0: 0x01 passes, 0x03 is reported, though the line
    // below still reads it as on.
    check((m[12] & ~1u) == 0, host_format("power control: byte 12 is 0x%02x, only bit 0 defined", m[12]));
    zero(m, 13, kPowerBytes, "power control");
    say_(host_format("IO_T2H power control: %s", m[12] & 1 ? "on" : "off"));
    return kPowerBytes;
}

uint32_t ZizazozT2hPeer::trace_group(std::vector<uint8_t>& m) {
    zero(m, 6, kGroupCountAt, "trace batch");
    const uint32_t n = get32(&m[kGroupCountAt]);
    // The count must be bounded before the loop, since record 64 ends exactly at the layout's last
    // byte. A refused batch is answered at full length but leaves nothing in batches_ or records_.
    if (!check(n >= 1 && n <= kMaxRecords, host_format("trace batch of %u records (1-64)", n))) return kGroupBytes;
    // records_ is one flat list over the batches, and the counts kept here are what divides it:
    // counts 3 and 2 mean the first three records, then the next two.
    batches_.push_back(n);
    std::string line = host_format("IO_T2H trace batch: %u records", n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = &m[kRecordsAt + i * kRecordBytes];
        const std::vector<uint8_t> rec(r, r + kRecordBytes);
        zero(rec, 0, 4, "trace record");
        check(get16(r + 4) == kSignpost, host_format("trace record %u: id 0x%x, not 0x0E04", i, get16(r + 4)));
        zero(rec, 6, 12, "trace record");
        zero(rec, 14, 16, "trace record");
        // One u16 carries both numbers, the class in the high byte and the kind in the low one:
        // 0x0203 is class 2, kind 3.
        const uint16_t ck = get16(r + 12);
        const Record got{static_cast<uint32_t>(ck >> 8), static_cast<uint32_t>(ck & 0xFF), get32(r + 16),
                         get32(r + 20)};
        records_.push_back(got);
        line += host_format(" {%u,%u,0x%x,0x%x}", got.cls, got.kind, got.v1, got.v2);
    }
    say_(line);
    return kGroupBytes;
}

uint32_t ZizazozT2hPeer::mcache(uint16_t id, std::vector<uint8_t>& m) {
    const uint32_t stream = get32(&m[8]);
    // A release has to leave here: its layout ends at 12, so the requested size read below at 12
    // would lie past its buffer.
    if (id == kMCacheRelease) {
        say_(host_format("IO_T2H memory-cache release: stream %u", stream));
        return kReleaseBytes;
    }
    // The part the answer will fill must arrive as 0, so this has to come before the writes below.
    zero(m, kGrantedAt, kMCacheBytes, "memory-cache request");
    check(stream < kStreams, host_format("memory-cache stream %u (0-4)", stream));
    const uint32_t requested = get32(&m[12]);
    // Looks the stream up before using [], so that a stream without a grant is not added to
    // grants_. A stream number reported as out of range comes through here too and is still
    // answered.
    const Grant g = grants_.count(stream) ? grants_[stream] : Grant{};
    const uint32_t granted = g.grant_all ? requested : g.granted;
    put32(&m[kGrantedAt], granted);
    if (id == kMCacheRequest) {
        // Entries past the third are dropped, and the count written is the cut one: five entries
        // are answered as 3. An update gets the granted size alone, its count and entries staying
        // as they arrived.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(g.entries.size(), kMaxEntries));
        put32(&m[kEntryCountAt], n);
        for (uint32_t i = 0; i < n; ++i) put32(&m[kEntriesAt + 4 * i], g.entries[i]);
    }
    say_(host_format("IO_T2H memory-cache %s: stream %u size 0x%x, granted 0x%x",
                     id == kMCacheRequest ? "request" : "update", stream, requested, granted));
    return kMCacheBytes;
}

uint32_t ZizazozT2hPeer::remote_procedure(std::vector<uint8_t>& m) {
    check(get32(&m[8]) == 1, host_format("remote procedure: word 8 is %u, not 1", get32(&m[8])));
    // This range includes the execution status at 24, which must arrive as 0 and is overwritten at
    // the end.
    zero(m, 16, kDescCountAt, "remote procedure");
    const uint32_t procedure = get32(&m[kProcedureAt]), n = get32(&m[kDescCountAt]);
    // Starts as failed, so too many descriptors or a procedure not served is answered 1 without a
    // case of its own.
    uint32_t status = kExecFailed;
    if (check(n <= kMaxDesc, host_format("remote procedure: %u descriptors (at most 8)", n))) {
        // Needs the count bounded first. With 2 descriptors the bytes from 68 + 2 * 16 = 100 up to
        // 196 must be 0.
        zero(m, kDescAt + n * kDescBytes, kProcedureBytes, "remote procedure past its descriptors");
        if (procedure == kProcInfo || procedure == kProcRead || procedure == kProcWrite)
            status = file_request(procedure, n, &m[kDescAt]);
        else if (procedure == kProcPixelEngine || procedure == kProcPixelEngineDual)
            status = pixel_engine(procedure, n, &m[kDescAt]);
        else if (procedure == kProcBlurMetric) status = blur_metric(n, &m[kDescAt]);
        else if (procedure == kProcSpd) status = spd_filter(n, &m[kDescAt]);
        else if (procedure == kProcRefit) status = refit_calibration(n, &m[kDescAt]);
        else say_(host_format("IO_T2H remote procedure %u with %u descriptors: not served", procedure, n));
    }
    put32(&m[kExecStatusAt], status);
    return kProcedureBytes;
}

// One valid tile result as the engine lays it (52 bytes).
std::vector<uint8_t> ZizazozT2hPeer::tile_result(float defocus, uint32_t weight) {
    std::vector<uint8_t> t(kTileBytes, 0);
    const float none = -1.0f;
    uint32_t bits;
    put32(&t[0], 40);  // count
    put32(&t[4], weight);
    // The float's bits are copied into an integer so that put32 can lay them out little-endian;
    // the -1.0 below is stored as 0xBF800000.
    std::memcpy(&bits, &defocus, 4);
    put32(&t[8], bits);
    std::memcpy(&bits, &none, 4);
    put32(&t[12], bits);  // no gain error
    t[20] = kTileValid;
    t[44] = kCorrInvalid;
    return t;
}

bool ZizazozT2hPeer::parse_pdaf_answers(const std::vector<uint8_t>& file, std::vector<std::vector<uint8_t>>* tiles,
                                        PdafFollow* follow, std::string* why) {
    // Both outputs are reset first, so nothing of an earlier file remains. On false, tiles may
    // still hold the lines read before the bad one.
    tiles->clear();
    *follow = PdafFollow{};
    const std::string text(file.begin(), file.end());
    const size_t first = text.find_first_not_of(" \t\r\n");
    // The first word that is not blank decides: "#", "tile" or "follow" makes it text, anything
    // else raw tile results.
    const bool is_text = first != std::string::npos && (text[first] == '#' || text.compare(first, 4, "tile") == 0 ||
                                                        text.compare(first, 6, "follow") == 0);
    if (!is_text) {
        // 104 bytes give two tiles. An empty file passes with no tiles, which pixel_engine later
        // answers as declined; the count is not limited here, as pixel_engine stops at 128.
        if (file.size() % kTileBytes != 0) {
            *why = host_format("%zu bytes: not whole 52-byte tile results", file.size());
            return false;
        }
        for (size_t at = 0; at + kTileBytes <= file.size(); at += kTileBytes)
            tiles->emplace_back(file.begin() + static_cast<long>(at),
                                file.begin() + static_cast<long>(at + kTileBytes));
        return true;
    }
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
        const size_t hash = line.find('#');
        // Cut before the words are read, so a comment may follow an entry. A line left blank is
        // skipped but still counted for the messages.
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string kind, rest;
        if (!(words >> kind)) continue;
        double a = 0, b = 0, c = 0;
        // The extra read into rest must fail, which refuses a line with words left over. The limit
        // of 4e9 keeps the weight below 2^32, so the cast to u32 cannot overflow.
        if (kind == "tile" && (words >> a >> b) && !(words >> rest) && std::isfinite(a) && std::fabs(a) <= 1000 &&
            b >= 0 && b <= 4e9) {
            if (tiles->size() >= kMaxTiles || follow->tiles) {
                *why = host_format("line %d: at most 128 tiles, and not with \"follow\"", n);
                return false;
            }
            tiles->push_back(tile_result(static_cast<float>(a), static_cast<uint32_t>(b)));
            continue;
        }
        // The tile count is read as a double and must be whole, so 2.5 is refused. A follow line
        // must stand alone: it is refused after a tile or another follow, and the check above
        // refuses a tile after it.
        if (kind == "follow" && (words >> a >> b >> c) && !(words >> rest) && std::isfinite(a) && std::fabs(a) <= 100 &&
            b >= 0 && b <= 4e9 && c >= 1 && c <= kMaxTiles && c == std::floor(c) && !follow->tiles && tiles->empty()) {
            *follow = PdafFollow{static_cast<uint32_t>(c), a, static_cast<uint32_t>(b)};
            continue;
        }
        *why = host_format("line %d: \"tile D C\" (|D| up to 1000) or one \"follow G C N\" (|G| up to 100, N of 1-128)",
                           n);
        return false;
    }
    // Reached by text holding nothing but comments, which is an error here, unlike an empty file.
    if (tiles->empty() && !follow->tiles) {
        *why = "no tiles";
        return false;
    }
    return true;
}

// The input buffers (one, or two for procedure 15) and the context last,
// each in memory; the chosen tile results go into the context's output.
uint32_t ZizazozT2hPeer::pixel_engine(uint32_t procedure, uint32_t n, const uint8_t* d) {
    const uint32_t want = procedure == kProcPixelEngine ? 2 : 3;
    if (!check(n == want, host_format("pixel-engine procedure %u with %u descriptors, not %u", procedure, n, want)))
        return kExecFailed;
    // Stops one short of n because the last descriptor is the context, which has its own exact
    // size to meet.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const uint64_t at = get64(d + kDescBytes * i), len = get64(d + kDescBytes * i + 8);
        if (!check(len > 0 && dram_.contains(at, len),
                   host_format("pixel-engine input %u at 0x%llx, %llu bytes", i, ull(at), ull(len))))
            return kExecFailed;
    }
    const uint64_t ctx = get64(d + kDescBytes * (n - 1)), ctx_len = get64(d + kDescBytes * (n - 1) + 8);
    if (!check(ctx_len == kContextBytes && dram_.contains(ctx, kContextBytes),
               host_format("pixel-engine context at 0x%llx, %llu bytes", ull(ctx), ull(ctx_len))))
        return kExecFailed;
    // Counts requests whose descriptors all passed, whereas the blur, SPD and refit counters rise
    // before any check.
    ++pdaf_runs_;
    pdaf_context_head.assign(kContextHeadBytes, 0);
    dram_.read(ctx, pdaf_context_head.data(), kContextHeadBytes);
    // A follow setting takes precedence over pdaf_tiles, which are then not looked at.
    if (pdaf_follow.tiles > 0) {
        // The lens position the firmware put into the context (i32 at 288).
        uint8_t word[4];
        dram_.read(ctx + kContextFocusAt, word, 4);
        const int32_t lens = static_cast<int32_t>(get32(word));
        if (!check(lens >= 0 && lens <= 1023, host_format("pixel-engine context: lens position %d", lens)))
            return kExecFailed;
        const double focus = pdaf_focus ? pdaf_focus() : 0.0;
        // With gain 0.5, focus 600 and the lens at 500 the defocus is 50; it falls to 0 as the
        // lens reaches the focus. The tiles written below all get this one value.
        const float defocus = static_cast<float>(pdaf_follow.gain * (focus - lens));
        const size_t tiles = std::min<size_t>(pdaf_follow.tiles, kMaxTiles);
        for (size_t t = 0; t < tiles; ++t) {
            const std::vector<uint8_t> tile = tile_result(defocus, pdaf_follow.weight);
            // The table ends at 469800 + 10244 + 128 * 52 = 486700, inside the 520080 bytes
            // checked above, so the limit of 128 tiles is what keeps these writes in the context.
            dram_.write(ctx + kContextOutputAt + kTileTableAt + kTileBytes * t, tile.data(), kTileBytes);
        }
        say_(host_format("IO_T2H pixel engine (procedure %u): %zu tiles at %.2f (lens %d, focus %.1f), status %u",
                         procedure, tiles, defocus, lens, focus, pdaf_status));
        return pdaf_status;
    }
    if (pdaf_tiles.empty()) {
        say_(host_format("IO_T2H pixel engine (procedure %u): declined", procedure));
        return kExecDeclined;
    }
    const size_t tiles = std::min<size_t>(pdaf_tiles.size(), kMaxTiles);
    for (size_t t = 0; t < tiles; ++t) {
        std::vector<uint8_t> tile = pdaf_tiles[t];
        // Pads a shorter tile with zeros or cuts a longer one, as the write below takes exactly 52
        // bytes.
        tile.resize(kTileBytes);
        dram_.write(ctx + kContextOutputAt + kTileTableAt + kTileBytes * t, tile.data(), kTileBytes);
    }
    say_(host_format("IO_T2H pixel engine (procedure %u): %zu tiles, status %u", procedure, tiles, pdaf_status));
    // The tiles are already in memory by now, so a status other than 0 is answered along with
    // results.
    return pdaf_status;
}

// One request entry's bytes, read from memory; an empty entry (address
// and length 0) reads as nothing.
bool ZizazozT2hPeer::block(const uint8_t* d, const char* what, std::vector<uint8_t>* bytes, uint64_t* at) {
    *at = get64(d);
    const uint64_t len = get64(d + 8);
    bytes->clear();
    // An empty entry is a success with no bytes, so a caller that needs the buffer must test its
    // size itself. The length limit below, 1 << 26 or 64 MiB, also bounds the resize.
    if (*at == 0 && len == 0) return true;
    if (!check(len > 0 && len <= (1u << 26) && dram_.contains(*at, len),
               host_format("%s at 0x%llx, %llu bytes", what, ull(*at), ull(len))))
        return false;
    bytes->resize(len);
    dram_.read(*at, bytes->data(), len);
    return true;
}

// The blur context (written back) and pyramid levels 0-2 (read only).
uint32_t ZizazozT2hPeer::blur_metric(uint32_t n, const uint8_t* d) {
    ++blur.runs;
    if (!check(n == 4, host_format("blur-metric procedure with %u entries, not 4", n))) return kExecParameter;
    std::vector<uint8_t> context, levels[3];
    uint64_t at = 0, level_at = 0;
    // block() lets an empty context through; the size test after it is what refuses one.
    if (!block(d, "blur context", &context, &at) ||
        !check(context.size() == HostBlurRun::kContextBytes, host_format("blur context of %zu bytes", context.size())))
        return kExecParameter;
    for (unsigned k = 0; k < 3; ++k)
        if (!block(d + kDescBytes * (k + 1), "blur pyramid level", &levels[k], &level_at)) return kExecParameter;
    // Comes after the request's checks, so a malformed request is still reported when a decline or
    // a status is set. Decline wins if both are, and the context in memory is not touched.
    if (blur.decline || blur.status) {
        say_(host_format("IO_T2H blur metric (procedure 18): answered status %u",
                         blur.decline ? kExecDeclined : blur.status));
        return blur.decline ? kExecDeclined : blur.status;
    }
    // Works on the copies and returns an empty string on success. Memory is written only after
    // that, so a failed run leaves the firmware's context unchanged.
    const std::string why = HostBlurRun::run(context, levels);
    if (!check(why.empty(), "blur metric: " + why)) return kExecParameter;
    dram_.write(at, context.data(), context.size());
    say_("IO_T2H blur metric (procedure 18): scored");
    return kExecDone;
}

// The SPD context and the raw image, both written back.
uint32_t ZizazozT2hPeer::spd_filter(uint32_t n, const uint8_t* d) {
    ++spd.runs;
    if (!check(n == 2, host_format("SPD procedure with %u entries, not 2", n))) return kExecParameter;
    std::vector<uint8_t> context, image;
    uint64_t at = 0, image_at = 0;
    // Neither size is tested here, not even for an empty entry; both buffers go to HostSpdRun::run
    // as they are.
    if (!block(d, "SPD context", &context, &at) || !block(d + kDescBytes, "SPD image", &image, &image_at))
        return kExecParameter;
    if (spd.decline || spd.status) {
        say_(host_format("IO_T2H SPD (procedure 19): answered status %u", spd.decline ? kExecDeclined : spd.status));
        return spd.decline ? kExecDeclined : spd.status;
    }
    const std::string why = HostSpdRun::run(context, image);
    if (!check(why.empty(), "SPD: " + why)) return kExecParameter;
    dram_.write(at, context.data(), context.size());
    dram_.write(image_at, image.data(), image.size());
    say_("IO_T2H SPD (procedure 19): filtered");
    return kExecDone;
}

// The refit's entries are {address, u32 size, u32 flag}: the flag is the
// length's high word (1: the host may write the buffer; the calibration's
// asks the host to keep it).
uint32_t ZizazozT2hPeer::refit_calibration(uint32_t n, const uint8_t* d) {
    ++refit.runs;
    if (!check(n == 3 || n == 6, host_format("refit procedure with %u entries, not 3 or 6", n))) return kExecParameter;
    auto entry = [&](uint32_t k, const char* what, std::vector<uint8_t>* bytes, uint64_t* at, bool any_flag) {
        uint8_t e[kDescBytes];
        std::memcpy(e, d + kDescBytes * k, kDescBytes);
        const uint32_t flag = get32(e + 12);
        // block() reads the length as 64 bits, so a flag of 1 over a size of 696 would read as
        // 0x1000002B8 and be refused. Clearing the high word in a local copy leaves the plain size
        // and the caller's descriptor unchanged.
        std::memset(e + 12, 0, 4);
        return check(flag == 1 || (any_flag && flag == 0), host_format("%s flag %u", what, flag)) &&
               block(e, what, bytes, at);
    };
    std::vector<uint8_t> points, calibration, params, side;
    uint64_t points_at = 0, calibration_at = 0, params_at = 0, side_at = 0;
    if (!entry(0, "refit point list", &points, &points_at, false) ||
        !entry(1, "refit calibration", &calibration, &calibration_at, true) ||
        !entry(2, "refit parameters", &params, &params_at, false))
        return kExecParameter;
    // Fewer than 2 bytes cannot hold the count, so it is taken as 0 and the size check below
    // refuses the list. A list of 100 points must be 64 + 100 * 8 = 864 bytes.
    const uint32_t count = points.size() >= 2 ? get16(points.data()) : 0;
    bool ok = check(points.size() >= kPointHead && count <= kMaxPoints &&
                        points.size() == kPointHead + uint64_t{kPointBytes} * count,
                    host_format("refit point list of %zu bytes for %u points", points.size(), count));
    // Here and below the new check stands before "&& ok": the other way round, an earlier failure
    // would skip it and its report.
    ok = check(calibration.size() == kCalibrationBytes,
               host_format("refit calibration of %zu bytes, not %u", calibration.size(), kCalibrationBytes)) &&
         ok;
    // Returns at once instead of gathering into ok, because the fields read next need the full
    // block.
    if (!check(params.size() == kParamBytes,
               host_format("refit parameters of %zu bytes, not %u", params.size(), kParamBytes)))
        return kExecParameter;
    const uint32_t version = get32(&params[0]), kind = get32(&params[kKindAt]), step = get32(&params[kStepAt]);
    ok = check(version == kParamVersion, host_format("refit parameters version %u, not 4", version)) && ok;
    // The step is the scan's next turn: 15 after the last.
    ok = check(
             kind <= 1 && step <= kScanSteps && params[kFaceValidAt] <= 1,
             host_format("refit parameters: kind %u, scan step %u, face valid %u", kind, step, params[kFaceValidAt])) &&
         ok;
    ok = zero(params, kResultsAt, kParamBytes, "refit results before the host's fit") && ok;
    // Runs only for the six-entry form. The side outputs are read to check address and size, the
    // one buffer being reused, and nothing is written to them.
    for (uint32_t k = 3; k < n; ++k)
        ok = entry(k, "refit side output", &side, &side_at, false) &&
             check(side.size() == kSideBytes[k - 3],
                   host_format("refit side output %u of %zu bytes", k - 3, side.size())) &&
             ok;
    if (!ok) return kExecParameter;
    if (refit.decline || refit.status) {
        say_(host_format("IO_T2H refit (procedure 13): answered status %u",
                         refit.decline ? kExecDeclined : refit.status));
        return refit.decline ? kExecDeclined : refit.status;
    }
    uint8_t status[8];
    std::memcpy(status, &refit_controller, 8);
    // The controller status is the one thing written back: bytes 480 to 487 of the parameters. The
    // calibration and the other result bytes stay as they came.
    dram_.write(params_at + kControllerAt, status, 8);
    say_(host_format(
        "IO_T2H refit (procedure 13): %u points, %u entries, kind %u, step %u, face %u: controller status %g", count, n,
        kind, step, params[kFaceValidAt], refit_controller));
    return kExecDone;
}

// The parameter block and, for a read or write, the data, both in memory.
uint32_t ZizazozT2hPeer::file_request(uint32_t procedure, uint32_t n, const uint8_t* d) {
    const uint32_t want = procedure == kProcInfo ? 1 : 2;
    if (!check(n == want, host_format("file procedure %u with %u descriptors, not %u", procedure, n, want)))
        return kExecFailed;
    const uint64_t block_at = get64(d), block_len = get64(d + 8);
    if (!check(block_len == kBlockBytes && dram_.contains(block_at, kBlockBytes),
               host_format("file parameter block at 0x%llx, %llu bytes", ull(block_at), ull(block_len))))
        return kExecFailed;
    uint8_t b[kBlockBytes];
    dram_.read(block_at, b, sizeof b);
    const uint32_t name_len = get32(b + kNameLengthAt);
    // Stays bad unless a branch below succeeds, so a bad name, data outside memory or a refused
    // write needs no code of its own.
    uint32_t result = kFileBad;
    std::string name;
    if (check(name_len >= 1 && name_len <= kNameField, host_format("file name of %u bytes", name_len))) {
        // The name ends at its first zero byte or at the given length, so "abc" with length 3 or 4
        // names the same file, and a name filling all 192 bytes needs no terminator.
        name.assign(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), name_len));
        check(std::all_of(b + name_len, b + kNameField, [](uint8_t c) { return c == 0; }),
              "file name: the field is not zero-padded");
    }
    // A file information request has one descriptor, so there is no second one to read and both
    // values are 0.
    const uint64_t data_at = n > 1 ? get64(d + kDescBytes) : 0, data_len = n > 1 ? get64(d + kDescBytes + 8) : 0;
    // Left empty on purpose: the name was refused or began with a zero byte, and the result is
    // already bad.
    if (name.empty()) {
    } else if (procedure == kProcInfo) {
        auto it = files_.find(name);
        result = it == files_.end() ? kFileMissing : kFileDone;
        put32(b + kWord196, it == files_.end() ? 0 : static_cast<uint32_t>(it->second.size()));
        say_(host_format("IO_T2H file information \"%s\": %s", name.c_str(),
                         it == files_.end() ? "no such file" : host_format("%zu bytes", it->second.size()).c_str()));
    } else if (!check(dram_.contains(data_at, data_len),
                      host_format("file data at 0x%llx, %llu bytes", ull(data_at), ull(data_len)))) {
    } else if (procedure == kProcRead) {
        // A size that differs is reported but the read goes on, with the descriptor's length as
        // the limit.
        check(get32(b + kWord200) == data_len,
              host_format("file read: size %u, descriptor %llu", get32(b + kWord200), ull(data_len)));
        auto it = files_.find(name);
        result = it == files_.end() ? kFileMissing : kFileDone;
        // A file of 10 bytes read into a buffer of 16 fills the first 10 and leaves the other 6
        // alone; a longer file is cut at the buffer.
        if (it != files_.end()) dram_.write(data_at, it->second.data(), std::min<size_t>(it->second.size(), data_len));
        say_(host_format("IO_T2H file read \"%s\", %llu bytes: %s", name.c_str(), ull(data_len),
                         it == files_.end() ? "no such file" : "done"));
    } else {
        // Word 200 changes meaning with the procedure: the size for a read, the append flag for a
        // write, whose size is in word 196.
        const uint32_t append = get32(b + kWord200);
        if (check(get32(b + kWord196) == data_len && append <= 1,
                  host_format("file write: size %u, descriptor %llu, append %u", get32(b + kWord196), ull(data_len),
                              append))) {
            std::vector<uint8_t> bytes(data_len);
            dram_.read(data_at, bytes.data(), bytes.size());
            // Creates the file if it is new, for an append as well; without append the old content
            // is dropped first.
            auto& f = files_[name];
            if (!append) f.clear();
            f.insert(f.end(), bytes.begin(), bytes.end());
            result = kFileDone;
        }
        say_(host_format("IO_T2H file write \"%s\", %llu bytes%s: %s", name.c_str(), ull(data_len),
                         append ? " (append)" : "", result == kFileDone ? "done" : "refused"));
    }
    put32(b + kResultAt, result);
    // The whole block goes back, carrying the result and, for file information, the size in word
    // 196. The status is done even when the result is not: failure is answered only for
    // descriptors that could not be used.
    dram_.write(block_at, b, sizeof b);
    return kExecDone;
}

}  // namespace sim
