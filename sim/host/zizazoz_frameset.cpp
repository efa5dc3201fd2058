#include "sim/host/zizazoz_frameset.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/core/dram.h"
#include "sim/host/host_link.h"

namespace sim {

namespace {

constexpr uint32_t kTableAt = 20, kSections = 64, kHeaderBytes = kTableAt + 4 * kSections;
constexpr uint32_t kFrameSection = 0, kProjectorSection = 28, kFdSection = 35, kCrcSection = 47;
constexpr uint32_t kFrameBytes = 780, kProjectorBytes = 116, kFdBytes = 10032, kCrcBytes = 256;
// The face section as the host reads it.
constexpr uint32_t kFdPassedAt = 4, kFdFacesAt = 8, kFdFaceBytes = 44, kFdCountAt = 9260, kFdFlagsAt = 9264;
// The attention section (40) and the word of section 41 that says it is written.
constexpr uint32_t kAttnSection = 40, kAttnBytes = 1788, kAttnMarkSection = 41, kAttnMark = 10;
constexpr uint32_t kAttnEntriesAt = 4, kAttnFlagsAt = 8, kAttnBitsAt = 12, kAttnScoreAt = 16, kAttnFaceAt = 596,
                   kAttnCropAt = 604, kAttnLandmarksAt = 628, kAttnFrameFlagsAt = 972, kAttnRegionsAt = 980,
                   kAttnUxAt = 1068, kAttnEyesAt = 1076, kAttnModeAt = 1080, kAttnDepthAt = 1096, kAttnObjectAt = 1196;
constexpr uint32_t kAttnPresent = 1u << 16, kAttnEngaged = 1u << 17, kAttnObject = 1u << 18;
constexpr uint32_t kAttnGlassesAt = 600, kAttnAdVersionAt = 724, kAttnModuleAt = 744, kAttnAdRecordAt = 764,
                   kAttnGazeAt = 1072, kAttnOdVersionAt = 1244, kAttnOdModuleAt = 1264;
// Per-face fields [from, to), written only with an entry whose face the
// face section holds; the AD record's bytes only with an entry.
constexpr uint32_t kAttnPerFace[][2] = {{12, 724}, {980, 984}}, kAttnAdRecordBytes = 48;
// Section 0: the word whose bits 5-7 silence the UX code, and the replay
// mode (2 keeps the attention section's earlier bytes).
constexpr uint32_t kUxMuteAt = 634, kUxMute = 0xE0, kReplayAt = 648, kReplayKeeps = 2;

bool terminated(const uint8_t* text, uint32_t width) { return std::memchr(text, 0, width) != nullptr; }
bool zero(const uint8_t* p, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i)
        if (p[i]) return false;
    return true;
}

uint16_t u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float f32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The check value the camera keeps: the XOR of the first min(size, 512)
// bytes' words, folded to 16 bits.
uint32_t check_value(const uint8_t* section, uint32_t size) {
    const uint32_t covered = size < 512 ? size : 512;
    uint32_t x = 0;
    for (uint32_t i = 0; i + 4 <= covered; i += 4) x ^= u32(section + i);
    return ((x >> 16) ^ x) & 0xFFFF;
}

}  // namespace

bool ZizazozFrameSets::read_file(const std::string& path, File* file, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t kHead = 16 + 4 * 8;
    if (b.size() < kHead || std::memcmp(b.data(), "FSET", 4) != 0 || u32(&b[4]) != 1 || u32(&b[12]) != 4 ||
        u32(&b[8]) > 1) {
        *error = path + ": not a frame set file (\"FSET\", version 1, sub-input 0 or 1, 4 buffers)";
        return false;
    }
    file->sub = u32(&b[8]);
    size_t at = kHead;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t bytes = u32(&b[16 + 8 * i]), stride = u32(&b[20 + 8 * i]);
        const size_t padded = (size_t{bytes} + 63) & ~size_t{63};
        if (stride > bytes || padded > b.size() - at) {
            *error = host_format("%s: buffer %u of %u bytes, stride %u, past the file's end", path.c_str(), i, bytes,
                                 stride);
            return false;
        }
        file->blob[i].assign(b.begin() + at, b.begin() + at + bytes);
        file->stride[i] = stride;
        at += padded;
    }
    if (file->blob[2].size() < kHeaderBytes) {
        *error = path + ": the host metadata is shorter than its section table";
        return false;
    }
    return true;
}

