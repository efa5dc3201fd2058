#include "sim/host/zizazoz_algo_meta.h"

#include <cstring>

#include "sim/host/host_link.h"

namespace sim {
namespace {

constexpr uint32_t kHeaderBytes = 276, kFirstWord = 0x14;

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }

// The section named by header word `word`, when it has `need` bytes before
// the next section or the buffer's end; null with `absent` when the header
// names none.
const uint8_t* Section(const uint8_t* b, size_t bytes, uint32_t word, uint32_t need, bool* absent) {
  *absent = false;
  const uint32_t at = U32(b + word);
  if (!at) {
    *absent = true;
    return nullptr;
  }
  uint64_t end = bytes;
  for (uint32_t w = kFirstWord; w < kHeaderBytes; w += 4) {
    const uint32_t other = U32(b + w);
    if (other > at && other < end) end = other;
  }
  return at >= kHeaderBytes && at < end && end - at >= need ? b + at : nullptr;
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

bool Lux(const uint8_t* s, std::vector<std::string>* lines) {
  uint16_t suspend[5];
  bool ok = U32(s + 0x1010) <= 1 && s[0x105C] <= 2 && s[0x105D] <= 1;
  for (uint32_t t = 0; t < 5; ++t) suspend[t] = U16(s + 0x1016 + 2 * t), ok = ok && suspend[t] <= 1;
  lines->push_back(host_format("meta: lux %u, log scale %u, suspended %u%u%u%u%u, kind %u, gdc %u%s", U32(s + 0x100C),
                               U32(s + 0x1010), suspend[0], suspend[1], suspend[2], suspend[3], suspend[4],
                               s[0x105C], s[0x105D], ok ? "" : ": WRONG"));
  return ok;
}

bool Colour(const uint8_t* s, std::vector<std::string>* lines) {
  const Range* found = nullptr;
  for (const Range& r : kRanges) {
    bool same = true;
    for (uint32_t i = 0; i < 9; ++i) same = same && S16(s + 0x06 + 2 * i) == r.forward[i];
    if (same) found = &r;
  }
  const uint32_t y = U32(s + 0x18), cb = U32(s + 0x1C), cr = U32(s + 0x20);
  const bool ok = found && y == found->y_offset && cb == 32768 && cr == 32768;
  lines->push_back(host_format("meta: colour word %u, range %s, offsets %u %u %u, hr gain %u%s", U32(s),
                               found ? found->name : "unknown", y, cb, cr, U16(s + 0x226), ok ? "" : ": WRONG"));
  return ok;
}

void Rect(const uint8_t* p, uint16_t* r) {
  for (uint32_t i = 0; i < 4; ++i) r[i] = U16(p + 2 * i);
}

bool Crop(const uint8_t* s, std::vector<std::string>* lines) {
  uint16_t c[4], f[4];
  Rect(s + 0x28C, c), Rect(s + 0x2A4, f);
  lines->push_back(host_format("meta: crop %u x %u at (%u, %u), field of view %u x %u at (%u, %u)", c[2], c[3], c[0],
                               c[1], f[2], f[3], f[0], f[1]));
  return true;
}

bool Slaves(const uint8_t* s, size_t room, std::vector<std::string>* lines) {
  constexpr uint32_t kSlot = 452;
  std::string line = "meta: slaves";
  bool ok = true;
  uint32_t n = 0;
  for (uint32_t k = 0; k < 4 && (k + 1) * kSlot <= room; ++k) {
    const uint8_t* t = s + k * kSlot;
    if (!U16(t)) continue;
    ++n;
    ok = ok && U16(t) == 1 && U16(t + 0x1B2) < 6 && t[0x32] <= 1;
    line += host_format(" [slot %u: ch %u, mstf %u]", k, U16(t + 0x1B2), t[0x32]);
  }
  if (!n) line += " none";
  lines->push_back(line + (ok ? "" : ": WRONG"));
  return ok;
}

}  // namespace

bool DecodeAlgoMetadata(const uint8_t* b, size_t bytes, std::vector<std::string>* lines) {
  if (!b || bytes < kHeaderBytes) {
    lines->push_back(host_format("meta: %zu bytes, shorter than the header: WRONG", bytes));
    return false;
  }
  bool ok = true, absent = false;
  struct Want {
    uint32_t word, need;
    const char* name;
  };
  const Want wants[] = {{0x18, 0x105E, "lux"}, {0x34, 0x22A, "colour"}, {0x38, 0xB9, "knobs"},
                        {0x14, 0x2AC, "capture"}, {0x9C, 452, "slaves"}};
  for (const Want& w : wants) {
    const uint8_t* s = Section(b, bytes, w.word, w.need, &absent);
    if (absent) continue;
    if (!s) {
      lines->push_back(host_format("meta: %s section at %u outside the buffer: WRONG", w.name, U32(b + w.word)));
      ok = false;
      continue;
    }
    switch (w.word) {
      case 0x18: ok = Lux(s, lines) && ok; break;
      case 0x34: ok = Colour(s, lines) && ok; break;
      case 0x38:
        lines->push_back(host_format("meta: knobs sharpening %u, cnf %u, nf %u, lce %u", s[0x02], s[0x05], s[0xA2],
                                     s[0xB8]));
        break;
      case 0x14: ok = Crop(s, lines) && ok; break;
      default: {
        uint64_t end = bytes;
        const uint32_t at = U32(b + w.word);
        for (uint32_t h = kFirstWord; h < kHeaderBytes; h += 4)
          if (U32(b + h) > at && U32(b + h) < end) end = U32(b + h);
        ok = Slaves(s, static_cast<size_t>(end - at), lines) && ok;
        break;
      }
    }
  }
  return ok;
}

}  // namespace sim
