#include "display/pipeline/proxy/svc_proxy.h"

#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/object/rly_containers.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/pipeline/service/display_service.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

void put32(uint8_t* at, uint32_t v) { memcpy(at, &v, 4); }
void put64(uint8_t* at, uint64_t v) { memcpy(at, &v, 8); }
uint32_t get32(const uint8_t* at) {
    uint32_t v;
    memcpy(&v, at, 4);
    return v;
}
uint64_t get64(const uint8_t* at) {
    uint64_t v;
    memcpy(&v, at, 8);
    return v;
}

// Every request: the tag, then the 64-byte name.
void head(uint8_t* request, uint32_t tag, const char* name) {
    put32(request, tag);
    copyName(reinterpret_cast<char*>(request + 4), name);
}

constexpr uint32_t sel(const char (&s)[5]) { return fourcc(s); }

}  // namespace

void copyName(char out[UPIOSvcProxy::kNameBytes], const char* name) {
    memset(out, 0, UPIOSvcProxy::kNameBytes);
    if (name) memcpy(out, name, strnlen(name, UPIOSvcProxy::kNameBytes - 1));
}

UPIOSvcProxy* UPIOSvcProxy::withService(uint32_t tag) {
    auto* proxy = new UPIOSvcProxy(tag);
    if (proxy->init()) return proxy;
    proxy->release();
    return nullptr;
}

void UPIOSvcProxy::free() {
    while (Scalar* s = scalars_) {
        scalars_ = s->next;
        delete s;
    }
    while (Container* c = containers_) {
        containers_ = c->next;
        if (c->object) c->object->release();
        delete c;
    }
    RefCounted::free();
}

bool UPIOSvcProxy::linked() { return link_is_up() && link_calls_allowed(); }

size_t UPIOSvcProxy::pending() const {
    size_t n = 0;
    for (const Scalar* s = scalars_; s; s = s->next) ++n;
    for (const Container* c = containers_; c; c = c->next) ++n;
    return n;
}

// ---- reads ----

// Without the link, or when asked: the display service's provider's own
// property, a copy of its bytes when it is data.
bool UPIOSvcProxy::get_local_property(const char* name, uint8_t** data, uint32_t* length) {
    CorvaneLyxDisplayService* service = CorvaneLyxDisplayService::service();
    QumbService* provider = service ? service->provider() : nullptr;
    if (!provider || !name) return false;
    QumbObject* value = provider->copyProperty(name);
    auto* blob = qumb_cast<QumbData>(value);
    const uint32_t size = blob ? blob->getLength() : 0;
    auto* copy = size ? static_cast<uint8_t*>(malloc(size)) : nullptr;
    if (copy) {
        memcpy(copy, blob->getBytesNoCopy(), size);
        *data = copy;
        *length = size;
    }
    qumb_release(value);
    return copy != nullptr;
}

bool UPIOSvcProxy::get_property(const char* name, uint8_t** data, uint32_t* length, bool local) {
    if (!data || !length) return false;
    if (local || !linked()) return get_local_property(name, data, length);
    uint8_t request[76] = {};
    head(request, tag_, name);
    put32(request + 68, kDataBytes);
    auto* answer = static_cast<uint8_t*>(calloc(1, kDataBytes + 4));
    if (!answer) return false;
    uint32_t size = 0;
    if (rpc_caller(sel("D400"), request, sizeof request, answer, kDataBytes + 4) == kLinkOk)
        size = get32(answer + kDataBytes);
    if (size > kDataBytes) {
        // The host's size names more than its answer carries.
        GLB_LOG("%s: data: out_args.data_size (%llu) > out_args.data[] count (512): read as absent\n", "get_property",
                (unsigned long long)size);
        size = 0;
    }
    if (!size) {
        ::free(answer);
        return false;
    }
    // The answer's buffer becomes the caller's: the size bytes lead it.
    *data = answer;
    *length = size;
    return true;
}

void UPIOSvcProxy::freeProperty(uint8_t* data) { ::free(data); }

