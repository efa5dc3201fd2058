// The platform expert: QumbPlatformExpert turns the kernel's local and host
// power-state changes into power walks down the tree; LyxExpert stands for
// the chip and the board (the host's patched identity, the comms block of
// its role, role and location, the display timing targets, power clients
// and the idle depth); LyxExpertZ5540 is this chip's variant. Role-bound
// services derive from LyxRoleManagerBase; LyxExpertEPClient serves the
// host's ping and stage notification.
#pragma once
#include "display/runtime/endpoint/qumb_endpoint.h"
#include "ziv/device.h"

class QumbPlatformExpert : public QumbService {
    QUMB_DECLARE_CLASS(QumbPlatformExpert)
public:
    explicit QumbPlatformExpert(QumbDictionary* properties) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    virtual bool initPlatform(QumbService* provider);

    // A kernel change (remote 0 local, 1 host) as a power walk.
    void powerStateChange(uint32_t remote, uint32_t previous, uint32_t state);
    using QumbService::powerStateChange;
    uint32_t powerIndex(uint32_t remote) const { return remote ? remote_index_ : local_index_; }
    // The index of a kernel state, or -1.
    static int32_t indexOfState(uint32_t state);

protected:
    uint32_t local_mask_ = 0;
    uint32_t remote_mask_ = 0;
    uint32_t local_index_ = 0;
    uint32_t remote_index_ = 0;
};

// One entry of the power-event history.
struct LyxPowerEvent {
    uint64_t time_us;
    uint32_t kind;
    uint64_t values[3];
};
constexpr uint32_t kLyxPowerEvents = 64;
extern LyxPowerEvent gLyxPowerEvents[kLyxPowerEvents];
extern uint32_t gLyxPowerEventIndex;

// Messages of the expert to its children.
constexpr uint32_t kLyxMessagePropertySet = 0x40004001;
constexpr uint32_t kLyxMessageStageTransition = 0x40004002;
// To the expert's providers when the coprocessor runs headless (argument 1).
constexpr uint32_t kLyxMessageHeadless = 0x40004000;
constexpr uint32_t kLyxCommsSelectors = 9;

class LyxExpert : public QumbPlatformExpert {
    QUMB_DECLARE_CLASS(LyxExpert)
public:
    LyxExpert(QumbDictionary* properties, _ziv_device* const* comms)
        : QumbPlatformExpert(properties), comms_table_(comms) {}
    static LyxExpert* sharedInstance();
    // The timing dictionary of the attached panel, for the caller, or null.
    static QumbDictionary* getDisplayTiming();

    void free() override;
    uint32_t setProperty(const QumbObject* key, const QumbObject* value, QumbService* requester) override;
    using QumbService::setProperty;
    bool initPlatform(QumbService* provider) override;
    virtual bool handlePrePowerEnable() { return true; }
    virtual QumbDictionary* getDisplayTimingForTag(const QumbObject* tag);
    virtual uint32_t setCommsBits(uint32_t channel, uint32_t mask, bool set);
    virtual uint32_t getCommsWords(uint32_t channel, uint32_t* firmwareWord, uint32_t* hostWord);
    virtual uint32_t setCommsReady();
    virtual uint32_t setCommsStatusBits(uint32_t mask, bool set);
    virtual uint32_t getCommsStatus(uint32_t* out);
    virtual bool isPowerManaged();
    virtual uint32_t setPowerClient(bool on, QumbObject* client);
    virtual bool query() { return false; }
    virtual uint32_t operation() { return kQumbUnsupported; }
    virtual uint64_t getNextActivity();
    virtual void hook() {}
    virtual uint32_t getBoardID() { return board_id_; }
    virtual uint32_t getBoardRevision() { return board_revision_; }
    virtual uint32_t getChipID() { return chip_id_; }
    virtual uint32_t getChipRevision() { return chip_revision_; }
    virtual uint32_t stageTransition(uint32_t newStage);
    // Decided once per boot: a later call changes nothing.
    void setHeadless(bool headless);
    bool headlessDecided() const { return __atomic_load_n(&headlessDecided_, __ATOMIC_ACQUIRE); }
    bool isHeadless() const { return headless_; }

    uint32_t role() const { return role_; }
    uint32_t pipeIndex() const { return (role_ >> 8) & 0xFF; }
    uint32_t location() const { return (role_ >> 20) & 0xF; }
    uint32_t loadedInBootStage() const { return _loadedInBootStage; }
    QumbString* timingTag() const { return timing_tag_; }
    uint32_t powerClientCount() const { return power_clients_ ? power_clients_->getCount() : 0; }
    uint32_t defaultIdleWord() const { return default_idle_word_; }

protected:
    // Word `index` of the comms block.
    uint32_t commsRead(uint32_t index) const;
    void commsWrite(uint32_t index, uint32_t value) const;
    QumbDictionary* timingFromData(const QumbObject* tag, const char* source);
    uint32_t chooseIdleWord();

    _ziv_device* const* comms_table_;
    _ziv_device* comms_ = nullptr;
    uint32_t role_ = 0;
    uint32_t _loadedInBootStage = 0;
    uint32_t board_id_ = 0;
    uint32_t board_revision_ = 0;
    uint32_t chip_id_ = 0;
    uint32_t chip_revision_ = 0;
    uint32_t _displayID = 0;
    char _displayTimingTag[32] = {};
    QumbString* timing_tag_ = nullptr;
    QumbDictionary* display_targets_ = nullptr;
    uint8_t power_managed_ = 0;
    QumbArray* power_clients_ = nullptr;
    uint64_t suspend_threshold_ = 0;
    uint64_t gating_threshold_ = 0;
    uint64_t next_activity_ = 0;
    uint32_t default_idle_word_ = 2;
    uint64_t nap_threshold_ = 0;
    bool headlessDecided_ = false;
    bool headless_ = false;
};

class LyxExpertZ5540 : public LyxExpert {
    QUMB_DECLARE_CLASS(LyxExpertZ5540)
public:
    LyxExpertZ5540(QumbDictionary* properties, _ziv_device* const* comms) : LyxExpert(properties, comms) {}
    bool handlePowerStateChange(const uint32_t* target, const uint32_t* change, void* completion) override;
    QumbDictionary* getDisplayTimingForTag(const QumbObject* tag) override;
    uint32_t setCommsBits(uint32_t channel, uint32_t mask, bool set) override;

private:
    uint32_t shadow_[8] = {};
};

class LyxRoleManagerBase : public QumbService {
    QUMB_DECLARE_CLASS(LyxRoleManagerBase)
public:
    explicit LyxRoleManagerBase(QumbDictionary* properties) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    virtual bool isLocation();
};

class LyxExpertEPClient : public QumbEndpointInterfaceClientBase {
    QUMB_DECLARE_CLASS(LyxExpertEPClient)
public:
    explicit LyxExpertEPClient(QumbDictionary* properties) : QumbEndpointInterfaceClientBase(properties) {}
    void handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                       uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) override;
};

// The expert's property keys.
QumbStaticString* kLyxKeyPowerEnable();
QumbStaticString* kLyxKeyAllowNap();
QumbStaticString* kLyxKeyRegisterLocalPower();
QumbStaticString* kLyxKeyRegisterRemotePower();
QumbStaticString* kLyxKeyPowerStateMsgMask();
QumbStaticString* kLyxKeyRemotePowerMsgMask();
QumbStaticString* kLyxKeyDisplayTargets();
QumbStaticString* kLyxKeyLyxRole();
QumbStaticString* kLyxKeyLyxLocation();
