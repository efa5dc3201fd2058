#include "framework/debug/bundle.h"

#include <string.h>

#include "framework/heap/ruz_heap.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"

namespace {

// The tree keeps a terminated copy of the first `length` bytes; the bundle
// header keeps the name as given. A temporary lives through the base's
// construction.
struct sObjectName {
    sObjectName(const char* name, unsigned int length) {
        size_t n = name ? length : 0;
        if (n > kObjectNameBytes - 1) n = kObjectNameBytes - 1;
        if (n) memcpy(text, name, n);
        text[n] = '\0';
    }
    char text[kObjectNameBytes];
};

constexpr uint32_t kDumpTag = 0x44554D50u;  // 'DUMP'

// The host reads the bundle, so its block is host-shared; a rig without the
// allocator keeps it in the framework heap.
uint8_t* bundleMemory(uint64_t total, bool* shared) {
    *shared = CSharedMemory::instance != nullptr;
    if (*shared)
        return static_cast<uint8_t*>(
            CSharedMemory::instance->Malloc(total, kDumpTag, nullptr, nullptr, 0, __FILE__, __LINE__));
    return static_cast<uint8_t*>(_ruzAlignedAlloc(64, total));
}

uint32_t copyName(char* to, const char* name, unsigned int length) {
    uint32_t n = name ? (length < kBundleNameBytes ? length : kBundleNameBytes) : 0;
    if (n) memcpy(to, name, n);
    return n;
}

}  // namespace

uint64_t CBundle::SizeFor(unsigned int directories, unsigned int files, unsigned int dataSize) {
    uint64_t bytes = kBundleHeaderBytes + uint64_t{kBundleDirEntryBytes} * directories +
                     uint64_t{kBundleFileEntryBytes} * files + dataSize;
    return (bytes + 63) / 64 * 64;
}

CBundle::CBundle(unsigned int directories, unsigned int files, unsigned int dataSize, const char* name,
                 unsigned int nameLength)
    : CObject(sObjectName(name, nameLength).text, nullptr),
      mMemory(nullptr),
      mDirs(nullptr),
      mFiles(nullptr),
      mDirCapacity(0),
      mFileCapacity(0),
      mTotalSize(0),
      mNextData(0),
      mShared(false) {
    uint64_t total = SizeFor(directories, files, dataSize);
    if (total > UINT32_MAX) return;  // no block: every call below refuses
    mMemory = bundleMemory(total, &mShared);
    if (!mMemory) return;
    mTotalSize = static_cast<uint32_t>(total);
    mDirCapacity = directories;
    mFileCapacity = files;
    memset(mMemory, 0, mTotalSize);  // no stale bytes reach the host
    sBundleHeader* h = Header();
    h->nameLength = copyName(h->name, name, nameLength);
    h->totalSize = mTotalSize;
    h->dirTableOffset = kBundleHeaderBytes;
    h->fileTableOffset = kBundleHeaderBytes + kBundleDirEntryBytes * directories;
    mDirs = reinterpret_cast<sBundleDir*>(mMemory + h->dirTableOffset);
    mFiles = reinterpret_cast<sBundleFile*>(mMemory + h->fileTableOffset);
    for (uint32_t i = 0; i < directories; ++i) {
        memset(&mDirs[i], 0, sizeof(sBundleDir));
        mDirs[i].id = kBundleFreeId;
    }
    for (uint32_t i = 0; i < files; ++i) {
        memset(&mFiles[i], 0, sizeof(sBundleFile));
        mFiles[i].id = kBundleFreeId;
    }
    mNextData = h->fileTableOffset + kBundleFileEntryBytes * files;
}

CBundle::~CBundle() {
    if (!mShared) {
        _ruzFree(mMemory);
    } else if (CSharedMemory::instance) {
        CSharedMemory::instance->Free(mMemory);
    }
}

int CBundle::CreateDir(const char* name, unsigned int nameLength, unsigned int parent) {
    for (uint32_t i = 0; i < mDirCapacity; ++i) {
        sBundleDir& d = mDirs[i];
        if (d.id != kBundleFreeId) continue;
        d.id = i;
        d.nameLength = copyName(d.name, name, nameLength);
        d.parent = parent;
        Header()->directories++;
        return static_cast<int>(i);
    }
    return -1;
}

int CBundle::CreateFile(const char* name, unsigned int nameLength, unsigned int size, unsigned int directory,
                        unsigned int kind) {
    // A file whose data would reach past the block is refused.
    if (uint64_t{mNextData} + size > mTotalSize) return -1;
    for (uint32_t i = 0; i < mFileCapacity; ++i) {
        sBundleFile& f = mFiles[i];
        if (f.id != kBundleFreeId) continue;
        memset(&f, 0, sizeof f);
        f.id = i;
        f.nameLength = copyName(f.name, name, nameLength);
        f.capacity = size;
        f.dataOffset = mNextData;
        f.directory = directory;
        f.kind = kind;
        mNextData += size;
        Header()->files++;
        return static_cast<int>(i);
    }
    return -1;
}

sBundleFile* CBundle::CreatedFile(unsigned int file) const {
    if (file >= mFileCapacity || mFiles[file].id != file) return nullptr;
    return &mFiles[file];
}

int CBundle::WriteFile(unsigned int file, unsigned int length, const char* data, unsigned int offset,
                       unsigned int flush) {
    sBundleFile* f = CreatedFile(file);
    if (!f || offset > f->capacity || (length && !data)) return -1;
    uint64_t end = uint64_t{offset} + length;
    if (end > f->capacity) end = f->capacity;
    uint32_t bytes = static_cast<uint32_t>(end - offset);
    uint8_t* to = mMemory + f->dataOffset + offset;
    if (bytes) memcpy(to, data, bytes);
    f->length = static_cast<uint32_t>(end);
    if (flush && bytes) ZIV_cache_clean(to, bytes);
    f->flush = flush;
    return 0;
}

void CBundle::SetTag(unsigned int file, unsigned int index, unsigned int value) {
    sBundleFile* f = CreatedFile(file);
    if (f && index < kBundleTags) f->tags[index] = value;
}

int CBundle::FlushAll() {
    if (mMemory) ZIV_cache_clean(mMemory, mTotalSize);
    return 0;
}
