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
    static inline CVektClient* instance = nullptr;

private:
    int mPriority;
};

class CIspEngineSanityCheckRidez {
public:
    CIspEngineSanityCheckRidez() { instance = this; }
    ~CIspEngineSanityCheckRidez() {
        if (instance == this) instance = nullptr;
    }
    static inline CIspEngineSanityCheckRidez* instance = nullptr;
};
