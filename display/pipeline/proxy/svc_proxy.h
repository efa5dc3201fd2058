// UPIOSvcProxy: a host service (the driver's own "GLBS", its provider
// "PROV", the product "PROD", the PMU "PMUS") as the firmware reaches it.
// With the link up every operation is a call into the host; before it,
// writes collect in two local stores, which the owner flushes to the host
// once the link is up.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"
#include "display/framebuffer/object/ref_counted.h"
#include "display/pipeline/workloop/glb_lock.h"

class RlyArray;
class RlyDictionary;
class RlyString;

namespace GLB {

class MemoryMap;

class UPIOSvcProxy : public RefCounted {
public:
    static constexpr uint32_t kNameBytes = 64;
    static constexpr uint32_t kDataBytes = 512, kArrayBytes = 1024, kDictionaryBytes = 4096;
    enum ScalarKind : uint32_t { kValue = 0, kNumber32 = 1, kNumber64 = 2, kByte = 3 };

    static UPIOSvcProxy* withService(uint32_t tag);
    uint32_t getType() const override { return fourcc("SVCP"); }
    void free() override;
    uint32_t getTag() const { return tag_; }

    // The property's bytes in a heap buffer the caller gives back with
    // `freeProperty`; false when the host has none, or answers more than
    // its 512-byte area. Before the link, or `local`, the display's own
    // device-tree property (data of any length).
    bool get_property(const char* name, uint8_t** data, uint32_t* length, bool local = false);
    static void freeProperty(uint8_t* data);
    bool get_u32_property(const char* name, uint32_t* value);
    bool get_u64_property(const char* name, uint64_t* value);
    bool get_value_property(const char* name, uint32_t* value);
    uint32_t set_u32_property(const char* name, uint32_t value);
    uint32_t set_u64_property(const char* name, uint64_t value);
    uint32_t set_value_property(const char* name, uint32_t value);
    uint32_t set_byte_property(const char* name, uint8_t value);
    uint64_t getClockFrequency(uint32_t index);
    // Two host requests whose meaning is the host's ("D409", "D410"); the
    // host's status as a relay status, 0 without the link. "D410" writes
    // the host's value back when `value` is given.
    uint32_t hostRequestC(uint32_t a, uint32_t b);
    uint32_t hostRequestD(uint32_t a, uint32_t* value, uint32_t c);
    // The service's device memory `index` mapped ("D411"), retained for the
    // caller; null without the link, for a host status of 1 to 18 or an
    // empty range.
    MemoryMap* mapDeviceMemory(uint32_t index, uint32_t options);
    // Before the link only: a local descriptor's map of the range.
    MemoryMap* mapPhysicalLocal(uint64_t address, uint64_t length, uint32_t options);
    // Containers by name; an array or dictionary that does not fit its
    // relay area fails with 0x80000005 and is logged.
    uint32_t setProperty(const char* name, const RlyArray* array);
    uint32_t setProperty(const char* name, const RlyDictionary* dictionary);
    uint32_t setProperty(const char* name, uint64_t number);
    uint32_t setProperty(const char* name, bool value);
    uint32_t setProperty(const char* name, const char* string);
    // One byte of truth ("D422").
    uint32_t setProperty(const char* name, uint8_t boolean);
    // The same containers by a key object ("D412"-"D416").
    uint32_t setProperty(const RlyString* key, const RlyArray* array);
    uint32_t setProperty(const RlyString* key, const RlyDictionary* dictionary);
    uint32_t setProperty(const RlyString* key, uint64_t number);
    uint32_t setProperty(const RlyString* key, bool value);
    uint32_t setProperty(const RlyString* key, const char* string);
    // The property gone from the host ("D423" by name, "D424" by key) or
    // from the container store.
    void removeProperty(const char* name);
    void removeProperty(const RlyString* key);
    // Before the link, each entry of the dictionary into the container
    // store by its value's type; with the link, or without entries,
    // 0x8000000A.
    uint32_t setProperties(const RlyDictionary* dictionary);
    // Sends what the stores hold, scalars first, each in its first-write order.
    uint32_t flushPending();
    size_t pending() const;

private:
    struct Scalar : HeapObject {
        Scalar* next;
        ScalarKind kind;
        char name[kNameBytes];
        uint64_t value;
    };
    enum ContainerKind : uint32_t { kArray, kDictionary, kNumber, kBoolean, kString };
    struct Container : HeapObject {
        Container* next;
        ContainerKind kind;
        char name[kNameBytes];
        RefCounted* object;  // arrays and dictionaries, one reference
        uint64_t value;      // numbers and booleans
        char string[kNameBytes];
    };
    explicit UPIOSvcProxy(uint32_t tag) : tag_(tag) {}
    static bool linked();
    static bool get_local_property(const char* name, uint8_t** data, uint32_t* length);
    void store(ScalarKind kind, const char* name, uint64_t value);
    bool load(ScalarKind kind, const char* name, uint64_t* value);
    Container* container(const char* name);
    uint32_t sendScalar(ScalarKind kind, const char* name, uint64_t value);
    uint32_t sendContainer(const Container& c);
    uint32_t sendSerialized(uint32_t selector, const char* name, const RefCounted* object, bool dictionary);
    uint32_t sendValue(uint32_t selector, const char* name, const void* value, uint32_t bytes, uint32_t length);
    void storeObject(const char* name, ContainerKind kind, RefCounted* object);
    void storeValue(const char* name, ContainerKind kind, uint64_t value);

    uint32_t tag_;
    Lock scalarLock_, containerLock_;
    Scalar *scalars_ = nullptr, **scalarTail_ = &scalars_;
    Container *containers_ = nullptr, **containerTail_ = &containers_;
};

// A name or key as the host's 64-byte field: its first 63 characters and a NUL.
void copyName(char out[UPIOSvcProxy::kNameBytes], const char* name);

}  // namespace GLB
