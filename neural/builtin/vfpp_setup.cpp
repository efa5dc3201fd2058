// Program set-up from the package: each program's load-record template
// completed with its sections' addresses, added to the program manager
// with one process; unsetup deletes them again in id order.
#include <string.h>

#include "framework/log/logger.h"
#include "neural/builtin/vekt_server.h"
#include "neural/controller/trace_buffer.h"
#include "neural/programs/program_manager.h"

namespace {

const char* const kNetNames[VEKT_NET_TOT] = {
    "q614_fd",        "",          "q614_ad", "q614_lo",   "zerx_ssd",     "zerx_trk_ex",
    "zerx_trk_xcorr", "zerx_attr", "q614_od", "zerx2_ssd", "zerx2_trk_ex", "zerx2_trk_xcorr",
    "zerx2_attr",     "zerx2_sal", "",        ""};

bool tracing(const CObject* o) { return (o->DbgLevel() & 0x40000000) != 0; }

void setDescriptor(sCTrevBufferDescriptor& d, uint64_t address, uint64_t size) {
    d.buffer = static_cast<uint32_t>(address);
    d.size = size;
}

}  // namespace

int CVektServer::CmdProgramSetup() {
    if (tracing(this)) CLogger::Print("CmdProgramSetup starting %d\n", int(programSetupDone));
    if (programSetupDone) {
        CLogger::Print("%s: program setup refused (!programSetupDone)\n", Name());
        return -1;
    }
    ClearTables();
    if (LoadProgramsInVFPP() != 0) {
        // Nothing half set up stays behind.
        for (uint32_t i = 0; i < VEKT_NET_TOT; ++i)
            if (progProcInfo[i].valid) DeleteProgram(i);
        ClearTables();
        return -1;
    }
    programSetupDone = true;
    return 0;
}

int CVektServer::LoadProgramsInVFPP() {
    if (!VFPPLoaded) {
        CLogger::Print("VFPP is not setup yet\n");
        return -1;
    }
    const uint8_t* base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(VFPPBuf.buffer));
    const CVfppView view(base, VFPPBuf.size);
    // The host's memory: checked again as it stands now.
    if (const char* why = view.check(VFPPBuf.buffer)) {
        CLogger::Print("VFPP setup refused: %s\n", why);
        return -1;
    }
    for (uint32_t i = 0; i < view.programs(); ++i) {
        sVfppProgram p;
        view.program(i, p);
        if (tracing(this)) {
            CLogger::Print("Program magic 0x%x, size  0x%llx, builtin_program_id 0x%x, version 0x%x\n", kVfppProgMagic,
                           static_cast<unsigned long long>(p.size), p.builtinId, p.version);
            CLogger::Print("compiler_version 0x%x, program_load_version 0x%x\n", p.compilerVersion, p.loadVersion);
            CLogger::Print("chip_list_entry_num 0x%x\n", p.chips);
            CLogger::Print("section_offset_entry_num 0x%x\n", p.sections);
        }
        const uint32_t id = p.builtinId;
        programVer[id] = p.version;
        compilerVer[id] = p.compilerVersion;
        sCTrevCmdProgramLoad& rec = progIn[id];
        for (uint32_t j = 0; j < p.sections; ++j) {  // the first template
            sVfppSection s;
            view.section(p, j, s);
            if (s.id != eVfppLoadTemplate) continue;
            memset(&rec, 0, sizeof rec);
            memcpy(&rec, view.at(p.offset + s.offset + s.dataOffset), s.dataSize);
            rec.programId = ECTrevCmdId_Invalid;
            // A program's sections lie in its package: addresses the template
            // carries would name memory outside it, so only its package's
            // sections below give them.
            sCTrevBufferDescriptor* const sections[] = {&rec.genericSection,   &rec.kernelSection,
                                                        &rec.tdSection,        &rec.tdPropSection,
                                                        &rec.operationSection, &rec.procedureSection};
            for (sCTrevBufferDescriptor* d : sections) setDescriptor(*d, 0, 0);
            break;
        }
        for (uint32_t j = 0; j < p.sections; ++j) {
            sVfppSection s;
            view.section(p, j, s);
            if (tracing(this))
                CLogger::Print("Section magic 0x%x, size  0x%llx, section_id 0x%x, alignment 0x%x\n", kVfppSectMagic,
                               static_cast<unsigned long long>(s.size), s.id, s.alignment);
            const uint64_t data = VFPPBuf.buffer + p.offset + s.offset + s.dataOffset;
            switch (s.id) {
                case eVfppGeneric: setDescriptor(rec.genericSection, data, s.dataSize); break;
                case eVfppKernel: setDescriptor(rec.kernelSection, data, s.dataSize); break;
                case eVfppOperation: setDescriptor(rec.operationSection, data, s.dataSize); break;
                case eVfppProcedure: setDescriptor(rec.procedureSection, data, s.dataSize); break;
                case eVfppTdProp: setDescriptor(rec.tdPropSection, data, s.dataSize); break;
                case eVfppTd: setDescriptor(rec.tdSection, data, s.dataSize); break;
                case eVfppProcCalls:
                    if (InitProcedureCallCmds(id, data, s.dataSize) != 0) return -1;
                    break;
                default: break;  // the template, taken above
            }
        }
        if (InitProgrm(id) != 0) return -1;
    }
    return 0;
}

