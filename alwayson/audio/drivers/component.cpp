/*
 * Keeps the global registry of components and drives their configuration life cycle. Constructors
 * and destructors link components into and out of hashed chains, which lookups then walk by id and
 * type. The public operations take the component's lock, check the state, call the driver's
 * _perform hook and advance the state only if the hook succeeds, so a failure leaves the earlier
 * state in place.
 */
#include "alwayson/audio/drivers/component.h"

#include <string.h>

#include "alwayson/audio/drivers/driver_log.h"
#include "ziv/abort.h"

namespace af {

namespace {

constexpr uint32_t kBuckets = 32;

Component* g_buckets[kBuckets];
uint32_t g_users = 0;  // registered components; only static construction changes it

// Hashes the eight key bytes from the lowest up, so the type goes in before the id, then scales
// the hash to a bucket by division.
uint32_t bucketOf(uint32_t id, uint32_t type) {
    uint64_t key = uint64_t(id) << 32 | type, hash = 0xCBF29CE484222325ull;
    for (int i = 0; i < 8; i++) {
        hash ^= (key >> (8 * i)) & 0xFF;
        hash *= 0x100000001B3ull;
    }
    uint64_t bucket = hash / (0xFFFFFFFFFFFFFFFFull / kBuckets);
    // The division rounds down, so the 32 highest hash values would give bucket 32, one past the
    // end; they are folded into bucket 31.
    return bucket < kBuckets ? uint32_t(bucket) : kBuckets - 1;
}

}  // namespace

void driverPanic(const char* condition) { ZIV_abort("RadezAudioDrivers panicked.. condition failed: %s", condition); }

// Runs before the derived class's members exist. ConfiguredComponent passes the address of its not
// yet constructed mConfig, so the pointer may be stored here but not read through.
Component::Component(uint32_t id, uint32_t type, ZIVMutex* lock, void* configBuffer, uint64_t configSize)
    : mId(id),
      mType(type),
      mConfigSize(configBuffer && configSize ? configSize : 0),
      mConfigBuffer(configBuffer && configSize ? configBuffer : nullptr),
      mLock(lock) {
    if (registerComponent(true) != kOk) driverPanic("(_registerComponent(true)) != 0");
}

Component::~Component() {
    if (registerComponent(false) != kOk) driverPanic("(_registerComponent(false)) != 0");
}

uint32_t Component::registerComponent(bool add) {
    Component** head = &g_buckets[bucketOf(mId, mType)];
    if (add) {
        // The fetch returns the old count, so 0 marks the first component. Clearing the buckets at
        // any later registration would lose the components already linked.
        if (__atomic_fetch_add(&g_users, 1, __ATOMIC_SEQ_CST) == 0) memset(g_buckets, 0, sizeof g_buckets);
        head = &g_buckets[bucketOf(mId, mType)];
        // Links at the head of the chain, so a newer component with the same id and type hides the
        // older one until it is destroyed.
        mNext = *head;
        *head = this;
        return kOk;
    }
    if (__atomic_load_n(&g_users, __ATOMIC_SEQ_CST) == 0) driverPanic("sComponentHashMapUserCount == 0");
    // link addresses the pointer that leads to the current node, whether the bucket head or a
    // predecessor's mNext, so unlinking the first node needs no special case.
    for (Component** link = head; *link; link = &(*link)->mNext) {
        if (*link != this) continue;
        *link = mNext;
        __atomic_fetch_sub(&g_users, 1, __ATOMIC_SEQ_CST);
        return kOk;
    }
    return kInternal;
}

// A null out makes this a pure existence test. Otherwise it is cleared first, so every failure
// leaves it null.
uint32_t Component::getComponent(uint32_t id, uint32_t type, Component** out) {
    if (out) *out = nullptr;
    if (__atomic_load_n(&g_users, __ATOMIC_SEQ_CST) == 0) return kRegistryNotReady;
    for (Component* c = g_buckets[bucketOf(id, type)]; c; c = c->mNext)
        if (c->mId == id && c->mType == type) {
            if (out) *out = c;
            return kOk;
        }
    return kNotFound;
}

Component* Component::find(uint32_t id, uint32_t type) {
    Component* c = nullptr;
    getComponent(id, type, &c);
    return c;
}

// mNext is read after visit returns, so the callback must not destroy the component it is given.
void Component::forEach(void (*visit)(Component*, void*), void* context) {
    if (__atomic_load_n(&g_users, __ATOMIC_SEQ_CST) == 0) return;
    for (uint32_t b = 0; b < kBuckets; b++)
        for (Component* c = g_buckets[b]; c; c = c->mNext) visit(c, context);
}

uint32_t Component::registeredCount() { return __atomic_load_n(&g_users, __ATOMIC_SEQ_CST); }

uint32_t Component::_performSetConfig(const void* config, uint64_t size) {
    if (!mConfigBuffer) return DRV_NULL("mConfigBuffer", kNoConfigBuffer);
    // Never more than the component's own storage holds.
    if (size > mConfigSize) return DRV_COND("!(inConfigSize > mConfigSize)", kBadArgument);
    memcpy(mConfigBuffer, config, size);
    return kOk;
}

// Compares just the first size bytes, so a shorter block that equals the start of the stored
// configuration also matches.
bool Component::_performIsConfigMatch(const void* config, uint64_t size) {
    return mConfigBuffer && size <= mConfigSize && memcmp(mConfigBuffer, config, size) == 0;
}

// Rejects null and oversized input only; whether a shorter block is enough is left to the driver's
// own check.
bool Component::isValidConfig(const void* config, uint64_t size) {
    if (!config || getConfigSize() < size) return false;
    return _performIsValidConfig(config, size);
}

bool Component::isConfigMatch(const void* config, uint64_t size) {
    if (!config || getConfigSize() < size) return false;
    return _performIsConfigMatch(config, size);
}

uint32_t Component::setConfig(const void* config, uint64_t size) {
    GuardLock guard(mLock);
    // A set configuration can't be replaced in place: different bytes fail until clearConfig has
    // returned the component to idle.
    if (mState >= kConfigSet)
        return isConfigMatch(config, size) ? kOk : DRV_COND("isConfigMatch(inConfig, inConfigSize)", kBadArgument);
    if (!isValidConfig(config, size)) return DRV_COND("isValidConfig(inConfig, inConfigSize)", kBadArgument);
    uint32_t status = _performSetConfig(config, size);
    if (status) return DRV_EXPR("_performSetConfig(inConfig, inConfigSize)", status);
    mState = kConfigSet;
    return kOk;
}

uint32_t Component::configure() {
    GuardLock guard(mLock);
    if (mState >= kConfigured) return kOk;
    // A component that was never given a configuration may still configure from its own buffer,
    // provided the contents pass validation.
    if (mState < kConfigSet && !isValidConfig(mConfigBuffer, mConfigSize))
        return DRV_COND("isValidConfig(mConfigBuffer, mConfigSize)", kBadArgument);
    uint32_t status = _performConfigure();
    if (status) return DRV_EXPR("_performConfigure()", status);
    mState = kConfigured;
    return kOk;
}

uint32_t Component::deConfigure() {
    GuardLock guard(mLock);
    if (mState < kConfigured) return DRV_FAILED(kUnsupported);
    uint32_t status = _performDeConfigure();
    if (status) return DRV_EXPR("_performDeConfigure()", status);
    mState = kConfigSet;
    return kOk;
}

uint32_t Component::clearConfig() {
    GuardLock guard(mLock);
    if (mState == kIdle) return DRV_FAILED(kUnsupported);
    if (mState >= kConfigured) {
        // deConfigure takes the same lock again, which works because the mutex is recursive.
        uint32_t status = deConfigure();
        if (status) return DRV_EXPR("deConfigure()", status);
    }
    uint32_t status = _performClearConfig();
    if (status) return DRV_EXPR("_performClearConfig()", status);
    mState = kIdle;
    return kOk;
}

uint32_t Component::enable(bool on) {
    GuardLock guard(mLock);
    // Starts as true so that drivers which ignore the pointer still get mEnabled updated; a driver
    // writes false to keep the old value.
    bool changed = true;
    uint32_t status = _performEnable(on, &changed);
    if (status) return DRV_EXPR("_performEnable(inEnable, isChanged)", status);
    if (changed) mEnabled = on;
    return kOk;
}

uint32_t Component::reset() {
    GuardLock guard(mLock);
    return _performReset();
}

}  // namespace af
