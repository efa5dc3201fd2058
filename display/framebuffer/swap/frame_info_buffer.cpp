#include "display/framebuffer/swap/frame_info_buffer.h"

#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/object/ref_counted.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

constexpr uint32_t kUploadRefused = 0xE00002BCu;

#pragma pack(push, 1)
struct Start {
    uint32_t header[3];
    uint32_t zero;
};
struct Chunk {
    uint8_t data[4100];
    uint32_t bytes, entries;
};
#pragma pack(pop)
static_assert(sizeof(Start) == 16 && sizeof(Chunk) == 4108);
static_assert(FrameInfoBuffer::kChunkEntries * FrameInfoBuffer::kEntryBytes <= sizeof(Chunk::data));

}  // namespace

FrameInfoBuffer::~FrameInfoBuffer() { release(); }

void FrameInfoBuffer::release() {
    free(start_);
    start_ = end_ = oldest_ = next_ = nullptr;
    count_ = 0;
}

uint32_t FrameInfoBuffer::set_enabled(bool on, void* context) {
    if (on == tracing()) return kSuccess;
    if (!on) return context ? upload_trace() : kSuccess;
    start_ = static_cast<uint8_t*>(malloc(size_t(entries_) * kEntryBytes));
    if (!start_) {
        GLB_LOG("GLB %s: no memory for %u frame records\n", "FrameInfoBuffer::set_enabled", entries_);
        return kNoMemory;
    }
    end_ = start_ + size_t(entries_) * kEntryBytes;
    oldest_ = next_ = start_;
    count_ = 0;
    return kSuccess;
}

// The ring holds exactly `entries_` records when full: the count tells a
// full ring from an empty one, and after an upload that failed part way
// it still says what is left, so no slot never written goes to the host.
void FrameInfoBuffer::record(const uint8_t entry[kEntryBytes]) {
    if (!start_) return;
    memcpy(next_, entry, kEntryBytes);
    next_ = advance(next_);
    if (count_ == entries_) oldest_ = advance(oldest_);
    else ++count_;
}

bool FrameInfoBuffer::send(uint32_t selector, const void* in, uint32_t length, const char* failure) {
    uint8_t reply[4] = {};
    const bool ok = link_is_up() && link_calls_allowed() &&
                    rpc_caller(selector, in, length, reply, sizeof reply) == kLinkOk && reply[0];
    if (!ok) GLB_LOG(failure, "upload_trace");
    return ok;
}

uint32_t FrameInfoBuffer::upload_trace() {
    if (!start_ || !count_) return kSuccess;
    const uint32_t total = count_;
    const Start start = {{header[0], header[1], header[2]}, 0};
    if (!send(fourcc("D113"), &start, sizeof start, "%s: Couldn't start trace upload\n")) return kUploadRefused;
    // One chunk more than whole chunks: a count of a multiple of 99 ends
    // with an empty chunk, which the host's reader expects.
    const uint32_t chunks = total / kChunkEntries + 1;
    auto* chunk = static_cast<Chunk*>(calloc(1, sizeof(Chunk)));
    if (!chunk) return kNoMemory;
    for (uint32_t c = 0; c < chunks; ++c) {
        const uint32_t n = c + 1 == chunks ? total % kChunkEntries : kChunkEntries;
        uint8_t* at = oldest_;
        for (uint32_t i = 0; i < n; ++i, at = advance(at)) memcpy(chunk->data + i * kEntryBytes, at, kEntryBytes);
        chunk->bytes = n * kEntryBytes;
        chunk->entries = n;
        if (!send(fourcc("D114"), chunk, sizeof *chunk, "%s: Couldn't upload trace chunk\n")) {
            free(chunk);
            return kUploadRefused;
        }
        // Only records the host took leave the ring: a refused chunk is sent again next time.
        oldest_ = at;
        count_ -= n;
    }
    char name[64] = {};
    strncpy(name, kFileName, sizeof name - 1);
    const bool finished = send(fourcc("D115"), name, sizeof name, "%s: Couldn't finish trace upload\n");
    free(chunk);
    if (!finished) return kUploadRefused;
    release();
    return kSuccess;
}

}  // namespace GLB
