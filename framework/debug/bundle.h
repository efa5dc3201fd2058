// CBundle: a small file system (directories and tagged files) laid out in
// one 64-byte-aligned block the host reads whole, so that a component can
// dump several named pieces of state at once. Little-endian layout:
//   header (124 bytes) | directory table (48 each) | file table (132 each) | file data
// File data is handed out in creation order without alignment.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

inline constexpr uint32_t kBundleNameBytes = 32;
inline constexpr uint32_t kBundleHeaderBytes = 124;
inline constexpr uint32_t kBundleDirEntryBytes = 48;
inline constexpr uint32_t kBundleFileEntryBytes = 132;
inline constexpr uint32_t kBundleTags = 16;
inline constexpr uint32_t kBundleFreeId = 0xFFFFFFFFu;
inline constexpr uint32_t kBundleTag = 0x44554D50u;  // 'DUMP'

struct __attribute__((packed)) sBundleHeader {
    char name[kBundleNameBytes];
    uint32_t nameLength;
    uint32_t totalSize;
    uint32_t reserved0;
    uint32_t directories;
    uint32_t files;
    uint8_t reserved1[64];
    uint32_t dirTableOffset;
    uint32_t fileTableOffset;
};

struct __attribute__((packed)) sBundleDir {
    char name[kBundleNameBytes];
    uint32_t nameLength;
    uint32_t reserved;
    uint32_t parent;
    uint32_t id;
};

struct __attribute__((packed)) sBundleFile {
    char name[kBundleNameBytes];
    uint32_t nameLength;
    uint32_t capacity;
    uint32_t length;
    uint32_t dataOffset;
    uint32_t directory;
    uint32_t id;
    uint32_t kind;
    uint32_t reserved;
    uint32_t flush;
    uint32_t tags[kBundleTags];
};

static_assert(sizeof(sBundleHeader) == kBundleHeaderBytes);
static_assert(sizeof(sBundleDir) == kBundleDirEntryBytes);
static_assert(sizeof(sBundleFile) == kBundleFileEntryBytes);

class CBundle : public CObject {
public:
    CBundle(unsigned int directories, unsigned int files, unsigned int dataSize, const char* name,
            unsigned int nameLength);
    ~CBundle() override;
    void Info() const override {}

    int CreateDir(const char* name, unsigned int nameLength, unsigned int parent);
    int CreateFile(const char* name, unsigned int nameLength, unsigned int size, unsigned int directory,
                   unsigned int kind);
    // Copies what fits below the file's capacity; the file's length becomes
    // the end of this write. -1 for an unknown file or an offset past the
    // capacity (nothing written).
    int WriteFile(unsigned int file, unsigned int length, const char* data, unsigned int offset, unsigned int flush);
    void SetTag(unsigned int file, unsigned int index, unsigned int value);
    int FlushAll();

    uint8_t* Memory() const { return mMemory; }
    uint32_t TotalSize() const { return mTotalSize; }
    // Total bytes of a bundle of these capacities: a multiple of 64.
    static uint64_t SizeFor(unsigned int directories, unsigned int files, unsigned int dataSize);

private:
    sBundleHeader* Header() const { return reinterpret_cast<sBundleHeader*>(mMemory); }
    sBundleFile* CreatedFile(unsigned int file) const;

    uint8_t* mMemory;
    sBundleDir* mDirs;
    sBundleFile* mFiles;
    uint32_t mDirCapacity;
    uint32_t mFileCapacity;
    uint32_t mTotalSize;
    uint32_t mNextData;
    bool mShared;  // the block came from the host allocator
};
