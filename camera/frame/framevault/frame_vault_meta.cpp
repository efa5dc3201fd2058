// The frame history's host metadata: completing an incoming frame's and
// copying it for a held or picked frame. The offsets come from buffers the
// host shares: every write and copy stays inside both buffers.
#include <string.h>

#include <initializer_list>
#include <utility>

#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/framevault/frame_vault.h"
#include "framework/buffers/buffer.h"

using namespace framevault;

namespace {

constexpr size_t kCountAt = 16, kOffsetsAt = 20;
constexpr uint32_t kMaxSections = 64;
constexpr size_t kInputBytes = 780, kExposureBytes = 5328, kAfBytes = 3676, kWbBytes = 888;
constexpr uint32_t kSectionInput = 0, kSectionExposure = 2, kSectionAf = 3, kSectionWb = 4;
// The exposure section's time (us) and analogue gain.
constexpr size_t kExpTimeAt = 0, kExpAnalogGainAt = 4;
// The white-balance section's colour temperature and matrix (nine Q12).
constexpr size_t kWbCctAt = 8, kWbMatrixAt = 24;
// The short readout's section: its split flag, time stamp, exposure (us)
// and analogue gain; the record's own time stamp.
constexpr uint32_t kSectionSifr = 54;
constexpr size_t kSifrBytes = 48, kSifrStampAt = 4, kSifrTimeAt = 12, kSifrGainAt = 16, kStampAt = 4;
// Section 7's fixed word of a copy.
constexpr uint32_t kSection7 = 7;
constexpr size_t kSection7FormatAt = 218;
constexpr uint16_t kSection7Format = 2112;
// Section 13's second table.
constexpr size_t kSecondTableAt = 40808;

struct sMeta {
    uint8_t* data;
    size_t size;
    uint32_t count;
    // The offset of section `s` when `bytes` of it lie inside, else 0.
    uint32_t Section(uint32_t s, size_t bytes) const {
        if (s >= count || kOffsetsAt + 4 * (s + 1) > size) return 0;
        uint32_t off = 0;
        memcpy(&off, data + kOffsetsAt + 4 * s, 4);
        return off && off + bytes <= size ? off : 0;
    }
    uint16_t U16(uint32_t at) const {
        uint16_t v = 0;
        memcpy(&v, data + at, 2);
        return v;
    }
};

sMeta View(CBuffer* b) {
    sMeta m{};
    if (!b || !b->BlockCount() || b->BlockSize(0) < kOffsetsAt) return m;
    m.data = static_cast<uint8_t*>(b->BlockAddress(0));
    m.size = b->BlockSize(0);
    memcpy(&m.count, m.data + kCountAt, 4);
    if (m.count > kMaxSections) m.count = kMaxSections;
    return m;
}

// Bytes [at, at + bytes) of a section, when they lie inside both buffers.
void CopyPart(sMeta& d, const sMeta& s, uint32_t section, size_t at, size_t bytes) {
    const uint32_t to = d.Section(section, at + bytes), from = s.Section(section, at + bytes);
    if (to && from) memmove(d.data + to + at, s.data + from + at, bytes);
}
void CopySection(sMeta& d, const sMeta& s, uint32_t section, size_t bytes) { CopyPart(d, s, section, 0, bytes); }

// A table section: its header up to the first entry and the entries its
// count (16 bits at byte 2) names.
void CopyTable(sMeta& d, const sMeta& s, uint32_t section, size_t first, size_t entry) {
    if (const uint32_t from = s.Section(section, 4)) CopySection(d, s, section, first + s.U16(from + 2) * entry);
}

// Section 13 holds two tables: 80-byte entries from byte 8 (count at 2)
// and 100-byte entries from byte 40,808 (count at 4). A first table that
// would run into the second is not copied.
void CopyTwoTables(sMeta& d, const sMeta& s) {
    const uint32_t from = s.Section(13, 8);
    if (!from) return;
    if (const size_t first = 8 + size_t{s.U16(from + 2)} * 80; first <= kSecondTableAt) CopySection(d, s, 13, first);
    CopyPart(d, s, 13, kSecondTableAt, size_t{s.U16(from + 4)} * 100);
}

// The input section's byte ranges a field copy leaves to the destination.
constexpr uint16_t kInputKept[][2] = {{74, 81},   {420, 431}, {448, 457}, {462, 467}, {484, 491}, {502, 503},
                                      {516, 543}, {590, 595}, {608, 619}, {636, 639}, {662, 675}, {684, 695},
                                      {749, 749}, {751, 751}, {756, 756}, {758, 774}, {777, 779}};
constexpr uint16_t kAfKept[][2] = {{26, 27}, {424, 425}, {2724, 2727}, {2790, 2791}, {3390, 3391}, {3393, 3395}};

template <size_t N>
void CopyExcept(uint8_t* to, const uint8_t* from, size_t bytes, const uint16_t (&kept)[N][2]) {
    for (size_t i = 0; i < bytes; ++i) {
        bool keep = false;
        for (const auto& r : kept) keep |= i >= r[0] && i <= r[1];
        if (!keep) to[i] = from[i];
    }
}

template <typename T>
void Put(uint8_t* section, size_t at, T value) {
    memcpy(section + at, &value, sizeof value);
}

void CopyInput(sMeta& d, sMeta& s, const sFrameFacts& facts, uint32_t channelsInSync, uint32_t captureFrameType,
               bool copyWhole) {
    const uint32_t from = s.Section(kSectionInput, kInputBytes), to = d.Section(kSectionInput, kInputBytes);
    if (!from || !to) return;
    if (facts.channel == 0 || facts.channel == 1 || facts.channel == 4) {
        // Bits 24-27 the channels in sync, 0-23 the frame's sync tag; the
        // top bits stay the host's.
        uint32_t sync = 0;
        memcpy(&sync, s.data + from + 504, 4);
        Put(s.data + from, 504,
            (sync & ~kSyncWordMask) | (channelsInSync & 0xF) << 24 | (facts.syncWord & kSyncTagMask));
    }
    if (copyWhole) memmove(d.data + to, s.data + from, kInputBytes);
    else if (d.data != s.data) CopyExcept(d.data + to, s.data + from, kInputBytes, kInputKept);
    uint8_t* in = d.data + to;
    in[43] = 1;
    Put(in, 404, uint32_t{0});
    const uint16_t w = d.U16(to + 24), h = d.U16(to + 26);
    const uint16_t sizes[4] = {w, h, w, h};
    memcpy(in + 408, sizes, sizeof sizes);
    Put(in, 748, captureFrameType);
}

}  // namespace

