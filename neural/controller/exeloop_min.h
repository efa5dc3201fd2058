// The engine execution loop and hardware state in the least form the
// controller's start-up order and host commands need: a place in the
// order, power up and down through the power-control service, the
// data-stream id, and the TD driver the program objects parse with. The
// loop's requests, interrupts and scheduling come with the call path.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

class CVektHWState : public CObject {
public:
    CVektHWState(const char* name, CObject* parent, int banks, int sections);
};

inline constexpr uint64_t kDsidRegs[3] = {0x26BC14008ull, 0x26BC18008ull, 0x26BC20010ull};
inline constexpr uint64_t kDsidReg4 = 0x26BC24050ull;
class CVektEngineExeLoop : public CObject {
public:
    static CVektEngineExeLoop* CreateVektEngine(const char* name, CObject* parent, int priority, CVektHWState* hw);
    static CVektEngineExeLoop* mInstance;
    ~CVektEngineExeLoop() override;
    void powerUpVekt();
    void powerDownVekt();
    void updateDSID(uint32_t dsid);
    void WaitAllIdle() {}
    void Reset();
    void SendSecureModeRequest(uint32_t) {}
    void setAbortMode(uint8_t) {}
    void setResetMode(uint8_t) {}
    void setTaskSwitchEventDisp(uint8_t) {}

private:
    CVektEngineExeLoop(const char* name, CObject* parent);
    bool mPowered;
};
