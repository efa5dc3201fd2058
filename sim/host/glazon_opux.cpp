/*
 * Carries packets through a ring in DRAM and converts two byte formats: sub-packets behind a
 * transport header, and a tree of typed values. The ring's offsets live in DRAM, not in the
 * object: write() advances the write offset, read() the read offset, and equal offsets mean an
 * empty ring. The ring does not look into a packet's payload; encoding and decoding are separate
 * steps for the caller. The decoders return false with a reason in *error, and what they had
 * decoded until then stays in the output.
 */
#include "sim/host/glazon_opux.h"

#include <cstring>

namespace sim {

namespace {
constexpr uint32_t kMagic = 0x20504F49;
constexpr uint32_t kLayout7 = 0x70006;
// Rounds up to a multiple of a: 86 with a = 64 gives 128.
uint32_t round_up(uint64_t v, uint32_t a) { return static_cast<uint32_t>((v + a - 1) / a * a); }
}  // namespace

// Offsets count from the ring's base: 0 holds the data size, 4 the layout, 64 the read offset and
// 128 the write offset. The data begins at kHeader.
uint32_t GlazonRing::word(uint32_t offset) const {
    uint32_t v = 0;
    dram_->read(base_ + offset, &v, 4);
    return v;
}
void GlazonRing::set_word(uint32_t offset, uint32_t value) { dram_->write(base_ + offset, &value, 4); }

// Returns false and leaves the ring as it was when the header is out of range or there is no room.
bool GlazonRing::write(uint32_t type, const std::vector<uint8_t>& payload) {
    uint32_t d = word(0), r = word(64), w = word(128);
    if (d == 0 || d + kHeader > size_ || r >= d || w >= d) return false;
    uint64_t p = round_up(payload.size() + 16, kAlign);
    uint64_t at = w;
    bool fits;
    // The comparison is strict because a packet ending exactly at r would make the offsets equal,
    // and a full ring would look empty. For the same reason a packet ending at d, where the offset
    // becomes 0, needs r != 0.
    if (w < r) fits = w + p < r;
    else if (w + p < d || (w + p == d && r != 0)) fits = true;
    else {
        // The packet is not split but goes to the start as a whole. With d 4096, w 3968, r 256 and
        // p 192, 3968 + 192 passes 4096; 192 < 256 fits, and the write offset becomes 192.
        at = 0;
        fits = r != 0 && p < r;
    }
    if (!fits) return false;
    std::vector<uint8_t> packet(p, 0);
    uint32_t record[4] = {kMagic, static_cast<uint32_t>(payload.size()), type, 0};
    std::memcpy(packet.data(), record, 16);
    if (!payload.empty()) std::memcpy(packet.data() + 16, payload.data(), payload.size());
    dram_->write(base_ + kHeader + at, packet.data(), packet.size());
    // After a wrap the record is repeated at the old offset. read() finds it there, sees from its
    // length that the packet would pass d, and goes on at 0.
    if (at != w && w + 64 <= d) dram_->write(base_ + kHeader + w, record, 16);
    uint32_t end = static_cast<uint32_t>(at + p);
    // Moved only after the packet is written; the other order would announce bytes that are not
    // there yet.
    set_word(128, end == d ? 0 : end);
    return true;
}

// Takes packets until the ring is empty. *error is written only on failure, so the caller should
// pass it in empty; packets read before a broken one are still returned.
std::vector<GlazonRing::Packet> GlazonRing::read(std::string* error) {
    std::vector<Packet> out;
    uint32_t d = word(0), w = word(128), r = word(64);
    if (d == 0 || d + kHeader > size_ || word(4) != kLayout7 || r >= d || w >= d) {
        *error = "ring header broken";
        return out;
    }
    while (r != w) {
        // Fewer than 16 bytes cannot hold a record, so the next one is at the start.
        uint32_t pos = d - r < 16 ? 0 : r;
        uint32_t record[4];
        dram_->read(base_ + kHeader + pos, record, 16);
        uint64_t p = round_up(uint64_t(record[1]) + 16, kAlign);
        if (pos + p > d) {
            // A wrapped packet implies that the write offset is behind this position. If it is
            // not, the length itself is wrong.
            if (w >= pos) {
                *error = "packet runs past the ring";
                break;
            }
            pos = 0;
            dram_->read(base_ + kHeader, record, 16);
            p = round_up(uint64_t(record[1]) + 16, kAlign);
        }
        // When the write offset lies ahead, the packet may not reach past it: pos 0 and p 192 with
        // w 128 is broken.
        if (record[0] != kMagic || p > d || (pos <= w && pos + p > w)) {
            *error = "packet record broken";
            break;
        }
        Packet packet{record[2], std::vector<uint8_t>(record[1])};
        if (record[1]) dram_->read(base_ + kHeader + pos + 16, packet.bytes.data(), record[1]);
        out.push_back(std::move(packet));
        uint32_t end = static_cast<uint32_t>(pos + p);
        r = end == d ? 0 : end;
    }
    // Also reached after a broken packet: the good ones are released, and the offset stays at the
    // broken one, which the next read meets again.
    set_word(64, r);
    return out;
}

std::vector<uint8_t> opux_encode(const std::vector<OpuxSubPacket>& subpackets, uint16_t transaction) {
    std::vector<uint8_t> out(16, 0);
    out[0] = 2;
    std::memcpy(&out[1], &transaction, 2);
    for (const OpuxSubPacket& s : subpackets) {
        uint8_t h[24] = {};
        uint32_t size = static_cast<uint32_t>(s.payload.size());
        std::memcpy(h, &size, 4);
        h[4] = 3;
        h[5] = static_cast<uint8_t>(s.category << 4);
        // The category sits in the upper four bits, so 2 is stored as 0x20 and only 0 to 15
        // survive the trip.
        std::memcpy(h + 6, &s.type, 2);
        std::memcpy(h + 16, &s.sequence, 2);
        std::memcpy(h + 20, &s.response_size, 4);
        out.insert(out.end(), h, h + 24);
        // No padding follows a payload; the next head starts right behind it, and opux_decode()
        // steps by 24 + size accordingly.
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    return out;
}

bool opux_decode(const std::vector<uint8_t>& packet, std::vector<OpuxSubPacket>* out, std::string* error) {
    if (packet.size() < 16 || packet[0] != 2) {
        *error = "transport header broken";
        return false;
    }
    size_t at = 16;
    // at never passes the packet's size, so the subtraction cannot wrap. A tail shorter than a
    // 24-byte head is ignored.
    while (packet.size() - at >= 24) {
        OpuxSubPacket s;
        uint32_t size;
        std::memcpy(&size, &packet[at], 4);
        if (packet[at + 4] != 3) {
            *error = "sub-packet version";
            return false;
        }
        s.category = packet[at + 5] >> 4;
        std::memcpy(&s.type, &packet[at + 6], 2);
        std::memcpy(&s.sequence, &packet[at + 16], 2);
        std::memcpy(&s.response_size, &packet[at + 20], 4);
        if (size > packet.size() - at - 24) {
            *error = "payload runs past the packet";
            return false;
        }
        s.payload.assign(packet.begin() + at + 24, packet.begin() + at + 24 + size);
        out->push_back(std::move(s));
        at += 24 + size;
    }
    return true;
}

const QumbValue* QumbValue::find(const std::string& key) const {
    // Keys that are not strings are skipped, and of duplicate keys the first wins. The pointer
    // refers into entries and is valid only while they are unchanged.
    for (const auto& e : entries)
        if (e.first.kind == kString && e.first.text == key) return &e.second;
    return nullptr;
}

std::string qumb_text(const QumbValue* dictionary, const char* key) {
    // A null dictionary, a missing key and a value of another kind all give an empty text, so the
    // caller cannot tell them apart.
    const QumbValue* v = dictionary ? dictionary->find(key) : nullptr;
    return v && v->kind == QumbValue::kString ? v->text : std::string();
}

namespace {

struct Reader {
    const uint8_t* p;
    size_t size;
    size_t at = 4;
    std::string* error;
    int depth = 0;

    bool fail(const char* why) {
        *error = why;
        return false;
    }
    // One word holds the last flag in its top bit, the type in the next seven and the count in the
    // low 24: 0x89000003 is last, type 9, count 3.
    bool header(uint32_t* type, uint32_t* count, bool* last) {
        if (size - at < 4) return fail("truncated");
        uint32_t h;
        std::memcpy(&h, p + at, 4);
        at += 4;
        *last = h >> 31;
        *type = (h >> 24) & 0x7f;
        *count = h & 0xffffff;
        return true;
    }
    bool bytes(size_t n, const uint8_t** out) {
        // Payloads are padded to four bytes, so 5 bytes take up 8.
        size_t padded = (n + 3) / 4 * 4;
        if (size - at < padded) return fail("payload truncated");
        *out = p + at;
        at += padded;
        return true;
    }
    bool value(QumbValue* v, bool* last) {
        uint32_t type, count;
        if (!header(&type, &count, last)) return false;
        const uint8_t* b;
        switch (type) {
            case 1:
            case 2:
            case 3: {
                // Bounds the recursion: 64 nested containers pass, the 65th fails. depth is not
                // restored on failure, as the whole decode ends there.
                if (++depth > 64) return fail("too deep");
                v->kind = type == 1 ? QumbValue::kDictionary : QumbValue::kArray;
                for (uint32_t i = 0; i < count; ++i) {
                    bool l;
                    QumbValue a, b2;
                    // The children's last flags are read but not used; count alone decides where
                    // the container ends.
                    if (!value(&a, &l)) return false;
                    if (type == 1) {
                        if (!value(&b2, &l)) return false;
                        v->entries.emplace_back(std::move(a), std::move(b2));
                    } else {
                        v->members.push_back(std::move(a));
                    }
                }
                --depth;
                return true;
            }
            case 4:
                v->kind = QumbValue::kNumber;
                if (!bytes((count + 7) / 8, &b)) return false;
                // count is in bits: 64 copies eight bytes, 32 copies four. Of a longer number the
                // first eight bytes are kept, though all are consumed.
                std::memcpy(&v->number, b, count / 8 <= 8 ? count / 8 : 8);
                return true;
            case 8:
            case 9:
                v->kind = QumbValue::kString;
                if (!bytes(count, &b)) return false;
                // The count may include a terminating zero: four bytes "abc" and 0 give a text of
                // three. Without a zero, count is the limit.
                v->text.assign(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), count));
                return true;
            case 10:
                v->kind = QumbValue::kData;
                if (!bytes(count, &b)) return false;
                v->data.assign(b, b + count);
                return true;
            case 11:
                v->kind = QumbValue::kBoolean;
                // The value is the count field itself; no payload follows.
                v->number = count;
                return true;
            case 12:
                v->kind = QumbValue::kReference;
                v->number = count;
                return true;
            default: return fail("unknown type");
        }
    }
};

}  // namespace

