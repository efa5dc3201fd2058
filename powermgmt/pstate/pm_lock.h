// The PM lock: guards the vote tables; a property set and "pm_work" may
// both take it, and it nests.
#pragma once

void pm_core_lock();
void pm_core_unlock();
