// Slow adaptive clocking of the internal panel, the host's side of it:
// tracks the one agile display, tells the host each clock domain's
// aggressor table once (CDI is LCD index 0, the eDP link 1), and hands the
// host's choice of aggressor row to the display, which retunes its clock.
// Everything that changes the display, the tables or the indices runs in
// the gate of the controller's own workloop "sac-controller"; the
// notifications only queue.
#pragma once
#include <functional>

#include "display/av/log/lyx_av_log.h"
#include "display/av/sac/lyx_av_remote_sac_controller.h"
#include "ziv/lock.h"
#include "ziv/queue.h"

class LyxAVAsyncEventSource;
class LyxDPAgileLinkRateTable;
class LyxDPSACAggressorTable;
class QumbSerialize;

enum : uint32_t {
    kSACDomainCDI = 0,
    kSACDomainEDP = 1,
};
constexpr uint32_t kSACDisplayQueueCapacity = 8;

class CorvaneLyxDPDisplaySACController : public LyxAVRemoteSACController {
    QUMB_DECLARE_CLASS(CorvaneLyxDPDisplaySACController)
public:
    explicit CorvaneLyxDPDisplaySACController(QumbDictionary* properties = nullptr)
        : LyxAVRemoteSACController(properties) {}
    bool start(QumbService* provider) override;
    void free() override;

    uint32_t handleDisplayPublish(QumbService* service) override;
    uint32_t handleDisplayTerminate(QumbService* service) override;
    uint32_t selectAggressor(uint32_t lcdIndex, uint32_t aggressorIndex) override;
    uint32_t bootComplete() override;
    // Queues the display (null for none) to become the current one.
    void setDisplay(QumbService* display);

    QumbService* display() const { return _display; }
    uint32_t cdiAggressorIndex() const { return _cdiAggressorIndex; }
    uint32_t edpAggressorIndex() const { return _edpAggressorIndex; }
    QumbWorkloop* sacWorkloop() const { return _sacWorkloop; }

protected:
    // What the controller asks of an agile display, in one place.
    virtual QumbService* castToAgileDisplay(QumbService* service);
    virtual LyxDPSACAggressorTable* copyCDIAggressorTable(QumbService* display);
    virtual LyxDPAgileLinkRateTable* copyEDPAggressorTable(QumbService* display);
    virtual uint32_t selectDisplayCDIAggressor(QumbService* display, uint32_t index);
    virtual uint32_t selectDisplayEDPAggressor(QumbService* display, uint32_t index);

private:
    struct Domain;
    uint32_t gated(const std::function<uint32_t()>& body);
    void setDisplayAsync();
    uint32_t setDisplayGated(QumbService* display);
    void initDomain(const Domain& domain, QumbService* display, LyxDPSACAggressorTable* offered);
    uint32_t selectCDIAggressorGated(uint32_t index);
    uint32_t selectEDPAggressorGated(uint32_t index);
    bool serializeState(QumbSerialize* serializer);
    bool publishState();

    QumbWorkloop* _sacWorkloop = nullptr;
    QumbService* _display = nullptr;
    LyxAVAsyncEventSource* _setDisplayAsyncEventSource = nullptr;
    _ziv_queue _setDisplayQueue{};
    bool queueReady_ = false;
    _ziv_lock _setDisplayLock{};
    // The display queued last, so that its termination is not missed
    // before it becomes the current one.
    QumbService* lastQueued_ = nullptr;
    LyxDPSACAggressorTable* _cdiAggressorTable = nullptr;
    uint32_t _cdiAggressorIndex = 0;
    LyxDPAgileLinkRateTable* _edpAggressorTable = nullptr;
    uint32_t _edpAggressorIndex = 0;
    uint8_t _bootComplete = 0;
    LyxAVLogState log_;
};
