// Debug files of programs and calls, written on the host through the
// debug utility: the program dump at a load, the call and statistics
// dumps when a call completes, and the engine's state after a run stopped
// at its run-to-TD stop. Every host buffer is checked against the shared
// region before a byte of it is read.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "neural/controller/trace_buffer.h"
#include "neural/drivers/engine_dump.h"
#include "neural/drivers/engine_map.h"
#include "neural/programs/program_checker.h"
#include "neural/programs/program_object.h"
#include "ziv/device.h"

namespace {

constexpr uint32_t kTagTd2s = 0x54443253u;  // 'TD2S'
constexpr uint32_t kFileNameBytes = 128;

CDebugUtility* debugUtility() {
    if (!CDebugUtility::instance) RUZ_ERR(__FILE_NAME__, "pDbg");
    return CDebugUtility::instance;
}

// A host buffer whose bytes may go to a file: inside the shared region
// (mapped) and no longer than a file write can say.
bool readable(uint64_t buffer, uint64_t size) {
    return buffer && size && size <= 0xFFFFFFFFu && RuzInSharedRegion(buffer, size) && RuzHostWire(buffer, size);
}

void __attribute__((format(printf, 3, 4)))
saveBuffer(CDebugUtility* dbg, const sCTrevBufferDescriptor& d, const char* format, ...) {
    char name[kFileNameBytes];
    va_list args;
    va_start(args, format);
    vsnprintf(name, sizeof name, format, args);
    va_end(args);
    if (!d.size) return;
    if (!readable(d.buffer, d.size)) {
        RUZ_ERR(__FILE_NAME__, "%s: buffer 0x%llx size 0x%llx outside the shared region", name,
                static_cast<unsigned long long>(d.buffer), static_cast<unsigned long long>(d.size));
        return;
    }
    dbg->fileWrite(sectionBytes(d), static_cast<uint32_t>(d.size), "%s", name);
}

uint32_t callBuffers(const sCTrevCmdProcedureCall* call) {
    return call->nbrOfBuffers < kMaxCallBuffers ? call->nbrOfBuffers : kMaxCallBuffers;
}

}  // namespace

void CVektProgram::SaveProgram(const sCTrevCmdProgramLoad* load) {
    CDebugUtility* dbg = debugUtility();
    if (!dbg || !load) return;
    dbg->fileWrite(load, sizeof *load, "./program/program.bin");
    const struct {
        const sCTrevBufferDescriptor& d;
        const char* name;
    } sections[] = {{load->genericSection, "generic"},
                    {load->kernelSection, "kernel"},
                    {load->tdSection, "td"},
                    {load->operationSection, "operation"},
                    {load->procedureSection, "procedure"},
                    {load->kernelPropSection, "kernelProp"},
                    {load->tdPropSection, "tdProp"},
                    {load->opDbgSection, "opDbg"},
                    {load->procPropSection, "procProp"}};
    for (const auto& s : sections) saveBuffer(dbg, s.d, "./program/%s.bin", s.name);
}

void CVektProgram::SaveProcedureCall(const sCTrevCmdProcedureCall* call) {
    CDebugUtility* dbg = debugUtility();
    if (!dbg || !call) return;
    const int procedure = static_cast<int>(call->procedureId);
    dbg->fileWrite(call, sizeof *call, "./program/procedure_%d/cmdprocedurecall.bin", procedure);
    for (uint32_t i = 0; i < callBuffers(call); ++i) {
        const sCTrevBufferDescriptor& b = call->buffers[i];
        saveBuffer(dbg, b, "./program/procedure_%d/iobuf%d-%d-%d.bin", procedure, int(b.type), int(b.bufferIndex),
                   int(i));
    }
}

void CVektProgram::SaveStatsBuffer(const sCTrevCmdProcedureCall* call) {
    CDebugUtility* dbg = debugUtility();
    if (!dbg || !call) return;
    const sCTrevBufferDescriptor& s = call->statsBuffer;
    if (!s.valid || !s.buffer || !s.size) {
        CLogger::Print("StatsBuf is null !!!\n");
        return;
    }
    saveBuffer(dbg, s, "./program/statsbuf%d-%d-%d.bin", int(call->programId), int(call->processId),
               int(call->procedureId));
}

// The engine as the stop left it, through a 2 MiB host-shared scratch
// block the host reads each image from: the register window, the sixteen
// kernel-memory banks, the L2; then the call and its buffers.
void CVektProgramRidez::SaveRunToTdStop(const sCTrevCmdProcedureCall* call, uint32_t tdIndex) {
    using namespace vekt_dump;
    CDebugUtility* dbg = debugUtility();
    if (!dbg || !call) return;
    auto* scratch = CSharedMemory::instance ? static_cast<uint8_t*>(CSharedMemory::instance->Malloc(
                                                  kL2Bytes, kTagTd2s, this, nullptr, 0, __FILE_NAME__, __LINE__))
                                            : nullptr;
    const int td = static_cast<int>(tdIndex), prog = static_cast<int>(call->programId),
              proc = static_cast<int>(call->processId), procedure = static_cast<int>(call->procedureId);
    char name[kFileNameBytes];
    if (!scratch) {
        RUZ_ERR(__FILE_NAME__, "no %u-byte scratch block for the TD %d dump", kL2Bytes, td);
    } else {
        memset(scratch, 0, kRegsFrom);
        VektEngineRead(scratch + kRegsFrom, kRegsFrom, kRegsEnd - kRegsFrom);
        snprintf(name, sizeof name, "./td_%d/vekt_reg_%d-%d-%d.bin", td, prog, proc, procedure);
        dbg->saveDataFile(name, sizeof name, scratch, kRegsEnd);
        for (uint32_t bank = 0; bank < kKmemBanks; ++bank) {
            ZIV_reg_write32(kVektEngineBase + kKmemBankSelect, bank);
            VektEngineRead(scratch, kKmemWindow, kKmemWindowBytes);
            snprintf(name, sizeof name, "./td_%d/kmem_%d-%d-%d_%d.bin", td, prog, proc, procedure, int(bank));
            dbg->saveDataFile(name, sizeof name, scratch, kKmemWindowBytes);
        }
        VektEngineRead(scratch, kL2, kL2Bytes);
        snprintf(name, sizeof name, "./td_%d/l2_%d-%d-%d.bin", td, prog, proc, procedure);
        dbg->saveDataFile(name, sizeof name, scratch, kL2Bytes);
        CSharedMemory::instance->Free(scratch);
    }
    dbg->fileWrite(call, sizeof *call, "./td_%d/cmdprocedurecall.bin", td);
    for (uint32_t i = 0; i < callBuffers(call); ++i)
        saveBuffer(dbg, call->buffers[i], "./td_%d/iobuf%d-%d.bin", td, int(call->buffers[i].type), int(i));
}
