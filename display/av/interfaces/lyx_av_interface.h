// The base of the AV interfaces a service or a split display creates as
// its children: the provider kept and held open while a client holds the
// interface (one client at a time), AV messages relayed to that client,
// termination deferred until it closes.
#pragma once
#include "display/av/log/lyx_av_log.h"
#include "display/runtime/service/qumb_service.h"

// The link commands of the AV interfaces, by number.
enum : uint32_t {
    kLyxAVCommandOpen = 1,
    kLyxAVCommandClose = 2,
    kLyxAVCommandPrepareLink = 3,
    kLyxAVCommandStartLink = 4,
    kLyxAVCommandDidStartLink = 5,
    kLyxAVCommandUpdateLink = 6,
    kLyxAVCommandWillStopLink = 7,
    kLyxAVCommandStopLink = 8,
    kLyxAVCommandCompleteLink = 9,
};
constexpr uint32_t kLyxAVStatusOpenedByOther = 0xe00002c5;
constexpr uint32_t kLyxAVStatusNotOpen = 0xe00002cd;
constexpr uint32_t kLyxAVStatusInternalError = 0xe00002c9;

class LyxAVInterface : public QumbService {
    QUMB_DECLARE_CLASS(LyxAVInterface)
public:
    explicit LyxAVInterface(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    // Waits (5 s at most) for a client still holding the interface open.
    void stop(QumbService* provider) override;
    void free() override;
    void message(uint32_t type, void* argument, QumbService* sender) override;
    void didTerminate(QumbService* provider, bool* defer) override;
    bool handleOpen(QumbService* client) override;
    void handleClose(QumbService* client) override;
    using QumbService::close;
    using QumbService::open;

    virtual bool handleStart(QumbService*) { return true; }
    virtual void handleStop(QumbService*) {}
    // Gated; a second client is refused (0xe00002c5 logged).
    virtual bool open(QumbService* client, uint32_t options, void* argument);
    virtual uint32_t close(QumbService* client, uint32_t options);
    virtual uint32_t getLocation() { return 0; }
    virtual uint32_t getUnit() { return 0; }
    virtual void registerInterface(uint32_t) { registerService(0); }
    QumbService* provider() const { return provider_; }

protected:
    uint32_t gated(const std::function<uint32_t()>& body);
    LyxAVLogState log_;
    QumbService* provider_ = nullptr;
    bool deferred_ = false;
};

// How long a stopping interface waits for its client to close it.
constexpr uint64_t kLyxAVInterfaceStopWaitUs = 5000000;
