// The version banner: kernel and client versions, the image's module list,
// then every what-string ("@(#)" marker) of the image's constant section.
#include <stdio.h>
#include <string.h>

#include "startup/image.h"
#include "startup/startup.h"

extern "C" const char __ziv_kernel_version_string[];
extern "C" const char __ziv_client_version_string[];

namespace {

struct writer {
    char* buffer;
    size_t size;
    size_t used;

    // Appends as much as fits, always leaving the buffer terminated.
    void append(const char* text) {
        size_t n = strlen(text);
        size_t room = size - 1 - used;
        if (n > room) n = room;
        memcpy(buffer + used, text, n);
        used += n;
        buffer[used] = '\0';
    }

    void put(const char* format, const char* text) {
        char piece[320];
        snprintf(piece, sizeof piece, format, text);
        append(piece);
    }
};

constexpr char kWhatMarker[] = "@(#)";
constexpr size_t kWhatMarkerLen = 4;

}  // namespace

extern "C" size_t _ziv_version_banner(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    writer w{buffer, size, 0};
    buffer[0] = '\0';
    w.put("Nuvex: %s", __ziv_kernel_version_string);
    w.put(" - Client: %s", __ziv_client_version_string);
    w.put("%s", "\nModules:\n");
    for (const char* const* module = __start___version; module < __stop___version; ++module) w.put("    %s\n", *module);
    w.put("%s", "\n");
    const uint8_t* p = __ziv_const_start;
    const uint8_t* end = __ziv_const_end;
    while (p + kWhatMarkerLen <= end) {
        if (memcmp(p, kWhatMarker, kWhatMarkerLen) != 0) {
            ++p;
            continue;
        }
        const char* text = reinterpret_cast<const char*>(p + kWhatMarkerLen);
        size_t n = strnlen(text, static_cast<size_t>(end - (p + kWhatMarkerLen)));
        char piece[256];
        size_t copy = n < sizeof piece - 1 ? n : sizeof piece - 1;
        memcpy(piece, text, copy);
        piece[copy] = '\0';
        w.put("%s", piece);
        p += kWhatMarkerLen + n;
    }
    return w.used;
}
