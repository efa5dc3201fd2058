// The display firmware's multi-codec decompressor: one call decodes a whole
// compressed buffer into the caller's output, the codec chosen by a numeric
// algorithm identifier. 0 means failure (or an empty result); what a codec
// returns when the output fills first is its own contract (see codecs.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

// Working memory the identifier's codec needs (0 when it needs none or the
// identifier has no codec). A caller may allocate it once and reuse it for
// calls of the same codec; two concurrent calls never share one.
uint64_t decode_buffer_scratch_size(int32_t algorithm);

// With a null scratch the call takes one from the heap and clears it before
// freeing it; a caller's scratch is neither cleared nor freed.
uint64_t decode_buffer(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch,
                       int32_t algorithm);

// The same operation under the name its other callers use.
uint64_t compression_decode(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch,
                            int32_t algorithm);

// Identifiers 0x200-0x209 share 0x205's codec and 0x500-0x509 share 0x505's.
int32_t decode_fold_algorithm(int32_t algorithm);
