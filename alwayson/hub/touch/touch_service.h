// "ttw": the touch controller's service. It turns the controller's
// messages into HID-style event records for the host (tap-to-wake outside
// the screen's twelve regions 0x90, pen position 0x92, touch status 0x93,
// device state 0xD0), sends itself command 5 {56, region << 16} for a tap
// inside a region (the aggregate dictionary on its chain counts it and
// tells the host once enabled), tells the controller the device state that
// "zma" reports, and relays data between the controller and the
// wireless-charging chip ("wireless_chrg").
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/aggregate_dictionary.h"
#include "alwayson/hub/service/qel_service.h"
#include "alwayson/hub/touch/touch_link.h"
#include "ziv/thread_mutex.h"
#include "ziv/workloop.h"

class RadezTouchService;

// A peer service the touch service serves: bound at configure by name.
class RadezTouchDataSource {
public:
    explicit RadezTouchDataSource(const char* peer) : peerName_(peer) {}
    virtual ~RadezTouchDataSource() = default;
    virtual uint32_t init(RadezTouchService* service, RunLoop* runLoop);
    virtual uint32_t configure();
    // A request of a peer service: 0xE00002C7 when it is not this source's.
    virtual uint32_t receive(uint32_t id, const void* in, uint64_t length, uint64_t client) { return kQelUnsupported; }
    // Property 209's {kind, value}: 0xE00002C7 when not this source's.
    virtual uint32_t set(uint64_t kind, uint64_t value) { return kQelUnsupported; }
    // Data of the controller for a peer: 0xE00002C7 when not taken.
    virtual uint32_t forward(uint32_t request, const void* data, uint64_t length) { return kQelUnsupported; }
    virtual void publish() {}
    QelServiceTableEntry* peer() const { return peer_; }
    void signal() { ZIV_eventsource_signal(&source_); }

protected:
    static uint32_t publishAction(void* context);
    RadezTouchService* service_ = nullptr;
    const char* peerName_;
    QelServiceTableEntry* peer_ = nullptr;
    _ziv_eventsource source_ = {};
};

// The device state from "zma": 1 when its report says 5 and 2, 0 for any
// other non-zero first byte with 2, else 2.
class TouchDeviceStateSource : public RadezTouchDataSource {
public:
    TouchDeviceStateSource() : RadezTouchDataSource("zma") {}
    uint32_t receive(uint32_t id, const void* in, uint64_t length, uint64_t client) override;
    uint32_t set(uint64_t kind, uint64_t value) override;
    void publish() override;
    uint8_t state() const { return state_; }

private:
    void change(uint8_t state);
    uint8_t state_ = 2;
    uint8_t known_ = 0;
};

// Up to 16 bytes from "wireless_chrg" for the controller, four queued.
class TouchWirelessRelay : public RadezTouchDataSource {
public:
    static constexpr uint32_t kMaxBytes = 16, kEntries = 4;
    TouchWirelessRelay() : RadezTouchDataSource("wireless_chrg") {}
    uint32_t init(RadezTouchService* service, RunLoop* runLoop) override;
    uint32_t receive(uint32_t id, const void* in, uint64_t length, uint64_t client) override;
    uint32_t forward(uint32_t request, const void* data, uint64_t length) override;

private:
    struct Entry {
        uint8_t bytes[kMaxBytes];
        uint64_t length;
    };
    static_assert(sizeof(Entry) == 24, "a relay entry is 24 bytes");
    static void deliver(void* element, void* context);
    _ziv_eventsource_queue queue_ = {};
};

class RadezTouchService : public QelService, public TouchLinkClient {
public:
    static constexpr uint32_t kDescriptorBytes = 174;
    static constexpr uint32_t kEventFlags = 0x180002;
    static constexpr uint8_t kTapReport = 0x90, kPenReport = 0x92, kStatusReport = 0x93, kStateReport = 0xD0;
    static constexpr uint32_t kRegionCommand = 5, kRegionKey = 56;
    static constexpr uint16_t kFullScale = 32768;
    enum Counter : uint32_t {
        kSentState,
        kSentValue,
        kSentData,
        kSentOther,
        kTaps,
        kPens,
        kStatuses,
        kData,
        kCounters,
    };

    explicit RadezTouchService(TouchLink* link);

    static constexpr uint32_t kPriority = 100;

    uint32_t init(RunLoop* runLoop, QelServiceTableEntry* row) override;
    uint32_t priority(uint32_t* prio) override {
        *prio = kPriority;
        return 0;
    }
    uint32_t configure(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t request(uint32_t id, const void* in, uint64_t inLength, uint64_t client, void* reply) override;
    uint32_t describe(void* out, QelAnswerLength* length) override;

    void linkReady() override;
    void touchStatus() override;
    void tapToWake(uint16_t x, uint16_t y) override;
    void penPosition(uint16_t x, uint16_t y) override;
    void controllerData(const uint8_t* data, uint32_t length) override;
    void oneByteMessage(uint8_t value) override;

    // From the data sources.
    void publishState(uint8_t state);
    void relayToController(const uint8_t* data, uint32_t length);

    // The region of a tap at (x, y') with y' already flipped, or -1.
    static int regionOf(uint16_t x, uint16_t y);
    static const uint8_t* reportDescriptor(uint32_t* length);
    uint64_t counter(Counter c);
    TouchLink* link() { return link_; }
    TouchDeviceStateSource& deviceState() { return deviceState_; }
    AggregateDictionary& dictionary() { return dictionary_; }
    AggregateDictionary* boardDictionary() override { return &dictionary_; }

private:
    void count(Counter c);
    void sendPosition(uint8_t report, uint16_t x, uint16_t y);
    void registerReports();
    static uint64_t reportValue(void* context, uint32_t channel, uint64_t* second);

    TouchLink* link_;
    TouchDeviceStateSource deviceState_;
    TouchWirelessRelay wireless_;
    RadezTouchDataSource* sources_[2];
    mtx_t lock_ = {};
    uint8_t flag_ = 0;
    uint64_t counters_[kCounters] = {};
    AggregateDictionaryStorage dictionary_;
};