bool UPIOSvcProxy::load(ScalarKind kind, const char* name, uint64_t* value) {
    char key[kNameBytes];
    copyName(key, name);
    scalarLock_.lock();
    bool found = false;
    for (Scalar* s = scalars_; s && !found; s = s->next)
        if (s->kind == kind && !strcmp(s->name, key)) {
            *value = s->value;
            found = true;
        }
    scalarLock_.unlock();
    return found;
}

bool UPIOSvcProxy::get_u64_property(const char* name, uint64_t* value) {
    if (!linked()) {
        uint64_t v = 0;
        if (!load(kNumber64, name, &v)) return false;
        if (value) *value = v;
        return true;
    }
    uint8_t request[80] = {}, answer[12] = {};
    head(request, tag_, name);
    put64(request + 68, value ? *value : 0);
    request[76] = value ? 0 : 1;
    if (rpc_caller(sel("D401"), request, sizeof request, answer, sizeof answer) != kLinkOk || !answer[8]) return false;
    if (value) *value = get64(answer);
    return true;
}

bool UPIOSvcProxy::get_u32_property(const char* name, uint32_t* value) {
    if (!linked()) {
        uint64_t v = 0;
        if (!load(kNumber32, name, &v)) return false;
        if (value) *value = uint32_t(v);
        return true;
    }
    uint64_t wide = value ? *value : 0;
    if (!get_u64_property(name, value ? &wide : nullptr)) return false;
    if (value) *value = uint32_t(wide);
    return true;
}

bool UPIOSvcProxy::get_value_property(const char* name, uint32_t* value) {
    if (!linked()) {
        uint64_t v = 0;
        if (!load(kValue, name, &v)) return false;
        if (value) *value = uint32_t(v);
        return true;
    }
    uint8_t request[76] = {}, answer[8] = {};
    head(request, tag_, name);
    put32(request + 68, value ? *value : 0);
    request[72] = value ? 0 : 1;
    if (rpc_caller(sel("D405"), request, sizeof request, answer, sizeof answer) != kLinkOk || !answer[4]) return false;
    if (value) *value = get32(answer);
    return true;
}

uint64_t UPIOSvcProxy::getClockFrequency(uint32_t index) {
    if (!linked()) return index == 0 ? 48000000 : index == 1 ? 24000000 : 0;
    uint8_t request[8] = {}, answer[8] = {};
    put32(request, tag_);
    put32(request + 4, index);
    if (rpc_caller(sel("D408"), request, sizeof request, answer, sizeof answer) != kLinkOk) return 0;
    return get64(answer);
}

// ---- scalar writes ----

void UPIOSvcProxy::store(ScalarKind kind, const char* name, uint64_t value) {
    char key[kNameBytes];
    copyName(key, name);
    scalarLock_.lock();
    Scalar* s = scalars_;
    while (s && !(s->kind == kind && !strcmp(s->name, key))) s = s->next;
    if (!s) {
        s = new Scalar();
        s->next = nullptr;
        s->kind = kind;
        memcpy(s->name, key, kNameBytes);
        *scalarTail_ = s;
        scalarTail_ = &s->next;
    }
    s->value = value;
    scalarLock_.unlock();
}

uint32_t UPIOSvcProxy::sendScalar(ScalarKind kind, const char* name, uint64_t value) {
    uint8_t request[76] = {};
    head(request, tag_, name);
    switch (kind) {
        case kNumber64: put64(request + 68, value); return rpc_caller(sel("D402"), request, 76, nullptr, 0);
        case kNumber32: put32(request + 68, uint32_t(value)); return rpc_caller(sel("D404"), request, 72, nullptr, 0);
        case kValue: put32(request + 68, uint32_t(value)); return rpc_caller(sel("D406"), request, 72, nullptr, 0);
        case kByte: request[68] = uint8_t(value); return rpc_caller(sel("D407"), request, 72, nullptr, 0);
    }
    return kLinkFailed;
}

uint32_t UPIOSvcProxy::set_u32_property(const char* name, uint32_t value) {
    if (!linked()) return store(kNumber32, name, value), 0;
    return sendScalar(kNumber32, name, value);
}
uint32_t UPIOSvcProxy::set_u64_property(const char* name, uint64_t value) {
    if (!linked()) return store(kNumber64, name, value), 0;
    return sendScalar(kNumber64, name, value);
}
uint32_t UPIOSvcProxy::set_value_property(const char* name, uint32_t value) {
    if (!linked()) return store(kValue, name, value), 0;
    return sendScalar(kValue, name, value);
}
uint32_t UPIOSvcProxy::set_byte_property(const char* name, uint8_t value) {
    if (!linked()) return store(kByte, name, value), 0;
    return sendScalar(kByte, name, value);
}

