/*
 * Keeps one slot of requests per client of a sensor and answers what the sensor as a whole has to
 * satisfy. Requests go through setForClient, which finds or claims the client's slot and passes
 * the value to the slot's virtual set, so plain and motion slots share the same table code. Client
 * 0 marks a free slot throughout. All slots must be bound before any lookup, because the loops
 * dereference them unchecked.
 */
#include "alwayson/sensors/mux/sensor_mux.h"

void SensorMuxSlot::clear() {
    client = 0;
    sensorInterval = 0;
    nextDue = 0;
    interval = latency = 0;
    flag1 = 1;
    flag4 = 0;
}

void SensorMuxSlot::set(uint32_t property, uint32_t value) {
    switch (property) {
        // Flags keep the low byte: 1 stays 1, but 256 is stored as 0.
        case kMuxFlag1: flag1 = uint8_t(value); break;
        case kMuxInterval: interval = value; break;
        case kMuxLatency: latency = value; break;
        case kMuxFlag4: flag4 = uint8_t(value); break;
        default: break;
    }
}

uint32_t SensorMuxSlot::get(uint32_t property) const {
    switch (property) {
        case kMuxFlag1: return flag1;
        case kMuxInterval: return interval;
        case kMuxLatency: return latency;
        case kMuxFlag4: return flag4;
        default: return 0;
    }
}

void MotionMuxSlot::clear() {
    SensorMuxSlot::clear();
    motionThreshold = motionDuration = 0;
}

void MotionMuxSlot::set(uint32_t property, uint32_t value) {
    if (property == kMuxMotionThreshold) motionThreshold = value;
    else if (property == kMuxMotionDuration) motionDuration = value;
    else SensorMuxSlot::set(property, value);
}

uint32_t MotionMuxSlot::get(uint32_t property) const {
    if (property == kMuxMotionThreshold) return motionThreshold;
    if (property == kMuxMotionDuration) return motionDuration;
    return SensorMuxSlot::get(property);
}

SensorMuxSlot* SensorMux::find(uint64_t client) const {
    // Without this, client 0 would match the first free slot.
    if (client == 0) return nullptr;
    for (uint32_t i = 0; i < kSensorMuxSlots; ++i)
        if (slots_[i]->client == client) return slots_[i];
    return nullptr;
}

SensorMuxSlot* SensorMux::slotForClient(uint64_t client) {
    if (client == 0) return nullptr;
    // Looking for a held slot first keeps a client from getting a second one when an earlier slot
    // is free.
    if (SensorMuxSlot* s = find(client)) return s;
    for (uint32_t i = 0; i < kSensorMuxSlots; ++i) {
        if (slots_[i]->client != 0) continue;
        // Clearing drops the previous holder's values; it also zeroes client, so the new id has to
        // be written afterwards.
        slots_[i]->clear();
        slots_[i]->client = client;
        return slots_[i];
    }
    return nullptr;
}

uint32_t SensorMux::setForClient(uint32_t property, uint32_t value, uint64_t client) {
    if (client == 0) return 0;
    SensorMuxSlot* s = slotForClient(client);
    if (!s) return kSensorMuxFull;
    s->set(property, value);
    return 0;
}

uint32_t SensorMux::getForClient(uint32_t property, uint64_t client) const {
    const SensorMuxSlot* s = find(client);
    return s ? s->get(property) : 0;
}

uint32_t SensorMux::minimumOverClients(uint32_t property, bool activeOnly) const {
    uint32_t best = 0;
    for (uint32_t i = 0; i < kSensorMuxSlots; ++i) {
        const SensorMuxSlot& s = *slots_[i];
        // With activeOnly, a latency left by a client whose interval is 0 has no say.
        if (s.client == 0 || (activeOnly && s.interval == 0)) continue;
        uint32_t v = s.get(property);
        // Zero means no request, not the smallest one: 20000, 0 and 5000 give 5000.
        if (v != 0 && (best == 0 || v < best)) best = v;
    }
    return best;
}
