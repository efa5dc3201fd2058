// The tunables block (slot 0): it writes the generated static tunables of
// the pipe's target and table set through its direct writer at boot, and
// again at the first power-on after each power-off. The table set is taken
// once, at boot, from the pipe's silicon (1 on the early revisions).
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
        // The boot configuration asks for the tunables (not a platform
        // whose configuration field says otherwise).
        virtual bool tunables_in_effect() { return true; }
        virtual ~Host() = default;
    };
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    void will_power_off(CorvaneRegisterStream*) override { active_ = true; }
    uint32_t program_swap(CorvaneRegisterStream*, SwapRequest*, bool) override { return 0; }
    void write_tunables(CorvaneRegisterStream* stream);
    // The process-wide table set (0 or 1).
    static uint32_t table_set() { return tableSet_; }
    // The next power-on writes the tunables again.
    bool active() const { return active_; }

private:
    Host defaultHost_;
    Host* host_ = &defaultHost_;
    bool active_ = false;
    static uint32_t tableSet_;
};

}  // namespace GLB
