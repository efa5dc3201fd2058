// CDebugUtility "DebugUtil": the camera's reads of host files and its
// debug dumps through the back channel's file procedures (information 4,
// read 5, write 6). File names are printf-style; the shared name buffer
// is used under the utility's lock; a buffer dump does not wait (its
// buffer stays retained until the host has answered). Without the back
// channel every load, save and dump does nothing. LogPrintBase64Image
// prints a rectangle of memory into the log as Base64 text, for hosts
// that capture the log instead of files. The configurator makes it; the
// back channel implements it (camera/foundation/backchannel/debug_utility.cpp).
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"

class CBuffer;

class CDebugUtility : public CObject {
public:
    static constexpr uint32_t kNameBytes = 128, kDumpNameChars = 191;

    CDebugUtility(const char* name, CObject* parent);
    ~CDebugUtility() override;
    CDebugUtility(const CDebugUtility&) = delete;
    CDebugUtility& operator=(const CDebugUtility&) = delete;
    using CObject::Info;

    static CDebugUtility* instance;
    // The singleton's debug level, 10 without one.
    static int InstanceDbgLevel();

    // The environment's trace writer: -1 without the utility, else 0
    // whatever the host answered.
    static int saveDebugFile(void* buffer, unsigned long size, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // True when the host answered 0 and the file fit: a file longer than
    // `size` is cut at `size` by the back channel, and false says so.
    static bool loadDataFile(const char* name, uint32_t maxName, void* buffer, uint32_t size);
    static bool saveDataFile(const char* name, uint32_t maxName, const void* buffer, uint32_t size);
    // 0, 1 when the file was longer than `size` (its first `size` bytes
    // read), or -1; a null buffer or size 0 is refused before the host is
    // asked.
    int fileRead(void* buffer, uint32_t size, const char* format, ...) __attribute__((format(printf, 4, 5)));
    int fileWrite(const void* buffer, uint32_t size, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // The host's size of the file (0 when it answered no).
    int fileInfo(uint32_t* size, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static bool getFileSize(const char* name, uint32_t nameLength, uint32_t* size);
    // Plane `plane` (0-3) of `buffer` to "/data/<base>-<number>-<index>.<ext>";
    // the request's immediate result, 0 without the back channel.
    static int SaveBufferAsync(CBuffer* buffer, const char* base, const char* extension, long number, int index,
                               uint32_t plane, uint32_t append);
    // Format 0 encodes 3 bytes a group as standard Base64 (no fill), format
    // 1 the 4-byte packed form; other formats print nothing. Each line of
    // `lineLength` characters goes out through `lineFormat` ("%s" when
    // null), the last through `lastFormat` (the line format when null).
    static void LogPrintBase64Image(const uint8_t* data, uint32_t size, uint32_t stride, uint32_t width, uint32_t rows,
                                    uint32_t format, const char* lineFormat, const char* lastFormat,
                                    uint32_t lineLength);

private:
    // Refuses an empty buffer with a line naming `what`, else formats the
    // file's name into mName (the caller holds mLock).
    bool NameFile(const char* what, const void* buffer, uint32_t size, const char* format, va_list ap);
    _ruz_mutex mLock;
    char mName[kNameBytes] = {};
};
