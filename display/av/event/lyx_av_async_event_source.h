// Work an AV object wants done soon but not now: signalled with a delay,
// forwarded by the source's own thread to the owner's workloop, where the
// action runs in the owner's gate. Signals coalesce; cancel disarms and
// waits for a running action.
#pragma once
#include <functional>

#include "display/runtime/workloop/qumb_workloop.h"

class QumbService;

class LyxAVAsyncEventSource : public QumbEventSource {
    QUMB_DECLARE_CLASS(LyxAVAsyncEventSource)
public:
    using Action = std::function<void(LyxAVAsyncEventSource*)>;
    static LyxAVAsyncEventSource* withAction(Action action, QumbService* owner, const char* name);

    virtual void signal(uint64_t delayUs);
    virtual void signalNow() { signal(0); }
    virtual void cancel();
    void disable() override;
    void free() override;

    const char* name() const { return name_; }
    uint64_t delay() const { return delay_; }
    bool isArmed() const { return __atomic_load_n(&armed_, __ATOMIC_ACQUIRE) != 0; }
    // Test hook: hold the busy byte as a signal (1) or a cancel (2), or free it (0).
    void setBusyForTesting(uint8_t holder) { __atomic_store_n(&busy_, holder, __ATOMIC_RELEASE); }

protected:
    LyxAVAsyncEventSource() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    bool initWithOwner(QumbService* owner, const char* name);
    void deliver();

    enum : uint8_t { kFree = 0, kSignalling = 1, kCancelling = 2 };

    Action work_;
    QumbService* owner_ = nullptr;
    QumbWorkloop* ownerLoop_ = nullptr;
    QumbWorkloop* ownLoop_ = nullptr;
    QumbTimerEventSource* timer_ = nullptr;
    char name_[16] = {};
    uint64_t delay_ = 0;
    uint8_t armed_ = 0;
    uint8_t inFlight_ = 0;
    uint8_t failHard_ = 0;
    uint8_t busy_ = kFree;
};