// ---- containers ----

UPIOSvcProxy::Container* UPIOSvcProxy::container(const char* name) {
    char key[kNameBytes];
    copyName(key, name);
    Container* c = containers_;
    while (c && strcmp(c->name, key)) c = c->next;
    if (c) {
        if (c->object) c->object->release();
        c->object = nullptr;
        return c;
    }
    c = new Container();
    memset(static_cast<void*>(c), 0, sizeof *c);
    memcpy(c->name, key, kNameBytes);
    *containerTail_ = c;
    containerTail_ = &c->next;
    return c;
}

// An array or a dictionary goes as its relay form in a fixed area; one
// that does not fit is refused here rather than sent cut short.
uint32_t UPIOSvcProxy::sendSerialized(uint32_t selector, const char* name, const RefCounted* object, bool dictionary) {
    const uint32_t area = dictionary ? kDictionaryBytes : kArrayBytes;
    auto* request = static_cast<uint8_t*>(calloc(1, 68 + area + 4));
    if (!request) return kNoMemory;
    head(request, tag_, name);
    size_t written = 0;
    if (object)
        written = dictionary ? serializeDictionary(request + 68, area, static_cast<const RlyDictionary*>(object))
                             : serializeArray(request + 68, area, static_cast<const RlyArray*>(object));
    if (object && !written) {
        GLB_LOG("GLB %s: %s '%s' does not fit its %u-byte relay area\n", "setProperty",
                dictionary ? "dictionary" : "array", name ? name : "", area);
        ::free(request);
        return kExhausted;
    }
    request[68 + area] = object ? 0 : 1;
    uint32_t status = 0;
    const bool sent = rpc_caller(selector, request, 68 + area + 4, &status, 4) == kLinkOk;
    ::free(request);
    return sent ? status : kRefused;
}

uint32_t UPIOSvcProxy::sendContainer(const Container& c) {
    uint8_t request[132] = {};
    uint32_t status = 0;
    head(request, tag_, c.name);
    switch (c.kind) {
        case kArray: return sendSerialized(sel("D412"), c.name, c.object, false);
        case kDictionary: return sendSerialized(sel("D413"), c.name, c.object, true);
        case kNumber:
            put64(request + 68, c.value);
            if (rpc_caller(sel("D414"), request, 80, &status, 4) != kLinkOk) return kRefused;
            return status;
        case kBoolean:
            put32(request + 68, uint32_t(c.value));
            if (rpc_caller(sel("D415"), request, 76, &status, 4) != kLinkOk) return kRefused;
            return status;
        case kString:
            memcpy(request + 68, c.string, kNameBytes);
            if (rpc_caller(sel("D416"), request, 132, &status, 4) != kLinkOk) return kRefused;
            return status;
    }
    return kRefused;
}

// A number, boolean or string request: the value at +68 and, for the
// first two, the no-value byte after it; the host's status back.
uint32_t UPIOSvcProxy::sendValue(uint32_t selector, const char* name, const void* value, uint32_t bytes,
                                 uint32_t length) {
    uint8_t request[132] = {};
    uint32_t status = 0;
    head(request, tag_, name);
    memcpy(request + 68, value, bytes);
    return rpc_caller(selector, request, length, &status, 4) == kLinkOk ? status : kRefused;
}

void UPIOSvcProxy::storeObject(const char* name, ContainerKind kind, RefCounted* object) {
    containerLock_.lock();
    Container* c = container(name);
    c->kind = kind;
    if (object) object->retain();
    c->object = object;
    containerLock_.unlock();
}

void UPIOSvcProxy::storeValue(const char* name, ContainerKind kind, uint64_t value) {
    containerLock_.lock();
    Container* c = container(name);
    c->kind = kind;
    c->value = value;
    containerLock_.unlock();
}

