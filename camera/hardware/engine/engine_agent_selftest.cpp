// The engine agent's resource-key self-test (property 0x5203): an
// operation, an action list and three io buffers from host files, the
// operation run on the engine, the five buffers saved back as "ref/NAME".
// Every offset and size the files give is checked against the file before
// it is used.
#include <string.h>

#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/hardware/engine/engine_agent.h"
#include "camera/hardware/engine/engine_operations.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"

namespace {
constexpr uint32_t kFiles = 5, kIoFirst = 2, kIoFiles = 3, kMiscTag = 0x4353494D;  // "MISC"
constexpr const char* kNames[kFiles] = {"operationbuf.bin", "actionbuf.bin", "iobuf0.bin", "iobuf1.bin", "iobuf2.bin"};
constexpr uint32_t kConfigAfter = 16, kEntriesAfter = 152, kEntryBytes = 84, kEntries = 7, kUnused = 0xFFFFFFFFu;

struct sFile {
    uint32_t size = 0;
    uint8_t *work = nullptr, *ref = nullptr;
};

void* alloc(uint32_t bytes) {
    return CSharedMemory::instance
               ? CSharedMemory::instance->Malloc(bytes, kMiscTag, nullptr, nullptr, 0, "KeySelfTest", __LINE__)
               : nullptr;
}
void release(void* p) {
    if (p && CSharedMemory::instance) CSharedMemory::instance->Free(p);
}

using camera_bytes::get16;
using camera_bytes::get32;

// Where the file's second word points, `after` bytes on, `bytes` of it whole.
const uint8_t* at(const sFile& f, uint32_t after, uint64_t bytes) {
    if (!f.work || f.size < 8) return nullptr;
    const uint64_t offset = uint64_t{get32(f.work + 4)} + after;
    return offset + bytes <= f.size ? f.work + offset : nullptr;
}
}  // namespace

void CIspEngineAgentTaskRidez::keySelfTest() {
    sFile f[kFiles];
    bool ok = true;
    for (uint32_t i = 0; i < kFiles && ok; ++i) {
        uint32_t size = 0;
        if (!CDebugUtility::getFileSize(kNames[i], CDebugUtility::kNameBytes, &size) || !size) continue;
        f[i].work = static_cast<uint8_t*>(alloc(size));
        f[i].ref = static_cast<uint8_t*>(alloc(size));
        ok = f[i].work && f[i].ref && CDebugUtility::loadDataFile(kNames[i], CDebugUtility::kNameBytes, f[i].ref, size);
        if (!ok) break;
        f[i].size = size;
        memset(f[i].work, 0, size);
        if (i < kIoFirst + 1) memcpy(f[i].work, f[i].ref, size);
    }
    const uint8_t* config = ok ? at(f[0], kConfigAfter, sizeof(sCIspGeneralProcessGCPrimConf_VadoruResKey)) : nullptr;
    const uint8_t* entries = ok ? at(f[1], kEntriesAfter, 0) : nullptr;
    if (!config || !entries) {
        CLogger::Print("%s: resource-key self-test: no operation or action buffer\n", Name());
    } else {
        sCIspGeneralProcessGCPrimConf_VadoruResKey c;
        memcpy(&c, config, sizeof c);
        runKeySelfTest(c, entries, static_cast<uint32_t>(f[1].work + f[1].size - entries), f);
    }
    for (sFile& x : f) {
        release(x.work);
        release(x.ref);
    }
}

void CIspEngineAgentTaskRidez::runKeySelfTest(const sCIspGeneralProcessGCPrimConf_VadoruResKey& c,
                                              const uint8_t* entries, uint32_t bytes, const void* files) {
    const sFile* f = static_cast<const sFile*>(files);
    sCIspBuffer buffers[kEntries] = {};
    sCIspBuffer* list[kEntries] = {};
    uint32_t n = 0;
    for (uint32_t k = 0; k < kEntries && (k + 1) * kEntryBytes <= bytes; ++k) {
        const uint8_t* e = entries + k * kEntryBytes;
        const uint32_t selector = get32(e);
        if (selector == kUnused) continue;
        const uint32_t io = selector & 0x7FFFFFFF, offset = get32(e + 4);
        const uint16_t stride = get16(e + 8), height = get16(e + 10), width = get16(e + 12), format = get16(e + 14);
        const sFile* file = io < kIoFiles ? &f[kIoFirst + io] : nullptr;
        if (!file || !file->work || uint64_t{offset} + uint64_t{height} * stride > file->size) {
            CLogger::Print("Insufficient buf. size: Action Buffer out of bound\n");
            CLogger::Print("Buffer %d sz %zu\n", static_cast<int>(file ? kIoFirst + io : io),
                           static_cast<size_t>(file ? file->size : 0));
            return;
        }
        buffers[k] = {reinterpret_cast<uintptr_t>(file->work + offset) & 0xFFFFFFFFu,
                      0,
                      width,
                      height,
                      stride,
                      format,
                      static_cast<uint16_t>(k),
                      {0, 0}};
        list[n++] = &buffers[k];
    }
    uint32_t* pio = static_cast<uint32_t*>(alloc(CIspOperationResKeyRidez::kTotalBytes));
    if (!pio) return;
    {
        CIspOperationRuntimeResourceRidez r;
        r.Acquire(&CIspOperationResKeyRidez::ISRKeyProcDone);
        CIspOperationResKeyRidez op("KeyOp", nullptr, &c, pio, CIspOperationResKeyRidez::kTotalBytes);
        const uint32_t status = op.Operate(r, list, n);
        CLogger::Print("%s: resource-key self-test: %u buffers, status 0x%x\n", Name(), n, status);
        for (uint32_t i = 0; i < kFiles; ++i)
            if (f[i].work && CDebugUtility::instance)
                CDebugUtility::instance->fileWrite(f[i].work, f[i].size, "ref/%s", kNames[i]);
        r.Release();
    }
    release(pio);
}
