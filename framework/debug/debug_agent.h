// CDebugAgent: the task behind the host's "DEBUG" channel. Each request
// names an object of the tree or a state machine by handle or by name, reads
// or sets debug levels, lists the tree, the tasks, the pools, the machines,
// the interrupt statistics or the MMU wiring, or calls an object's
// SpecialFn. Requests are answered in place and in ring order, with their
// length and argument unchanged; only the status word and the reply fields
// change.
//
// A handle is looked up among the live objects of the tree and the machines
// of the registry before anything is read at it, so a handle the host makes
// up can only ever be refused. Every field and text the agent reads or
// writes lies inside the request's length.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"
#include "framework/object/object.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

// Request header: command at 4, status at 6, verbose at 8, argument 0 at 12.
struct sCDebugAgentCmdHdr {
    uint32_t reserved;
    uint16_t command;
    uint16_t status;
    uint32_t verbose;
    uint32_t argument0;
};
static_assert(sizeof(sCDebugAgentCmdHdr) == 16, "the request header is 16 bytes");

enum eCDebugAgentStatus : uint16_t {
    eCDebugAgentDone = 0,
    eCDebugAgentBad = 1,         // bad handle, name, index, or a field outside the message
    eCDebugAgentNotHandled = 2,  // the base CustomCmdProcess
};

inline constexpr uint32_t kDebugAgentLastCommand = 28;  // later ones go to CustomCmdProcess
inline constexpr size_t kDebugAgentNameBytes = 32;      // names travel in 32-byte fields

class CDebugAgent : public CObject {
public:
    CDebugAgent(const char* name, CObject* parent, int priority, CChannelManager* manager, unsigned long channel);
    ~CDebugAgent() override;

    // Slot 5: commands above 28; the answer becomes the status.
    virtual int CustomCmdProcess(sCDebugAgentCmdHdr* msg, unsigned int length, unsigned int* argument);

    // Runs one request in place (the task's step for each message).
    void Execute(uint8_t* message, uint32_t length, uint32_t* argument);
    bool Running() const { return mTask != nullptr; }

    static int Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Signal(void* semaphore);
    static void ObjectListInternal(CObject* obj, unsigned long* counter, unsigned long depth, char* indent,
                                   RuzOutputter out);

    static char* debugBuffer;
    static size_t debugBufferAvailable;
    static size_t debugBufferFilled;

private:
    static void TaskEntry();
    void Serve();
    void Receive(sIOPChannel* ring);

    CChannelManager* mManager;
    unsigned long mChannel;
    _ziv_thread* mTask;
    volatile unsigned long* mDataSem;
    volatile unsigned long* mStopSem;
    _ziv_semaphore mEnded;
};
