// The common base of every framework class, object or container: the debug
// level that gates its diagnostics and the first four virtual operations in
// their fixed slots (destructor, deleting destructor, DbgLevelSet,
// SpecialFn). Errors print at level 10 and above, warnings at 20, the
// chattier traces above them; every threshold a diagnostic checks is one of
// these names.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr int kDbgLevelError = 10;
inline constexpr int kDbgLevelWarning = 20;
inline constexpr int kDbgLevelTrace = 30;     // per-operation traces
inline constexpr int kDbgLevelDetail = 40;    // per-message and timeout detail
inline constexpr int kDbgLevelDump = 50;      // an object's Info dump
inline constexpr int kDbgLevelHostMax = 255;  // levels set from the host are clamped to this

class CDbgBase {
public:
    CDbgBase() = default;
    virtual ~CDbgBase() = default;
    // Stores the level; returns the previous one.
    virtual int DbgLevelSet(int level);
    // A class-specific hook reached from the host; 0 unless overridden.
    virtual unsigned long long SpecialFn(unsigned long long, unsigned long long, unsigned long long,
                                         unsigned long long);
    int DbgLevel() const { return mDbgLevel; }

    // Framework objects live on the framework heap (kernel heap as fallback);
    // when both are exhausted `new` answers null and constructs nothing.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer);

protected:
    int mDbgLevel = 0;
};
