// The class records of the runtime, in the order "QumbDiagnostics" lists them.
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/system/qumb_remote_memory.h"
#include "display/runtime/system/qumb_system_service.h"

namespace {
// The entries come from calls, so the table may be filled only during static initialisation; code
// running earlier, in another file's initialiser, could still read null pointers. The interface
// parts QumbMemoryBufferAllocator and QumbMemoryBufferDescriptor have records too but are not
// listed; only the classes built on them are.
QumbClassRecord* const kTable[] = {
    QumbObject::classTypeName(),
    QumbNumber::classTypeName(),
    QumbString::classTypeName(),
    QumbData::classTypeName(),
    QumbMutableData::classTypeName(),
    QumbDictionary::classTypeName(),
    QumbArray::classTypeName(),
    QumbSerialize::classTypeName(),
    QumbSerializer::classTypeName(),
    QumbWorkloop::classTypeName(),
    QumbEventSource::classTypeName(),
    QumbMailboxEventSource::classTypeName(),
    QumbDispatchQueue::classTypeName(),
    QumbService::classTypeName(),
    QumbRootService::classTypeName(),
    QumbServiceNotification::classTypeName(),
    QumbEndpointRoute::classTypeName(),
    QumbMBIRoute::classTypeName(),
    QumbEndpoint::classTypeName(),
    QumbEndpointImplBase::classTypeName(),
    QumbMailboxRemoteSharedMemoryEndpoint::classTypeName(),
    QumbBuiltinAPMailboxEndpoint::classTypeName(),
    QumbEndpointInterface::classTypeName(),
    QumbMailboxSharedMemoryEndpointInterface::classTypeName(),
    QumbEndpointInterfaceClientBase::classTypeName(),
    QumbSystemService::classTypeName(),
    QumbSystemServiceClient::classTypeName(),
    QumbDTService::classTypeName(),
    LyxTestService::classTypeName(),
    LyxTestEPClient::classTypeName(),
    QumbRemoteMemoryDescriptorAllocator::classTypeName(),
    QumbRemoteMemoryDescriptor::classTypeName(),
};
}  // namespace

// Gives the table, private to this file, a name other files can use. The pointers and their order
// are fixed, but the records they lead to stay writable.
QumbClassRecord* const* const gQumbClassTable = kTable;
// Derived from the array, so it follows when an entry is added or removed.
const size_t gQumbClassTableCount = sizeof kTable / sizeof kTable[0];
