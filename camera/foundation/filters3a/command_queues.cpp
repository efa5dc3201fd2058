#include "camera/foundation/filters3a/command_queues.h"

namespace filters3a {

CCommandQueues::CCommandQueues(void* owner, HandlerFn handler)
    : mOwner(owner),
      mHandler(handler),
      mPool(new CPool(kPoolEntries, kEntryBytes, 1)),
      mRun(new CMsgQueue(mPool, this, kPoolEntries)),
      mPending(new CMsgQueue(mPool, this, kPoolEntries)) {}

// Entries still queued are not run.
CCommandQueues::~CCommandQueues() {
    delete mPending;
    delete mRun;
    delete mPool;
}

bool CCommandQueues::Queue(unsigned long op, unsigned long length, const uint8_t* record) {
    if (length > kQueuedArgBytes || mPending->Put(op, length, record, &CCommandQueues::Run) != 0) {
        ++mRefused;
        return false;
    }
    return true;
}

// The pool entry is the queue's own copy, so the handler may write its
// replies into it.
void CCommandQueues::Run(void* context, unsigned long op, unsigned long length, const void* payload) {
    auto* q = static_cast<CCommandQueues*>(context);
    ++q->mRan;
    q->mHandler(q->mOwner, op, length, static_cast<uint8_t*>(const_cast<void*>(payload)));
}

unsigned long CCommandQueues::Trigger() {
    // The run queue holds as many as the pool: the move never fails.
    while (CMsgQueue::sEntry* e = mPending->GetCmd()) mRun->Put(e);
    const uint32_t before = mRan;
    mRun->ProcessCmd();
    return mRan - before;
}

}  // namespace filters3a
