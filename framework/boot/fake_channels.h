// The stand-alone channels (video encoder with no host at start): the
// table is laid in local memory and both ends of every channel are
// managers of this firmware, the host end with the kinds seen from its
// side. A doorbell signals the peer manager.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"

class CFakeChannel : public CChannelManager {
public:
    CFakeChannel(const char* name, CObject* parent, unsigned long priority, const sChannelDescriptor* descriptors,
                 uint32_t count);
    ~CFakeChannel() override;
    void SignalManage() override {}
    // Sets the doorbell, creates the rings' handles, drops the descriptor
    // copy and spawns the task (no interrupt line).
    int Activate(IOPDoorbell doorbell, CFakeChannel* peer);
    static void DoorBellRing(void* peer);

private:
    unsigned long mFakePriority;
    sChannelDescriptor* mDescriptors;
};

// 0, or -1 when the table or a manager could not be made.
int FakeChannelCreate(CObject* parent, unsigned long hostPriority, unsigned long targetPriority);
CChannelManager* FakeChannelManagerTargetGet(const char* name);
unsigned long FakeChannelIndexTargetGet(const char* name);  // (unsigned long)-1 when unknown
CChannelManager* FakeChannelManagerHostGet(const char* name);
unsigned long FakeChannelIndexHostGet(const char* name);
