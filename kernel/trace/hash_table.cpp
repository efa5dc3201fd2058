// Chained hash table. Contract: lookups never block and may run in
// interrupt handlers; insert, remove and destroy allocate or free, so they
// are for threads, and they never call the heap with the spinlock held:
// insert allocates its node outside the lock and checks again once it has
// the lock back, since the key may have appeared meanwhile.
#include "trace/hash_table.h"

#include <stdlib.h>

namespace {

// A nested take (0x20002) must not release.
ziv_status_t lock_table(_ziv_hash_table* table) { return ZIV_spinlock_lock(&table->lock); }
void unlock_table(_ziv_hash_table* table, ziv_status_t token) {
    if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&table->lock);
}

bool is_ready(const _ziv_hash_table* table) { return table != nullptr && table->buckets != nullptr; }

_ziv_hash_node** bucket_of(_ziv_hash_table* table, uint64_t key) {
    return &table->buckets[table->hash(key) % table->bucket_count];
}

_ziv_hash_node* find_in_bucket(_ziv_hash_node* head, uint64_t key) {
    for (_ziv_hash_node* node = head; node; node = node->next)
        if (node->key == key) return node;
    return nullptr;
}

void append_to_bucket(_ziv_hash_node** bucket, _ziv_hash_node* node) {
    _ziv_hash_node** link = bucket;
    while (*link) link = &(*link)->next;
    node->next = nullptr;
    node->prev = link;
    *link = node;
}

void unlink_node(_ziv_hash_node* node) {
    *node->prev = node->next;
    if (node->next) node->next->prev = node->prev;
}

// Updates the value of a key already present; false when it is absent.
bool update_existing(_ziv_hash_table* table, uint64_t key, void* value) {
    ziv_status_t token = lock_table(table);
    _ziv_hash_node* node = find_in_bucket(*bucket_of(table, key), key);
    if (node) node->value = value;
    unlock_table(table, token);
    return node != nullptr;
}

}  // namespace

extern "C" {

uint32_t _ziv_hash_u64(uint64_t key) { return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32); }

ziv_status_t _ziv_hash_init(_ziv_hash_table* table, uint32_t bucket_count, ziv_hash_fn_t hash) {
    if (table == nullptr || bucket_count == 0) return ZIV_ST_INVALID_PARAMETER;
    auto** buckets = static_cast<_ziv_hash_node**>(calloc(bucket_count, sizeof(_ziv_hash_node*)));
    if (buckets == nullptr) return ZIV_ST_NO_MEMORY;
    ZIV_spinlock_init(&table->lock);
    table->bucket_count = bucket_count;
    table->hash = hash ? hash : _ziv_hash_u64;
    table->buckets = buckets;
    return ZIV_ST_OK;
}

ziv_status_t _ziv_hash_insert(_ziv_hash_table* table, uint64_t key, void* value) {
    if (!is_ready(table)) return ZIV_ST_INVALID_PARAMETER;
    if (update_existing(table, key, value)) return ZIV_ST_OK;
    auto* fresh = static_cast<_ziv_hash_node*>(malloc(sizeof(_ziv_hash_node)));
    if (fresh == nullptr) return ZIV_ST_NO_MEMORY;
    fresh->key = key;
    fresh->value = value;
    ziv_status_t token = lock_table(table);
    _ziv_hash_node** bucket = bucket_of(table, key);
    _ziv_hash_node* raced = find_in_bucket(*bucket, key);
    if (raced) raced->value = value;
    else append_to_bucket(bucket, fresh);
    unlock_table(table, token);
    if (raced) free(fresh);
    return ZIV_ST_OK;
}

ziv_status_t _ziv_hash_lookup(_ziv_hash_table* table, uint64_t key, void** value_out) {
    if (!is_ready(table)) return ZIV_ST_NOT_FOUND;
    ziv_status_t token = lock_table(table);
    _ziv_hash_node* node = find_in_bucket(*bucket_of(table, key), key);
    if (node && value_out) *value_out = node->value;
    unlock_table(table, token);
    return node ? ZIV_ST_OK : ZIV_ST_NOT_FOUND;
}

ziv_status_t _ziv_hash_remove(_ziv_hash_table* table, uint64_t key) {
    if (!is_ready(table)) return ZIV_ST_NOT_FOUND;
    ziv_status_t token = lock_table(table);
    _ziv_hash_node* node = find_in_bucket(*bucket_of(table, key), key);
    if (node) unlink_node(node);
    unlock_table(table, token);
    if (node == nullptr) return ZIV_ST_NOT_FOUND;
    free(node);
    return ZIV_ST_OK;
}

void _ziv_hash_destroy(_ziv_hash_table* table) {
    if (table == nullptr || table->buckets == nullptr) return;
    for (uint32_t b = 0; b < table->bucket_count; ++b) {
        for (_ziv_hash_node* node = table->buckets[b]; node;) {
            _ziv_hash_node* next = node->next;
            free(node);
            node = next;
        }
    }
    free(table->buckets);
    table->buckets = nullptr;
    table->bucket_count = 0;
}

}  // extern "C"
