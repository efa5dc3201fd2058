/*
 * Gives every node its common behaviour: a lifecycle state, attachment to a client, and properties
 * held in a PropertyTable. The public property, event and register calls take mLock and pass on to
 * underscore methods, which subclasses override and which expect the lock to be held. The
 * lifecycle state is itself a property, moving from init through start to systemReady, and it
 * decides whether properties may be set and whether the node may suspend. Identity and properties
 * must be defined before these calls, since writeInline changes only entries that exist.
 */
#include "alwayson/audio/framework/node.h"

#include <string.h>

namespace af {

uint32_t Node::init(AFCntl* provider) {
    if (!provider) return AF_NULL_FAIL("inProvider", kBadArgument);
    // Kept for later lookups of other nodes, as ClientMgr does in nodeFor.
    mProvider = provider;
    writeInline(kPropState, kStateInit);
    return kOk;
}

uint32_t Node::deinit() {
    writeInline(kPropState, kStateUndefined);
    return kOk;
}

uint32_t Node::start() {
    writeInline(kPropState, kStateStarted);
    return kOk;
}

uint32_t Node::stop() {
    writeInline(kPropState, kStateInit);
    return kOk;
}

// Unlike the other lifecycle calls, this one reports a state property that is missing or stored
// externally.
uint32_t Node::systemReady() { return writeInline(kPropState, kStateReady) ? kOk : kBadArgument; }

uint32_t Node::handleEvent(uint32_t type, const void* payload, size_t size) {
    LockScope scope(mLock);
    if (scope.status() != kOk) return scope.status();
    return _handleEvent(type, payload, size);
}

uint32_t Node::getProperty(uint32_t id, void* out, size_t* inoutSize) {
    LockScope scope(mLock);
    if (scope.status() != kOk) return scope.status();
    // Turns unknown identifiers away here unless the node is open, because _getProperty uses
    // lookupOrCreate and would not merely look.
    if (!isOpen() && !mProperties->IsValidKey(id)) return kNotFound;
    return _getProperty(id, out, inoutSize);
}

uint32_t Node::setProperty(uint32_t id, const void* data, size_t size) {
    LockScope scope(mLock);
    uint32_t status = scope.status();
    if (status == kOk) {
        // A suspended or zombie node refuses writes, while getProperty has no such check and still
        // answers.
        uint32_t state = getState();
        if (!isOpen() && !mProperties->IsValidKey(id)) status = kNotFound;
        else if (state == kStateSuspended || state == kStateZombie) status = kNotPermitted;
        else status = _setProperty(id, data, size);
    }
    if (status != kOk) {
        uint32_t me = getIdentifier();
        logLine(__FILE__, __LINE__, "%s<%c%c%c%c>::%s(%d, %p, %zu) {%#x} failed, status 0x%x", "AFNode",
                AF_FOURCC_ARGS(me), "setProperty", int(id), data, size, inlineValue(kPropOpen), status);
    }
    return status;
}

uint32_t Node::readRegister(size_t addressSize, const void* address, size_t dataSize, void* out) {
    LockScope scope(mLock);
    if (scope.status() != kOk) return scope.status();
    return _readRegister(addressSize, address, dataSize, out);
}

uint32_t Node::writeRegister(size_t addressSize, const void* address, size_t dataSize, const void* data) {
    LockScope scope(mLock);
    if (scope.status() != kOk) return scope.status();
    return _writeRegister(addressSize, address, dataSize, data);
}

bool Node::isAttached() {
    LockScope scope(mLock);
    PropertyEntry* entry = mProperties->lookup(kPropAttachedClient);
    // An external entry counts as attached whatever it holds, and a missing one as not attached.
    return entry && (entry->external || uint32_t(entry->value) != kNoClient);
}

uint32_t Node::attach(uint32_t client) {
    LockScope scope(mLock);
    if (scope.status() != kOk) return scope.status();
    PropertyEntry* attachable = mProperties->lookup(kPropAttachable);
    // Attaching needs an inline, nonzero kPropAttachable; a missing or external entry is treated
    // as a refusal.
    if (!attachable || attachable->external || uint32_t(attachable->value) == 0) return kNotPermitted;
    return writeInline(kPropAttachedClient, client) ? kOk : kNotPermitted;
}

// Clears the hold so that the node can be attached again.
void Node::detach() {
    LockScope scope(mLock);
    writeInline(kPropAttachedClient, kNoClient);
}

// Both ready and suspended pass, so repeating a suspend or resume is accepted. Init and started
// are too early, zombie is refused, and any other state, such as undefined, gives kInternal.
uint32_t Node::checkSuspendable() {
    uint32_t state = getState();
    if (state == kStateInit || state == kStateStarted) return kNotReady;
    if (state == kStateZombie) return kNotPermitted;
    if (state != kStateReady && state != kStateSuspended) return kInternal;
    return kOk;
}

uint32_t Node::beginSuspendResume(uint32_t suspend) {
    uint32_t status = checkSuspendable();
    if (status != kOk) return status;
    // A resuming node becomes ready at the start, because an audio node refuses power steps while
    // suspended. A suspending node keeps its state until completeSuspendResume, so that it can
    // still be stepped down to 'idle'.
    if (!(suspend & 1)) writeInline(kPropState, kStateReady);
    return kOk;
}

uint32_t Node::completeSuspendResume(uint32_t suspend) {
    uint32_t status = checkSuspendable();
    if (status != kOk) return status;
    if (suspend) writeInline(kPropState, kStateSuspended);
    return kOk;
}

uint32_t Node::_getProperty(uint32_t id, void* out, size_t* inoutSize) {
    if (!out) return AF_NULL_FAIL("outPropertyData", kBadArgument);
    if (!inoutSize) return AF_NULL_FAIL("inoutPropertyDataSize", kBadArgument);
    // Four bytes is the smallest buffer accepted, whatever the property.
    if (*inoutSize < sizeof(uint32_t)) return AF_COND_FAIL(*inoutPropertyDataSize < sizeof(uint32_t), kBadArgument);
    PropertyEntry* entry = mProperties->lookupOrCreate(id);
    if (!entry) return kNotFound;
    return PropertyTable::read(entry, out, inoutSize);
}

uint32_t Node::_setProperty(uint32_t id, const void* data, size_t size) {
    uint32_t status = kOk;
    PropertyEntry* entry = nullptr;
    if (!data) status = AF_NULL_FAIL("inPropertyData", kBadArgument);
    else if (size < sizeof(uint32_t)) status = AF_COND_FAIL(inPropertyDataSize < sizeof(uint32_t), kBadArgument);
    else if (!(entry = mProperties->lookupOrCreate(id))) status = kNotFound;
    // entry stays null when a check above failed, so the status set there is kept.
    if (entry) {
        // An inline property takes four bytes and an external one its full size. Shorter data is
        // refused; longer data is accepted, but only the first length bytes are copied. For a
        // 48-byte record, 4 bytes fail and 64 store the first 48.
        size_t length = entry->external ? entry->size : sizeof(uint32_t);
        // For an external entry, value holds the address of the storage instead of the data.
        void* destination = entry->external ? reinterpret_cast<void*>(uintptr_t(entry->value)) : &entry->value;
        if (entry->access != kReadWrite && entry->access != kWriteOnly) status = kNotWritable;
        else if (length > size) status = kBadArgument;
        else if (!destination) status = kNoStorage;
        else memcpy(destination, data, length);
    }
    if (status != kOk) {
        uint32_t me = getIdentifier();
        logLine(__FILE__, __LINE__, "%s<%c%c%c%c>::%s(%d, %p, %zu) status 0x%x", "AFNode", AF_FOURCC_ARGS(me),
                "_setProperty", int(id), data, size, status);
    }
    return status;
}

void Node::setIdentity(uint32_t id, uint32_t nodeClass, uint32_t attachable) {
    // Indexed by property number, so the order must match the identifiers from kPropIdentifier to
    // kPropOpen. A new node starts with no client and in the undefined state.
    const uint32_t values[] = {id, nodeClass, attachable, kNoClient, kStateUndefined, 0};
    for (uint32_t p = kPropIdentifier; p <= kPropOpen; ++p) {
        PropertyEntry* entry = mProperties->lookupOrCreate(p);
        if (entry && !entry->external) entry->value = values[p];
    }
}

bool Node::defineProperty(uint32_t id, uint32_t value, uint8_t access) {
    PropertyEntry* entry = mProperties->lookupOrCreate(id);
    if (!entry) return false;
    // Turns the entry into an inline one even if it was external before, discarding its old value
    // and access.
    entry->external = 0;
    entry->size = 0;
    entry->value = value;
    entry->access = access;
    return true;
}

bool Node::defineExternal(uint32_t id, void* storage, uint16_t size, uint8_t access) {
    PropertyEntry* entry = mProperties->lookupOrCreate(id);
    if (!entry) return false;
    // The table refers to the storage rather than holding its contents, so the storage must live
    // as long as the entry is used.
    PropertyTable::setExternal(entry, storage, size, access);
    return true;
}

uint32_t Node::inlineValue(uint32_t id) {
    PropertyEntry* entry = mProperties->lookup(id);
    // A missing or external property reads as 0, which the caller cannot tell from a stored 0.
    return entry && !entry->external ? uint32_t(entry->value) : 0;
}

bool Node::writeInline(uint32_t id, uint32_t value) {
    PropertyEntry* entry = mProperties->lookup(id);
    // Does not create the property and ignores its access mode, so the node can update values that
    // _setProperty would refuse to write.
    if (!entry || entry->external) return false;
    entry->value = value;
    return true;
}

}  // namespace af
