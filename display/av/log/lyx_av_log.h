// The AV model's log: per-class levels and debug masks read once from the
// boot arguments, and the one formatter every AV object writes through.
// Callers test their own copy of level and mask before they format.
#pragma once
#include <stddef.h>
#include <stdint.h>

class QumbObject;

// Level 3 failures, 4 warnings, 6 information, 7 debug.
enum LyxAVLogLevel : uint32_t {
    kLyxAVLogError = 3,
    kLyxAVLogWarning = 4,
    kLyxAVLogInfo = 6,
    kLyxAVLogDebug = 7,
};

uint32_t LyxAVLogGetLevel(const char* classKey);
uint32_t LyxAVLogGetMask(const char* classKey);
void LyxAVLogSetLevel(const char* classKey, uint32_t level);
void LyxAVLogSetMask(const char* classKey, uint32_t mask);
// A number stored under `key` in the class's entry; false when there is none.
bool LyxAVLogGetSettingNumber(const char* classKey, const char* key, uint64_t* value);
// Test hook: the table again from the current boot arguments.
void LyxAVLogRebuildForTesting();

void __LyxAVLogMessage(const QumbObject* object, const char* method, const void* dumpData, size_t dumpLength,
                       const char* format, ...) __attribute__((format(printf, 5, 6)));

// What an object keeps of its class's settings.
struct LyxAVLogState {
    uint32_t level = 0;
    uint32_t mask = 0;
    void load(const char* classKey) {
        level = LyxAVLogGetLevel(classKey);
        mask = LyxAVLogGetMask(classKey);
    }
    bool wants(uint32_t messageLevel) const { return level >= messageLevel; }
    bool wantsDebug(uint32_t category) const { return level >= kLyxAVLogDebug && (mask & category) != 0; }
};

#define LYX_AV_LOG(state, lvl, object, ...)                                                     \
    do {                                                                                        \
        if ((state).wants(lvl)) __LyxAVLogMessage((object), __func__, nullptr, 0, __VA_ARGS__); \
    } while (0)
// A debug line followed by a hex dump of `length` bytes at `data`.
#define LYX_AV_DEBUG_DUMP(state, category, object, data, length, ...)                                           \
    do {                                                                                                        \
        if ((state).wantsDebug(category)) __LyxAVLogMessage((object), __func__, (data), (length), __VA_ARGS__); \
    } while (0)
#define LYX_AV_DEBUG(state, category, object, ...)                                                        \
    do {                                                                                                  \
        if ((state).wantsDebug(category)) __LyxAVLogMessage((object), __func__, nullptr, 0, __VA_ARGS__); \
    } while (0)
