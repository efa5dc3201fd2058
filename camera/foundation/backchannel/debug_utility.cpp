/*
 * Moves files between device memory and the host through the back channel's client, and prints
 * images to the log as Base64 text. Each file call looks the client up afresh and copes with there
 * being none. The printf-style members build their path in one shared name buffer and hold the
 * lock until the host is done, while the static calls work on stack memory or the caller's. An
 * asynchronous save hands a record and a buffer reference to a completion callback, which releases
 * both.
 */
#include "camera/foundation/device/debug_utility.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/backchannel/rpc_client.h"
#include "framework/buffers/buffer.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"

CDebugUtility* CDebugUtility::instance = nullptr;

namespace {

constexpr int kDefaultDbgLevel = kDbgLevelError;
constexpr uint32_t kPlanes = 4, kDumpTag = 0x44554D50;  // 'DUMP'

// The dump's own record: the buffer, the host's parameter block and the
// file name, alive until the host answers; in host-shared memory, as the
// host writes its result into the block.
struct sDumpContext {
    // Holds one reference, taken before the request is sent. It is given back by dumpDone, or by
    // SaveBufferAsync when the request is refused.
    CBuffer* buffer;
    sRPCFileBlock block;
    char name[CDebugUtility::kDumpNameChars + 1];
};

// A bounded length: without a terminator in the first `max` bytes the result is `max`, so fields
// that are not terminated can be measured too.
uint32_t nameLength(const char* name, uint32_t max) {
    uint32_t n = 0;
    while (n < max && name[n]) ++n;
    return n;
}

void notUp() {
    if (CDebugUtility::InstanceDbgLevel() >= kDefaultDbgLevel) CLogger::Print("CRPCClient is not up yet\n");
}

// Runs once the request has been answered or given up, with the record as its context. The record
// is freed last because the log line still reads the name stored in it.
void dumpDone(const CRPCClient::_sRPCUserRequestCmd* copy, eCIspCmdBackChannelGenericRemoteProcedureExeStatus status) {
    auto* d = copy ? static_cast<sDumpContext*>(copy->context) : nullptr;
    if (!d) return;
    if (d->buffer) d->buffer->Release(false, false);
    if (status != 0) CLogger::Print("Saving buffer %s fail, error=%d", d->name, static_cast<int>(status));
    CSharedMemory::instance->Free(d);
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One group's four characters; `src` advances by the group's bytes.
void encode(const uint8_t*& src, uint32_t format, char* out) {
    uint32_t v[4];
    if (format == 0) {
        const uint8_t b0 = src[0], b1 = src[1], b2 = src[2];
        // Ordinary Base64 of three bytes: 0x4D 0x61 0x6E gives the values 19, 22, 5 and 46,
        // printed as "TWFu".
        v[0] = b0 >> 2, v[1] = (b0 & 3) << 4 | b1 >> 4, v[2] = (b1 & 15) << 2 | b2 >> 6, v[3] = b2 & 63;
        src += 3;
    } else {
        const uint8_t b0 = src[0], b1 = src[1], b2 = src[2], b3 = src[3];
        // The four bytes are a little-endian word holding three 10-bit samples from bit 0 upwards.
        // Each sample loses its low two bits, and the three remaining bytes are encoded as above.
        // A first sample of 0x3FF with two zero samples gives 63, 48, 0, 0, printed as "/wAA", the
        // same text as for the bytes FF 00 00.
        v[0] = (b1 & 3) << 4 | b0 >> 4, v[1] = ((b0 >> 2) & 3) << 4 | (b2 & 15);
        v[2] = (b1 >> 4) << 2 | ((b3 >> 4) & 3), v[3] = (b3 & 15) << 2 | b2 >> 6;
        src += 4;
    }
    for (int i = 0; i < 4; ++i) out[i] = kAlphabet[v[i] & 63];
}

}  // namespace

CDebugUtility::CDebugUtility(const char* name, CObject* parent) : CObject(name, parent) {
    ruzMutexInit(&mLock);
    if (CEnvironment::instance) CEnvironment::instance->InitializeTraceBuffer(&saveDebugFile);
    // The newest utility takes over as the instance. The destructor therefore clears the pointer
    // only if it still names the object being destroyed.
    instance = this;
}

CDebugUtility::~CDebugUtility() {
    if (instance == this) instance = nullptr;
}

// With no utility the error level applies, so messages at that level are still printed.
int CDebugUtility::InstanceDbgLevel() { return instance ? instance->DbgLevel() : kDefaultDbgLevel; }

int CDebugUtility::saveDebugFile(void* buffer, unsigned long size, const char* format, ...) {
    if (!instance) return -1;
    // A name on the stack keeps this callback independent of mName and its lock. The return value
    // only tells whether a utility exists, not whether the file was written.
    char name[kNameBytes];
    va_list ap;
    va_start(ap, format);
    vsnprintf(name, sizeof name, format, ap);
    va_end(ap);
    if (CRPCClient* rpc = CRPCClient::instance)
        rpc->FileWrite(name, nameLength(name, sizeof name), buffer, static_cast<uint32_t>(size), 0);
    return 0;
}

bool CDebugUtility::loadDataFile(const char* name, uint32_t maxName, void* buffer, uint32_t size) {
    CRPCClient* rpc = CRPCClient::instance;
    const uint32_t n = name ? nameLength(name, maxName) : 0;
    if (!rpc || !name || rpc->FileRead(name, n, buffer, size, 0) != 0) {
        notUp();
        return false;
    }
    return true;
}

bool CDebugUtility::saveDataFile(const char* name, uint32_t maxName, const void* buffer, uint32_t size) {
    CRPCClient* rpc = CRPCClient::instance;
    return rpc && name && rpc->FileWrite(name, nameLength(name, maxName), buffer, size, 0) == 0;
}

// The caller must hold mLock, since the result is left in mName, and must end `ap` itself. Null or
// empty data is refused before anything is formatted.
bool CDebugUtility::NameFile(const char* what, const void* buffer, uint32_t size, const char* format, va_list ap) {
    if (!buffer || size == 0) {
        CLogger::Print("%s invalid file %s", what, format ? format : "");
        return false;
    }
    vsnprintf(mName, sizeof mName, format, ap);
    return true;
}

int CDebugUtility::fileRead(void* buffer, uint32_t size, const char* format, ...) {
    CScopedLock lock(&mLock);
    va_list ap;
    va_start(ap, format);
    const bool named = NameFile("FileRead", buffer, size, format, ap);
    // Ended before the result is tested, so both ways out have closed the argument list.
    va_end(ap);
    if (!named) return -1;
    CRPCClient* rpc = CRPCClient::instance;
    const uint32_t n = nameLength(mName, sizeof mName);
    if (!rpc || rpc->FileRead(mName, n, buffer, size, 0) != 0) {
        notUp();
        return -1;
    }
    return 0;
}

int CDebugUtility::fileWrite(const void* buffer, uint32_t size, const char* format, ...) {
    CScopedLock lock(&mLock);
    va_list ap;
    va_start(ap, format);
    const bool named = NameFile("FileWrite", buffer, size, format, ap);
    va_end(ap);
    if (!named) return -1;
    CRPCClient* rpc = CRPCClient::instance;
    return rpc && rpc->FileWrite(mName, nameLength(mName, sizeof mName), buffer, size, 0) == 0 ? 0 : -1;
}

// The request names the whole name buffer (128 bytes).
int CDebugUtility::fileInfo(uint32_t* size, const char* format, ...) {
    if (size) *size = 0;
    CScopedLock lock(&mLock);
    // The whole buffer is sent, so a longer name from an earlier call must not leave its tail
    // behind the new terminator.
    memset(mName, 0, sizeof mName);
    va_list ap;
    va_start(ap, format);
    vsnprintf(mName, sizeof mName, format, ap);
    va_end(ap);
    CRPCClient* rpc = CRPCClient::instance;
    if (!rpc) return -1;
    sRPCFileBlock b{};
    memcpy(b.name, mName, sizeof mName);
    b.nameLength = sizeof mName;
    // Two results count: whether the request went through, and what the host wrote into the block.
    // The file's size comes back in word196.
    if (rpc->FileInfo(&b) != 0 || b.result != 0) return -1;
    if (size) *size = b.word196;
    return 0;
}

bool CDebugUtility::getFileSize(const char* name, uint32_t length, uint32_t* size) {
    if (size) *size = 0;
    CRPCClient* rpc = CRPCClient::instance;
    if (!rpc || !name) return false;
    sRPCFileBlock b{};
    // The length is capped at the field's size, and the copy stops at a terminator found earlier.
    // The rest of the field stays zero, while the block reports the capped length rather than the
    // string's.
    const uint32_t n = length < kRpcFileNameBytes ? length : kRpcFileNameBytes;
    memcpy(b.name, name, nameLength(name, n));
    b.nameLength = n;
    if (rpc->FileInfo(&b) != 0 || b.result != 0) return false;
    if (size) *size = b.word196;
    return true;
}

int CDebugUtility::SaveBufferAsync(CBuffer* buffer, const char* base, const char* extension, long number, int index,
                                   uint32_t plane, uint32_t append) {
    CRPCClient* rpc = CRPCClient::instance;
    if (!rpc) return 0;
    if (!buffer || plane >= kPlanes || plane >= buffer->BlockCount()) {
        CLogger::Print("SaveBufferAsync: no plane %u to save\n", plane);
        return -1;
    }
    // A disabled back channel sends nothing and never calls back: nothing
    // may be held for it.
    if (!rpc->Enabled()) return -1;
    auto* d = CSharedMemory::instance ? static_cast<sDumpContext*>(CSharedMemory::instance->Malloc(
                                            sizeof(sDumpContext), kDumpTag, nullptr, nullptr, 0, "DebugUtil", __LINE__))
                                      : nullptr;
    if (!d) return -1;
    memset(d, 0, sizeof *d);
    // Base "raw", number 12, index 0 and extension "bin" give "/data/raw-12-0.bin". A longer path
    // is cut to the field.
    snprintf(d->name, sizeof d->name, "/data/%s-%ld-%d.%s", base ? base : "", number, index,
             extension ? extension : "");
    d->buffer = buffer;
    // The reference must be taken before sending, because the callback may run on the client's
    // task before AsyncFileWrite returns. After a successful send the record belongs to the
    // callback and must not be touched here.
    buffer->Retain(false, false);
    const uint32_t r = rpc->AsyncFileWrite(d->name, nameLength(d->name, sizeof d->name), buffer->BlockAddress(plane),
                                           buffer->BlockSize(plane), &dumpDone, d, &d->block, append);
    if (r != 0) {
        // Refused before it left: no answer will come to release it.
        CLogger::Print("Saving buffer %s fail, error=%d\n", d->name, static_cast<int>(r));
        buffer->Release(false, false);
        CSharedMemory::instance->Free(d);
    }
    return static_cast<int>(r);
}

void CDebugUtility::LogPrintBase64Image(const uint8_t* data, uint32_t, uint32_t stride, uint32_t width, uint32_t rows,
                                        uint32_t format, const char* lineFormat, const char* lastFormat,
                                        uint32_t lineLength) {
    constexpr uint32_t kMaxLine = 1024;
    // The upper limit on the line length keeps a line within `text`, and the lower one leaves room
    // for at least one group. Null data is accepted if there are no rows.
    if (format > 1 || lineLength < 4 || lineLength > kMaxLine || (rows && !data)) return;
    const char* line = lineFormat ? lineFormat : "%s";
    const char* last = lastFormat ? lastFormat : line;
    // The width is rounded up to whole groups, so a row is read up to that rounded width. Width 10
    // becomes 12, which is 4 groups a row; two rows make 8 groups, and a line length of 10 holds 2
    // groups, giving 4 lines of 8 characters.
    const uint32_t w = (width + 2) / 3 * 3;
    const uint64_t groups = uint64_t{w} * rows / 3, perRow = w / 3, perLine = lineLength / 4;
    char text[kMaxLine + 1];
    const uint8_t* row = data;
    const uint8_t* src = data;
    uint64_t inRow = 0, done = 0;
    while (true) {
        const uint64_t n = groups - done > perLine ? perLine : groups - done;
        // Decided before printing so that the last line gets its own format. An image with no
        // groups still prints one empty line that way.
        const bool final = done + n >= groups;
        for (uint64_t g = 0; g < n; ++g) {
            // Lines and rows break independently, so a line may run on into the next row. The step
            // by the stride waits until another group is needed.
            if (inRow == perRow) {
                row += stride;
                src = row;
                inRow = 0;
            }
            encode(src, format, text + 4 * g);
            ++inRow;
        }
        text[4 * n] = 0;
        done += n;
        CLogger::Print(final ? last : line, text);
        if (final) break;
    }
}
