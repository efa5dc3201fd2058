// void ziv_sim_stack_switch(void** save_sp, void* new_sp)
// Saves the callee-saved registers on the current stack, stores the stack
// pointer through save_sp, and resumes the context whose stack is new_sp.
// ziv_sim_stack_start is where a fresh context begins: it calls entry(a0, a1)
// from the registers the creator placed on the new stack.
#if defined(__x86_64__)
    .text
    .globl ziv_sim_stack_switch
    .type ziv_sim_stack_switch,@function
ziv_sim_stack_switch:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size ziv_sim_stack_switch, .-ziv_sim_stack_switch

    .globl ziv_sim_stack_start
    .type ziv_sim_stack_start,@function
ziv_sim_stack_start:
    movq %r13, %rdi
    movq %r14, %rsi
    callq *%r12
    ud2
    .size ziv_sim_stack_start, .-ziv_sim_stack_start
#elif defined(__aarch64__)
    .text
    .globl ziv_sim_stack_switch
    .type ziv_sim_stack_switch,%function
ziv_sim_stack_switch:
    sub sp, sp, #176
    stp x19, x20, [sp, #0]
    stp x21, x22, [sp, #16]
    stp x23, x24, [sp, #32]
    stp x25, x26, [sp, #48]
    stp x27, x28, [sp, #64]
    stp x29, x30, [sp, #80]
    stp d8, d9, [sp, #96]
    stp d10, d11, [sp, #112]
    stp d12, d13, [sp, #128]
    stp d14, d15, [sp, #144]
    mov x2, sp
    str x2, [x0]
    mov sp, x1
    ldp x19, x20, [sp, #0]
    ldp x21, x22, [sp, #16]
    ldp x23, x24, [sp, #32]
    ldp x25, x26, [sp, #48]
    ldp x27, x28, [sp, #64]
    ldp x29, x30, [sp, #80]
    ldp d8, d9, [sp, #96]
    ldp d10, d11, [sp, #112]
    ldp d12, d13, [sp, #128]
    ldp d14, d15, [sp, #144]
    add sp, sp, #176
    ret
    .size ziv_sim_stack_switch, .-ziv_sim_stack_switch

    .globl ziv_sim_stack_start
    .type ziv_sim_stack_start,%function
ziv_sim_stack_start:
    mov x0, x20
    mov x1, x21
    blr x19
    brk #0
    .size ziv_sim_stack_start, .-ziv_sim_stack_start
#else
#error "no stack switch for this host architecture"
#endif
    .section .note.GNU-stack,"",%progbits
