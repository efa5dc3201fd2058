// GLB::RefCounted: the display layer's reference-counted base. Besides the
// count, every object is counted per type tag in the live-object records (a
// debugging aid); any inconsistency there, or a release below zero, stops the
// firmware. Objects start with one reference; release of the last one frees
// the object and deletes it.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace GLB {

class Lock;

class RefCounted {
public:
    virtual void retain();
    virtual void release();
    virtual bool init();
    virtual void free();
    virtual uint32_t getType() const { return 0; }
    virtual ~RefCounted() = default;
    // Display-layer objects live on the firmware heap wherever they are
    // created, since the last release deletes them there.
    static void* operator new(size_t size);
    static void operator delete(void* object);

    uint32_t retainCount() const { return __atomic_load_n(&references_, __ATOMIC_ACQUIRE); }
    uint32_t typeTag() const { return type_; }

    // One more (increment) or one fewer live object of the type.
    static void record(uint32_t type, bool increment);

    struct TypeRecord {
        uint32_t type;  // 0: free entry
        uint32_t live;
        uint32_t highest;
    };
    static constexpr unsigned kTypeRecords = 63;
    // The entry of a type, or null when it was never recorded.
    static const TypeRecord* typeRecord(uint32_t type);
    static uint32_t untypedLive();
    // The framebuffer driver's lock over the records, once it exists.
    static void setRecordsLock(Lock* lock);
    // Tests only: forget every record.
    static void resetRecordsForTesting();

protected:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

private:
    uint32_t references_ = 1;
    uint32_t type_ = 0;
};

// Four-character type tags.
constexpr uint32_t fourcc(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

}  // namespace GLB
