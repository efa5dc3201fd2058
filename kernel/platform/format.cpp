// The kernel's printf over the C library's: each conversion is handed to
// snprintf alone with its argument, a pointer's turned into the firmware's
// own address first.
#include "ziv/format.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "arch/cpu.h"

namespace {

// Writes pieces into out[0, room), counting every byte the whole text
// needs; the text stays NUL-terminated.
struct Output {
    // Null when room is 0; length < room is then never true, so nothing is written through it.
    char* out;
    size_t room;
    // Keeps growing after the buffer is full, so it may exceed room.
    size_t length = 0;

    // Goes with left(): once the buffer is full they give null and 0, with which snprintf writes
    // nothing but still returns the length it needs.
    char* at() { return length < room ? out + length : nullptr; }
    size_t left() const { return length < room ? room - length : 0; }
    // A negative result is an snprintf error and adds nothing to the length.
    void add(int n) {
        if (n > 0) length += static_cast<size_t>(n);
    }
    void text(const char* from, size_t n) {
        if (length < room) {
            // One byte is kept for the NUL. With room 8, length 5 and n 4, two bytes fit, the NUL
            // goes to index 7 and length becomes 9. The check above keeps the subtraction from
            // wrapping.
            size_t fits = room - length - 1 < n ? room - length - 1 : n;
            memcpy(out + length, from, fits);
            out[length + fits] = 0;
        }
        length += n;
    }
};

static_assert(sizeof(long) == sizeof(size_t), "%zd is taken as a long");

enum class Size { kInt, kChar, kShort, kLong, kLongLong, kMax, kSize, kDiff, kLongDouble };

// One conversion: its text, rebuilt with any '*' width and precision
// taken from the arguments, and what its argument is. The firmware's
// formats are literals the compiler checks: a conversion never nears the
// 40 characters (what would not fit is dropped, never written past).
struct Conversion {
    char spec[40];
    size_t used = 0;
    Size size = Size::kInt;
    char kind = 0;

