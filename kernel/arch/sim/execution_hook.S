// The execution hook's slow path. Firmware is compiled with the execution
// hook's compiler pass (tools/gcc_exec_hook), which counts the core's budget
// down inline at function entries and loop back-edges (sim/core/execution.h)
// and keeps the running thread's lowest stack pointer; only when the count
// runs out does it call here. This passes the point's address (the call's
// return address) as the resume point and the firmware function's frame
// pointer to the port, so an interrupt taken there sees the interrupted
// code as it is.
#if defined(__x86_64__)
    .text
    .p2align 4
    .globl ziv_sim_exec_expired
    .type ziv_sim_exec_expired,@function
ziv_sim_exec_expired:
    movq (%rsp), %rdi
    movq %rbp, %rsi
    jmp ziv_sim_execution_hook_expired
    .size ziv_sim_exec_expired, .-ziv_sim_exec_expired
#endif
    .section .note.GNU-stack,"",%progbits
