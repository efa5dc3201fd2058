#include "camera/frame/framevault/gp_metadata.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/le_bytes.h"

namespace framevault {

namespace {

using camera_bytes::Arg;
using camera_bytes::get16;
using camera_bytes::get32;

constexpr size_t kRawOffsetAt = 8, kControlOffsetAt = 12, kOffsetsEnd = 16;
constexpr size_t kRawBytes = 38, kControlBytes = 566;
constexpr uint16_t kUnityWb = 4096;
constexpr uint32_t kUnityQ8 = 256;
constexpr uint32_t kWbWeight = 16384;  // the white-balance weights' unity (2^14)

bool Inside(size_t at, size_t n, size_t size) { return at && at <= size && n <= size - at; }

void ReadRaw(const uint8_t* s, sGpRawFormat& r) {
    r.sensorId = get32(s);
    for (int i = 0; i < 4; ++i) r.noise[i] = Arg<float>(s, 4 + 4 * i);
    r.firstPixel = get16(s + 20);
    r.black = get16(s + 22);
    r.depth = get16(s + 24);
    r.white = get16(s + 26);
    r.extra[0] = get16(s + 28);
    r.extra[1] = get16(s + 30);
    r.rangeStretch = s[32];
    r.tuningSelector = get16(s + 36);
}

void ReadControl(const uint8_t* s, sGpControl& c) {
    c.aeMode = s[0];
    c.awbMode = s[1];
    c.toneMode = s[2];
    c.ltmMode = s[3];
    c.settingId = get32(s + 4);
    c.gain = get16(s + 8);
    for (int i = 0; i < 12; ++i) c.wb[i] = get16(s + 10 + 2 * i);
    c.flag = s[549];
    memcpy(c.five, s + 551, sizeof c.five);
    c.value = Arg<float>(s, 560);
    c.aeBracketing = s[564];
    c.bracketingMode = s[565];
}

void RawFormat(const sGpRawFormat& r, sGpMeta& m) {
    const uint32_t full = 1u << r.depth;
    m.black16 = static_cast<uint16_t>(uint32_t{r.black} << (16 - r.depth));
    m.digitalGainQ8 = full > r.black ? full * kUnityQ8 / (full - r.black) : 0;
    m.ratioQ8 = m.black16 < 0xFFFF ? 0xDEFF00u / (0xFFFFu - m.black16) : 0;
    m.firstPixel = static_cast<uint8_t>(r.firstPixel > 3 ? 1 : r.firstPixel);
    m.white = r.white;
    m.extra[0] = r.extra[0];
    m.extra[1] = r.extra[1];
    if (r.rangeStretch && r.white > r.black) {
        m.rangeFactor = static_cast<float>(full) / static_cast<float>(r.white - r.black);
        m.rangeQ8 = static_cast<uint32_t>(m.rangeFactor * kUnityQ8);
        m.rangeFlag = 1;
    } else {
        // A white level at or below black stretches nothing.
        m.rangeQ8 = kUnityQ8;
        m.blackOnly = 1;
    }
}

void Exposure(const sGpControl& c, sGpMeta& m) {
    if (c.aeMode == 0) {
        m.aeGainQ8 = m.digitalGainQ8 ? uint32_t{c.gain} * kUnityQ8 / m.digitalGainQ8 : 0;
        m.aeSet = true;
    } else if (c.aeMode == 2) {
        m.aeGainQ8 = c.gain;
        m.aeSet = true;
    } else if (c.aeMode == 1) {
        m.notes |= kNoteAeRegen;
    }
}

void WhiteBalance(const sGpControl& c, sGpMeta& m) {
    if (c.awbMode == 2)
        for (int i = 0; i < 3; ++i) m.wbGains[i] = c.wb[i];
    else if (c.awbMode == 1) m.notes |= kNoteAwbRegen;
    if (c.toneMode == 1) m.notes |= kNoteToneRegen;
    if (c.ltmMode == 1) m.notes |= kNoteLtmRegen;
    if (c.ltmMode == 2) m.notes |= kNoteLtmManual;
}

uint16_t Weighted(uint32_t gain, uint32_t weight) {
    const uint64_t product = uint64_t{gain} * weight;
    return product >= (uint64_t{1} << 30) ? 0xFFFF : static_cast<uint16_t>(product >> 14);
}

bool FillsPair(uint16_t type) {
    switch (type) {
        case 0:
        case 1:
        case 18:
        case 19:
        case 25:
        case 26:
        case 27: return true;
        default: return false;
    }
}

void Regions(const sGpRequest& q, uint32_t type, sGpMeta& m) {
    memset(m.slot, kGpNoRegion, sizeof m.slot);
    if (type == kGpStripTwo) {
        for (uint8_t i = 0; i < 2 && i < q.regions; ++i) m.slot[2 + i] = i;
        return;
    }
    uint32_t pair = 2;
    for (uint8_t i = 0; i < q.regions; ++i) {
        const uint16_t t = q.region[i].type;
        uint32_t s = kGpRegionSlots;
        if (FillsPair(t)) s = pair < 4 ? pair++ : kGpRegionSlots;
        else if (t == 3) s = 0;
        else if (t == 13) s = 1;
        else if (t == 16) s = 4;
        if (s < kGpRegionSlots) m.slot[s] = i;
    }
}

}  // namespace

bool ParseGpRequest(const uint8_t* p, size_t size, sGpRequest* out) {
    if (!p || !out || size < kGpRequestBytes) return false;
    sGpRequest& q = *out;
    q = {};
    q.session = get16(p);
    q.value = Arg<float>(p, 4);
    q.size[0] = get16(p + 24);
    q.size[1] = get16(p + 26);
    q.format = get16(p + 28);
    q.flag = get16(p + 30);
    const uint32_t asked = get32(p + 48);
    const size_t room = (size - kGpRegionsAt) / kGpRegionBytes;
    q.regions = asked < room ? asked : static_cast<uint32_t>(room);
    if (q.regions > kGpMaxRegions) q.regions = kGpMaxRegions;
    for (uint32_t i = 0; i < q.regions; ++i) {
        const uint8_t* e = p + kGpRegionsAt + kGpRegionBytes * i;
        q.region[i] = {get16(e + 20), camera_bytes::get64(e + 32)};
    }
    return true;
}

bool ParseGpDescription(const uint8_t* p, size_t size, sGpDescription* out) {
    if (!p || !out || size < kOffsetsEnd) return false;
    *out = {};
    const uint32_t raw = get32(p + kRawOffsetAt), control = get32(p + kControlOffsetAt);
    if (Inside(raw, kRawBytes, size)) {
        ReadRaw(p + raw, out->raw);
        out->hasRaw = out->raw.depth >= 1 && out->raw.depth <= 16;
    }
    if (Inside(control, kControlBytes, size)) {
        ReadControl(p + control, out->control);
        out->hasControl = true;
    }
    return true;
}

sGpMeta ComputeGpMeta(const sGpRequest& q, const sGpDescription& d, uint32_t type) {
    sGpMeta m{};
    m.dataSource = q.format >= 4 && q.format <= 8 ? 7 : 34;
    if (d.hasRaw) {
        RawFormat(d.raw, m);
    } else {
        m.digitalGainQ8 = kUnityQ8;
        m.extra[0] = m.extra[1] = kUnityQ8;
        m.ratioQ8 = kUnityQ8;
        m.rangeQ8 = kUnityQ8;
    }
    m.wbGains[0] = m.wbGains[1] = m.wbGains[2] = kUnityWb;
    m.aeGainQ8 = kUnityQ8;
    if (d.hasControl) {
        Exposure(d.control, m);
        WhiteBalance(d.control, m);
        m.settingId = d.control.settingId;
    }
    // Both weights are the white balance's unity: no record of this
    // system carries others.
    m.appliedGains[0] = Weighted(m.wbGains[0], kWbWeight);
    m.appliedGains[1] = m.appliedGains[2] = m.wbGains[1];
    m.appliedGains[3] = Weighted(m.wbGains[2], kWbWeight);
    uint32_t most = 0, least = 0xFFFF;
    for (uint32_t i : {0, 1, 3}) {
        most = m.appliedGains[i] > most ? m.appliedGains[i] : most;
        least = m.appliedGains[i] < least ? m.appliedGains[i] : least;
    }
    const uint32_t spread = least ? most * 4096 / least : 0;
    m.spread = static_cast<uint16_t>(spread < 0xFFFF ? spread : 0xFFFF);
    Regions(q, type, m);
    return m;
}

}  // namespace framevault
