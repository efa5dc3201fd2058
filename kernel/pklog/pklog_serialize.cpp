// Serialized arguments of a pklog entry, in two passes over the caller's
// buffer: the first measures (and records each string's and data item's
// length in its size byte), the second fills the output. Items of unknown
// type answer 0x8000000B. Pure function of its input; any context.
#include <string.h>

#include "ziv/pklog.h"

namespace {

constexpr uint32_t kPointerBytes = sizeof(void*);
constexpr uint32_t kStringItemBytes = 4;  // u16 offset, u16 length
constexpr uint32_t kNullStringBytes = sizeof(ZIV_PKLOG_NULL_STRING) - 1;

struct Item {
    uint8_t* at;  // descriptor byte in the caller's buffer
    uint8_t type() const { return ZIV_PKLOG_ARG_TYPE(at[0]); }
    uint8_t& size() const { return at[1]; }
    uint8_t* data() const { return at + 2; }
    // Strings and data items hold a pointer whatever their size byte says.
    uint32_t input_bytes() const { return type() >= ZIV_PKLOG_ARG_STRING ? kPointerBytes : size(); }
    const void* pointer() const {
        const void* p;
        memcpy(&p, data(), sizeof p);
        return p;
    }
    uint32_t u32() const {
        uint32_t v;
        memcpy(&v, data(), sizeof v);
        return v;
    }
};

uint32_t clamp_to_item(uint64_t length) {
    return length > ZIV_PKLOG_ARG_MAX_BYTES ? ZIV_PKLOG_ARG_MAX_BYTES : static_cast<uint32_t>(length);
}

uint32_t string_length(const char* text) {
    if (!text) return kNullStringBytes;
    return clamp_to_item(strnlen(text, ZIV_PKLOG_ARG_MAX_BYTES + 1));
}

// A data item without a pointer copies nothing.
uint32_t data_length(const Item& item, uint32_t pending) { return item.pointer() ? clamp_to_item(pending) : 0; }

struct Measure {
    uint32_t items = 0;    // output item bytes
    uint32_t strings = 0;  // string section bytes
    uint8_t count = 0;     // output item count
};

// First pass: output sizes, measured lengths into the size bytes.
ziv_status_t measure(uint8_t* buffer, Measure* m) {
    uint8_t count = buffer[1];
    uint8_t* at = buffer + 2;
    uint32_t pending_length = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Item item{at};
        at += 2 + item.input_bytes();
        switch (item.type()) {
            case ZIV_PKLOG_ARG_SCALAR:
                m->items += 2 + item.size();
                ++m->count;
                break;
            case ZIV_PKLOG_ARG_LENGTH: pending_length = item.u32(); break;
            case ZIV_PKLOG_ARG_STRING:
                item.size() = static_cast<uint8_t>(string_length(static_cast<const char*>(item.pointer())));
                m->items += 2 + kStringItemBytes;
                m->strings += item.size();
                ++m->count;
                break;
            case ZIV_PKLOG_ARG_DATA:
                item.size() = static_cast<uint8_t>(data_length(item, pending_length));
                pending_length = 0;
                m->items += 2 + item.size();
                ++m->count;
                break;
            default: return ZIV_ST_NOT_SUPPORTED;
        }
    }
    return ZIV_ST_OK;
}

void put_u16(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// Second pass: items, then the strings behind them.
void fill(const uint8_t* buffer, const Measure& m, uint8_t* out) {
    out[0] = buffer[0];
    out[1] = m.count;
    uint8_t* item_out = out + 2;
    uint8_t* strings = out + 2 + m.items;
    uint32_t string_offset = 0;
    uint8_t* at = const_cast<uint8_t*>(buffer) + 2;
    for (uint32_t i = 0; i < buffer[1]; ++i) {
        Item item{at};
        at += 2 + item.input_bytes();
        if (item.type() == ZIV_PKLOG_ARG_LENGTH) continue;
        item_out[0] = item.at[0];
        if (item.type() == ZIV_PKLOG_ARG_STRING) {
            const char* text = static_cast<const char*>(item.pointer());
            memcpy(strings + string_offset, text ? text : ZIV_PKLOG_NULL_STRING, item.size());
            item_out[1] = kStringItemBytes;
            put_u16(item_out + 2, string_offset);
            put_u16(item_out + 4, item.size());
            string_offset += item.size();
            item_out += 2 + kStringItemBytes;
            continue;
        }
        const void* source = item.type() == ZIV_PKLOG_ARG_DATA ? item.pointer() : item.data();
        item_out[1] = item.size();
        if (item.size()) memcpy(item_out + 2, source, item.size());
        item_out += 2 + item.size();
    }
}

}  // namespace

extern "C" ziv_status_t ziv_pklog_serialize(void* arguments, uint8_t* out, uint32_t* length) {
    static const uint8_t kNoArguments[2] = {0, 0};
    *length = 0;
    if (!arguments) {
        *length = sizeof kNoArguments;
        if (out) memcpy(out, kNoArguments, sizeof kNoArguments);
        return ZIV_ST_OK;
    }
    uint8_t* buffer = static_cast<uint8_t*>(arguments);
    Measure m;
    ziv_status_t status = measure(buffer, &m);
    if (status != ZIV_ST_OK) return status;
    *length = 2 + m.items + m.strings;
    if (out) fill(buffer, m, out);
    return ZIV_ST_OK;
}
