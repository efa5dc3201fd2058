/*
 * Takes property records from the link peer, checks each against the layout its selector implies
 * and keeps the value as readable text under its key. The selector's number picks a row in a table
 * of shapes, which gives the expected record size and the way to decode the value. Layout errors
 * are gathered as messages, so a record of the right size is stored and logged even when its
 * contents are bad.
 */
#include "sim/host/glazon_property_host.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

using Bytes = GlazonLinkPeer::Bytes;
constexpr size_t kKeyBytes = 64, kDictionaryBytes = 4096;

// A reader of one relay-form area that never reads past it.
struct RelayReader {
    const uint8_t* at;
    size_t left;
    bool ok = true;

    // Once a read fails, ok stays false and later reads fail too, so item() can run on and its
    // caller checks ok once at the end.
    bool take(void* out, size_t n) {
        if (!ok || n > left) return ok = false;
        std::memcpy(out, at, n);
        at += n, left -= n;
        return true;
    }
    template <class T>
    T value() {
        T v{};
        take(&v, sizeof v);
        return v;
    }
    std::string string_payload() {
        uint32_t n = value<uint32_t>();
        // The test is >= because a 0 byte must follow the characters: with 5 bytes left, a length
        // of 4 fits and 5 does not.
        if (!ok || n >= left) return ok = false, std::string();
        std::string s(reinterpret_cast<const char*>(at), n);
        at += n, left -= n;
        if (value<uint8_t>() != 0) ok = false;
        return s;
    }
    // Renders one item and moves past it, calling itself for members. A dictionary of one entry,
    // key "a" and number 5, takes 5 + 7 + 9 = 21 bytes and gives {a=5}. The depth limit bounds the
    // recursion on nested input.
    std::string item(int depth) {
        if (depth > 32) return ok = false, std::string();
        switch (value<uint8_t>()) {
            case 'n': return std::to_string(value<uint64_t>());
            case 'b': {
                uint8_t b = value<uint8_t>();
                if (b > 1) ok = false;
                return b ? "true" : "false";
            }
            case 's': return "\"" + string_payload() + "\"";
            case 'a': {
                uint32_t n = value<uint32_t>();
                std::string out = "[";
                // Testing ok ends the loop at the first bad item, however large the count claims
                // to be.
                for (uint32_t i = 0; ok && i < n; ++i) out += (i ? "," : "") + item(depth + 1);
                return out + "]";
            }
            case 'd': {
                uint32_t n = value<uint32_t>();
                std::string out = "{";
                for (uint32_t i = 0; ok && i < n; ++i) {
                    if (value<uint8_t>() != 's') ok = false;
                    // Read in a statement of its own: the operands of + may be evaluated in either
                    // order, and the key must be consumed before its value.
                    std::string key = string_payload();
                    out += (i ? "," : "") + key + "=" + item(depth + 1);
                }
                return out + "}";
            }
            default: return ok = false, std::string();
        }
    }
};

}  // namespace

