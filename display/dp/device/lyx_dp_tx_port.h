// One physical DisplayPort transmitter port: it carries the port's events
// (display request and release, hot plug, IRQ_HPD) to the one owner that
// registered for them, the transmitter controller.
#pragma once
#include "display/av/log/lyx_av_log.h"
#include "display/runtime/service/qumb_service.h"

class LyxDPTXPort : public QumbService {
    QUMB_DECLARE_CLASS(LyxDPTXPort)
public:
    using Handler = uint32_t (*)(QumbObject* owner, LyxDPTXPort* port);
    using HotPlugHandler = uint32_t (*)(QumbObject* owner, LyxDPTXPort* port, bool asserted);
    explicit LyxDPTXPort(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    void stop(QumbService* provider) override;
    void free() override;
    virtual bool handleStart(QumbService*) { return true; }
    virtual void handleStop(QumbService*) {}
    // A null owner clears all four handlers.
    uint32_t registerEventHandler(QumbObject* owner, Handler request, Handler release, HotPlugHandler hotPlug,
                                  Handler irq);
    uint32_t displayRequest();
    uint32_t displayRelease();
    uint32_t hotPlugDetectChangeOccurred(bool asserted);
    uint32_t interruptRequestOccurred();

private:
    LyxAVLogState log_;
    QumbObject* owner_ = nullptr;
    Handler request_ = nullptr, release_ = nullptr, irq_ = nullptr;
    HotPlugHandler hotPlug_ = nullptr;
};