int CVektServer::InitProcedureCallCmds(uint32_t id, uint64_t address, uint64_t size) {
    if (id >= VEKT_NET_TOT) return -1;
    procedureCallCmds[id] = address;
    procedureCallCmdsNum[id] = static_cast<uint32_t>(size / sizeof(sCTrevCmdProcedureCall));
    if (!tracing(this)) return 0;
    const auto* cmds = reinterpret_cast<const sCTrevCmdProcedureCall*>(static_cast<uintptr_t>(address));
    for (uint32_t i = 0; i < procedureCallCmdsNum[id]; ++i) {
        CLogger::Print("program %d cmdProcedureCall %lu procedureId %u\n", int(id), static_cast<unsigned long>(i),
                       cmds[i].procedureId);
        const uint32_t n = cmds[i].nbrOfBuffers < kMaxCallBuffers ? cmds[i].nbrOfBuffers : kMaxCallBuffers;
        for (uint32_t b = 0; b < n; ++b)
            CLogger::Print("buf[%lu] bufIndex = %u, type = %u\n", static_cast<unsigned long>(b),
                           cmds[i].buffers[b].bufferIndex, cmds[i].buffers[b].type);
    }
    return 0;
}

int CVektServer::InitProgrm(uint32_t id) {
    CVektProgramManagerKusk* pm = CVektProgramManagerKusk::instance;
    if (id >= VEKT_NET_TOT || progProcInfo[id].valid || !pm) return -1;
    Trace(12, id);
    const uint32_t progId = pm->AddProgram(&progIn[id]);
    if (progId == ECTrevCmdId_Invalid) {
        CLogger::Print("%s: built-in program %d refused by the program manager\n", Name(), int(id));
        return -1;
    }
    progProcInfo[id].progId = progId;
    progIn[id].programId = progId;
    ++mProgramsLoaded;
    const uint32_t procId = pm->CreateProcess(progId, nullptr);
    if (procId == ECTrevCmdId_Invalid) {
        CLogger::Print("%s: no process for built-in program %d\n", Name(), int(id));
        pm->DeleteProgram(progId);
        progProcInfo[id].progId = progIn[id].programId = ECTrevCmdId_Invalid;
        --mProgramsLoaded;
        return -1;
    }
    progProcInfo[id].procId = procId;
    progProcInfo[id].valid = true;
    ++mProcessesCreated;
    Trace(13, id, progId, procId);
    return 0;
}

