// The pipe's micro-CPUs: COrvoPipeMcpu (one unit: its instruction and data
// memory, control register and interrupt service) and the controller
// "McpuController" that makes the units each codec needs, starts them for
// every frame and removes them when no client of a codec is left.
#pragma once
#include <stdint.h>

#include "encoder/flow/filter_base.h"
#include "framework/object/object.h"

enum eOrvoMcpuUnit : uint32_t {
    MCPU_MB_INPUT,
    MCPU_INTRA_EST,
    MCPU_MOTION_EST,
    MCPU_MODE_DECISION,
    MCPU_RECON_LUMA,
    MCPU_RECON_CHROMA,
    MCPU_CAVLC,
    MCPU_MD5,
    MCPU_RCR5,
    MCPU_BEF5,
    MCPU_SEB5,
    MCPU_UNITS
};
inline constexpr uint32_t kMcpuCodecAvc = 1, kMcpuCodecHevc = 0;

// A unit's interrupt service: acknowledges bits 8 and 12 and runs the
// callbacks of its own per-bit lists (which nothing fills so far).
class COrvoPipeMcpuISRManager : public CObject {
public:
    COrvoPipeMcpuISRManager(uint32_t irqRegister, uint32_t source, const char* name, CObject* parent);
    ~COrvoPipeMcpuISRManager() override;
    static int ServiceRoutine(void* self);
    uint32_t Passes() const { return mPasses; }

private:
    static constexpr int kCallbacks = 4;
    struct Callback {
        int (*plain)(void*);
        int (*withBit)(void*, int);
        void* argument;
    };
    uint32_t mIrqRegister, mSource, mRegistration = 0, mPasses = 0, mFailed = 0;
    Callback mLists[2][kCallbacks] = {};
};

class COrvoPipeMcpu : public CObject {
public:
    COrvoPipeMcpu(const char* name, CObject* parent, uint32_t type);
    ~COrvoPipeMcpu() override;
    int Init();
    void LoadFirmwareImageDynamic(int codec, int mode, bool force);
    int StartUnit(int codec, int mode, int force);
    void WriteMCPUCtrl(uint32_t value);
    int Start();
    int Stop();
    int ReadDMem(uint32_t offset, uint32_t length, void* dst);
    int WriteDMem(uint32_t offset, const void* src, uint32_t length);
    int WriteIMem(uint32_t offset, const void* src, uint32_t length);

    uint32_t type, imemBase = 0, dmemBase = 0, imemSize = 0, dmemSize = 0, control = 0, clear[2] = {};
    uint32_t loaded_codec = 0, loaded_mode = 0;
    uint8_t reload = 0;

private:
    const uint8_t* image(int codec, int mode, uint32_t* bytes) const;
    COrvoPipeMcpuISRManager* mIsr = nullptr;
};

class CORVOPipeMcpuController : public CORVOPipeMcpuControllerBase {
public:
    CORVOPipeMcpuController(const char* name, CObject* parent, int priority, bool debug);
    ~CORVOPipeMcpuController() override;
    int Init(bool avc);
    void McpuInit(bool avc);
    int Start(int avc, int mode, int force, unsigned, void*);
    void StartOrvoPipe(int avc, int mode, int force);
    void WriteMCPUCtrl(bool avc, uint32_t value);
    void ResetStatePerActiveClients(uint32_t numAvcClients, uint32_t numHevcClients);
    int CmdProcessor(unsigned long id, unsigned long length, unsigned long sync, void* argument) override;
    COrvoPipeMcpu* Unit(uint32_t type) const { return type < MCPU_UNITS ? mUnits[type] : nullptr; }

    uint8_t hevc_created = 0, avc_created = 0;

private:
    void make(uint32_t type);
    void remove(uint32_t type);
    COrvoPipeMcpu* mUnits[MCPU_UNITS] = {};
};
