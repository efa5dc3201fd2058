// Stand-in for the channel's ISP engine client, until the engine's own
// client replaces this file.
#pragma once
#include "camera/flow/standins/flow_standin.h"

class CIspEngineClientRidez : public CFlowStandin {
public:
    template <typename... Args>
    CIspEngineClientRidez(const char* name, CObject* parent, Args...) : CFlowStandin(name, parent, 8) {}
};
