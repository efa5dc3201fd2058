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

// The per-block hook of -fsanitize-coverage=trace-pc (ZIV_EXEC_HOOK=trace-pc,
// the address-sanitizer build's): called at the start of every basic block,
// it keeps the stack mark and counts one block.
    .p2align 4
    .globl __sanitizer_cov_trace_pc
    .type __sanitizer_cov_trace_pc,@function
__sanitizer_cov_trace_pc:
    cmpq %rsp, %fs:ziv_sim_stack_low@tpoff
    jbe 2f
    movq %rsp, %fs:ziv_sim_stack_low@tpoff
    movq (%rsp), %rax
    movq %rax, %fs:ziv_sim_stack_low_pc@tpoff
2:  subq $1, %fs:ziv_sim_exec_budget@tpoff
    js 1f
    ret
1:  movq (%rsp), %rdi
    movq %rbp, %rsi
    jmp ziv_sim_execution_hook_expired
    .size __sanitizer_cov_trace_pc, .-__sanitizer_cov_trace_pc
#endif
    .section .note.GNU-stack,"",%progbits
