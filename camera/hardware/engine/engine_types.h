// What the engine's parts share: data sources and destinations, register
// banks, request groups, the done interrupt sources and the fixed routing
// between sources, destinations and register sections; and CPoolSecured,
// the indexed pool of the server's connections and the clients' slots.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/containers/fifo.h"

enum eDataSource : uint32_t {
    eDataSourceCount = 37,  // 0 to 36
    eDataSourceNone = 255,
};

enum eDataDestination : uint32_t {
    eDataDestinationNone = 0,
    eDataDestinationFirst = 535,
    eDataDestinationLast = 578,
};

enum eRegisterBank : uint32_t { eRegisterBank0 = 0, eRegisterBank1 = 1 };

// Done interrupt sources of the front end.
enum eAispInterruptSource : uint32_t {
    eAispIntTriggerDone = 7,
    eAispIntFrontEndSourceDone = 61,
    eAispIntBackEndSourceDone = 62,
};

// A group of requests started together: member index bits 0-7, member
// count 8-15, group number 16-23; -1 is no group.
union _sGroupID {
    int32_t id;
    struct {
        uint32_t member : 8;
        uint32_t members : 8;
        uint32_t group : 8;
        uint32_t unused : 8;
    } f;
};
static_assert(sizeof(_sGroupID) == 4);

namespace ispengine {

inline constexpr uint32_t kDestinations = eDataDestinationLast - eDataDestinationFirst + 1;
inline constexpr uint32_t kMaxSectionsPerRoute = 4;
inline constexpr uint32_t kNoSection = 0xFF;

// A short list of sections.
struct sSectionList {
    uint8_t count;
    uint8_t section[kMaxSectionsPerRoute];
};

// The default sections of a data source; none for a source outside 0..36.
const sSectionList& DefaultSectionsOfSource(uint32_t source);
// The sections a destination marks; none outside 535..578.
const sSectionList& SectionsOfDestination(uint32_t destination);
// The destination a section routes to, 0 for none.
uint32_t DestinationOfSection(uint32_t section);
// The data source a done status bit stands for, or -1 (an interrupt
// source without sources, a bit past its range).
int SourceOfDoneBit(uint32_t interruptSource, uint32_t bit);

}  // namespace ispengine

// `count` equal elements in one zeroed block, the free ones in the FIFO.
class CPoolSecured : public CFifo {
public:
    CPoolSecured(uint32_t count, uint32_t size, uint32_t alignment);
    ~CPoolSecured() override;
    // The oldest free element, null when none.
    void* Get();
    // Gives an element back; a pointer that is not a whole element of this
    // pool, or one already free, is refused (-1).
    int Return(void* element);
    // The element's index, -1 for a pointer outside the pool.
    int Index(const void* element) const;
    void* Element(uint32_t index) const;
    int32_t FreeCounter() const { return mFree; }
    uint32_t Capacity() const { return mCapacity; }

private:
    void* mBlock;
    uint8_t* mFirst;
    uint32_t mElementSize;
    uint32_t mCapacity;
    int32_t mFree;
    uint8_t* mIsFree;
};
