// The motion object registry: statically constructed objects that join the
// library by linking themselves at the head of one list, so the list runs
// in the reverse order of construction. The motion service starts every
// entry after its own start and offers every motion command to every entry
// after its own handling. Entries are never unlinked.
#pragma once
#include <stdint.h>

class RunLoop;
class MtqQelService;

inline constexpr uint32_t kMtqCommandRecordBytes = 284;

class MtqRegistryEntry {
public:
    MtqRegistryEntry();
    virtual ~MtqRegistryEntry() = default;
    // Once, on the hub's main run loop; `zma` is the motion run loop.
    virtual void start(RunLoop* zma, MtqQelService* service) = 0;
    // Every dequeued motion command (284 bytes, byte 0 the code), on "zma".
    virtual void command(const uint8_t* record) {}

    MtqRegistryEntry* next() const { return next_; }

private:
    MtqRegistryEntry* next_;
};

namespace MtqRegistry {
MtqRegistryEntry* head();
void startAll(RunLoop* zma, MtqQelService* service);
void commandAll(const uint8_t* record);
// Tests build their own entries on an empty list.
void resetForTest();
}  // namespace MtqRegistry
