#include <string.h>

#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"

volatile uint8_t* CLoggerSharedBuffer::buffer;
unsigned int CLoggerSharedBuffer::size;
unsigned int CLoggerSharedBuffer::slotSize;

namespace {

constexpr unsigned kWriteOffset = 0;
constexpr unsigned kReadOffset = 4;

volatile uint32_t& offsetWord(unsigned at) {
    return *reinterpret_cast<volatile uint32_t*>(CLoggerSharedBuffer::buffer + at);
}

char* writeSlot() {
    return const_cast<char*>(reinterpret_cast<volatile char*>(CLoggerSharedBuffer::buffer + offsetWord(kWriteOffset)));
}

// The offsets come back from memory the host writes: one outside the
// message slots (or not on a slot boundary) starts over at the first slot.
void sanitizeOffsets() {
    const unsigned slot = CLoggerSharedBuffer::slotSize, total = CLoggerSharedBuffer::size;
    const unsigned offsets[] = {kWriteOffset, kReadOffset};
    for (unsigned at : offsets) {
        uint32_t v = offsetWord(at);
        if (v < slot || v >= total || v % slot) offsetWord(at) = slot;
    }
}

}  // namespace

CLoggerSharedBuffer::CLoggerSharedBuffer(RuzVSNPrint vsnp, void* buf, unsigned int bytes, unsigned int slot)
    : CLogger(&SharedPrint, vsnp) {
    buffer = static_cast<volatile uint8_t*>(buf);
    size = bytes;
    slotSize = slot;
    offsetWord(kWriteOffset) = slot;
    offsetWord(kReadOffset) = slot;
    PrintOutMethod = LogOutMethod = &SharedPrint;
    DebugOutMethod = ErrorOutMethod = AssertOutMethod = &SharedPrefixed;
}

CLoggerSharedBuffer::~CLoggerSharedBuffer() { buffer = nullptr; }

void CLoggerSharedBuffer::Advance() {
    uint32_t w = offsetWord(kWriteOffset) + slotSize;
    if (w >= size) w = slotSize;
    offsetWord(kWriteOffset) = w;
    if (w == offsetWord(kReadOffset)) {
        uint32_t r = w + slotSize;
        offsetWord(kReadOffset) = r >= size ? slotSize : r;
    }
}

int CLoggerSharedBuffer::SharedPrint(const char* format, va_list args) {
    if (!buffer || size < 2 * slotSize || !vsnprint) return 0;
    ruzSLockTake();
    sanitizeOffsets();
    int n = vsnprint(writeSlot(), slotSize, format, args);
    Advance();
    ruzSLockGive();
    return n;
}

int CLoggerSharedBuffer::SharedPrefixed(const char* prefix, const char* file, size_t line, const char* format,
                                        va_list args) {
    if (!buffer || size < 2 * slotSize) return 0;
    ruzSLockTake();
    sanitizeOffsets();
    size_t n = BuildMessageString(writeSlot(), slotSize, prefix, file, line, format, args);
    if (n) Advance();
    ruzSLockGive();
    return static_cast<int>(n);
}