bool qumb_decode(const uint8_t* bytes, size_t size, QumbValue* out, std::string* error) {
    if (size < 8) {
        *error = "too short";
        return false;
    }
    uint32_t signature;
    std::memcpy(&signature, bytes, 4);
    if (signature != 0xd3) {
        *error = "no signature";
        return false;
    }
    Reader r{bytes, size, 4, error};
    bool last;
    return r.value(out, &last);
}

std::vector<uint8_t> qumb_encode_number(uint64_t value) {
    std::vector<uint8_t> out(16);
    // The second word comes to 0x84000040: last, type 4, 64 bits.
    uint32_t words[2] = {0xd3, 0x80000000u | 4u << 24 | 64};
    std::memcpy(out.data(), words, 8);
    std::memcpy(out.data() + 8, &value, 8);
    return out;
}

std::vector<uint8_t> qumb_encode_strings(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t w) {
        size_t at = out.size();
        out.resize(at + 4);
        std::memcpy(&out[at], &w, 4);
    };
    auto text = [&](const std::string& t, bool last) {
        word((last ? 0x80000000u : 0) | 9u << 24 | static_cast<uint32_t>(t.size()));
        out.insert(out.end(), t.begin(), t.end());
        // Rounding the whole length pads just this text, because everything before it already ends
        // on a multiple of four.
        out.resize((out.size() + 3) / 4 * 4, 0);
    };
    word(0xd3);
    word(0x80000000u | 1u << 24 | static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        text(entries[i].first, false);
        text(entries[i].second, i + 1 == entries.size());
    }
    return out;
}

std::string qumb_render(const QumbValue& v, int depth) {
    switch (v.kind) {
        case QumbValue::kNumber: return std::to_string(v.number);
        case QumbValue::kString: return "\"" + v.text + "\"";
        case QumbValue::kData: return "<" + std::to_string(v.data.size()) + " bytes>";
        case QumbValue::kBoolean: return v.number ? "true" : "false";
        case QumbValue::kReference: return "@" + std::to_string(v.number);
        case QumbValue::kArray: {
            // depth is the number of container levels still written out; at 0 a container is
            // shortened to dots. A negative depth never meets 0 and so sets no limit.
            if (depth == 0) return "(...)";
            std::string s = "(";
            for (size_t i = 0; i < v.members.size(); ++i) s += (i ? ", " : "") + qumb_render(v.members[i], depth - 1);
            return s + ")";
        }
        case QumbValue::kDictionary: {
            if (depth == 0) return "{...}";
            std::string s = "{";
            for (size_t i = 0; i < v.entries.size(); ++i)
                s += (i ? ", " : "") + qumb_render(v.entries[i].first, depth - 1) + "=" +
                     qumb_render(v.entries[i].second, depth - 1);
            return s + "}";
        }
    }
    return "?";
}

}  // namespace sim
