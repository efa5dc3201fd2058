// Stand-ins for the camera services that later work brings: each is a
// named object under its own class with its class-wide instance pointer
// and constructor arguments, and nothing more. Each class is replaced
// whole by its own service.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

// The common shape: the instance pointer names the object while it lives
// (every service clears it on the way out, so none is left dangling).
template <typename Self>
class CServiceStandin : public CObject {
public:
    CServiceStandin(const char* name, CObject* parent) : CObject(name, parent) {
        Self::instance = static_cast<Self*>(this);
    }
    ~CServiceStandin() override {
        if (Self::instance == this) Self::instance = nullptr;
    }
};

class CMotionService : public CServiceStandin<CMotionService> {
public:
    CMotionService(const char* name, CObject* parent, uint32_t, uint32_t) : CServiceStandin(name, parent) {}
    static inline CMotionService* instance = nullptr;
};

class CLensService : public CServiceStandin<CLensService> {
public:
    CLensService(const char* name, CObject* parent, uint32_t, uint32_t) : CServiceStandin(name, parent) {}
    static inline CLensService* instance = nullptr;
};

class CNoiseModel : public CServiceStandin<CNoiseModel> {
public:
    CNoiseModel(const char* name, CObject* parent, uint32_t) : CServiceStandin(name, parent) {}
    static inline CNoiseModel* instance = nullptr;
};




class CProcWindowService : public CServiceStandin<CProcWindowService> {
public:
    CProcWindowService(const char* name, CObject* parent, uint32_t) : CServiceStandin(name, parent) {}
    static inline CProcWindowService* instance = nullptr;
};

// Process-wide: the registry reuses one that exists.
class CDepthService : public CObject {
public:
    CDepthService(const char* name, CObject* parent, uint32_t, uint32_t) : CObject(name, parent) {
        ms_depthService = this;
    }
    ~CDepthService() override {
        if (ms_depthService == this) ms_depthService = nullptr;
    }
    static inline CDepthService* ms_depthService = nullptr;
};

// Process-wide, named as is and parentless.
class COverlayService : public CServiceStandin<COverlayService> {
public:
    COverlayService() : CServiceStandin("OverlayService", nullptr) {}
    static inline COverlayService* instance = nullptr;
};
