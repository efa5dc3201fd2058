// A loaded program: a private copy of its load record, its sections wired,
// its operation and procedure tables parsed, and the TD headers of every
// engine operation rewritten in place so the engine runs each operation as
// one network. CVektProgramRidez is this hardware generation's object.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"
#include "neural/drivers/vekt_td.h"
#include "neural/programs/program_format.h"

class CVektProgram : public CObject {
public:
    CVektProgram(const char* name, CObject* parent) : CObject(name, parent), prog(nullptr) {}
    virtual int SetProgram(const sCTrevCmdProgramLoad* load, bool checkIds) = 0;
    virtual int UnSetProgram() = 0;
    virtual int MapProgram() = 0;
    virtual void UnMapProgram() = 0;
    virtual void enableFullEvent(bool on) = 0;
    virtual void enableTDReadOnly(bool readOnly, bool check) = 0;
    virtual uint32_t getTotalDbgEvent() const = 0;
    virtual const uint8_t* getActionProperty(uint32_t procedureId, uint32_t actionId) = 0;
    virtual uint32_t getNbrOfAction(uint32_t procedureId) = 0;
    virtual uint32_t getProcedureCallType(uint32_t procedureId) = 0;
    virtual const sCTrevCmdProgramOperationProperty* getOp(uint32_t opId) = 0;
    virtual uint32_t getOpType(uint32_t opId) = 0;
    virtual uint32_t getOpTaskType(uint32_t opId, uint32_t task) = 0;
    virtual const uint8_t* getSoftOpTaskDesc(uint32_t opId, uint32_t task) = 0;
    virtual uint32_t getTDSize(uint32_t taskId) = 0;
    // After a run stopped at TD `tdIndex`: the engine's registers, kernel
    // memory and L2, the call and its buffers, to "./td_<tdIndex>/".
    virtual void SaveRunToTdStop(const sCTrevCmdProcedureCall* call, uint32_t tdIndex) = 0;

    // The debug files of the program manager's flags: the load record and
    // its sections to "./program/", a completed call and its buffers to
    // "./program/procedure_<id>/", a call's statistics buffer.
    static void SaveProgram(const sCTrevCmdProgramLoad* load);
    static void SaveProcedureCall(const sCTrevCmdProcedureCall* call);
    static void SaveStatsBuffer(const sCTrevCmdProcedureCall* call);

    sCTrevCmdProgramLoad* prog;  // the load-record copy
};

class CVektProgramRidez : public CVektProgram {
public:
    CVektProgramRidez(const char* name, CObject* parent);
    ~CVektProgramRidez() override;

    // 1 when the program was copied, mapped, parsed and its TDs updated;
    // 0 (nothing left mapped) when a section breaks a parse condition.
    int SetProgram(const sCTrevCmdProgramLoad* load, bool checkIds) override;
    int UnSetProgram() override;
    int MapProgram() override;
    void UnMapProgram() override;
    void enableFullEvent(bool on) override { mFullEvent = on; }
    void enableTDReadOnly(bool readOnly, bool check) override {
        mTdReadOnly = readOnly;
        mReadOnlyCheck = check;
    }
    uint32_t getTotalDbgEvent() const override { return totDbgEvent; }
    const uint8_t* getActionProperty(uint32_t procedureId, uint32_t actionId) override;
    uint32_t getNbrOfAction(uint32_t procedureId) override;
    uint32_t getProcedureCallType(uint32_t procedureId) override;
    const sCTrevCmdProgramOperationProperty* getOp(uint32_t opId) override;
    uint32_t getOpType(uint32_t opId) override;
    uint32_t getOpTaskType(uint32_t opId, uint32_t task) override;
    const uint8_t* getSoftOpTaskDesc(uint32_t opId, uint32_t task) override;
    uint32_t getTDSize(uint32_t taskId) override;
    void SaveRunToTdStop(const sCTrevCmdProcedureCall* call, uint32_t tdIndex) override;

    uint32_t OperationCount() const { return operationNbr; }
    uint32_t ProcedureCount() const { return procNbr; }
    uint32_t OperationIndexOf(uint32_t procedure) const { return procedure < procNbr ? procInfo[procedure] : ~0u; }

private:
    bool parseOperation();
    bool parseProc();
    bool updateTdPropOneOperation(uint8_t* tdBase, uint64_t tdSize, VEKTRegs_t* image, uint32_t start, uint32_t end,
                                  bool checkIds);
    bool updateReadOnlyTdPropOneOperation(const uint8_t* tdBase, uint64_t tdSize, VEKTRegs_t* image, uint32_t start,
                                          uint32_t end, bool checkIds);
    bool tdChainedTo(const vekt_TD_HEADER_t& h, const sCTrevCmdProgramTDProperty& next) const;
    bool lastTdChained(const vekt_TD_HEADER_t& h, uint32_t t, uint32_t start, uint32_t end) const;
    bool taskIdsAgree(const vekt_TD_HEADER_t& h, uint32_t propId, uint32_t index, const char* end) const;
    bool engineCountAgrees(const vekt_TD_HEADER_t& h, const VEKTRegs_t* image, uint32_t t) const;
    bool failed(const char* condition, uint32_t td = ~0u) const;
    void netStat(uint32_t start, uint32_t end) const;
    const uint8_t* procedureRecord(uint32_t procedureId, uint64_t* len);
    const sCTrevCmdProgramTDSectionListHeader* tdProp() const;

    const sCTrevCmdProgramTDSectionListHeader* pTdProp;
    uint32_t procNbr;
    uint32_t operationNbr;
    uint32_t procInfo[maxProcPerProgram];
    sCTrevCmdProgramOperationProperty singleOp;
    const sCTrevCmdProgramOperationProperty* opTable[maxOperationPerProgram];
    uint32_t totDbgEvent;
    bool mFullEvent, mTdReadOnly, mReadOnlyCheck, mMapped;

    static VEKTRegs_t* pOutVekt[2];
    static bool sImageUsed[2];
    static uint32_t refCount;
};

CVektProgram* createCVektProgram(const char* name, CObject* parent);
