// CTerminalOut: the stand-alone reader of "TERMINAL" (no host): a task
// that takes every text the logger sends on the host end of the local
// channel and prints it on the console, or through CLogger::Print when
// asked; a mirror, when set, receives each text too.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"
#include "framework/object/object.h"

class CTerminalOut : public CObject {
public:
    using Printer = int (*)(const char* format, va_list args);
    using Mirror = void (*)(const char* text, uint32_t kind);

    // `console` null: texts go through CLogger::Print.
    CTerminalOut(const char* name, CObject* parent, unsigned long priority, CChannelManager* manager,
                 unsigned long index, Printer console);
    ~CTerminalOut() override;
    void MirrorSet(Mirror mirror) { mMirror = mirror; }
    uint32_t Printed() const { return mPrinted; }
    uint32_t Refused() const { return mRefused; }

private:
    static void Task();
    static void Signal(void* self);
    void Drain();
    void Emit(const char* format, ...) __attribute__((format(printf, 2, 3)));

    CChannelManager* mManager;
    unsigned long mIndex;
    sIOPChannel* mRing;
    Printer mConsole;
    Mirror mMirror;
    _ziv_thread* mTask;
    volatile unsigned long* mDataSem;
    volatile unsigned long* mStopSem;
    volatile unsigned long* mDoneSem;
    uint32_t mPrinted;
    uint32_t mRefused;
    bool mEnding;
};