uint32_t UPIOSvcProxy::setProperty(const char* name, const RlyArray* array) {
    if (linked()) return sendSerialized(sel("D417"), name, array, false);
    storeObject(name, kArray, const_cast<RlyArray*>(array));
    return 0;
}

uint32_t UPIOSvcProxy::setProperty(const char* name, const RlyDictionary* dictionary) {
    if (linked()) return sendSerialized(sel("D418"), name, dictionary, true);
    storeObject(name, kDictionary, const_cast<RlyDictionary*>(dictionary));
    return 0;
}

uint32_t UPIOSvcProxy::setProperty(const char* name, uint64_t number) {
    if (linked()) return sendValue(sel("D419"), name, &number, 8, 80);
    storeValue(name, kNumber, number);
    return 0;
}

uint32_t UPIOSvcProxy::setProperty(const char* name, bool value) {
    const uint32_t word = value;
    if (linked()) return sendValue(sel("D420"), name, &word, 4, 76);
    storeValue(name, kBoolean, value);
    return 0;
}

uint32_t UPIOSvcProxy::setProperty(const char* name, const char* string) {
    if (linked()) {
        char field[kNameBytes];
        copyName(field, string);
        return sendValue(sel("D421"), name, field, kNameBytes, 132);
    }
    containerLock_.lock();
    Container* c = container(name);
    c->kind = kString;
    copyName(c->string, string);
    containerLock_.unlock();
    return 0;
}

uint32_t UPIOSvcProxy::setProperty(const char* name, uint8_t boolean) {
    if (linked()) return sendValue(sel("D422"), name, &boolean, 1, 72);
    storeValue(name, kBoolean, boolean != 0);
    return 0;
}

// ---- by key: the key's text names the entry; the host takes the key forms ----

namespace {
const char* key_text(const RlyString* key) { return key ? key->characters() : nullptr; }
}  // namespace

uint32_t UPIOSvcProxy::setProperty(const RlyString* key, const RlyArray* array) {
    if (linked()) return sendSerialized(sel("D412"), key_text(key), array, false);
    storeObject(key_text(key), kArray, const_cast<RlyArray*>(array));
    return 0;
}

uint32_t UPIOSvcProxy::setProperty(const RlyString* key, const RlyDictionary* dictionary) {
    if (linked()) return sendSerialized(sel("D413"), key_text(key), dictionary, true);
    storeObject(key_text(key), kDictionary, const_cast<RlyDictionary*>(dictionary));
    return 0;
}

uint32_t UPIOSvcProxy::setProperty(const RlyString* key, uint64_t number) {
    if (linked()) return sendValue(sel("D414"), key_text(key), &number, 8, 80);
    storeValue(key_text(key), kNumber, number);
    return 0;
}

uint32_t UPIOSvcProxy::setProperty(const RlyString* key, bool value) {
    const uint32_t word = value;
    if (linked()) return sendValue(sel("D415"), key_text(key), &word, 4, 76);
    storeValue(key_text(key), kBoolean, value);
    return 0;
}

uint32_t UPIOSvcProxy::setProperty(const RlyString* key, const char* string) {
    if (linked()) {
        char field[kNameBytes];
        copyName(field, string);
        return sendValue(sel("D416"), key_text(key), field, kNameBytes, 132);
    }
    return setProperty(key_text(key), string);
}

void UPIOSvcProxy::removeProperty(const char* name) {
    if (linked()) {
        uint8_t request[68] = {};
        head(request, tag_, name);
        rpc_caller(sel("D423"), request, sizeof request, nullptr, 0);
        return;
    }
    char key[kNameBytes];
    copyName(key, name);
    containerLock_.lock();
    for (Container** at = &containers_; *at; at = &(*at)->next) {
        Container* c = *at;
        if (strcmp(c->name, key)) continue;
        *at = c->next;
        if (containerTail_ == &c->next) containerTail_ = at;
        if (c->object) c->object->release();
        delete c;
        break;
    }
    containerLock_.unlock();
}

void UPIOSvcProxy::removeProperty(const RlyString* key) {
    if (!linked()) return removeProperty(key_text(key));
    uint8_t request[68] = {};
    head(request, tag_, key_text(key));
    rpc_caller(sel("D424"), request, sizeof request, nullptr, 0);
}

