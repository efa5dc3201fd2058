// The display image's boot arguments: a copy of the host-patched 'bArg'
// text, arguments separated by spaces and TABs. `name=value` arguments hold
// numbers (0x hex, 0b binary, 0 octal, decimal; a leading '-' negates; k, m,
// g multiply by 2^10, 2^20, 2^30) or text; `-name` arguments are flags.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr size_t kBootArgsBytes = 608;

// Copies the boot-argument text (up to its NUL, at most kBootArgsBytes).
void boot_args_set(const char* text, size_t bytes);
const char* boot_args_text();

// Finds `name` and stores its value: size 1 u8, 2 u16, 8 u64, other
// positive sizes u32 for numbers and flags; text into `size` bytes with its
// NUL; size 0 only reports presence. The last matching argument wins; a
// flag answers at its first match.
bool parse_boot_arg(const char* name, void* out, int size);
void boot_arg_copy_string(const char* source, char* destination, int maximum);
void boot_arg_store_number(uint64_t value, void* destination, int size);
