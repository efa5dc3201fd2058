// GLB::SurfaceList: the surfaces the firmware makes and maps itself (the
// boot loader's framebuffers), in creation order, ids from 1 upward. Every
// operation holds the list's lock: the display interface's gated requests
// and the driver's completion path both reach it.
#pragma once
#include <stdint.h>

#include "display/framebuffer/swap/swap_records.h"
#include "display/pipeline/workloop/glb_lock.h"

namespace GLB {

class SurfaceList {
public:
    SurfaceList() = default;
    SurfaceList(const SurfaceList&) = delete;
    SurfaceList& operator=(const SurfaceList&) = delete;
    ~SurfaceList();

    // A surface with a zeroed record and the next id, held by the list;
    // null when none can be made.
    Surface* create();
    Surface* find(uint32_t id);
    // Drops the list's reference; false when the surface is not listed.
    bool release(Surface* surface);
    // The mapped address of surface `id`; false when unmapped or unknown.
    bool lookup_mapped(uint32_t id, uint64_t* address);
    // Marks surface `id` mapped at `address`; false when unknown.
    bool set_mapped(uint32_t id, uint64_t address);
    uint32_t last_id() const { return lastId_; }

private:
    struct Entry {
        Surface* surface;
        uint64_t mapped;
        uint8_t flags;  // bit 0: mapped
        Entry* next;
    };
    Entry* entry(uint32_t id);

    Entry* head_ = nullptr;
    Entry** tail_ = &head_;
    uint32_t lastId_ = 0;
    Lock lock_;
};

}  // namespace GLB