// The display layer's own containers by their type tags; other objects
// are skipped.
uint32_t UPIOSvcProxy::setProperties(const RlyDictionary* dictionary) {
    if (linked() || !dictionary || !dictionary->count()) return kRefused;
    for (uint32_t i = 0; i < dictionary->count(); ++i) {
        const RlyDictionary::Entry* e = dictionary->entryAt(i);
        char name[kNameBytes];
        memset(name, 0, sizeof name);
        memcpy(name, e->key, e->keyLength < kNameBytes - 1 ? e->keyLength : kNameBytes - 1);
        RefCounted* value = e->object;
        switch (value ? value->getType() : 0) {
            case fourcc("RLAR"): storeObject(name, kArray, value); break;
            case fourcc("RLDI"): storeObject(name, kDictionary, value); break;
            case fourcc("RLBO"): storeValue(name, kBoolean, static_cast<const RlyBoolean*>(value)->value()); break;
            case fourcc("RLNU"): storeValue(name, kNumber, static_cast<const RlyNumber*>(value)->value()); break;
            case fourcc("RLST"): setProperty(name, static_cast<const RlyString*>(value)->characters()); break;
            default: break;
        }
    }
    return 0;
}

// ---- host requests and device memory ----

uint32_t UPIOSvcProxy::hostRequestC(uint32_t a, uint32_t b) {
    if (!linked()) return 0;
    uint8_t request[12] = {};
    put32(request, tag_);
    put32(request + 4, a);
    put32(request + 8, b);
    uint32_t status = 0;
    if (rpc_caller(sel("D409"), request, sizeof request, &status, 4) != kLinkOk) return kRefused;
    return relayStatus(status);
}

uint32_t UPIOSvcProxy::hostRequestD(uint32_t a, uint32_t* value, uint32_t c) {
    if (!linked()) return 0;
    uint8_t request[20] = {}, answer[8] = {};
    put32(request, tag_);
    put32(request + 4, a);
    put32(request + 8, value ? *value : 0);
    put32(request + 12, c);
    request[16] = value ? 0 : 1;
    if (rpc_caller(sel("D410"), request, sizeof request, answer, sizeof answer) != kLinkOk) return kRefused;
    if (value) *value = get32(answer);
    return relayStatus(get32(answer + 4));
}

MemoryMap* UPIOSvcProxy::mapDeviceMemory(uint32_t index, uint32_t options) {
    if (!linked()) return nullptr;
    uint8_t request[16] = {}, answer[20] = {};
    put32(request, tag_);
    put32(request + 4, index);
    put32(request + 8, options);
    if (rpc_caller(sel("D411"), request, sizeof request, answer, sizeof answer) != kLinkOk) return nullptr;
    const uint64_t address = get64(answer), length = get64(answer + 8);
    const uint32_t status = get32(answer + 16);
    if ((status >= 1 && status <= 18) || !address || !length) return nullptr;
    // The descriptor stays with its map, which keeps it referenced.
    MemoryDescriptor* descriptor = MemoryDescriptor::map_physical(address, length, options);
    return descriptor ? descriptor->map(options) : nullptr;
}

MemoryMap* UPIOSvcProxy::mapPhysicalLocal(uint64_t address, uint64_t length, uint32_t options) {
    if (linked()) return nullptr;
    MemoryDescriptor* descriptor = MemoryDescriptor::map_physical(address, length, options | kMapLocal);
    if (!descriptor) return nullptr;
    MemoryMap* map = descriptor->map(options);
    descriptor->release();
    return map;
}

uint32_t UPIOSvcProxy::flushPending() {
    scalarLock_.lock();
    while (Scalar* s = scalars_) {
        scalars_ = s->next;
        sendScalar(s->kind, s->name, s->value);
        delete s;
    }
    scalarTail_ = &scalars_;
    scalarLock_.unlock();
    containerLock_.lock();
    while (Container* c = containers_) {
        containers_ = c->next;
        sendContainer(*c);
        if (c->object) c->object->release();
        delete c;
    }
    containerTail_ = &containers_;
    containerLock_.unlock();
    return 0;
}

}  // namespace GLB
