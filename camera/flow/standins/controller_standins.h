// Stand-ins for objects the stream controller of this generation makes
// that later work brings: the neural-engine client and the ISP engine's
// sanity checker. Each keeps its name and constructor arguments only and
// is replaced whole by its own work.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

class CVektClient : public CObject {
public:
    CVektClient(const char* name, CObject* parent, int priority) : CObject(name, parent), mPriority(priority) {
        instance = this;
    }
    ~CVektClient() override {
        if (instance == this) instance = nullptr;
    }
    int Priority() const { return mPriority; }
    // The neural engine's IPC endpoint as the host sets it: kept, so that
    // the client that replaces this one finds it.
    struct sEndpoint {
        uint32_t endpoint;
        uint64_t read, write, notifier;
        uint32_t readLength, writeLength, value, line;
        uint64_t doorbell;
        uint32_t doorbellBytes;
        bool set;
    };
    int IpcEndpointSet(uint32_t endpoint, uint64_t read, uint32_t readLength, uint64_t write, uint32_t writeLength,
                       uint64_t notifier, uint32_t value, uint32_t line, uint64_t doorbell, uint32_t doorbellBytes) {
        mEndpoint = {endpoint, read, write, notifier, readLength, writeLength, value, line, doorbell, doorbellBytes, true};
        return 0;
    }
    void IpcEndpointUnset(uint32_t endpoint) {
        if (endpoint == mEndpoint.endpoint) mEndpoint.set = false;
    }
    const sEndpoint& Endpoint() const { return mEndpoint; }
    // The client's properties: the last one written is kept and read back.
    int PropertyWrite(uint32_t property, uint32_t value) {
        mProperty = property, mValue = value;
        return 0;
    }
    int PropertyRead(uint32_t property, uint32_t* value) {
        if (property != mProperty || !value) return -1;
        *value = mValue;
        return 0;
    }
    static inline CVektClient* instance = nullptr;

private:
    int mPriority;
    uint32_t mProperty = 0, mValue = 0;
    sEndpoint mEndpoint = {};
};

