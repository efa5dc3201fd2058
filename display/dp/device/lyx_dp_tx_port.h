// One physical DisplayPort transmitter port: it carries the port's events
// (display request and release, hot plug, IRQ_HPD) to the one owner that
// registered for them, the transmitter controller.
#pragma once
#include <functional>

#include "display/av/log/lyx_av_log.h"
#include "display/dp/link/lyx_dp_training_data.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/service/qumb_service.h"

class LyxDPAgileLinkRateTable;
struct LyxDPLinkRateRange;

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

    // The link interface a transmitter controller drives; these defaults are
    // those of a port without PHY controls.
    virtual uint32_t activate(bool /*preconfigured*/) { return kQumbUnsupported; }
    virtual uint32_t deactivate() { return 0; }
    // True when the port, not the core, detects hot plug.
    virtual bool handlesHotPlug() { return false; }
    virtual uint32_t forceHotPlugDetect(bool /*state*/) { return kQumbUnsupported; }
    virtual void inactiveSinkDetected() {}
    virtual uint32_t getMaxLaneCount() { return 4; }
    virtual uint32_t getMaxLinkRate() { return 6; }
    virtual uint32_t getLinkRate(uint32_t* /*code*/) { return kQumbUnsupported; }
    virtual uint32_t setLinkRate(uint32_t /*code*/) { return kQumbUnsupported; }
    virtual uint32_t setLaneCount(uint32_t /*count*/) { return kQumbUnsupported; }
    virtual uint32_t willChangeLinkConfiguration() { return 0; }
    virtual uint32_t didChangeLinkConfiguration() { return 0; }
    virtual bool supportsDownspread() { return false; }
    virtual uint32_t getDownspread(uint32_t* value) { return *value = 0, 0u; }
    virtual uint32_t setDownspread(uint32_t value) { return value ? kQumbUnsupported : 0; }
    virtual uint32_t setDriveSettings(const LyxDPDriveSetting*, uint32_t /*lanes*/) { return kQumbUnsupported; }
    virtual uint32_t getDriveSettings(LyxDPDriveSetting*, uint32_t /*lanes*/) { return kQumbUnsupported; }
    virtual bool supportsLaneMapping() { return false; }
    virtual uint32_t setLaneMapping(const uint8_t* /*map8*/) { return kQumbUnsupported; }
    // Agile link rates: the table (retained for the caller) or null; the
    // ranges the table is limited to, with an optional filter of rates; a
    // move to entry `index`, its rate into `rate`.
    using RateFilter = std::function<bool(uint64_t linkRate)>;
    virtual LyxDPAgileLinkRateTable* copyAgileLinkRateTable() { return nullptr; }
    virtual uint32_t setAgileLinkRateRanges(const LyxDPLinkRateRange*, uint32_t, RateFilter) {
        return kQumbUnsupported;
    }
    virtual uint32_t updateLinkRate(uint32_t /*index*/, uint64_t* /*rate*/) { return kQumbUnsupported; }
    // The port's diagnostic register sets (retained), or null.
    virtual QumbArray* copyRegisterSets() { return nullptr; }

protected:
    LyxAVLogState log_;

private:
    QumbObject* owner_ = nullptr;
    Handler request_ = nullptr, release_ = nullptr, irq_ = nullptr;
    HotPlugHandler hotPlug_ = nullptr;
};
