// DEFLATE through the library's inflater, its state carved from the scratch
// so that a decode takes nothing from the heap. The zlib wrapper's header
// and Adler-32 trailer are checked here; the inflater sees the raw stream.
#include <zlib.h>

#include "display/runtime/codec/codecs.h"

namespace {

struct Arena {
    uint8_t* base;
    uint64_t used, size;
};

voidpf arena_alloc(voidpf opaque, uInt items, uInt size) {
    Arena* a = static_cast<Arena*>(opaque);
    uint64_t bytes = (uint64_t(items) * size + 15) & ~uint64_t(15);
    if (bytes > a->size - a->used) return Z_NULL;
    void* p = a->base + a->used;
    a->used += bytes;
    return p;
}

void arena_free(voidpf, voidpf) {}

bool zlib_header_ok(const uint8_t* h) {
    unsigned check = unsigned(h[0]) << 8 | h[1];
    return (h[0] & 0x0f) == 8 && check % 31 == 0 && !(h[1] & 0x20);
}

uint32_t read_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

uint64_t decode_deflate(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch,
                        int zlib_wrapper) {
    if (!scratch) return 0;
    if (zlib_wrapper) {
        if (src_size < 2 || !zlib_header_ok(src)) return 0;
        src += 2;
        src_size -= 2;
    }
    if (src_size > UINT32_MAX) return 0;
    Arena arena{static_cast<uint8_t*>(scratch), 0, kDeflateScratchBytes};
    z_stream z{};
    z.zalloc = arena_alloc;
    z.zfree = arena_free;
    z.opaque = &arena;
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = uInt(src_size);
    z.next_out = dst;
    z.avail_out = dst_capacity > UINT32_MAX ? UINT32_MAX : uInt(dst_capacity);
    int r = inflate(&z, Z_FINISH);
    uint64_t written = z.total_out;
    uint64_t left = z.avail_in;
    inflateEnd(&z);
    if (r != Z_STREAM_END) {
        // The output filled with the stream unfinished: truncated, not failed.
        if ((r == Z_BUF_ERROR || r == Z_OK) && z.avail_out == 0 && written) return written;
        return 0;
    }
    if (zlib_wrapper && left >= 4) {
        const uint8_t* trailer = src + (src_size - left);
        if (read_be32(trailer) != uint32_t(adler32(adler32(0, Z_NULL, 0), dst, uInt(written)))) return 0;
    }
    return written;
}
