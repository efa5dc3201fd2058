/*
 * Keeps surfaces in a singly linked list under one lock, each with an optional mapped address.
 * create appends and hands out the next id, release unlinks and drops the reference, and the
 * remaining calls look entries up by id.
 */
#include "display/pipeline/surface/surface_list.h"

#include <string.h>

namespace GLB {

namespace {

class Held {
public:
    explicit Held(Lock& lock) : lock_(lock) { lock_.lock(); }
    ~Held() { lock_.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Lock& lock_;
};

}  // namespace

// Takes no lock, so nothing else may use the list by now.
SurfaceList::~SurfaceList() {
    while (head_) {
        Entry* e = head_;
        head_ = e->next;
        e->surface->release();
        delete e;
    }
}

// The caller must already hold lock_.
SurfaceList::Entry* SurfaceList::entry(uint32_t id) {
    for (Entry* e = head_; e; e = e->next)
        if (e->surface->id() == id) return e;
    return nullptr;
}

Surface* SurfaceList::create() {
    Held held(lock_);
    SurfaceRecord record = {};
    const uint32_t id = lastId_ + 1;
    memcpy(record.bytes + SurfaceRecord::kId, &id, 4);
    Surface* surface = Surface::withRecord(record);
    if (!surface) return nullptr;
    auto* e = new Entry{surface, 0, 0, nullptr};
    *tail_ = e;
    tail_ = &e->next;
    // The id advances only on success, so a failed create uses up none.
    lastId_ = id;
    return surface;
}

Surface* SurfaceList::find(uint32_t id) {
    Held held(lock_);
    Entry* e = entry(id);
    return e ? e->surface : nullptr;
}

bool SurfaceList::release(Surface* surface) {
    Held held(lock_);
    for (Entry** link = &head_; *link; link = &(*link)->next) {
        Entry* e = *link;
        if (e->surface != surface) continue;
        *link = e->next;
        // When the last entry goes, tail_ points into it and must move back before the delete.
        if (tail_ == &e->next) tail_ = link;
        e->surface->release();
        delete e;
        return true;
    }
    return false;
}

bool SurfaceList::lookup_mapped(uint32_t id, uint64_t* address) {
    if (!address) return false;
    Held held(lock_);
    Entry* e = entry(id);
    // The flag, not the address, marks a mapping, so address 0 can be a mapped one.
    if (!e || !(e->flags & 1)) return false;
    *address = e->mapped;
    return true;
}

bool SurfaceList::set_mapped(uint32_t id, uint64_t address) {
    Held held(lock_);
    Entry* e = entry(id);
    if (!e) return false;
    e->mapped = address;
    e->flags |= 1;
    return true;
}

}  // namespace GLB
