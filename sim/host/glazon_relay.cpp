/*
 * Decodes one relay-form item from a byte area into a QumbValue tree, filling containers by
 * recursion. Every read goes through one bounds check that advances a shared position, and the
 * first failure stops the decoding and carries its reason up to the caller. After the item, the
 * rest of the area must be zero.
 */
#include "sim/host/glazon_relay.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"
#include "sim/host/host_link.h"

namespace sim {

namespace {

// Deeper than any property the display publishes: a bound on the host's
// own recursion, not the format's.
constexpr int kMaxDepth = 16;

struct Reader {
    const std::vector<uint8_t>& area;
    size_t at = 0;
    std::string why;

    bool take(size_t n, const uint8_t** out) {
        // at never passes the end, so the subtraction cannot wrap, whereas at + n could for a
        // large n.
        if (area.size() - at < n) return glazon_fail(&why, "item past the area at +" + std::to_string(at));
        *out = area.data() + at;
        at += n;
        return true;
    }
    bool u32(uint32_t* v) {
        const uint8_t* p = nullptr;
        return take(4, &p) && (std::memcpy(v, p, 4), true);
    }
    bool item(QumbValue* out, int depth);
    bool string(QumbValue* out) {
        uint32_t n = 0;
        const uint8_t* p = nullptr;
        // The length is widened before 1 is added for the 0 byte: in 32 bits, 0xFFFFFFFF + 1 would
        // become 0 and pass the bounds check.
        if (!u32(&n) || !take(size_t(n) + 1, &p)) return false;
        if (p[n] != 0) return glazon_fail(&why, "string without its 0 byte");
        out->kind = QumbValue::kString;
        out->text.assign(reinterpret_cast<const char*>(p), n);
        return true;
    }
};

bool Reader::item(QumbValue* out, int depth) {
    if (depth > kMaxDepth) return glazon_fail(&why, "nested deeper than " + std::to_string(kMaxDepth));
    const uint8_t* tag = nullptr;
    if (!take(1, &tag)) return false;
    const uint8_t* p = nullptr;
    uint32_t count = 0;
    switch (*tag) {
        case 'n':
            if (!take(8, &p)) return false;
            out->kind = QumbValue::kNumber;
            std::memcpy(&out->number, p, 8);
            return true;
        case 'b':
            if (!take(1, &p)) return false;
            if (*p > 1) return glazon_fail(&why, "boolean of " + std::to_string(*p));
            out->kind = QumbValue::kBoolean;
            out->number = *p;
            return true;
        case 's': return string(out);
        case 'a':
            if (!u32(&count)) return false;
            out->kind = QumbValue::kArray;
            // Nothing is reserved from count, which is unchecked input; one that is too large
            // fails when the area runs out.
            for (uint32_t i = 0; i < count; ++i) {
                QumbValue v;
                if (!item(&v, depth + 1)) return false;
                out->members.push_back(std::move(v));
            }
            return true;
        case 'd':
            if (!u32(&count)) return false;
            out->kind = QumbValue::kDictionary;
            for (uint32_t i = 0; i < count; ++i) {
                QumbValue key, value;
                const uint8_t* key_tag = nullptr;
                if (!take(1, &key_tag)) return false;
                if (*key_tag != 's') return glazon_fail(&why, "a key that is not a string");
                if (!string(&key) || !item(&value, depth + 1)) return false;
                // Entries keep the order they arrived in, and a repeated key is kept twice rather
                // than replaced.
                out->entries.emplace_back(std::move(key), std::move(value));
            }
            return true;
        // take() has already stepped past the tag, hence at - 1.
        default: return glazon_fail(&why, host_format("tag 0x%02x at +%zu", unsigned(*tag), at - 1));
    }
}

}  // namespace

// On failure *out may hold the part decoded so far. An empty area fails at the first tag.
bool glazon_relay_decode(const std::vector<uint8_t>& area, QumbValue* out, std::string* why) {
    Reader r{area, 0, {}};
    if (!r.item(out, 0)) return glazon_fail(why, r.why);
    for (size_t i = r.at; i < area.size(); ++i)
        if (area[i]) return glazon_fail(why, "byte +" + std::to_string(i) + " after the item not zero");
    return true;
}

}  // namespace sim
