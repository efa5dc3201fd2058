// The pipe microcontroller's diagnostics path: each panel command goes to
// the TCON, whose answer comes back at once as {status, value}.
#pragma once
#include <stdint.h>

#include "display/framebuffer/m3/m3_diags.h"
#include "display/platform_pipe/pipe_data_blocks.h"
#include "sim/devices/glazon_tcon.h"

namespace pipe_test {

struct TconPath : GLB::MailboxCommandSender {
    sim::GlazonTcon tcon;
    GLB::M3DiagsHandler* handler = nullptr;
    bool send_cmd_gated(void* command, uint32_t) override {
        auto* c = static_cast<pipe_blocks::PanelCommand*>(static_cast<GLB::diags_cmd_t*>(command));
        const sim::GlazonTcon::Answer a = tcon.execute({c->operation(), c->address(), c->data()});
        handler->answer(uint64_t(a.status) | uint64_t(a.value) << 32);
        return true;
    }
};

}  // namespace pipe_test
