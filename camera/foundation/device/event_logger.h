// EventLogger: the per-frame event logger's pages and their report. Each
// page holds one frame's events {type, time code}; the report lists every
// recorded page from the oldest with its processing time and the frame
// deltas, all in microseconds of the ISP time code. This firmware records
// into no logger yet and keeps no registry of them (the list queries say
// so); the pages are what a recorder fills.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

class EventLogger : public CObject {
public:
    struct sEvent {
        uint32_t type;
        uint32_t timeCode;
        uint32_t reserved;
    };
    struct sPageInfo {
        sEvent* first;
        uint32_t pageId;  // 0xFFFFFFFF unset
        uint32_t used;
        uint16_t flags;
        uint16_t reserved;
    };
    struct sTypeRecord {
        char name[32];
    };

    EventLogger(const char* name, CObject* parent, uint32_t eventsPerPage, uint32_t pageCount, bool startPaused);
    ~EventLogger() override;

    void Start();
    void Stop();
    void Reset();
    void Report();
    static void ReportAll();
    static void ShowEventLoggerList();
    static void ShowEventLoggerInfo(uint32_t index);

    bool Started() const { return mStarted != 0; }
    bool Paused() const { return mPaused != 0; }

    static EventLogger** mEventLoggerList;
    static uint32_t mEventLoggerCnt;
    static bool mbAllPaused;

protected:
    const char* TypeName(uint32_t type) const;
    void InitPages();
    void PrintPage(const sPageInfo& page, const sPageInfo* previous, bool full, uint32_t* proc, uint32_t* outDelta);
    static uint32_t Us(uint32_t ticks);

    uint32_t mEventsPerPage;
    uint32_t mPageCount;
    sEvent* mEvents;
    sPageInfo* mPages;
    uint32_t* mCounters;
    sTypeRecord* mTypes;
    uint32_t mNextPage;
    uint32_t mPagesRecorded;
    uint32_t mWorstProc;
    uint8_t mPaused;
    uint8_t mStartPaused;
    uint32_t mStarted;
};
