// Diagnostics an AV object publishes: register sets read when the host
// serializes them, and the bounded history of commands and events.
#pragma once
#include <functional>

#include "display/av/link/lyx_av_link_data.h"
#include "display/runtime/object/qumb_containers.h"
#include "ziv/lock.h"

// Describes a run of count_ registers, each size_ bytes wide, without holding their contents:
// serialize fetches those through read_. Create it with withRegisters, which refuses a null name,
// a zero count or size, and a misaligned offset.
class LyxAVRegisterSet : public QumbObject {
    QUMB_DECLARE_CLASS(LyxAVRegisterSet)
public:
    using Read = std::function<uint32_t(uint64_t context, LyxAVRegisterSet* set, uint64_t& offset, void* buffer,
                                        uint64_t extra)>;
    static LyxAVRegisterSet* withRegisters(const char* name, uint32_t type, uint32_t registerSize,
                                           uint64_t deviceAddress, uint64_t offset, uint32_t count, uint64_t context,
                                           Read read, uint64_t extra);
    // Const, although the reader receives a non-const pointer to this set; a reader that changes
    // the set does so in the middle of serialization.
    bool serialize(QumbSerialize* serializer) const override;
    void free() override;

protected:
    LyxAVRegisterSet() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    QumbString* name_ = nullptr;
    uint32_t type_ = 0;
    uint64_t deviceAddress_ = 0;
    // A multiple of size_, checked at creation.
    uint64_t offset_ = 0;
    uint32_t count_ = 0;
    uint32_t size_ = 0;
    // Handed to the reader unchanged, as is extra_; neither is published.
    uint64_t context_ = 0;
    // May be empty, in which case the set is published without data. Whatever it captures by
    // reference has to outlive the set.
    Read read_;
    uint64_t extra_ = 0;
};

// The values are stored in records and used as bit positions in the event mask, so renumbering
// them changes both.
enum LyxAVEventType : uint32_t {
    kLyxAVEventCommand = 0,
    kLyxAVEventLinkCommand = 1,
    kLyxAVEventLinkCommandWithSource = 3,
    kLyxAVEventHotPlug = 5,
    kLyxAVEventAddChild = 6,
    kLyxAVEventRemoveChild = 7,
    kLyxAVEventSetPower = 8,
};

// StartLink, DidStartLink, WillStopLink, StopLink, Start/StopInfoFrame,
// SetPower, SleepDisplay, WakeDisplay, RestartInterfaces.
constexpr uint64_t kLyxAVDefaultCommandMask = 0x3f0d8;
// Binary 1 1111 1111, bits 0 to 8, which enables every type listed above.
constexpr uint64_t kLyxAVDefaultEventMask = 511;
constexpr uint32_t kLyxAVDefaultEventCapacity = 32;

// A bounded history with two filters, one by command number and one by event type. Subclasses can
// replace the naming, filtering and decoding steps, since the log methods and serializeEvents
// reach them through virtual calls.
class LyxAVEventLog : public QumbObject {
    QUMB_DECLARE_CLASS(LyxAVEventLog)
public:
    static LyxAVEventLog* withName(const char* classKey, const char* logName);

    virtual QumbDictionary* copyCommandDictionary(const uint8_t* record) const;
    virtual QumbString* copyStatusString(uint32_t status) const;
    // The record must be writable and start with its type; the size and time fields are filled in
    // here.
    virtual void logEvent(uint8_t* record, uint32_t size);
    virtual QumbDictionary* copyEventPayload(const uint8_t* record) const;
    virtual QumbStaticString* copyCommandName(uint32_t command) const;
    virtual QumbStaticString* copyEventTypeName(uint32_t type) const;
    virtual bool isCommandEnabled(uint32_t command) const;
    virtual bool isEventEnabled(uint32_t type) const;
    // Has to succeed before any other method is used, as it prepares lock_ and events_. The masks
    // and the capacity are fallbacks.
    virtual bool initWithName(const char* classKey, const char* logName, uint64_t eventMask, uint64_t commandMask,
                              uint32_t capacity);
    virtual bool serializeEvents(QumbSerialize* serializer);
    virtual void clear();
    virtual void logCommand(uint32_t status, uint32_t command);
    virtual void logLinkCommand(uint32_t status, uint32_t command, const LyxAVLinkRecord& link);
    virtual void logLinkCommandWithSource(uint32_t status, uint32_t command, const LyxAVLinkRecord& link,
                                          uint32_t source);
    // Reads exactly 32 bytes from audio32 and ignores a null pointer.
    virtual void logAudioLinkCommandWithSource(uint32_t status, uint32_t command, const uint8_t* audio32,
                                               uint32_t source);
    virtual void logVideoLinkCommandWithSource(uint32_t status, uint32_t command, const LyxAVVideoLinkData& video,
                                               uint32_t source);
    // Unlike the command methods, filtered by the event mask alone.
    virtual void logSetPower(uint32_t status, bool power, uint32_t reason);
    virtual void logHotPlug(uint8_t state, bool suppressed);
    virtual void logAddChild(const QumbObject* child, uint32_t status);
    virtual void logRemoveChild(const QumbObject* child, uint32_t status);
    // Discards the stored history, even when the capacity stays the same. Zero removes the limit.
    virtual void setMaxCapacity(uint32_t capacity);
    // Affects later calls; events already stored stay in the history.
    virtual void setCommandMask(uint64_t mask) { commandMask_ = mask; }
    virtual uint64_t getCommandMask() const { return commandMask_; }
    virtual void setEventMask(uint64_t mask) { eventMask_ = mask; }
    virtual uint64_t getEventMask() const { return eventMask_; }

    uint32_t getCapacity() const { return capacity_; }
    uint32_t getEventCount();
    void free() override;

protected:
    LyxAVEventLog() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    void logChild(uint32_t type, const QumbObject* child, uint32_t status);
    // Call with lock_ held.
    void dropAll();

    // Guards the contents of events_, and capacity_ when it is changed or compared with the count.
    _ziv_lock lock_{};
    // Data objects in the order they were appended, oldest at index 0.
    QumbArray* events_ = nullptr;
    // Borrowed from the creator and not freed here.
    const char* classKey_ = nullptr;
    uint32_t capacity_ = 0;
    // Bit n - 1 stands for command n.
    uint64_t commandMask_ = 0;
    // Bit n stands for event type n.
    uint64_t eventMask_ = 0;
};
