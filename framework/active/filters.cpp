/*
 * Turns bind and channel calls into commands which the object's own task carries out, so bindings
 * and input switches change on that task and not on the caller's. Multi-channel objects flatten
 * channel, port and pin into the single index that CIOObject works with, and send a channel as a
 * run of such indices. Their inputs start switched off until the channel is started. The interrupt
 * buffer stands apart from this: a ring between one writer and one reader that takes no lock,
 * where each side moves only its own index.
 */
#include <string.h>

#include "framework/active/io_object.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/config/build.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/abort.h"

namespace {

// CIOObject::CmdProcess reads this back as 64-bit words by position: word 0 the index, word 1 the
// pointer. Order and widths must stay in step with it.
struct sBindPayload {
    uint64_t index;
    uint64_t pointer;
};

// Read back by position as well: words 0, 1 and 2. first and count are a run of flat input
// indices.
struct sChannelPayload {
    uint64_t channel, first, count;
};

// The divisor is 0 for an object built with no ports or no inputs per port.
unsigned long divOr0(unsigned long a, unsigned long b) { return b ? a / b : 0; }
unsigned long modOr0(unsigned long a, unsigned long b) { return b ? a % b : 0; }

// The -1 waits without limit, so the task has handled the binding when this returns 0. An object
// not yet spawned has no mailbox and gives -1.
int bind(CIOObject* o, int32_t type, unsigned long index, const void* pointer) {
    const sBindPayload p = {index, reinterpret_cast<uintptr_t>(pointer)};
    return o->Command(type, &p, sizeof p, -1);
}

// Channel 2 with 3 inputs per channel sends first = 6 and count = 3.
int channelCmd(CIOObject* o, int32_t type, unsigned long channel, unsigned long perChannel, int timeout) {
    const sChannelPayload p = {channel, channel * perChannel, perChannel};
    return o->Command(type, &p, sizeof p, timeout);
}

void requireMultiChannel(const char* name) {
    if (!kRuzBuild.multiChannelFilters)
        ZIV_abort("%s: no multi-channel filters in the %s build", name, kRuzBuild.imageName);
}

}  // namespace

// ---- CFilter ----

int CFilter::BindInput(unsigned long port, CPipe* pipe) { return bind(this, eCIOCmdBindInput, port, pipe); }
int CFilter::BindBufferPool(unsigned long port, CBufferPool* pool) {
    return bind(this, eCIOCmdBindBufferPool, port, pool);
}
int CFilter::BindOutput(unsigned long port, CPipe* pipe) { return bind(this, eCIOCmdBindOutput, port, pipe); }

// ---- CMultiFilter ----

CMultiFilter::CMultiFilter(const char* name, CObject* parent, int priority, unsigned long inChannels,
                           unsigned long inPorts, unsigned long inputsPerPort, unsigned long outChannels,
                           unsigned long outPorts, unsigned long outputsPerPort, unsigned long poolsPerPort)
    : CIOObject(name, parent, priority, inChannels * inPorts * inputsPerPort, outChannels * outPorts * outputsPerPort,
                outChannels * outPorts * poolsPerPort),
      mInChannels(inChannels),
      mOutChannels(outChannels),
      mInPorts(inPorts),
      mOutPorts(outPorts),
      mInputsPerPort(inputsPerPort),
      mOutputsPerPort(outputsPerPort),
      mPoolsPerPort(poolsPerPort) {
    requireMultiChannel(name);
    // CIOObject starts with every input enabled. Here they start disabled, and the task drains
    // what arrives on them until ChannelStart.
    MarkChannels(0, Inputs(), false);
    mChannelCount = inChannels;
    // Zeroed, so no channel is active at first. ~CIOObject frees it.
    mChannelActive = static_cast<uint8_t*>(_ruzCalloc(inChannels ? inChannels : 1, 1));
}

