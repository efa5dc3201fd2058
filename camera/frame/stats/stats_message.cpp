/*
 * Finds a message's statistics by trying the first block of buffer 0, then following the section
 * offset stored in buffer 2, and writes the byte count only when it returns a pointer.
 */
#include "camera/frame/stats/stats_message.h"

#include <string.h>

#include "camera/foundation/records/host_metadata.h"
#include "framework/buffers/buffer.h"

namespace festat {

namespace {
const uint8_t* Plane(CBuffer* b, uint32_t* size) {
    if (!b || !b->BlockCount() || !b->BlockAddress(0)) return nullptr;
    *size = static_cast<uint32_t>(b->BlockSize(0));
    return static_cast<const uint8_t*>(b->BlockAddress(0));
}
}  // namespace

const uint8_t* StatsOfMessage(CBuffer* const* b, unsigned long count, uint32_t* bytes) {
    if (!b || !bytes) return nullptr;
    uint32_t size = 0;
    if (const uint8_t* p = count > 0 ? Plane(b[0], &size) : nullptr) return *bytes = size, p;
    const uint8_t* host = count > 2 ? Plane(b[2], &size) : nullptr;
    if (!host || size < hostmeta::kFirstSection) return nullptr;
    uint32_t at;
    memcpy(&at, host + hostmeta::kOffsetsAt + 4 * hostmeta::kSectionStats, sizeof at);
    // Refusing an offset equal to the size as well keeps the result at least one byte long, and
    // size - at cannot wrap.
    if (at < hostmeta::kFirstSection || at >= size) return nullptr;
    *bytes = size - at;
    return host + at;
}

}  // namespace festat
