// The kernel's resume-hook list: work that must be redone once the core has
// come back from a power-down (chip registers lost with their power
// domain). Hooks are intrusive records owned by their callers, run in the
// order they were added, with interrupts masked, by the path that resumes
// the core after a power-down.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _ziv_resume_hook {
    void (*fn)(void* context);
    void* context;
    struct _ziv_resume_hook* next;
} _ziv_resume_hook;

// Appends the hook; adding a record that is already on the list does nothing.
void ZIV_resume_hook_add(_ziv_resume_hook* hook);
// Runs every hook in order (the power-down resume path calls this).
void ZIV_resume_hooks_run(void);

#ifdef __cplusplus
}
#endif