void CFrameVault::StillFrameTypeSet(CBuffer* host, uint32_t captureFrameType) {
    sMeta d = View(host);
    if (const uint32_t to = d.data ? d.Section(kSectionInput, kInputBytes) : 0) Put(d.data + to, 748, captureFrameType);
}

void CFrameVault::SifrExposureSet(CBuffer* host, CBuffer* stillMeta) {
    sMeta d = View(host);
    const uint32_t split = d.data ? d.Section(kSectionSifr, kSifrBytes) : 0;
    if (!split || !d.U16(split)) return;
    uint32_t time = 0;
    uint16_t gain = 0;
    memcpy(&time, d.data + split + kSifrTimeAt, 4);
    memcpy(&gain, d.data + split + kSifrGainAt, 2);
    if (const uint32_t e = d.Section(kSectionExposure, kExposureBytes)) {
        Put(d.data + e, kExpTimeAt, time);
        Put(d.data + e, kExpAnalogGainAt, gain);
    }
    memcpy(d.data + kStampAt, d.data + split + kSifrStampAt, 8);
    if (stillMeta && stillMeta->BlockCount() && stillMeta->BlockSize(0) >= sizeof(sMetaData)) {
        auto* m = static_cast<sMetaData*>(stillMeta->BlockAddress(0));
        m->exposureUs = time;
        m->analogGain = gain;
    }
}

