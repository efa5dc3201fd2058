/*
 * Keeps timestamped events in a ring of fixed-size pages and prints them with timing statistics.
 * Start allocates the event, page, type and counter arrays that Stop frees, and Reset empties the
 * pages without touching the allocations. Report walks the ring from the oldest held page to the
 * newest, and PrintPage formats a page against the one before it. ReportAll does this for the
 * listed loggers that have recorded something.
 */
#include "camera/foundation/device/event_logger.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

EventLogger** EventLogger::mEventLoggerList = nullptr;
uint32_t EventLogger::mEventLoggerCnt = 0;
bool EventLogger::mbAllPaused = false;

namespace {
constexpr int64_t kPageSleepUs = 2000;
}  // namespace

EventLogger::EventLogger(const char* name, CObject* parent, uint32_t eventsPerPage, uint32_t pageCount,
                         bool startPaused)
    : CObject(name, parent),
      mEventsPerPage(eventsPerPage),
      mPageCount(pageCount),
      mEvents(nullptr),
      mPages(nullptr),
      mCounters(nullptr),
      mTypes(nullptr),
      mNextPage(0),
      mPagesRecorded(0),
      mWorstProc(0),
      mPaused(0),
      mStartPaused(startPaused ? 1 : 0),
      mStarted(0) {}

EventLogger::~EventLogger() {
    // Stop is skipped for a logger that is not running, since it would only print a complaint.
    if (mStarted) Stop();
}

void EventLogger::InitPages() {
    memset(mEvents, 0, sizeof(sEvent) * mPageCount * mEventsPerPage);
    // Pages are consecutive slices of one event array: with 16 events a page, page 2 begins at
    // event 32.
    for (uint32_t p = 0; p < mPageCount; ++p) mPages[p] = {mEvents + p * mEventsPerPage, 0xFFFFFFFFu, 0, 0, 0};
    mNextPage = 0;
    mPagesRecorded = 0;
    mWorstProc = 0;
}

void EventLogger::Start() {
    if (mStarted) {
        CLogger::Print("%s is already started\n", Name());
        return;
    }
    mEvents = static_cast<sEvent*>(_ruzCalloc(static_cast<size_t>(mPageCount) * mEventsPerPage, sizeof(sEvent)));
    mPages = static_cast<sPageInfo*>(_ruzCalloc(mPageCount, sizeof(sPageInfo)));
    mTypes = static_cast<sTypeRecord*>(_ruzCalloc(mEventsPerPage, sizeof(sTypeRecord)));
    mCounters = static_cast<uint32_t*>(_ruzCalloc(mEventsPerPage, sizeof(uint32_t)));
    // Zero counts are refused together with failed allocations, because Report takes remainders by
    // mPageCount.
    if (!mEvents || !mPages || !mTypes || !mCounters || mPageCount == 0 || mEventsPerPage == 0) {
        CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: no memory for %u pages of %u events\n", Name(), mPageCount,
                       mEventsPerPage);
        mStarted = 1;  // so Stop gives back what was had
        Stop();
        return;
    }
    InitPages();
    mStarted = 1;
    mPaused = mStartPaused ? 0 : 1;
    CLogger::Print("%s started\n", Name());
}

void EventLogger::Stop() {
    if (!mStarted) {
        CLogger::Print("%s is not started yet\n", Name());
        return;
    }
    _ruzFree(mEvents);
    _ruzFree(mPages);
    _ruzFree(mTypes);
    _ruzFree(mCounters);
    mEvents = nullptr;
    mPages = nullptr;
    mTypes = nullptr;
    mCounters = nullptr;
    mStarted = 0;
    CLogger::Print("%s stopped\n", Name());
}

void EventLogger::Reset() {
    // Type names, counters and the paused state survive a reset; the events, the pages, the ring
    // position and the totals are cleared.
    if (mStarted && mEvents) InitPages();
}

void EventLogger::ShowEventLoggerList() { CLogger::Print("EventLogger is not enabled!\n"); }

void EventLogger::ShowEventLoggerInfo(uint32_t) { CLogger::Print("EventLogger is not enabled!\n"); }

void EventLogger::ReportAll() {
    mbAllPaused = true;
    for (uint32_t i = 0; mEventLoggerList && i < mEventLoggerCnt; ++i) {
        EventLogger* l = mEventLoggerList[i];
        if (!l || !l->mPagesRecorded) continue;
        ZIV_scheduler_pause(kPageSleepUs);
        l->Report();
    }
    mbAllPaused = false;
}

uint32_t EventLogger::Us(uint32_t ticks) { return ClockToMicroSecondConvert(ticks); }

