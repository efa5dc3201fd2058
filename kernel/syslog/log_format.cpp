// vsnprintf for the firmware's log text (ziv/log_format.h): each conversion
// is handed to the C library's formatter on its own, with its argument
// taken by its length modifier, but a %p prints the firmware's address of
// its pointer. Output and result are vsnprintf's: the message cut to
// `size` with its NUL, the length the whole message would have had.
#include <stdio.h>
#include <string.h>

#include "ziv/log_format.h"

namespace {

struct Out {
    char* at;
    size_t room;  // bytes left, the NUL's among them
    int total;

    void add(const char* text, size_t n) {
        if (room > 1) {
            const size_t take = n < room - 1 ? n : room - 1;
            memcpy(at, text, take);
            at += take;
            room -= take;
            *at = 0;
        }
        total += int(n);
    }
    // snprintf wrote `n` characters' worth at `at`: as many as fit, and the NUL.
    void wrote(int n) {
        if (room > 1) {
            const size_t took = size_t(n) < room - 1 ? size_t(n) : room - 1;
            at += took;
            room -= took;
        }
        total += n;
    }
};

// One conversion with its flags, width and precision already made
// numbers: "%-08.3lld" and the like.
constexpr size_t kSpecBytes = 48;

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kMax, kSize, kDiff, kLongDouble };

// Copies the conversion at `f` (past its '%') into `spec`, its stars
// replaced by their arguments; returns the conversion character's position.
const char* take_spec(const char* f, char* spec, Length* length, va_list* args) {
    size_t n = 0;
    spec[n++] = '%';
    auto put = [&](char c) {
        if (n < kSpecBytes - 1) spec[n++] = c;
    };
    auto put_number = [&](int v) {
        char digits[16];
        const int k = snprintf(digits, sizeof digits, "%d", v);
        for (int i = 0; i < k; ++i) put(digits[i]);
    };
    while (*f && strchr("-+ #0'", *f)) put(*f++);
    if (*f == '*') put_number(va_arg(*args, int)), ++f;
    while (*f >= '0' && *f <= '9') put(*f++);
    if (*f == '.') {
        put(*f++);
        if (*f == '*') put_number(va_arg(*args, int)), ++f;
        while (*f >= '0' && *f <= '9') put(*f++);
    }
    *length = Length::kNone;
    if (f[0] == 'h' && f[1] == 'h') *length = Length::kChar, f += 2;
    else if (f[0] == 'h') *length = Length::kShort, ++f;
    else if (f[0] == 'l' && f[1] == 'l') *length = Length::kLongLong, f += 2;
    else if (f[0] == 'l') *length = Length::kLong, ++f;
    else if (f[0] == 'q') *length = Length::kLongLong, ++f;
    else if (f[0] == 'j') *length = Length::kMax, ++f;
    else if (f[0] == 'z') *length = Length::kSize, ++f;
    else if (f[0] == 't') *length = Length::kDiff, ++f;
    else if (f[0] == 'L') *length = Length::kLongDouble, ++f;
    spec[n] = 0;
    return f;
}

// The spec's text so far with the length modifier and conversion added.
void finish_spec(char* spec, const char* modifier, char conversion) {
    size_t n = strlen(spec);
    for (const char* m = modifier; *m && n < kSpecBytes - 2; ++m) spec[n++] = *m;
    spec[n++] = conversion;
    spec[n] = 0;
}

const char* modifier_text(Length length) {
    switch (length) {
        case Length::kChar: return "hh";
        case Length::kShort: return "h";
        case Length::kLong: return "l";
        case Length::kLongLong: return "ll";
        case Length::kMax: return "j";
        case Length::kSize: return "z";
        case Length::kDiff: return "t";
        case Length::kLongDouble: return "L";
        case Length::kNone: break;
    }
    return "";
}

// Formats one argument of `spec` straight into `out` (no scratch line on
// the stack: a thread's stack may be small).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
void one(Out& out, const char* spec, T value) {
    const int n = snprintf(out.room ? out.at : nullptr, out.room, spec, value);
    if (n >= 0) out.wrote(n);
}
#pragma GCC diagnostic pop

void integer(Out& out, char* spec, Length length, char conversion, va_list* args) {
    finish_spec(spec, modifier_text(length), conversion);
    const bool is_signed = conversion == 'd' || conversion == 'i';
    switch (length) {
        case Length::kLong:
            return is_signed ? one(out, spec, va_arg(*args, long)) : one(out, spec, va_arg(*args, unsigned long));
        case Length::kLongLong:
            return is_signed ? one(out, spec, va_arg(*args, long long))
                             : one(out, spec, va_arg(*args, unsigned long long));
        case Length::kMax:
            return is_signed ? one(out, spec, va_arg(*args, intmax_t)) : one(out, spec, va_arg(*args, uintmax_t));
        case Length::kSize: return one(out, spec, va_arg(*args, size_t));
        case Length::kDiff: return one(out, spec, va_arg(*args, ptrdiff_t));
        default: return is_signed ? one(out, spec, va_arg(*args, int)) : one(out, spec, va_arg(*args, unsigned));
    }
}

// %p: the firmware's address, in the C library's "0x..." form.
void pointer(Out& out, char* spec, va_list* args) {
    const void* p = va_arg(*args, const void*);
    if (!p) {
        finish_spec(spec, "", 's');
        return one(out, spec, "(nil)");
    }
    char hex[24];
    snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(ZIV_firmware_address(p)));
    finish_spec(spec, "", 's');
    one(out, spec, static_cast<const char*>(hex));
}

}  // namespace

extern "C" int ZIV_vformat(char* text, size_t size, const char* format, va_list arguments) {
    Out out{text, size, 0};
    if (text && size) *text = 0;
    va_list args;
    va_copy(args, arguments);
    for (const char* f = format; *f;) {
        if (*f != '%') {
            const char* next = strchr(f, '%');
            const size_t n = next ? size_t(next - f) : strlen(f);
            out.add(f, n);
            f += n;
            continue;
        }
        if (f[1] == '%') {
            out.add("%", 1);
            f += 2;
            continue;
        }
        char spec[kSpecBytes];
        Length length;
        f = take_spec(f + 1, spec, &length, &args);
        const char conversion = *f ? *f++ : 0;
        switch (conversion) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X': integer(out, spec, length, conversion, &args); break;
            case 'c':
                finish_spec(spec, "", 'c');
                one(out, spec, va_arg(args, int));
                break;
            case 's': {
                const char* str = va_arg(args, const char*);
                // A plain %s goes whole, however long; one with a width or
                // precision through the library.
                if (!spec[1]) {
                    if (!str) str = "(null)";
                    out.add(str, strlen(str));
                    break;
                }
                finish_spec(spec, "", 's');
                one(out, spec, str);
                break;
            }
            case 'p': pointer(out, spec, &args); break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                finish_spec(spec, length == Length::kLongDouble ? "L" : "", conversion);
                if (length == Length::kLongDouble) one(out, spec, va_arg(args, long double));
                else one(out, spec, va_arg(args, double));
                break;
            case 'n': (void)va_arg(args, void*); break;   // writes nothing back
            default: out.add(spec, strlen(spec)); break;  // not a conversion: as written
        }
    }
    va_end(args);
    return out.total;
}

extern "C" int ZIV_format(char* out, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int n = ZIV_vformat(out, size, format, arguments);
    va_end(arguments);
    return n;
}
