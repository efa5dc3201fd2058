#include "neural/programs/program_manager.h"

#include "framework/boot/handshake.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "neural/programs/debug_events.h"
#include "neural/programs/program_checker.h"

CVektProgramManagerKusk* CVektProgramManagerKusk::instance;

CVektProgramManagerKusk::CVektProgramManagerKusk(uint32_t, uint32_t, uint32_t)
    : mPrograms(nullptr), mProcesses(nullptr), mMode(0), mFlags(4), mCheck(true), mSetProgram(true), mInfo(nullptr) {
    ruzMutexInit(&mMutex);
    mPrograms = static_cast<sProgram*>(_ruzCalloc(kMaxPrograms, sizeof(sProgram)));
    mProcesses = static_cast<sProcess*>(_ruzCalloc(kMaxProcesses, sizeof(sProcess)));
    mInfo = createCVektProgramInfo();
    instance = this;
}

CVektProgramManagerKusk::~CVektProgramManagerKusk() {
    if (mPrograms)
        for (uint32_t i = 0; i < kMaxPrograms; ++i) delete mPrograms[i].program;
    _ruzFree(mPrograms);
    _ruzFree(mProcesses);
    delete mInfo;
    if (instance == this) instance = nullptr;
}

// The window check, then the full check over the wired sections, and only
// then the program object's parse and TD rewrite.
uint32_t CVektProgramManagerKusk::AddProgram(const sCTrevCmdProgramLoad* load) {
    if (!load || !mPrograms || !verifyProgramSection(load)) return ECTrevCmdId_Invalid;
    CScopedLock lock(&mMutex);
    uint32_t id = 0;
    while (id < kMaxPrograms && mPrograms[id].used) ++id;
    if (id == kMaxPrograms) return ECTrevCmdId_Invalid;
    sProgram& p = mPrograms[id];
    if (!p.program) p.program = createCVektProgram("prog", nullptr);
    if (!p.program) return ECTrevCmdId_Invalid;
    // Wire what the check reads: a copy of the record keeps the host from
    // moving the sections between the check and the parse.
    sCTrevCmdProgramLoad copy;
    __builtin_memcpy(&copy, load, sizeof copy);
    const sCTrevBufferDescriptor* sections[] = {&copy.genericSection,   &copy.tdSection,        &copy.tdPropSection,
                                                &copy.operationSection, &copy.procedureSection, &copy.kernelPropSection};
    for (const auto* d : sections)
        if (d->buffer && d->size && !RuzHostWire(d->buffer, d->size)) return ECTrevCmdId_Invalid;
    if (!verifyProgram(&copy)) return ECTrevCmdId_Invalid;
    p.program->enableFullEvent(mMode != 0 && mMode != 5);
    p.program->enableTDReadOnly(mFlags & 2, mFlags & 16);
    if (!p.program->SetProgram(&copy, mSetProgram)) return ECTrevCmdId_Invalid;
    p.used = true;
    p.processes = 0;
    if (mInfo) {
        mInfo->printCommandInfo(load);
        mInfo->reportProcedure(0);
    }
    return id;
}

int CVektProgramManagerKusk::DeleteProgram(uint32_t progId) {
    CScopedLock lock(&mMutex);
    if (progId >= kMaxPrograms || !mPrograms[progId].used) return -1;
    if (mPrograms[progId].processes) {
        CLogger::Print("nbr of proc=%d\n", int(mPrograms[progId].processes));
        return -1;
    }
    if (mInfo) mInfo->printInfo(mPrograms[progId].program);
    mPrograms[progId].used = false;
    mPrograms[progId].program->UnSetProgram();
    if (mInfo) mInfo->reportProcedure(1);
    return 0;
}

uint32_t CVektProgramManagerKusk::CreateProcess(uint32_t progId, const void*) {
    CScopedLock lock(&mMutex);
    if (progId >= kMaxPrograms || !mPrograms[progId].used) return ECTrevCmdId_Invalid;
    uint32_t id = 0;
    while (id < kMaxProcesses && mProcesses[id].used) ++id;
    if (id == kMaxProcesses) {
        CLogger::Print("Create Process failed to allocate from pool\n");
        return ECTrevCmdId_Invalid;
    }
    mProcesses[id] = {true, progId};
    ++mPrograms[progId].processes;
    if (mInfo) mInfo->reportProcedure(2);
    return id;
}

int CVektProgramManagerKusk::TerminateProcess(uint32_t progId, uint32_t procId) {
    CScopedLock lock(&mMutex);
    if (procId >= kMaxProcesses || !mProcesses[procId].used || mProcesses[procId].progId != progId) return -1;
    mProcesses[procId].used = false;
    --mPrograms[progId].processes;
    if (mInfo) mInfo->reportProcedure(3);
    return 0;
}

uint32_t CVektProgramManagerKusk::statsBufferSizeGet(uint32_t progId, uint32_t totDbgEvent) {
    CScopedLock lock(&mMutex);
    uint32_t n = totDbgEvent;
    if (n == 0xFFFFFFFFu) {
        if (progId >= kMaxPrograms || !mPrograms[progId].used) return 0;
        n = mPrograms[progId].program->getTotalDbgEvent();
    }
    return 20 * n + 52;
}

int CVektProgramManagerKusk::propertyWrite(uint32_t id, uint32_t value) {
    CScopedLock lock(&mMutex);
    switch (id) {
        case 0x10A1: mMode = value; return 0;
        case 0x10A3: mFlags = (mFlags & ~1u) | (value & 1); return 0;
        case 0x10A4: mFlags = (mFlags & ~2u) | (value & 1) << 1; return 0;
        case 0x10A5:
            if (mInfo) mInfo->print(value);
            return 0;
        case 0x10A6: mCheck = value != 0; return 0;
        case 0x10A9: mFlags = (mFlags & ~16u) | (value & 1) << 4; return 0;
        case 0x10B0: mSetProgram = value != 0; return 0;
        default: return -1;
    }
}

uint32_t CVektProgramManagerKusk::ProgramsLoaded() const {
    uint32_t n = 0;
    for (uint32_t i = 0; mPrograms && i < kMaxPrograms; ++i) n += mPrograms[i].used;
    return n;
}
uint32_t CVektProgramManagerKusk::ProcessesLive() const {
    uint32_t n = 0;
    for (uint32_t i = 0; mProcesses && i < kMaxProcesses; ++i) n += mProcesses[i].used;
    return n;
}