void CFrameVault::GenerateHostMetaData(const sFrameFacts& facts, CBuffer* destination, CBuffer* source,
                                       uint32_t channelsInSync, uint32_t captureFrameType, bool copyWhole) {
    sMeta s = View(source), d = View(destination);
    if (!s.data || !d.data) return;
    const size_t table = kOffsetsAt + 4 * static_cast<size_t>(s.count);
    if (table > d.size || table > s.size) return;
    if (d.data != s.data) memmove(d.data, s.data, table);  // header, count and offsets
    d.count = s.count;
    destination->PayloadSet(destination->BlockSize(0));  // host metadata goes whole
    CopyInput(d, s, facts, channelsInSync, captureFrameType, copyWhole);
    CopyPart(d, s, 1, 4264, 4);
    CopySection(d, s, kSectionExposure, kExposureBytes);
    CopySection(d, s, 54, 48);
    if (copyWhole) {
        CopySection(d, s, kSectionAf, kAfBytes);
    } else if (const uint32_t from = s.Section(kSectionAf, kAfBytes), to = d.Section(kSectionAf, kAfBytes);
               from && to && d.data != s.data) {
        CopyExcept(d.data + to, s.data + from, kAfBytes, kAfKept);
    }
    CopySection(d, s, kSectionWb, kWbBytes);
    if (const uint32_t wb = d.Section(kSectionWb, kWbBytes); wb && facts.aeBracketing)
        Put(d.data + wb, 72, uint32_t{1});
    CopySection(d, s, 5, 24);
    if (copyWhole) {
        CopyTable(d, s, 25, 4, 128);
        CopyTable(d, s, 56, 4, 12);
        CopySection(d, s, 62, 76);
        if (s.Section(13, 8)) CopyTwoTables(d, s);
        else CopyTable(d, s, 21, 8, 100);
        CopySection(d, s, 51, 104);
        CopySection(d, s, 49, 32);
    }
    for (const auto& w : {std::pair<uint32_t, size_t>{14, 32840},
                          {22, 4144},
                          {43, 3848},
                          {45, 162564},
                          {61, 48284},
                          {34, 1360},
                          {48, 24},
                          {60, 1028}})
        CopySection(d, s, w.first, w.second);
    if (const uint32_t from = s.Section(15, 6174); from && s.U16(from)) CopySection(d, s, 15, 6174);
    CopySection(d, s, 28, 116);
    // Section 7's format word; the fields copied beside it have no list here.
    if (const uint32_t to = d.Section(kSection7, kSection7FormatAt + 2); to && s.Section(kSection7, 4))
        Put(d.data + to, kSection7FormatAt, kSection7Format);
    if (s.Section(kSectionExposure, kExposureBytes))
        if (const uint32_t e = d.Section(kSectionExposure, kExposureBytes)) {
            // The front end's on-the-fly exposure is not in the record: the
            // section is always final here.
            Put(d.data + e, 10, uint16_t{1});  // the bracketing bytes follow at 12
            if (facts.flash) Put(d.data + e, 5216, facts.flashHostMeta ? uint64_t{0x100000002} : uint64_t{1});
        }
}

void CFrameVault::FillHostMetaData(const CBuffer* meta, CBuffer* host) {
    sMeta h = View(host);
    if (!h.data || !meta || !meta->BlockCount() || meta->BlockSize(0) < sizeof(sMetaData)) return;
    sMetaData m;
    memcpy(&m, meta->BlockAddress(0), sizeof m);
    if (const uint32_t at = h.Section(kSectionExposure, kExposureBytes)) {
        // The exposure time and analogue gain the frame was taken with;
        // the digital and ISP gains stay the capture filter's, which
        // resolves a 0 in the record to unity. What the record has no grid
        // or timing for is cleared.
        uint8_t* e = h.data + at;
        Put(e, kExpTimeAt, m.exposureUs);
        Put(e, kExpAnalogGainAt, m.analogGain);
        Put(e, 10, uint16_t{1});  // a 16-bit word: the bracketing bytes follow at 12
        Put(e, 24, uint32_t{0});
        Put(e, 572, uint64_t{0});
        Put(e, 580, uint32_t{0});
        Put(e, 588, uint16_t{256});
        e[592] = e[593] = 0;  // no exposure grid
        Put(e, 594, uint16_t{0});
        for (size_t at32 : {1676, 1684, 1688}) Put(e, at32, uint32_t{0});
        Put(e, 1716, uint16_t{0});
    }
    if (const uint32_t at = h.Section(kSectionWb, kWbBytes)) {
        // The white balance's own layout: the written word (16 bits, the
        // tile-histogram mode follows at 2), the colour temperature, the
        // gains R, G, B, unity after them, the matrix.
        uint8_t* w = h.data + at;
        Put(w, 0, uint16_t{1});
        Put(w, kWbCctAt, m.awbCct);
        const uint16_t gains[3] = {m.awbGains[0], m.awbGains[1], m.awbGains[3]};
        memcpy(w + kWbGainsAt, gains, sizeof gains);
        for (size_t at16 : {18, 20, 22}) Put(w, at16, uint16_t{4096});
        // Only a frame whose white balance the history handed over carries
        // a matrix in its record; on the others the white balance's own
        // matrix in the section stands.
        if (m.awbApplied) memcpy(w + kWbMatrixAt, m.awbMatrix, sizeof m.awbMatrix);
        Put(w, 48, uint64_t{0});
        Put(w, 72, 0.0f);
    }
}