// With 2 ports of 3 inputs, channel 1, port 1, input 2 is 2 + (1 + 1 * 2) * 3 = 11. Nothing is
// range-checked: each argument must be below its maximum, or the index falls on another port's or
// channel's input.
unsigned long CMultiFilter::InputIndexGet(unsigned long channel, unsigned long port, unsigned long input) const {
    return input + (port + channel * mInPorts) * mInputsPerPort;
}
// Undoes InputIndexGet: with 2 ports of 3 inputs, 11 / 6 is channel 1.
unsigned long CMultiFilter::InputChannelGet(unsigned long index) const {
    return divOr0(index, mInPorts * mInputsPerPort);
}
// The remainder is the place within the channel: 11 % 6 = 5, and 5 / 3 is port 1.
unsigned long CMultiFilter::InputPortGet(unsigned long index) const {
    return divOr0(modOr0(index, mInPorts * mInputsPerPort), mInputsPerPort);
}
unsigned long CMultiFilter::OutputIndexGet(unsigned long channel, unsigned long port, unsigned long output) const {
    return output + (port + channel * mOutPorts) * mOutputsPerPort;
}
// Pools belong to output ports, hence mOutPorts.
unsigned long CMultiFilter::PoolIndexGet(unsigned long channel, unsigned long port, unsigned long pool) const {
    return pool + (port + channel * mOutPorts) * mPoolsPerPort;
}

int CMultiFilter::BindInput(unsigned long channel, unsigned long port, unsigned long input, CPipe* pipe) {
    return bind(this, eCIOCmdBindInput, InputIndexGet(channel, port, input), pipe);
}
int CMultiFilter::BindBufferPool(unsigned long channel, unsigned long port, unsigned long pool,
                                 CBufferPool* bufferPool) {
    return bind(this, eCIOCmdBindBufferPool, PoolIndexGet(channel, port, pool), bufferPool);
}
int CMultiFilter::BindOutput(unsigned long channel, unsigned long port, unsigned long output, CPipe* pipe) {
    return bind(this, eCIOCmdBindOutput, OutputIndexGet(channel, port, output), pipe);
}

int CMultiFilter::ChannelStart(unsigned long channel) {
    return channelCmd(this, eCIOCmdChannelStart, channel, mInPorts * mInputsPerPort, -1);
}

// If the wait for the acknowledgement runs out, the command stays queued and the task still stops
// the channel later. With a timeout of 0 the call returns once the command is queued, before the
// channel has stopped.
int CMultiFilter::ChannelStop(unsigned long channel, int timeout) {
    const int result = channelCmd(this, eCIOCmdChannelStop, channel, mInPorts * mInputsPerPort, timeout);
    if (result != 0 && DbgLevel() >= kDbgLevelWarning) {
        CLogger::Error("WRN: ", __FILE__, __LINE__, "%s [ch %zu]: ChannelStop timed out!", Name(),
                       static_cast<size_t>(channel));
        Info(&CLogger::Log);
    }
    return result;
}

void CMultiFilter::InfoPorts() const {
    // The base lists pins by flat index; the maxima below are what turns an index back into
    // channel, port and pin.
    CIOObject::InfoPorts();
    RuzOutputter out = Out();
    out("  IN Channels = %zu\n", static_cast<size_t>(mInChannels));
    out("    Max ports = %zu\n", static_cast<size_t>(mInPorts));
    out("    Max inputs = %zu\n", static_cast<size_t>(mInputsPerPort));
    out("  OUT Channels = %zu\n", static_cast<size_t>(mOutChannels));
    out("    Max ports = %zu\n", static_cast<size_t>(mOutPorts));
    out("    Max outputs = %zu\n", static_cast<size_t>(mOutputsPerPort));
    out("    Max buffer pools = %zu\n", static_cast<size_t>(mPoolsPerPort));
}

// ---- CMultiSink ----

CMultiSink::CMultiSink(const char* name, CObject* parent, int priority, unsigned long channels, unsigned long ports,
                       unsigned long inputsPerPort)
    : CIOObject(name, parent, priority, channels * ports * inputsPerPort, 0, 0),
      mChannels(channels),
      mPorts(ports),
      mInputsPerPort(inputsPerPort) {
    requireMultiChannel(name);
    MarkChannels(0, Inputs(), false);
    mChannelCount = channels;
    mChannelActive = static_cast<uint8_t*>(_ruzCalloc(channels ? channels : 1, 1));
}

