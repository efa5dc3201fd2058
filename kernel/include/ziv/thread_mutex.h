// C-library-style layer on kernel locks: mutex with optional recursion
// count, once flag, sleep, thread-specific data. Results: 0 success, 3 failure.
#pragma once
#include <stdint.h>

#include "ziv/lock.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZIV_THRD_SUCCESS 0
#define ZIV_THRD_ERROR 3
#define ZIV_MTX_NO_RECURSION 0xFFFFFFFFu

typedef struct mtx {
    _ziv_lock lock;
    uint32_t recursion;
} mtx_t;

typedef struct once_flag {
    uint8_t called;
    mtx_t mutex;
} once_flag;

int mtx_lock(mtx_t* mtx);
int mtx_unlock(mtx_t* mtx);
int call_once(once_flag* flag, void (*function)(void));
int thrd_sleep(int64_t microseconds);
int tsd_key_create(uint16_t* key_out);
uint64_t tsd_get(uint16_t key);
uint32_t tsd_set(uint16_t key, uint64_t value);

#ifdef __cplusplus
}
#endif
