// M3DiagsHandler: one diagnostics command at a time to a microcontroller,
// its answer awaited in the owner's gate. The mailbox channel that takes
// the microcontroller's answer hands it to `answer`.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"

namespace GLB {

class UPGate;

// {type, first argument, second argument}; answered {status, value} as
// the low and high words of the 64-bit answer.
struct diags_cmd_t {
    uint32_t type, arg0, arg1;
};
using diags_rsp_t = uint64_t;

// What sends a command: the mailbox handler (false: not sent).
class MailboxCommandSender {
public:
    virtual bool send_cmd_gated(void* command, uint32_t set) = 0;

protected:
    ~MailboxCommandSender() = default;
};

class M3DiagsHandler : public HeapObject {
public:
    static constexpr diags_rsp_t kNoAnswer = 2;
    // `timeoutMs` 0 waits for the answer without limit.
    M3DiagsHandler(MailboxCommandSender* sender, UPGate* gate, uint32_t set, uint32_t timeoutMs)
        : sender_(sender), gate_(gate), set_(set), timeoutMs_(timeoutMs) {}
    void set_timeout(uint32_t ms) { timeoutMs_ = ms; }
    // Gated: 0 with the answer, 0x80000006 busy or timed out, 0x80000001
    // bad arguments, 0x8000000A not set up or not sent.
    uint32_t process_cmd_gated(diags_cmd_t* command, diags_rsp_t* response);
    // The microcontroller's answer (any thread); one nobody waits for any
    // more is dropped.
    void answer(diags_rsp_t response);
    bool busy() const { return busy_; }

private:
    MailboxCommandSender* sender_;
    UPGate* gate_;
    uint32_t set_, timeoutMs_;
    diags_rsp_t response_ = kNoAnswer;
    uint8_t busy_ = 0, waiting_ = 0, answered_ = 0;
};

}  // namespace GLB
