// The program and process registry in the least form the host commands
// need: programs are fully checked before their program object parses or
// rewrites anything, then held by id; processes are counted per program.
// Procedure calls, TD copies and the engine client come with the call path.
#pragma once
#include <stdint.h>

#include "framework/core/ruz_lock.h"
#include "neural/programs/program_format.h"
#include "neural/programs/program_object.h"

inline constexpr uint32_t kMaxPrograms = 256;
inline constexpr uint32_t kMaxProcesses = 512;

class CVektProgramInfo;

class CVektProgramManagerKusk {
public:
    CVektProgramManagerKusk(uint32_t taskId, uint32_t depth, uint32_t priority);
    ~CVektProgramManagerKusk();

    uint32_t AddProgram(const sCTrevCmdProgramLoad* load);
    int DeleteProgram(uint32_t progId);
    uint32_t CreateProcess(uint32_t progId, const void* cmd);
    int TerminateProcess(uint32_t progId, uint32_t procId);
    uint32_t statsBufferSizeGet(uint32_t progId, uint32_t totDbgEvent);
    int propertyWrite(uint32_t id, uint32_t value);
    void loadProgram() {}
    uint32_t ProgramsLoaded() const;
    uint32_t ProcessesLive() const;

    static CVektProgramManagerKusk* instance;

private:
    struct sProgram {
        bool used;
        CVektProgram* program;
        uint32_t processes;
    };
    struct sProcess {
        bool used;
        uint32_t progId;
    };
    _ruz_mutex mMutex;
    sProgram* mPrograms;
    sProcess* mProcesses;
    uint32_t mMode;
    uint32_t mFlags;
    bool mCheck;      // the call check; the load check cannot be switched off
    bool mSetProgram; // task-id checks at load
    CVektProgramInfo* mInfo;
};
