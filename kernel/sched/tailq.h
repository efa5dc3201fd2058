// Tail queues of threads through their run-list links. A thread is on at
// most one list at a time (a run list, the lock-wait list or the
// object-wait list).
#pragma once
#include "ziv/thread.h"

struct ziv_thread_list {
    _ziv_thread* first;
    _ziv_thread** last;  // address of the last thread's next link
};

static inline void ziv_tq_init(ziv_thread_list* list) {
    list->first = nullptr;
    list->last = &list->first;
}

static inline bool ziv_tq_empty(const ziv_thread_list* list) { return list->first == nullptr; }

static inline void ziv_tq_append(ziv_thread_list* list, _ziv_thread* t) {
    t->rt_next = nullptr;
    t->rt_prev = list->last;
    *list->last = t;
    list->last = &t->rt_next;
}

static inline void ziv_tq_remove(ziv_thread_list* list, _ziv_thread* t) {
    if (t->rt_next) {
        t->rt_next->rt_prev = t->rt_prev;
    } else {
        list->last = t->rt_prev;
    }
    *t->rt_prev = t->rt_next;
    t->rt_next = nullptr;
    t->rt_prev = nullptr;
}

static inline bool ziv_tq_linked(const _ziv_thread* t) { return t->rt_prev != nullptr; }
