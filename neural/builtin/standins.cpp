#include "neural/builtin/standins.h"

#include "neural/programs/program_manager.h"

// Events 0 (started) and 1 (done) of a call the engine is not asked to
// run; a call the manager would refuse (no manager, no program id) is
// refused here too.
int VektBuiltinRunProc2(sCTrevCmdProcedureCall* call, VektRunProc2Callback callback, void* context,
                        unsigned long arg) {
    if (!call || !callback || !CVektProgramManagerKusk::instance || call->programId == ECTrevCmdId_Invalid) return -1;
    callback(call->programId, call->processId, call->procedureId, call->uuid, 0, context, arg);
    callback(call->programId, call->processId, call->procedureId, call->uuid, 1, context, arg);
    return 0;
}
