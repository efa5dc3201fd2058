// Stand-in for the program manager's procedure-call entry until the call
// path is merged: the same signature, answered at once.
#pragma once
#include <stdint.h>

#include "neural/programs/program_format.h"

using VektRunProc2Callback = void (*)(uint32_t programId, uint32_t processId, uint32_t procedureId, uint64_t uuid,
                                      uint32_t event, void* context, unsigned long arg);

// 0 when the call was taken; its events reach `callback`.
int VektBuiltinRunProc2(sCTrevCmdProcedureCall* call, VektRunProc2Callback callback, void* context,
                        unsigned long arg);
