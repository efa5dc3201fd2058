// Tests' helper: a pipe workloop of its own with a gate added to it, for
// code that runs under a pipeline gate. Call it on the simulated core.
#pragma once
#include <stdint.h>

#include "display/pipeline/workloop/up_workloop.h"

namespace glb_test {

struct GatedLoop {
    GLB::UPWorkloop* loop;
    GLB::UPGate* gate;
};

inline GatedLoop make_gated_loop(const char* name, uint32_t priority) {
    GatedLoop g;
    g.loop = new GLB::UPWorkloop();
    g.loop->init(name, nullptr, 16384, priority);
    g.gate = new GLB::UPGate();
    g.gate->init(nullptr);
    g.loop->addEventSource(g.gate);
    return g;
}

}  // namespace glb_test