uint64_t ZizazozFrameSets::lay(Dram& dram, const Allocate& allocate, const File& file) {
    uint8_t descriptor[72] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        const std::vector<uint8_t>& blob = file.blob[i];
        if (blob.empty()) continue;
        const uint64_t at = allocate(blob.size());
        if (!at) return 0;
        dram.write(at, blob.data(), blob.size());
        const uint32_t bytes = static_cast<uint32_t>(blob.size());
        std::memcpy(descriptor + 16 * i, &at, 8);
        std::memcpy(descriptor + 16 * i + 8, &bytes, 4);
        std::memcpy(descriptor + 16 * i + 12, &file.stride[i], 4);
        if (i == 2) laid_.push_back({at, bytes, file.sub});
    }
    std::memcpy(descriptor + 64, &file.sub, 4);
    const uint64_t at = allocate(sizeof descriptor);
    if (at) dram.write(at, descriptor, sizeof descriptor);
    return at;
}

bool ZizazozFrameSets::report(Dram& dram, const std::function<void(const std::string&)>& say) const {
    bool ok = true;
    for (size_t k = 0; k < laid_.size(); ++k) {
        const Laid& l = laid_[k];
        std::vector<uint8_t> host(l.host_bytes);
        dram.read(l.host, host.data(), host.size());
        auto section = [&](uint32_t s, uint32_t size) -> const uint8_t* {
            const uint32_t at = u32(&host[kTableAt + 4 * s]);
            return at && at >= kHeaderBytes && uint64_t{at} + size <= host.size() ? &host[at] : nullptr;
        };
        const uint8_t* fd = section(kFdSection, kFdBytes);
        const uint8_t* crc = section(kCrcSection, kCrcBytes);
        if (!fd) {
            say(host_format("frame set %zu: no face section: WRONG", k));
            ok = false;
            continue;
        }
        const uint32_t header = u32(fd), count = u32(fd + kFdCountAt), passed = u32(fd + kFdPassedAt) & 0xFFFF;
        bool fine = (header & 0xFFFF) == 16 && (header >> 16 & 1) && count <= 16;
        std::string checks;
        if (crc)
            for (const auto& [s, size] : {std::pair<uint32_t, uint32_t>{kFrameSection, kFrameBytes},
                                          {kProjectorSection, kProjectorBytes},
                                          {kFdSection, kFdBytes}}) {
                const uint8_t* at = section(s, size);
                if (!at) continue;
                const uint32_t node = u32(crc + 4 * s), own = check_value(at, size);
                const bool same = (node & 0xFFFF) == own && node >> 16 == (size < 512 ? size : 512);
                checks += host_format(" %u:0x%04x%s", s, node & 0xFFFF, same ? "" : "(WRONG)");
                fine = fine && same;
            }
        say(host_format("frame set %zu (%s): section 35 header 0x%x, %u faces, %u passed, flags 0x%x, checks%s%s", k,
                        l.sub ? "depth" : "infrared", header, count, passed, u32(fd + kFdFlagsAt), checks.c_str(),
                        fine ? "" : ": WRONG"));
        ok = ok && fine;
        for (uint32_t i = 0; i < count && i < 16; ++i) {
            const uint8_t* f = fd + kFdFacesAt + kFdFaceBytes * i;
            say(host_format("frame set %zu face %u: x %.1f y %.1f w %.1f h %.1f score %.3f%s", k, i, f32(f + 20),
                            f32(f + 24), f32(f + 28), f32(f + 32), f32(f + 36), (u32(f) & 1) ? " selected" : ""));
        }
        const uint8_t* attn = section(kAttnSection, kAttnBytes);
        const uint8_t* mark = section(kAttnMarkSection, 2);
        if (attn && !l.sub)
            ok = report_attention(k, attn, mark, crc, section(kFrameSection, kFrameBytes), count, say) && ok;
        if (!attn && u32(&host[kTableAt + 4 * kAttnSection]) && !l.sub) {
            say(host_format("frame set %zu: section 40 past the host metadata's end: WRONG", k));
            ok = false;
        }
    }
    return ok;
}