namespace {

enum Form { kArray, kObject, kDictionary, kNumber, kBoolean, kText, kWord };
// Row n of the table below describes selector "D550" + n. keyed is false only for the last row,
// whose value starts at byte 0 of the record.
struct Shape {
    Form form;
    bool keyed;
};
// "D550" + n.
const Shape kShapes[21] = {
    {kArray, true},   {kObject, true}, {kDictionary, true},  {kObject, true},  {kNumber, true}, {kNumber, true},
    {kBoolean, true}, {kText, true},   {kText, true},        {kArray, true},   {kObject, true}, {kDictionary, true},
    {kObject, true},  {kNumber, true}, {kNumber, true},      {kBoolean, true}, {kText, true},   {kText, true},
    {kText, true},    {kWord, true},   {kDictionary, false},
};

size_t field_bytes(Form f) {
    switch (f) {
        case kArray: return 1024;
        case kObject:
        case kDictionary: return kDictionaryBytes;
        case kNumber: return 8;
        case kText: return 64;
        default: return 4;
    }
}

template <class T>
T get(const uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

}  // namespace

GlazonPropertyHost::GlazonPropertyHost(GlazonLinkPeer& peer) {
    for (uint32_t n = 0; n < 21; ++n) {
        const std::string name = "D5" + std::to_string(50 + n);
        peer.handle(glazon_selector(name), [this, n](const Bytes& in, uint32_t out) { return publish(n, in, out); });
    }
}

// The text of a NUL-terminated field, its padding checked.
std::string GlazonPropertyHost::text(const std::string& where, const uint8_t* field, size_t bytes) {
    const char* chars = reinterpret_cast<const char*>(field);
    size_t length = strnlen(chars, bytes);
    if (length == bytes) problems_.push_back(where + ": text without NUL");
    for (size_t i = length; i < bytes; ++i)
        if (field[i]) {
            problems_.push_back(where + ": byte " + std::to_string(i) + " after the NUL is not 0");
            break;
        }
    return std::string(chars, length < bytes ? length : bytes);
}

GlazonLinkPeer::Answer GlazonPropertyHost::publish(uint32_t n, const Bytes& in, uint32_t out) {
    const Shape shape = kShapes[n];
    const std::string selector = "D5" + std::to_string(50 + n);
    GlazonLinkPeer::Answer answered;
    answered.output.assign(4, 0);
    // The status is copied in before any check, so a malformed record gets the same answer as a
    // good one.
    std::memcpy(answered.output.data(), &answer, 4);
    const size_t key_bytes = shape.keyed ? kKeyBytes : 0, field = field_bytes(shape.form);
    const bool has_absent = shape.form != kText && shape.form != kWord;
    // A keyed array needs 64 + 1024 + 4 = 1092 bytes, a keyed text 64 + 64 = 128. The reads
    // further down rely on this exact size, so a mismatch returns before them.
    const size_t want = key_bytes + field + (has_absent ? 4 : 0);
    if (in.size() != want || out != 4) {
        problems_.push_back(selector + ": " + std::to_string(in.size()) + " bytes in, " + std::to_string(out) + " out");
        return answered;
    }
    const std::string name = shape.keyed ? text(selector + " key", in.data(), kKeyBytes) : "";
    const uint8_t* value = in.data() + key_bytes;
    uint32_t absent = has_absent ? get<uint32_t>(value + field) : 0;
    if (absent > 1) problems_.push_back(selector + ": absent word " + std::to_string(absent));
    std::string rendered = "absent";
    // Only the relay forms lower this, to the bytes their item took, and the tail check below then
    // starts there.
    size_t used = field;
    if (!absent) {
        switch (shape.form) {
            case kArray:
            case kDictionary: {
                RelayReader reader{value, field};
                // item() accepts any known tag at the top level, so the kind of container is
                // checked separately.
                if (value[0] != (shape.form == kArray ? 'a' : 'd'))
                    problems_.push_back(selector + " " + name + ": wrong container");
                rendered = reader.item(0);
                if (!reader.ok) problems_.push_back(selector + " " + name + ": bad relay form");
                used = field - reader.left;
                break;
            }
            case kObject: {
                QumbValue decoded;
                std::string error;
                if (qumb_decode(value, field, &decoded, &error)) rendered = qumb_render(decoded, 8);
                else problems_.push_back(selector + " " + name + ": " + error), rendered = "undecodable";
                break;
            }
            case kNumber: rendered = std::to_string(get<uint64_t>(value)); break;
            case kBoolean: {
                uint32_t b = get<uint32_t>(value);
                if (b > 1) problems_.push_back(selector + " " + name + ": boolean " + std::to_string(b));
                rendered = b ? "true" : "false";
                break;
            }
            case kText: rendered = "\"" + text(selector + " text", value, field) + "\""; break;
            case kWord: rendered = std::to_string(get<uint32_t>(value)); break;
        }
    }
    // An absent value must leave the entire field zero. For a 21-byte dictionary, bytes 21 to 4095
    // must be zero.
    if (absent || used < field)
        for (size_t i = absent ? 0 : used; i < field; ++i)
            if (value[i]) {
                problems_.push_back(selector + " " + name + ": byte after the value is not 0");
                break;
            }
    // A repeated key replaces the earlier value here, while the log keeps both. The keyless record
    // is stored under an empty name.
    properties_[name] = rendered;
    log_.push_back(selector + " " + name + "=" + rendered);
    return answered;
}

}  // namespace sim
