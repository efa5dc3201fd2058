#include "sim/host/zizazoz_algo_meta.h"

#include <cstring>

#include "sim/host/host_link.h"

namespace sim {
namespace {

constexpr uint32_t kHeaderBytes = 276, kFirstWord = 0x14;

uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int16_t s16(const uint8_t* p) { return static_cast<int16_t>(u16(p)); }

// The section named by header word `word`, when it has `need` bytes before
// the next section or the buffer's end; null with `absent` when the header
// names none.
const uint8_t* section_at(const uint8_t* b, size_t bytes, uint32_t word, uint32_t need, bool* absent) {
    *absent = false;
    const uint32_t at = u32(b + word);
    if (!at) {
        *absent = true;
        return nullptr;
    }
    uint64_t end = bytes;
    for (uint32_t w = kFirstWord; w < kHeaderBytes; w += 4) {
        const uint32_t other = u32(b + w);
        if (other > at && other < end) end = other;
    }
    return at >= kHeaderBytes && at < end && end - at >= need ? b + at : nullptr;
}

// The bytes from a section's start to the next section or the buffer's end.
size_t section_room(const uint8_t* b, size_t bytes, uint32_t word) {
    uint64_t end = bytes;
    const uint32_t at = u32(b + word);
    for (uint32_t h = kFirstWord; h < kHeaderBytes; h += 4)
        if (u32(b + h) > at && u32(b + h) < end) end = u32(b + h);
    return static_cast<size_t>(end > at ? end - at : 0);
}

// The three colour ranges' forward matrices and Y offsets.
struct Range {
    const char* name;
    int16_t forward[9];
    uint32_t y_offset;
};
constexpr Range kRanges[] = {
    {"full BT.601", {1225, 2404, 467, -691, -1357, 2048, 2048, -1715, -333}, 0},
    {"limited BT.601", {1052, 2065, 401, -607, -1192, 1799, 1799, -1506, -293}, 4096},
    {"limited BT.709", {748, 2516, 254, -412, -1387, 1799, 1799, -1634, -165}, 4096},
};

bool decode_lux(const uint8_t* s, std::vector<std::string>* lines) {
    uint16_t suspend[5];
    bool ok = u32(s + 0x1010) <= 1 && s[0x105C] <= 2 && s[0x105D] <= 1;
    for (uint32_t t = 0; t < 5; ++t) suspend[t] = u16(s + 0x1016 + 2 * t), ok = ok && suspend[t] <= 1;
    // The largest distortion strength of the frame: 0 to 1.
    float strength;
    std::memcpy(&strength, s + 0x1128, 4);
    // The frame's CAR flag: the stage corrected it or not.
    ok = ok && strength >= 0.0f && strength <= 1.0f && s[0x112C] <= 1;
    lines->push_back(
        host_format("meta: lux %u, log scale %u, suspended %u%u%u%u%u, kind %u, gdc %u, gdc strength %.2f, car %u%s",
                    u32(s + 0x100C), u32(s + 0x1010), suspend[0], suspend[1], suspend[2], suspend[3], suspend[4],
                    s[0x105C], s[0x105D], static_cast<double>(strength), s[0x112C], ok ? "" : ": WRONG"));
    return ok;
}

// Section 0x30's block states: the balance's R, Gr and B gains (4.12, a
// gain of 0 would black a colour out), the colour matrix (4.12; its rows
// named by their diagonal), the fixed-pattern, HDR and cleared bytes.
bool decode_raw(const uint8_t* s, std::vector<std::string>* lines) {
    const uint16_t r = u16(s + 0x74), gr = u16(s + 0x76), b = u16(s + 0x78);
    int16_t m[9];
    for (uint32_t i = 0; i < 9; ++i) m[i] = s16(s + 0x5E + 2 * i);
    bool identity = true;
    for (uint32_t i = 0; i < 9; ++i) identity = identity && m[i] == (i % 4 == 0 ? 4096 : 0);
    const bool ok = r && gr && b && s[0xA0] <= 1 && s[0x80] <= 1 && s[0x45] == 0 && s[0x3F] <= 1 && s[0x3E] <= 1;
    lines->push_back(host_format("meta: raw gains %u %u %u, matrix %s (%d %d %d), fpc %u, hdr %u, dpc %u%s", r, gr, b,
                                 identity ? "identity" : "set", m[0], m[4], m[8], s[0xA0], s[0x80], s[0x3F],
                                 ok ? "" : ": WRONG"));
    // The noise reduction's three records (0xF4, 16 bytes each: mode, enable,
    // five level pairs), the frame's kind (0xF3) naming the one it ran.
    const uint32_t kind = s[0xF3];
    bool fine = kind <= 2;
    for (uint32_t k = 0; k < 3; ++k) fine = fine && s[0xF4 + 16 * k + 4] <= 1;
    const uint8_t* n = s + 0xF4 + 16 * (kind <= 2 ? kind : 0);
    std::string levels;
    for (uint32_t i = 0; i < 10; ++i) levels += host_format(i ? " %u" : "%u", n[5 + i]);
    lines->push_back(host_format("meta: noise reduction kind %u: mode %u, on %u, levels %s%s", kind, u32(n), n[4],
                                 levels.c_str(), fine ? "" : ": WRONG"));
    return ok && fine;
}

bool decode_colour(const uint8_t* s, std::vector<std::string>* lines) {
    const Range* found = nullptr;
    for (const Range& r : kRanges) {
        bool same = true;
        for (uint32_t i = 0; i < 9; ++i) same = same && s16(s + 0x06 + 2 * i) == r.forward[i];
        if (same) found = &r;
    }
    const uint32_t y = u32(s + 0x18), cb = u32(s + 0x1C), cr = u32(s + 0x20);
    const bool ok = found && y == found->y_offset && cb == 32768 && cr == 32768 && s[0x228] <= 1 && s[0x22A] <= 1;
    // The temporal filter's sixteen words, 16.16: shown as their sum.
    int64_t ctf = 0;
    for (uint32_t i = 0; i < 16; ++i) ctf += static_cast<int32_t>(u32(s + 0x240 + 4 * i));
    lines->push_back(
        host_format("meta: colour word %u, range %s, offsets %u %u %u, hr gain %u, ltc %u, clut %u, ctf %lld%s", u32(s),
                    found ? found->name : "unknown", y, cb, cr, u16(s + 0x226), s[0x228], s[0x22A],
                    static_cast<long long>(ctf), ok ? "" : ": WRONG"));
    return ok;
}

void read_rect(const uint8_t* p, uint16_t* r) {
    for (uint32_t i = 0; i < 4; ++i) r[i] = u16(p + 2 * i);
}

bool decode_crop(const uint8_t* s, std::vector<std::string>* lines) {
    uint16_t c[4], f[4];
    read_rect(s + 0x28C, c), read_rect(s + 0x2A4, f);
    lines->push_back(host_format("meta: crop %u x %u at (%u, %u), field of view %u x %u at (%u, %u)", c[2], c[3], c[0],
                                 c[1], f[2], f[3], f[0], f[1]));
    return true;
}

bool decode_slaves(const uint8_t* s, size_t room, std::vector<std::string>* lines) {
    constexpr uint32_t kSlot = 452;
    std::string line = "meta: slaves";
    bool ok = true;
    uint32_t n = 0;
    for (uint32_t k = 0; k < 4 && (k + 1) * kSlot <= room; ++k) {
        const uint8_t* t = s + k * kSlot;
        if (!u16(t)) continue;
        ++n;
        ok = ok && u16(t) == 1 && u16(t + 0x1B2) < 6 && t[0x32] <= 1;
        line += host_format(" [slot %u: ch %u, mstf %u]", k, u16(t + 0x1B2), t[0x32]);
    }
    if (!n) line += " none";
    lines->push_back(line + (ok ? "" : ": WRONG"));
    return ok;
}

// Section 0x80: the keypoint grid over the keypoint output (W x H) and
// the counts that follow from it. The output is the vision picture
// halved 0 to 3 times: with the vision geometry's width (`vision_width`,
// 0 when the buffer has no such section) W must be one of its halvings.
bool decode_keypoints(const uint8_t* s, uint32_t vision_width, std::vector<std::string>* lines) {
    const uint32_t w = u16(s + 0xA6), h = u16(s + 0xA8), mx = u16(s + 0xAA), my = u16(s + 0xAC), cx = u16(s + 0xB2),
                   cy = u16(s + 0xB4);
    const auto cells = [](uint32_t size, uint32_t margin, uint32_t cell) {
        return cell && size > 2 * margin ? (size - 2 * margin) / cell : 0u;
    };
    bool ok = u32(s) == 1 && s[0x04] <= 1 && u16(s + 0x9E) == 4 && u16(s + 0xA0) == 4;
    ok = ok && u16(s + 0xA2) == (w > 8 ? (w - 8) / 5 : 0) && u16(s + 0xA4) == (h > 8 ? (h - 8) / 5 : 0);
    ok = ok && u16(s + 0xAE) == cells(w, mx, cx) && u16(s + 0xB0) == cells(h, my, cy);
    for (uint32_t i = 0x18; i < 0x18 + 65; ++i) ok = ok && s[i] == 0;
    const uint32_t ww = u32(s + 0x10), wh = u32(s + 0x14);
    ok = ok && (w == 0 || (ww && wh));
    bool halving = w == 0 || vision_width == 0;
    for (uint32_t k = 0; k < 4; ++k) halving = halving || w == vision_width >> k;
    ok = ok && halving;
    lines->push_back(
        host_format("meta: keypoints on %u, output %u x %u, margins %u %u, cells %u x %u of %u x %u, tiles "
                    "%u x %u, window %u x %u at (%u, %u)%s",
                    s[0x04], w, h, mx, my, u16(s + 0xAE), u16(s + 0xB0), cx, cy, u16(s + 0xA2), u16(s + 0xA4), ww, wh,
                    u32(s + 0x08), u32(s + 0x0C), ok ? "" : ": WRONG"));
    return ok;
}

// Section 0x94: a channel's default vision geometry (a width and the
// height for its output's aspect), the distortion table where it fits.
bool decode_vision(const uint8_t* s, size_t room, std::vector<std::string>* lines) {
    struct Geometry {
        uint16_t width, narrow, wide;
    };
    constexpr Geometry kGeometries[] = {{640, 480, 360}, {640, 512, 400}, {672, 480, 360}, {680, 520, 400}};
    constexpr uint32_t kTableAt = 0x15F004, kTableBytes = 512;
    const uint16_t w = u16(s), h = u16(s + 2);
    bool ok = false;
    for (const Geometry& g : kGeometries) ok = ok || (w == g.width && (h == g.narrow || h == g.wide));
    std::string table = "not in the section";
    if (room >= kTableAt + kTableBytes) {
        bool zero = true;
        for (uint32_t i = 0; i < kTableBytes; ++i) zero = zero && s[kTableAt + i] == 0;
        table = zero ? "zero" : "set";
    }
    lines->push_back(
        host_format("meta: vision geometry %u x %u, distortion table %s%s", w, h, table.c_str(), ok ? "" : ": WRONG"));
    return ok;
}

// Section 0x8C: the lens calibration in micro-units; nothing without its
// valid byte.
bool decode_lens(const uint8_t* s, std::vector<std::string>* lines) {
    bool zero = true;
    for (uint32_t at = 0x18; at < 0x64; at += 4)
        if (at != 0x44) zero = zero && u32(s + at) == 0;
    const bool ok = s[0x70] <= 1 && (s[0x70] || (zero && u32(s + 0x14) == 0 && u16(s + 0x44) == 0));
    lines->push_back(host_format("meta: lens calibration valid %u, word %u, scale %d, focal %d %d%s", s[0x70],
                                 u16(s + 0x44), static_cast<int32_t>(u32(s + 0x14)),
                                 static_cast<int32_t>(u32(s + 0x58)), static_cast<int32_t>(u32(s + 0x5C)),
                                 ok ? "" : ": WRONG"));
    return ok;
}

// Section 23: a count, then up to 16 entries of 40 bytes, each a DMA's
// name (32 bytes, ending in a zero), a valid byte, the unpacked flag, the
// pixel format, its bits per pixel and the 16-bit width and height.
bool decode_dma(const uint8_t* s, std::vector<std::string>* lines) {
    constexpr uint32_t kEntries = 16, kEntryBytes = 40, kNameBytes = 32;
    const uint32_t count = u32(s);
    bool ok = count >= 1 && count <= kEntries;
    std::string line = host_format("meta: dma entries %u", count);
    for (uint32_t i = 0; ok && i < count; ++i) {
        const uint8_t* e = s + 4 + kEntryBytes * i;
        const size_t name = strnlen(reinterpret_cast<const char*>(e), kNameBytes);
        const uint32_t w = u16(e + 36), h = u16(e + 38);
        ok = name > 0 && name < kNameBytes && e[32] == 1 && e[33] <= 1 && e[35] >= 8 && e[35] <= 16 && w && h &&
             w < 0x4000 && h < 0x4000;
        line += host_format(", %.*s valid %u, format %u of %u bits, %s, %u x %u", static_cast<int>(name),
                            reinterpret_cast<const char*>(e), e[32], e[34], e[35], e[33] ? "unpacked" : "packed", w, h);
    }
    lines->push_back(line + (ok ? "" : ": WRONG"));
    return ok;
}

}  // namespace

// The local tone map's grid (0x2C): 8 x 6 cells of the size at 0x0C and
// 0x10 (multiples of 8, repeated at 0x1C and 0x24), the grid's origin
// (0x08, 0x0A) even, its end (0x16, 0x18) 8 and 6 cells on and its width
// (0x1A) 8 cells, the first cell's centre half a cell in (0x02, 0x06, with
// 0x00 and 0x04 clear), the HITH window (0x1E, 0x20) starting before the
// grid and at most 4 cells' eighths before it (the margin).
bool decode_tone_map_grid(const uint8_t* s, std::vector<std::string>* lines) {
    const uint32_t cw = u32(s + 0x0C), ch = u32(s + 0x10), gx = u16(s + 0x08), gy = u16(s + 0x0A);
    const uint32_t c = cw / 8, h = ch / 8, hx = u16(s + 0x1E), hy = u16(s + 0x20);
    const bool ok = cw && ch && cw % 8 == 0 && ch % 8 == 0 && u16(s + 0x1C) == cw && u32(s + 0x24) == ch &&
                    u16(s + 0x28) == 8 && u16(s + 0x2A) == 6 && gx % 2 == 0 && gy % 2 == 0 &&
                    u16(s + 0x16) == gx + 8 * cw && u16(s + 0x18) == gy + 6 * ch && u16(s + 0x1A) == 8 * cw &&
                    u16(s) == 0 && u16(s + 0x04) == 0 && u16(s + 0x02) == gx + 4 * c && u16(s + 0x06) == gy + 4 * h &&
                    hx <= gx && hy <= gy && gx - hx <= 2 * c + 1 && gy - hy <= 2 * h + 1;
    lines->push_back(host_format("meta: tone map grid 8 x 6 cells of %u x %u at (%u, %u), statistics from (%u, %u)%s",
                                 cw, ch, gx, gy, hx, hy, ok ? "" : ": WRONG"));
    return ok;
}

bool decode_algo_metadata(const uint8_t* b, size_t bytes, std::vector<std::string>* lines) {
    if (!b || bytes < kHeaderBytes) {
        lines->push_back(host_format("meta: %zu bytes, shorter than the header: WRONG", bytes));
        return false;
    }
    bool ok = true, absent = false;
    struct Want {
        uint32_t word, need;
        const char* name;
    };
    const Want wants[] = {{0x18, 0x112D, "lux"},
                          {0x34, 0x280, "colour"},
                          {0x38, 0xB9, "knobs"},
                          {0x14, 0x2AC, "capture"},
                          {0x9C, 452, "slaves"},
                          {0x80, 0xB6, "keypoints"},
                          {0x94, 4, "vision"},
                          {0xEC, 0x2A, "hdr"},
                          {0x8C, 0x71, "lens calibration"},
                          {0x24, 0xAC, "white balance"},
                          {0x60, 2, "tone statistics"},
                          {0x30, 0x124, "raw"},
                          {0x2C, 0x2C, "tone map grid"},
                          {0x70, 644, "dma"}};
    for (const Want& w : wants) {
        const uint8_t* s = section_at(b, bytes, w.word, w.need, &absent);
        if (absent) continue;
        if (!s) {
            lines->push_back(host_format("meta: %s section at %u outside the buffer: WRONG", w.name, u32(b + w.word)));
            ok = false;
            continue;
        }
        switch (w.word) {
            case 0x18: ok = decode_lux(s, lines) && ok; break;
            case 0x34: ok = decode_colour(s, lines) && ok; break;
            case 0x30: ok = decode_raw(s, lines) && ok; break;
            case 0x38:
                lines->push_back(host_format("meta: knobs sharpening %u, cnf %u, nf %u, lce %u", s[0x02], s[0x05],
                                             s[0xA2], s[0xB8]));
                break;
            case 0x14: ok = decode_crop(s, lines) && ok; break;
            case 0x9C: ok = decode_slaves(s, section_room(b, bytes, w.word), lines) && ok; break;
            case 0x80: {
                bool none = false;
                const uint8_t* v = section_at(b, bytes, 0x94, 4, &none);
                ok = decode_keypoints(s, v ? u16(v) : 0, lines) && ok;
                break;
            }
            case 0x94: ok = decode_vision(s, section_room(b, bytes, w.word), lines) && ok; break;
            case 0xEC: {
                const bool fine = u16(s + 0x02) <= 1 && u16(s + 0x28) <= 1;
                lines->push_back(
                    host_format("meta: hdr %u, video hdr %u%s", u16(s + 0x02), u16(s + 0x28), fine ? "" : ": WRONG"));
                ok = fine && ok;
                break;
            }
            case 0x8C: ok = decode_lens(s, lines) && ok; break;
            case 0x2C: ok = decode_tone_map_grid(s, lines) && ok; break;
            case 0x70: ok = decode_dma(s, lines) && ok; break;
            case 0x24:
                lines->push_back(host_format("meta: white balance cct %u, lux %u, flash lux %u, lux quartiles %u %u",
                                             u32(s + 0x08), u32(s + 0x38), u32(s + 0x5C), u32(s + 0x9C),
                                             u32(s + 0xA0)));
                break;
            default: lines->push_back(host_format("meta: tone statistics word %u", u16(s))); break;
        }
    }
    return ok;
}

bool check_valid_rect(const uint32_t r[4], uint32_t w, uint32_t h, bool calibrated, std::string* line) {
    const bool centred = uint64_t{r[0]} * 2 + r[2] == w && uint64_t{r[1]} * 2 + r[3] == h && r[0] % 2 == 0 &&
                         r[1] % 2 == 0 && r[2] % 2 == 0 && r[3] % 2 == 0;
    const bool ok = centred && (calibrated || (r[0] == 0 && r[1] == 0));
    if (line)
        *line = host_format("gdc: valid rectangle %u x %u at (%u, %u) of %u x %u%s", r[2], r[3], r[0], r[1], w, h,
                            ok ? "" : ": WRONG");
    return ok;
}

bool check_max_gdc_strength(float f, bool calibrated, std::string* line) {
    const bool ok = calibrated ? f > 0.0f && f <= 1.0f : f == 0.6f;
    if (line) *line = host_format("gdc: largest strength %.2f%s", static_cast<double>(f), ok ? "" : ": WRONG");
    return ok;
}

}  // namespace sim