// An infrared set's attention section once the attention filter finished
// it: its header, the mark in section 41 (set with an entry), its check
// node, and the engaged bit as the flags give it.
bool ZizazozFrameSets::report_attention(size_t k, const uint8_t* attn, const uint8_t* mark, const uint8_t* crc,
                                        const uint8_t* frame, uint32_t faces,
                                        const std::function<void(const std::string&)>& say) {
    const uint32_t header = u32(attn), flags = u32(attn + kAttnFlagsAt), entries = u32(attn + kAttnEntriesAt);
    uint64_t frame_flags;
    std::memcpy(&frame_flags, attn + kAttnFrameFlagsAt, 8);
    const uint32_t node = crc ? u32(crc + 4 * kAttnSection) : 0;
    const bool checked = crc && (node & 0xFFFF) == check_value(attn, kAttnBytes) && node >> 16 == 512;
    // Engaged: none of the five lowest flags (six under the strict limits,
    // mode bit 1), nor the depth flags 8 and 9.
    const bool engaged = entries == 1 && (flags & ((u32(attn + kAttnModeAt) & 2) ? 0x33Fu : 0x31Fu)) == 0;
    // Section 41 is marked only with an entry written.
    const bool marked = mark && (u16(mark) == kAttnMark) == (entries == 1);
    const std::string rest = attention_rest(attn, frame, entries, faces);
    const bool fine = (header & 0xFFFF) == 20 && (header & kAttnPresent) && entries <= 1 && marked && checked &&
                      ((header & kAttnEngaged) != 0) == engaged && rest.find("WRONG") == std::string::npos;
    say(
        host_format("frame set %zu: section 40 header 0x%x, entries %u, flags 0x%x, bits 0x%x, score %.3f, eyes %.3f, "
                    "mode %u, ux %u, regions 0x%x, depth %.1f, object %.3f%s, frame flags 0x%llx, section 41 %u, "
                    "node 40%s%s",
                    k, header, entries, flags, u32(attn + kAttnBitsAt), f32(attn + kAttnScoreAt),
                    f32(attn + kAttnEyesAt), u32(attn + kAttnModeAt), u32(attn + kAttnUxAt), u32(attn + kAttnRegionsAt),
                    f32(attn + kAttnDepthAt), f32(attn + kAttnObjectAt), (header & kAttnObject) ? " detected" : "",
                    static_cast<unsigned long long>(frame_flags), mark ? u16(mark) : 0u, checked ? "" : " (WRONG)",
                    fine ? "" : ": WRONG"));
    say(host_format("frame set %zu: section 40 fields%s", k, rest.c_str()));
    if (entries == 1) {
        std::string points;
        for (uint32_t j = 0; j < 7; ++j) {
            const uint8_t* p = attn + kAttnLandmarksAt + 12 * j;
            points += host_format(" %.1f,%.1f,%.0f", f32(p), f32(p + 4), f32(p + 8));
        }
        const uint8_t* c = attn + kAttnCropAt;
        say(host_format("frame set %zu attention: face %u, crop %d %d %d %d, landmarks%s", k, u32(attn + kAttnFaceAt),
                        static_cast<int16_t>(u16(c)), static_cast<int16_t>(u16(c + 2)),
                        static_cast<int16_t>(u16(c + 4)), static_cast<int16_t>(u16(c + 6)), points.c_str()));
    }
    return fine;
}

// The fields the summary line does not name: glasses and gaze scores, the
// four version texts (each ending inside its field), the UX code silenced
// by section 0, and the bytes the filter leaves cleared when it writes no
// face (no entry, or a face the face section does not hold) or no entry.
std::string ZizazozFrameSets::attention_rest(const uint8_t* attn, const uint8_t* frame, uint32_t entries,
                                             uint32_t faces) {
    std::string rest = host_format(", glasses %.3f, gaze %.3f", f32(attn + kAttnGlassesAt), f32(attn + kAttnGazeAt));
    for (const auto& [at, width] : {std::pair<uint32_t, uint32_t>{kAttnAdVersionAt, 8},
                                    {kAttnModuleAt, 19},
                                    {kAttnOdVersionAt, 8},
                                    {kAttnOdModuleAt, 8}})
        rest += terminated(attn + at, width) ? host_format(", \"%s\"", reinterpret_cast<const char*>(attn + at))
                                             : host_format(", text at %u unterminated (WRONG)", at);
    if (frame && (u16(frame + kUxMuteAt) & kUxMute) && u32(attn + kAttnUxAt))
        rest += " (WRONG: a UX code section 0 silences)";
    if (frame && u32(frame + kReplayAt) == kReplayKeeps) return rest;
    const bool face = entries == 1 && u32(attn + kAttnFaceAt) < faces;
    bool cleared = entries == 1 || zero(attn, kAttnAdRecordAt, kAttnAdRecordAt + kAttnAdRecordBytes);
    for (const auto& [from, to] : kAttnPerFace) cleared = cleared && (face || zero(attn, from, to));
    if (!cleared) rest += " (WRONG: face fields written without a face)";
    if (u32(attn) >> 19) rest += host_format(" (WRONG: header bits 0x%x above 18)", u32(attn) >> 19 << 19);
    return rest;
}

}  // namespace sim
