/*
 * Matches the stills a camera delivers against the requests that were answered done. asked() and
 * captured() record what is to come, and delivery() claims one such entry for the arriving frame,
 * owed stills before captures, then checks the buffers' shape, the picture, the host metadata and
 * the raw frame. A capture's still also goes through capture_marks(), which reads its flash and
 * bracket marks and moves the capture's state on. Requests must be recorded before their stills
 * arrive, or the frame counts as one no request asked for.
 */
#include "sim/host/zizazoz_still.h"

#include <algorithm>
#include <cstring>

#include "sim/host/host_link.h"
#include "sim/host/zizazoz_frames.h"

namespace sim {

namespace {

constexpr uint8_t kFill = 0xEE;  // what the host fills lent buffers with

uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One byte other than the fill is enough, so this tells a touched buffer from an untouched one,
// not a complete one. An empty buffer counts as unwritten.
bool written(const std::vector<uint8_t>& b) {
    return std::any_of(b.begin(), b.end(), [](uint8_t v) { return v != kFill; });
}

}  // namespace

uint16_t ZizazozStillCheck::expected_status(uint16_t id, const std::vector<uint32_t>& words) {
    // The words start at byte 8, so the depth at byte 12 is the low half of words[1]: 0x00010011
    // is depth 17 and expects status 1, 0x00010010 is depth 16 and expects 0.
    const bool too_deep = id == kDepthSet && words.size() >= 2 && (words[1] & 0xFFFF) > kHistoryCapacity;
    return too_deep ? 1 : 0;
}

bool ZizazozStillCheck::answer(uint16_t id, uint32_t length, uint32_t room, uint16_t status, std::string* line,
                               uint16_t expected) {
    // The answer has no field of its own, so its length must be exactly the room the host lent.
    const bool ok = length == room && status == expected;
    const char* why = expected ? " (the host's room, status 1: deeper than the history's 16 frames, expected)"
                               : " (the host's room, status 0, expected)";
    *line = host_format("still: answer of 0x%x, %u bytes, status %u%s", id, length, status,
                        ok ? (expected ? ", refused as expected: deeper than the history holds" : "") : why);
    return ok;
}

void ZizazozStillCheck::asked(uint32_t oldest, uint32_t newest, bool retained) {
    // Equal or overlapping ranges are kept apart: two requests owe two stills, and each delivery
    // pays one.
    owed_.push_back({oldest, newest, retained});
}

void ZizazozStillCheck::captured(Capture kind, uint32_t after, uint32_t count) {
    captures_.push_back({kind, after, count});
}

uint32_t ZizazozStillCheck::owed() const {
    uint32_t n = static_cast<uint32_t>(owed_.size());
    // A flash counts as one until its last frame has come, as its number of frames is not known
    // beforehand. One request, a bracket of 5 with 2 served and a flash make 1 + 3 + 1 = 5.
    for (const Captured& c : captures_) n += c.kind == Capture::kBracket ? c.count - c.served : 1;
    return n;
}

bool ZizazozStillCheck::capture_marks(Captured& c, const std::vector<uint8_t>& m, std::string* line, bool gaps) {
    const auto section = [&m](uint32_t index, uint32_t reach) -> const uint8_t* {
        if (m.size() < ZizazozFrameCheck::kMetaHeaderBytes) return nullptr;
        const uint32_t at = get32(&m[20 + 4 * index]);
        // The offset is compared with the size before the subtraction, which would otherwise wrap
        // around for an offset past the end.
        return at >= ZizazozFrameCheck::kMetaHeaderBytes && at <= m.size() && m.size() - at >= reach ? &m[at] : nullptr;
    };
    const uint8_t* input = section(0, kInputSectionBytes);
    const uint8_t* exposure = section(kExposureSection, kFlashMarkAt + 8);
    const uint8_t* wb = section(kWhiteBalanceSection, kBracketingFrameAt + 4);
    if (!input || !exposure || !wb) {
        *line += ", no input, exposure or white-balance section to mark the capture";
        return false;
    }
    uint64_t mark;
    std::memcpy(&mark, exposure + kFlashMarkAt, 8);
    const uint8_t lit = input[kFlashByteAt];
    // Zero and the untouched fill both mean no mark. A value that is neither these nor a flash
    // mark fails below.
    const bool flash_mark = mark == kFlashMark || mark == kFlashMarkMade, unmarked = mark == kUnwritten || mark == 0;
    const uint8_t* k = exposure + kBracketBytesAt;
    const bool bracketed = k[0] != 0;
    bool ok = true;
    if (c.kind == Capture::kFlash) {
        *line += host_format(", flash byte %u, flash mark %s", lit,
                             unmarked ? "none" : host_format("0x%llx", static_cast<unsigned long long>(mark)).c_str());
        // A frame under the flash carries its mark; the flash's other capture
        // frames are those of its exposure bracket.
        if ((lit && !flash_mark) || (!flash_mark && !unmarked)) {
            *line += " (a flash frame without its flash mark)";
            ok = false;
        }
        // With no flash on the board the frames carry no mark, and pass here by being bracketed.
        if (!flash_mark && !bracketed) {
            *line += " (neither a flash frame nor one of its bracket)";
            ok = false;
        }
    } else if (!bracketed) {
        *line += ", not a bracket frame";
        return false;
    }
    // A flash frame outside the bracket leaves the bracket's index alone and cannot end the
    // capture.
    if (!bracketed) return ok;
    // The bracket names this still's place in it, in order; its
    // white-balance section marks an exposure-bracketing frame.
    if (gaps && k[1] > c.bracket_index) c.bracket_index = k[1];
    const uint32_t index = c.bracket_index;
    // A bracket's end follows from its count, a flash's from the frame's own last flag, since its
    // count is not given.
    const bool last = c.kind == Capture::kBracket ? index + 1 == c.count : k[3] == 1;
    // The third frame of a bracket of three must read 1 2 0 1, and the only frame of a bracket of
    // one 1 0 1 1.
    const bool named = k[0] == 1 && k[1] == index && k[2] == (index == 0) && k[3] == last;
    const uint32_t marked = get32(wb + kBracketingFrameAt);
    *line += host_format(", bracket bytes %u %u %u %u (index %u), bracketing frame mark %u", k[0], k[1], k[2], k[3],
                         index, marked);
    // The index moves on even when the marks are wrong, so one bad frame does not put the
    // following ones off.
    ++c.bracket_index;
    if (last) c.done = true;
    return ok && named && marked == 1;
}

bool ZizazozStillCheck::is_still(const std::vector<Buffer>& group) {
    // Pool ids repeat by channel: channel 4's picture is 4 x 34 + 7 = 143, and 143 % 34 is 7
    // again.
    return std::any_of(group.begin(), group.end(),
                       [](const Buffer& b) { return b.pool % kPoolIdsPerChannel == kPictureKind; });
}

bool ZizazozStillCheck::delivery(uint32_t channel, uint32_t pin, const std::vector<Buffer>& group,
                                 const uint8_t* metadata, uint32_t metadata_bytes, ZizazozFrameCheck& frames,
                                 uint32_t* frame, std::vector<std::string>* lines) {
    // With any other length none of the metadata is read, and the still is reported as frame 0.
    bool ok = metadata_bytes == kMetadataBytes;
    uint32_t number = 0, in_sync = 0;
    uint16_t w = 0, h = 0;
    if (ok) {
        number = get32(metadata), w = get16(metadata + 4), h = get16(metadata + 6), in_sync = get32(metadata + 8);
        ok = w == ZizazozFrameCheck::kWidth && h == ZizazozFrameCheck::kHeight && in_sync <= 1;
    }
    *frame = number;
    std::string line =
        host_format("still: frame %u, %u x %u, %u in sync, metadata %u bytes", number, w, h, in_sync, metadata_bytes);
    // The first request whose range holds the frame, both ends included, is the one paid: with
    // 10-20 and 15-25 owed, frame 18 pays 10-20.
    const auto owed = std::find_if(owed_.begin(), owed_.end(),
                                   [number](const Owed& o) { return number >= o.oldest && number <= o.newest; });
    bool retained = false;
    // The size stands for "no capture", which the end of the method tests again.
    size_t capture = captures_.size();
    if (owed == owed_.end()) {
        // A capture's frame: one the sensor sent after its request, past the
        // still it served last; a bracket's frames follow one another.
        for (size_t i = 0; i < captures_.size() && capture == captures_.size(); ++i) {
            const Captured& c = captures_[i];
            if (!c.done && number > c.after && number > c.last) capture = i;
        }
        if (capture == captures_.size()) {
            line += ", a frame no request asked for";
            ok = false;
        } else {
            Captured& c = captures_[capture];
            line += c.kind == Capture::kFlash ? ", a flash's still"
                                              : host_format(", still %u of the bracket of %u", c.served + 1, c.count);
            // The first still may be any frame after the request; only later ones have a
            // predecessor to follow.
            if (c.kind == Capture::kBracket && c.served && number != c.last + 1) {
                line += host_format(" (not the frame after %u)", c.last);
                ok = false;
            }
        }
    } else {
        retained = owed->retained;
        line += host_format(", asked from frames %u-%u%s", owed->oldest, owed->newest, retained ? " retained" : "");
        // The request is paid here, whatever the checks below find. `retained` was copied first
        // because erasing invalidates the iterator.
        owed_.erase(owed);
    }
    // The picture, its host metadata and, unless the frame stays in history,
    // the raw frame it was made from.
    const uint32_t base = channel * kPoolIdsPerChannel;
    // For channel 4 the base is 136, so the pools are 143, 144 and 139, in that order, on pin 44.
    const uint32_t want[3] = {base + kPictureKind, base + kMetaKind, base + kRawKind};
    const size_t count = retained ? 2 : 3;
    const uint32_t still_pin = channel * kPinsPerChannel + kStillPinOfChannel;
    bool shape = pin == still_pin && group.size() == count;
    // Every buffer must have a plane, because planes[0] is read below without another test.
    for (size_t i = 0; shape && i < count; ++i) shape = group[i].pool == want[i] && !group[i].planes.empty();
    if (!shape) {
        lines->push_back(line +
                         host_format(": on pin %u, %zu buffer(s), not the picture, host metadata%s (pool ids %u, "
                                     "%u%s) on pin %u: WRONG",
                                     pin, group.size(), retained ? "" : " and raw frame", want[0], want[1],
                                     retained ? "" : host_format(", %u", want[2]).c_str(), still_pin));
        // Leaves before the capture's state moves, so a capture does not count this delivery as
        // served.
        return false;
    }
    // The picture: two planes, luma and the interleaved chroma, both written.
    const Buffer& picture = group[0];
    const bool planes =
        picture.blocks == 2 && picture.planes.size() == 2 && written(picture.planes[0]) && written(picture.planes[1]);
    line += planes ? ", picture of 2 planes" : ", a picture plane missing or never written";
    // Its host metadata: the frame's, laid as every frame's, marked a still.
    const std::vector<uint8_t>& m = group[1].planes[0];
    bool meta = m.size() >= ZizazozFrameCheck::kMetaHeaderBytes + kInputSectionBytes;
    // Section 0 must be where the layout puts it, so its fields lie inside.
    if (meta && get32(&m[20]) == ZizazozFrameCheck::kMetaHeaderBytes) {
        const uint8_t* input = &m[ZizazozFrameCheck::kMetaHeaderBytes];
        meta = get16(&m[0]) == ZizazozFrameCheck::kMetaFormat && get32(&m[12]) == number &&
               get32(&m[16]) == ZizazozFrameCheck::kMetaSections && input[kStillByteAt] == 1 &&
               get32(input + kFrameTypeAt) == 0;
        line += host_format(", host metadata of frame %u, format 0x%04x, still byte %u, frame type %u", get32(&m[12]),
                            get16(&m[0]), input[kStillByteAt], get32(input + kFrameTypeAt));
        // The camera alone: a group of at most its one camera.
        const uint32_t sync = get32(input + kSyncWordAt);
        line += host_format(", sync word 0x%08x", sync);
        // A word of 0x01000000 gives 1 and passes; 0x02000000 gives 2, a group of two cameras, and
        // fails.
        meta = meta && (sync >> kCountShift & kCountMask) <= 1;
        // exposure() stands first so that it runs, and can add to the line, even when `meta` is
        // already false.
        meta = frames.exposure(m.data(), m.size(), number, &line) && meta;
    } else {
        line +=
            host_format(", host metadata of %zu bytes, section 0 at %u", m.size(), m.size() >= 24 ? get32(&m[20]) : 0);
        meta = false;
    }
    // The raw frame it came from: the sensor's frame of that number.
    bool raw_ok = retained;
    if (!retained) {
        const std::vector<uint8_t>& raw = group[2].planes[0];
        constexpr uint32_t shift = ZizazozFrameCheck::kDmaBits - ZizazozFrameCheck::kBits;
        // The size is tested before the pixel is read. The first pixel, shifted down by the
        // surplus of DMA bits, must equal the frame number.
        raw_ok = raw.size() >= ZizazozFrameCheck::kRawBytes &&
                 (ZizazozFrameCheck::pixel(raw.data(), 0, 0) >> shift) == number;
        if (!raw_ok) line += ", its raw buffer not that frame";
    }
    if (capture < captures_.size()) {
        Captured& c = captures_[capture];
        // Called before `meta` is looked at, so the bracket's index keeps step even after a
        // metadata error.
        meta = capture_marks(c, m, &line) && meta;
        ++c.served, c.last = number;
        frames.taken_as_still(number);
        if (c.kind == Capture::kBracket && c.served == c.count) c.done = true;
        // Once ended, the capture is removed, and the next unasked frame goes to the oldest
        // capture still open.
        if (c.done) captures_.erase(captures_.begin() + static_cast<std::ptrdiff_t>(capture));
    }
    ok = ok && planes && meta && raw_ok;
    if (ok) ++delivered_;
    lines->push_back(line + (ok ? "" : ": WRONG"));
    return ok;
}

}  // namespace sim
