// Small chained hash table of 64-bit keys, for per-interrupt-source records
// (the trace kit and the interrupt controller). Guarded by its own spinlock.
// Insert, remove and destroy allocate or free and are for threads; lookup
// may be called from interrupt handlers.
#pragma once
#include <stdint.h>

#include "ziv/lock.h"
#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*ziv_hash_fn_t)(uint64_t key);

typedef struct _ziv_hash_node {
    uint64_t key;
    void* value;
    struct _ziv_hash_node* next;
    struct _ziv_hash_node** prev;  // the link that points here
} _ziv_hash_node;

typedef struct _ziv_hash_table {
    _ziv_spinlock lock;
    uint32_t bucket_count;
    ziv_hash_fn_t hash;
    _ziv_hash_node** buckets;
} _ziv_hash_table;

#ifdef __cplusplus
static_assert(sizeof(_ziv_hash_node) == 32, "hash node is 32 bytes");
#endif

// A multiplicative hash, the default when `hash` is NULL.
uint32_t _ziv_hash_u64(uint64_t key);
// 0, 0x80000001 for no table or no buckets, 0x80000005 without memory.
ziv_status_t _ziv_hash_init(_ziv_hash_table* table, uint32_t bucket_count, ziv_hash_fn_t hash);
// Adds the key or updates its value: 0, 0x80000005 without memory, or
// 0x80000001 for a table not initialised (or destroyed).
ziv_status_t _ziv_hash_insert(_ziv_hash_table* table, uint64_t key, void* value);
// 0 with the value in *value_out (when not NULL), or 0x8000000C (also for
// a table not initialised).
ziv_status_t _ziv_hash_lookup(_ziv_hash_table* table, uint64_t key, void** value_out);
// 0, or 0x8000000C when the key is absent.
ziv_status_t _ziv_hash_remove(_ziv_hash_table* table, uint64_t key);
// Frees every node and the buckets; the table must be initialised again.
void _ziv_hash_destroy(_ziv_hash_table* table);

#ifdef __cplusplus
}
#endif