// Laid out as in CMultiFilter: a channel's inputs are contiguous, which the run sent by
// ChannelStart and ChannelStop relies on.
unsigned long CMultiSink::InputIndexGet(unsigned long channel, unsigned long port, unsigned long input) const {
    return input + (port + channel * mPorts) * mInputsPerPort;
}

int CMultiSink::BindInput(unsigned long channel, unsigned long port, unsigned long input, CPipe* pipe) {
    return bind(this, eCIOCmdBindInput, InputIndexGet(channel, port, input), pipe);
}

int CMultiSink::ChannelStart(unsigned long channel) {
    return channelCmd(this, eCIOCmdChannelStart, channel, mPorts * mInputsPerPort, -1);
}

int CMultiSink::ChannelStop(unsigned long channel) {
    return channelCmd(this, eCIOCmdChannelStop, channel, mPorts * mInputsPerPort, -1);
}

void CMultiSink::InfoPorts() const {
    CIOObject::InfoPorts();
    RuzOutputter out = Out();
    out("  IN Channels = %zu\n", static_cast<size_t>(mChannels));
    out("    Max ports = %zu\n", static_cast<size_t>(mPorts));
    out("    Max inputs = %zu\n", static_cast<size_t>(mInputsPerPort));
}

// ---- CInterruptBuffer ----

CInterruptBuffer::CInterruptBuffer(const char* name, CObject* parent, unsigned int size)
    : CObject(name, parent), mDepth(size + 1u), mWrite(0), mRead(0), mReadCount(0), mWriteCount(0), mErrCode(0) {
    requireMultiChannel(name);
    // One record more than asked for, as one always stays empty: equal indices mean an empty ring,
    // and a write index just behind the read index a full one. A size of 4 gives 5 records, of
    // which 4 can be filled.
    mRing = static_cast<sRecord*>(_ruzCalloc(mDepth, sizeof(sRecord)));
}

CInterruptBuffer::~CInterruptBuffer() { _ruzFree(mRing); }

// Never blocks. Only one context may push and only one may pop, since mWrite is moved here alone
// and mRead in Pop alone. mWriteCount counts refused records too.
bool CInterruptBuffer::Push(const sRecord& record, volatile unsigned long* consumer) {
    ++mWriteCount;
    const size_t w = mWrite;
    const size_t next = (w + 1) % mDepth;
    // Acquire pairs with the release in Pop: a record is reused only after the reader has finished
    // copying it.
    if (next == __atomic_load_n(&mRead, __ATOMIC_ACQUIRE)) {
        mErrCode = 1;
        return false;
    }
    mRing[w] = record;
    // Published after the record is written, so a reader that sees the new index sees the whole
    // record. The signal comes last, so a woken consumer finds it.
    __atomic_store_n(&mWrite, next, __ATOMIC_RELEASE);
    if (consumer) ZIV_semaphore_signal(ruzSemaphore(consumer));
    return true;
}

bool CInterruptBuffer::Pop(sRecord* record) {
    const size_t r = mRead;
    if (r == __atomic_load_n(&mWrite, __ATOMIC_ACQUIRE)) return false;
    ++mReadCount;
    *record = mRing[r];
    // Moved only after the copy; any earlier and Push could overwrite the record while it is being
    // read.
    __atomic_store_n(&mRead, (r + 1) % mDepth, __ATOMIC_RELEASE);
    return true;
}

void CInterruptBuffer::Info() const {
    CObject::Info();
    Out()("  Depth(%zu) NodeBuf(0x%08x) wr(%u) rd(%u) rdCnt(%u) wrCnt(%u) errCode(0x%x) \n", mDepth,
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(mRing)), static_cast<unsigned>(mWrite),
          static_cast<unsigned>(mRead), mReadCount, mWriteCount, mErrCode);
}
