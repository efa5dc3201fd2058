// The framework test image's system checks, run by its "MAIN" task. Each
// prints what it saw on the console ("fw: ...") and counts the checks
// that failed.
#pragma once

namespace fwtest {

// Counts a check; prints "CHECK FAILED: <what>" when it does not hold.
void expect(bool holds, const char* what);
int failures();
int checks();
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

void checkTasks();
void checkPools();
void checkObjectTree();
void checkTimerManager();
void checkMmu();
void checkLogger();
void checkStateMachines();
void checkActiveObjects();

}  // namespace fwtest
