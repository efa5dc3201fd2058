// The driver component: every block of the always-on audio path is one,
// named by an identity and a type code, registered in one global hash map
// when it is built, and taken through one configuration life cycle:
// idle (1) -> configuration set (2) -> configured (3), and back by
// deConfigure and clearConfig. Enabling is the driver's own business. Each
// public operation runs under the component's recursive driver mutex.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/audio/drivers/ziv_mutex.h"
#include "alwayson/audio/framework/af_status.h"

namespace af {

constexpr uint32_t kNoConfigBuffer = 0xE00002BD;
constexpr uint32_t kRegistryNotReady = 0xE00002D9;

class ClockSource;

class Component {
public:
    enum State : uint8_t { kIdle = 1, kConfigSet = 2, kConfigured = 3 };

    // A null buffer or a size of 0 leaves the component without one.
    Component(uint32_t id, uint32_t type, ZIVMutex* lock, void* configBuffer, uint64_t configSize);
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual Component* handleInterrupt(uint64_t) { return this; }
    // The clock this component drives, for the clock components.
    virtual ClockSource* asClock() { return nullptr; }
    virtual uint64_t getConfigSize() const = 0;
    virtual uint32_t _performInit() { return kOk; }
    virtual uint32_t _performSetConfig(const void* config, uint64_t size);
    virtual uint32_t _performEnable(bool, bool*) { return kOk; }
    virtual uint32_t _performReset() { return kOk; }
    virtual bool _performIsValidConfig(const void*, uint64_t) { return true; }
    virtual uint32_t _performClearConfig() { return kOk; }
    virtual uint32_t _performConfigure() { return kOk; }
    virtual uint32_t _performDeConfigure() { return kOk; }
    virtual bool _performIsConfigMatch(const void* config, uint64_t size);

    // Re-setting a set configuration succeeds only with the same bytes.
    uint32_t setConfig(const void* config, uint64_t size);
    bool isValidConfig(const void* config, uint64_t size);
    bool isConfigMatch(const void* config, uint64_t size);
    uint32_t configure();
    uint32_t deConfigure();
    uint32_t clearConfig();
    uint32_t enable(bool on);
    uint32_t reset();

    uint32_t id() const { return mId; }
    uint32_t type() const { return mType; }
    uint8_t state() const { return mState; }
    bool isConfigSet() const { return mState >= kConfigSet; }
    bool enabled() const { return mEnabled; }
    ZIVMutex* lock() const { return mLock; }

    // The most recently built component of (id, type); 0xE00002D9 before
    // any exists, 0xE00002F0 when none matches.
    static uint32_t getComponent(uint32_t id, uint32_t type, Component** out);
    static Component* find(uint32_t id, uint32_t type);
    // Every component, bucket by bucket (the start-up's init pass).
    static void forEach(void (*visit)(Component* component, void* context), void* context);
    static uint32_t registeredCount();

protected:
    const void* configBuffer() const { return mConfigBuffer; }
    uint64_t configBufferSize() const { return mConfigSize; }

private:
    uint32_t registerComponent(bool add);

    Component* mNext = nullptr;
    uint32_t mId;
    uint32_t mType;
    uint8_t mState = kIdle;
    bool mEnabled = false;
    uint64_t mConfigSize;
    void* mConfigBuffer;
    ZIVMutex* mLock;
};

// A component without a configuration of its own (power states, gates).
class PlainComponent : public Component {
public:
    PlainComponent(uint32_t id, uint32_t type, ZIVMutex* lock) : Component(id, type, lock, nullptr, 0) {}
    uint64_t getConfigSize() const override { return 0; }
};

// A component with its own configuration storage of `T`.
template <typename T>
class ConfiguredComponent : public Component {
public:
    ConfiguredComponent(uint32_t id, uint32_t type, ZIVMutex* lock) : Component(id, type, lock, &mConfig, sizeof(T)) {}
    uint64_t getConfigSize() const override { return sizeof(T); }

protected:
    T mConfig{};
};

}  // namespace af