const char* EventLogger::TypeName(uint32_t type) const {
    return type < mEventsPerPage && mTypes ? mTypes[type].name : "?";
}

void EventLogger::PrintPage(const sPageInfo& page, const sPageInfo* previous, bool full, uint32_t* proc,
                            uint32_t* outDelta) {
    const uint32_t used = page.used < mEventsPerPage ? page.used : mEventsPerPage;
    // Returns before the outputs are written, so the caller must preset them, as Report does with
    // zeros.
    if (used == 0) return;
    const sEvent* e = page.first;
    // Without a usable previous page the page is compared with itself, so both frame deltas come
    // out as 0.
    const sEvent* prevFirst = previous && previous->used ? previous->first : e;
    const sEvent* prevLast = previous && previous->used ? previous->first + (previous->used - 1) : e + (used - 1);
    const uint32_t t0 = e[0].timeCode, last = e[used - 1].timeCode;
    // The outputs may be null when full is false. Unsigned tick differences stay right across one
    // counter wrap: t0 of 0xFFFFFFF0 and last of 0x10 give 0x20, 32 ticks.
    if (full) {
        *proc = Us(last - t0);
        *outDelta = Us(last - prevLast->timeCode);
        CLogger::Print("pageId=%#x %s @%d us procTime=%d us, inFrmDelta=%d us, outFrmDelta=%d us\n", page.pageId,
                       TypeName(e[0].type), static_cast<int>(Us(t0)), static_cast<int>(*proc),
                       static_cast<int>(Us(t0 - prevFirst->timeCode)), static_cast<int>(*outDelta));
    } else {
        CLogger::Print("pageId=%#x %s @%d us, inFrmDelta=%d us\n", page.pageId, TypeName(e[0].type),
                       static_cast<int>(Us(t0)), static_cast<int>(Us(t0 - prevFirst->timeCode)));
    }
    for (uint32_t k = 1; k < used; ++k)
        CLogger::Print("\t %s @%d us delta=%d us, diff=%d us\n", TypeName(e[k].type),
                       static_cast<int>(Us(e[k].timeCode)), static_cast<int>(Us(e[k].timeCode - e[k - 1].timeCode)),
                       static_cast<int>(Us(e[k].timeCode - t0)));
    if (full) ZIV_scheduler_pause(kPageSleepUs);
}

void EventLogger::Report() {
    if (!mStarted || !mPages || mPagesRecorded == 0) {
        CLogger::Print("No event is recorded yet!\n\n");
        return;
    }
    const uint32_t held = mPagesRecorded < mPageCount ? mPagesRecorded : mPageCount;
    // Until the ring has filled, page 0 is the oldest; afterwards it is the page at mNextPage.
    // With 4 pages, 6 recorded and mNextPage at 6 or 2, the oldest is 2 and the newest (2 + 4 - 1)
    // % 4 = 1.
    const uint32_t oldest = mPagesRecorded < mPageCount ? 0 : mNextPage % mPageCount;
    const uint32_t newest = (oldest + held - 1) % mPageCount;
    if (held == 1) {
        PrintPage(mPages[newest], nullptr, false, nullptr, nullptr);
        return;
    }
    CObject* parent = Parent();
    CLogger::Print("\n");
    CLogger::Print("::ReportStart %s (%s):\n", Name(), parent ? parent->Name() : "");
    uint64_t procSum = 0, outSum = 0;
    uint32_t full = 0;
    const sPageInfo* previous = nullptr;
    // Stops one short of the newest page, which is printed in brief afterwards and left out of the
    // averages and the worst time.
    for (uint32_t k = 0; k + 1 < held; ++k) {
        const sPageInfo& page = mPages[(oldest + k) % mPageCount];
        uint32_t proc = 0, out = 0;
        PrintPage(page, previous, true, &proc, &out);
        procSum += proc;
        // The first page has no predecessor and adds no outgoing delta, hence the division by full
        // - 1 below: 4 held pages give 3 processing times but 2 deltas.
        if (previous) outSum += out;
        // The worst time carries over from one report to the next until InitPages clears it.
        if (proc > mWorstProc) mWorstProc = proc;
        ++full;
        previous = &page;
    }
    PrintPage(mPages[newest], previous, false, nullptr, nullptr);
    CLogger::Print(
        "::ReportEnd Processing Time Stat: %d Recvd, AveProcTime=%d us, AveOutFrmDelta=%d us, WorstProcTime=%d us\n\n",
        static_cast<int>(mPagesRecorded), static_cast<int>(full ? procSum / full : 0),
        static_cast<int>(full > 1 ? outSum / (full - 1) : 0), static_cast<int>(mWorstProc));
}
