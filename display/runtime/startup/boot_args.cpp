#include "display/runtime/startup/boot_args.h"

#include <string.h>

namespace {

char g_boot_args[kBootArgsBytes + 1];
size_t g_boot_args_length;

constexpr size_t kUnderscoreTextChars = 16;

bool separator(char c) { return c == ' ' || c == '\t' || c == 0; }

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

const char* skip_argument(const char* p) {
    while (!separator(*p)) ++p;
    return p;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

uint64_t suffix_multiplier(char c) {
    switch (c) {
        case 'k':
        case 'K': return 1ull << 10;
        case 'm':
        case 'M': return 1ull << 20;
        case 'g':
        case 'G': return 1ull << 30;
        default: return 0;
    }
}

// Reads a number; false when the value is text.
bool read_number(const char* p, uint64_t& value) {
    bool negative = *p == '-';
    if (negative) ++p;
    uint64_t base = 10;
    if (p[0] == '0') {
        if (p[1] == 'x') {
            base = 16;
            p += 2;
        } else if (p[1] == 'b') {
            base = 2;
            p += 2;
        } else if (p[1] >= '0' && p[1] <= '7') {
            base = 8;
            p += 1;
        } else if (separator(p[1])) {
            value = 0;
            return true;
        } else {
            return false;
        }
    } else if (!(p[0] >= '1' && p[0] <= '9')) {
        return false;
    }
    uint64_t digits = 0;
    const char* first = p;
    for (; !separator(*p); ++p) {
        int d = digit_value(*p);
        if (d < int(base)) {
            digits = digits * base + uint64_t(d);
            continue;
        }
        uint64_t multiplier = suffix_multiplier(*p);
        if (!multiplier || !separator(p[1]) || p == first) return false;
        digits *= multiplier;
        ++p;
        break;
    }
    if (p == first) return false;
    value = negative ? uint64_t(0) - digits : digits;
    return true;
}

}  // namespace

void boot_args_set(const char* text, size_t bytes) {
    size_t n = 0;
    while (n < bytes && n < kBootArgsBytes && text[n]) ++n;
    memcpy(g_boot_args, text, n);
    g_boot_args[n] = 0;
    g_boot_args_length = n;
}

const char* boot_args_text() { return g_boot_args; }

void boot_arg_copy_string(const char* source, char* destination, int maximum) {
    if (maximum < 0) maximum = 0;
    int n = 0;
    while (n < maximum && !separator(source[n])) {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = 0;
}

void boot_arg_store_number(uint64_t value, void* destination, int size) {
    if (size <= 0 || !destination) return;
    switch (size) {
        case 1: {
            uint8_t v = uint8_t(value);
            memcpy(destination, &v, 1);
            break;
        }
        case 2: {
            uint16_t v = uint16_t(value);
            memcpy(destination, &v, 2);
            break;
        }
        case 8: memcpy(destination, &value, 8); break;
        default: {
            uint32_t v = uint32_t(value);
            memcpy(destination, &v, 4);
            break;
        }
    }
}

bool parse_boot_arg(const char* name, void* out, int size) {
    // A string no longer than the size finds nothing (the size is the
    // caller's variable width, not a length).
    if (int64_t(g_boot_args_length) <= int64_t(size)) return false;
    size_t name_length = strlen(name);
    bool found = false;
    const char* p = skip_blanks(g_boot_args);
    while (*p) {
        const char* start = p;
        const char* q = p;
        while (*q != '=' && !separator(*q)) ++q;
        bool flag = *q != '=';
        bool matches =
            (!flag || start[0] == '-') && size_t(q - start) == name_length && memcmp(start, name, name_length) == 0;
        if (!matches) {
            p = skip_blanks(skip_argument(q));
            continue;
        }
        if (flag) {
            if (size >= 1) boot_arg_store_number(1, out, size);
            return size >= 0 ? true : found;
        }
        const char* value = q + 1;
        if (name[0] == '_') {
            if (size <= 0) return size == 0 ? true : found;
            int room = size - 1 < int(kUnderscoreTextChars) ? size - 1 : int(kUnderscoreTextChars);
            boot_arg_copy_string(value, static_cast<char*>(out), room);
            return true;
        }
        uint64_t number;
        if (read_number(value, number)) boot_arg_store_number(number, out, size);
        else if (size > 0) boot_arg_copy_string(value, static_cast<char*>(out), size - 1);
        found = true;
        p = skip_blanks(skip_argument(value));
    }
    return found;
}
