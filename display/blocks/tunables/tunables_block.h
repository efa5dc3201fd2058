// The tunables block (slot 0): at every static programming it replays the
// generated static tunables of the pipe's target and table set through
// its direct writer. The table set is taken once, at boot, from the
// pipe's silicon (1 on the early revisions).
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

class UPBlock_Tunables_v1 : public UPBlock {
public:
    class Host {
    public:
        virtual uint32_t tunables_target() { return 0; }  // 1 + the display target's index, 0 none
        virtual bool early_silicon() { return false; }
        virtual ~Host() = default;
    };
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_program_static(CorvaneRegisterStream* stream, bool fromBootLoader) override;
    uint32_t program_swap(CorvaneRegisterStream*, SwapRequest*, bool) override { return 0; }
    void write_tunables(CorvaneRegisterStream* stream);
    // The process-wide table set (0 or 1).
    static uint32_t table_set() { return tableSet_; }

private:
    Host defaultHost_;
    Host* host_ = &defaultHost_;
    static uint32_t tableSet_;
};

}  // namespace GLB