    void put(char c) {
        // The last byte is reserved for the NUL, so spec is a terminated string after every put.
        if (used + 1 < sizeof spec) spec[used++] = c;
        spec[used] = 0;
    }
    void number(int value) {
        char digits[16];
        int n = snprintf(digits, sizeof digits, "%d", value);
        for (int i = 0; i < n; ++i) put(digits[i]);
    }
};

// A '*' takes its int at the point where it stands, which keeps the arguments in printf order:
// width, precision, value. A negative width such as -5 is written out as "-5", which snprintf
// reads as the '-' flag and width 5. The list is passed by pointer so that the caller goes on
// behind what was taken here.
const char* digits_or_star(const char* p, Conversion* c, va_list* arguments) {
    if (*p == '*') {
        c->number(va_arg(*arguments, int));
        return p + 1;
    }
    while (*p >= '0' && *p <= '9') c->put(*p++);
    return p;
}

const char* length_of(const char* p, Conversion* c) {
    switch (*p) {
        case 'h': c->size = p[1] == 'h' ? Size::kChar : Size::kShort; break;
        case 'l': c->size = p[1] == 'l' ? Size::kLongLong : Size::kLong; break;
        case 'q': c->size = Size::kLongLong; break;
        case 'j': c->size = Size::kMax; break;
        case 'z': c->size = Size::kSize; break;
        case 't': c->size = Size::kDiff; break;
        case 'L': c->size = Size::kLongDouble; break;
        default: return p;
    }
    // 'q' also means kLongLong but is a single character, hence the extra look at *p.
    int n = (c->size == Size::kChar || (c->size == Size::kLongLong && *p == 'l')) ? 2 : 1;
    for (int i = 0; i < n; ++i) c->put(*p++);
    return p;
}

// Parses the conversion after a '%'; returns where the format goes on.
const char* parse(const char* p, Conversion* c, va_list* arguments) {
    // Parts are read in the order printf fixes: flags, width, precision, length, kind. The flag
    // loop tests *p first because strchr also finds the terminating NUL and would carry p past the
    // end of the format.
    c->put('%');
    while (*p && strchr("-+ #0'", *p)) c->put(*p++);
    p = digits_or_star(p, c, arguments);
    if (*p == '.') {
        c->put(*p++);
        p = digits_or_star(p, c, arguments);
    }
    p = length_of(p, c);
    c->kind = *p;
    // A format that ends inside a conversion leaves kind 0 and p on the NUL, so the caller's loop
    // stops.
    if (*p) c->put(*p++);
    return p;
}

// T must be the type the argument has after the default promotions, as va_arg reads exactly that
// type.
template <typename T>
void one(Output* o, const Conversion& c, va_list* arguments) {
    o->add(snprintf(o->at(), o->left(), c.spec, static_cast<T>(va_arg(*arguments, T))));
}

void integer(Output* o, const Conversion& c, va_list* arguments, bool is_signed) {
    switch (c.size) {
        case Size::kLong: return is_signed ? one<long>(o, c, arguments) : one<unsigned long>(o, c, arguments);
        case Size::kLongLong:
            return is_signed ? one<long long>(o, c, arguments) : one<unsigned long long>(o, c, arguments);
        case Size::kMax: return is_signed ? one<intmax_t>(o, c, arguments) : one<uintmax_t>(o, c, arguments);
        case Size::kSize: return is_signed ? one<long>(o, c, arguments) : one<size_t>(o, c, arguments);
        case Size::kDiff: return one<ptrdiff_t>(o, c, arguments);
        // Also serves h and hh: such arguments arrive promoted to int, and the modifier kept in
        // spec makes snprintf narrow them.
        default: return is_signed ? one<int>(o, c, arguments) : one<unsigned>(o, c, arguments);
    }
}

// Stores the bytes the text so far needs, which is more than was written if the buffer was too
// small.
void stores_count(const Output& o, const Conversion& c, va_list* arguments) {
    void* where = va_arg(*arguments, void*);
    switch (c.size) {
        case Size::kChar: *static_cast<signed char*>(where) = static_cast<signed char>(o.length); break;
        case Size::kShort: *static_cast<short*>(where) = static_cast<short>(o.length); break;
        case Size::kLong:
        case Size::kLongLong:
        case Size::kMax:
        case Size::kSize:
        case Size::kDiff: *static_cast<long long*>(where) = static_cast<long long>(o.length); break;
        default: *static_cast<int*>(where) = static_cast<int>(o.length); break;
    }
}

void convert(Output* o, const Conversion& c, va_list* arguments) {
    switch (c.kind) {
        case 'd':
        case 'i': return integer(o, c, arguments, true);
        case 'o':
        case 'u':
        case 'x':
        case 'X': return integer(o, c, arguments, false);
        case 'c':
            if (c.size == Size::kLong) return one<wint_t>(o, c, arguments);
            return one<int>(o, c, arguments);
        case 's':
            if (c.size == Size::kLong) return one<const wchar_t*>(o, c, arguments);
            return one<const char*>(o, c, arguments);
        case 'p': {
            uint64_t address = ziv_firmware_address(reinterpret_cast<uintptr_t>(va_arg(*arguments, void*)));
            // Printed with the rebuilt spec, so a width or '-' flag still applies to the converted
            // address.
            o->add(snprintf(o->at(), o->left(), c.spec, reinterpret_cast<void*>(static_cast<uintptr_t>(address))));
            return;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (c.size == Size::kLongDouble) return one<long double>(o, c, arguments);
            return one<double>(o, c, arguments);
        case 'n': return stores_count(*o, c, arguments);
        // The text goes through "%s" so that its own '%' is not read as a conversion. A lone '%'
        // at the end of a format comes out as "%".
        default: o->add(snprintf(o->at(), o->left(), "%s", c.spec)); return;  // no conversion: as it stands
    }
}

}  // namespace

extern "C" {

uint64_t ziv_firmware_address(uint64_t address) { return ziv_cpu_port_firmware_address(address); }

int ziv_vsnprintf(char* out, size_t room, const char* format, va_list arguments) {
    Output o{room ? out : nullptr, room};
    // An empty format writes nothing more, so the terminator has to be there from the start.
    if (o.out) o.out[0] = 0;
    va_list walk;
    // A va_list parameter may have decayed from an array to a pointer, and its address would then
    // not be a va_list*; the local copy can be passed on by address.
    va_copy(walk, arguments);
    for (const char* p = format; *p;) {
        const char* percent = strchr(p, '%');
        if (!percent) {
            o.text(p, strlen(p));
            break;
        }
        o.text(p, static_cast<size_t>(percent - p));
        Conversion c;
        p = parse(percent + 1, &c, &walk);
        // Takes no value argument and drops flags and width: "%5%" gives a single "%".
        if (c.kind == '%') o.text("%", 1);
        else convert(&o, c, &walk);
    }
    va_end(walk);
    // The length of the whole text without its NUL, as from snprintf: a result of room or more
    // means the text was cut.
    return static_cast<int>(o.length);
}

int ziv_snprintf(char* out, size_t room, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int n = ziv_vsnprintf(out, room, format, arguments);
    va_end(arguments);
    return n;
}

}  // extern "C"
