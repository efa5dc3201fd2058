// The execution hook: firmware is compiled with -fsanitize-coverage=trace-pc,
// which calls this at the start of every basic block. It keeps the lowest
// stack pointer of the running thread's firmware frames, and counts the core's
// budget down (sim/core/execution.h); only when the count runs out does it
// call into the port, with the block's address as the resume point and the
// firmware function's frame pointer, so an interrupt taken there sees the
// interrupted code as it is.
#if defined(__x86_64__)
    .text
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
