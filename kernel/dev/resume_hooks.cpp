// Resume-hook list. Adding is for threads and the start-up context; the
// list is walked with interrupts masked, so hooks must not block.
#include "dev/resume_hooks.h"

#include "ziv/interrupts.h"

namespace {
_ziv_resume_hook* s_first;

bool on_list(const _ziv_resume_hook* hook) {
    for (const _ziv_resume_hook* h = s_first; h; h = h->next)
        if (h == hook) return true;
    return false;
}
}  // namespace

extern "C" {

void ZIV_resume_hook_add(_ziv_resume_hook* hook) {
    if (hook == nullptr || hook->fn == nullptr) return;
    uint32_t state = ZIV_disable_interrupts();
    if (!on_list(hook)) {
        _ziv_resume_hook** link = &s_first;
        while (*link) link = &(*link)->next;
        hook->next = nullptr;
        *link = hook;
    }
    ZIV_restore_interrupts(state);
}

void ZIV_resume_hooks_run(void) {
    uint32_t state = ZIV_disable_interrupts();
    for (_ziv_resume_hook* h = s_first; h; h = h->next) h->fn(h->context);
    ZIV_restore_interrupts(state);
}

}  // extern "C"