int CVektServer::CmdProgramUnsetup() {
    if (tracing(this)) CLogger::Print("CmdProgramUnsetup starting %d\n", int(programSetupDone));
    if (!programSetupDone) {
        CLogger::Print("%s: program unsetup refused (true == programSetupDone)\n", Name());
        return -1;
    }
    int rc = 0;
    for (uint32_t i = 0; i < VEKT_NET_TOT; ++i)
        if (progProcInfo[i].valid && DeleteProgram(i) != 0) rc = -1;
    ClearTables();
    programSetupDone = false;
    return rc;
}

int CVektServer::DeleteProgram(uint32_t id) {
    CVektProgramManagerKusk* pm = CVektProgramManagerKusk::instance;
    if (id >= VEKT_NET_TOT || !progProcInfo[id].valid || !pm) return -1;
    sProgProcInfo& info = progProcInfo[id];
    Trace(14, id, info.progId, info.procId);
    int rc = pm->TerminateProcess(info.progId, info.procId);
    --mProcessesCreated;
    info.procId = ECTrevCmdId_Invalid;
    if (pm->DeleteProgram(info.progId) != 0) rc = -1;
    --mProgramsLoaded;
    info.progId = ECTrevCmdId_Invalid;
    info.valid = false;
    Trace(15, id);
    return rc;
}

void CVektServer::ProgramInfo() const {
    for (uint32_t i = 0; i < VEKT_NET_TOT; ++i)
        if (progProcInfo[i].valid) CLogger::Print("net: %16s, compiler 0x%x\n", kNetNames[i], compilerVer[i]);
}

void CVektServer::DumpVFPP() {
    if (!VFPPLoaded || !VFPPBuf.buffer || !VFPPBuf.size) {
        CLogger::Print("%s: no package to dump (VFPPLoaded)\n", Name());
        return;
    }
    const CVfppView view(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(VFPPBuf.buffer)), VFPPBuf.size);
    if (const char* why = view.check(VFPPBuf.buffer)) {
        CLogger::Print("%s: package not dumped: %s\n", Name(), why);
        return;
    }
    uint16_t major = 0, minor = 0;
    view.u16(4, major);
    view.u16(6, minor);
    CLogger::Print("VFPP buffer 0x%llx, magic 0x%x, major 0x%x, minor 0x%x, program_offset_entry_num 0x%x\n",
                   static_cast<unsigned long long>(VFPPBuf.buffer), kVfppMagic, major, minor, view.programs());
    for (uint32_t i = 0; i < view.programs(); ++i) {
        sVfppProgram p;
        view.program(i, p);
        CLogger::Print("Program magic 0x%x, size  0x%llx, builtin_program_id 0x%x, version 0x%x\n", kVfppProgMagic,
                       static_cast<unsigned long long>(p.size), p.builtinId, p.version);
        if (programSetupDone && p.version != programVer[p.builtinId])
            CLogger::Print("program %d changed since set-up (program->version == programVer[id])\n", int(p.builtinId));
        for (uint32_t c = 0; c < p.chips; ++c) {
            uint32_t chip = 0;
            view.u32(p.offset + 32 + 4ull * c, chip);
            CLogger::Print("chip_list[%d] 0x%x\n", int(c), chip);
        }
        for (uint32_t j = 0; j < p.sections; ++j) {
            sVfppSection s;
            view.section(p, j, s);
            CLogger::Print("Section magic 0x%x, size  0x%llx, section_id 0x%x, alignment 0x%x\n", kVfppSectMagic,
                           static_cast<unsigned long long>(s.size), s.id, s.alignment);
        }
    }
    CDebugUtility* du = CDebugUtility::instance;
    if (!du) {
        if (DbgLevel() > 9) CLogger::Print("CDebugUtility null\n");
        return;
    }
    static const char kName[] = "./dump.vfpp";
    du->saveDataFile(kName, sizeof kName, view.at(0), static_cast<uint32_t>(VFPPBuf.size));
    if (tracing(this)) CLogger::Print("saved : [%s] size %d\n", kName, int(VFPPBuf.size));
}
