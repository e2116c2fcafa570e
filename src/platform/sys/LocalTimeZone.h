// The process's local time zone, read once.
//
// With TZ unset, the C library reads /etc/localtime again on every mktime and stores the zone's
// name anew each time; libzip converts an entry's time that way for every entry it reads or
// writes, so indexing or building archives pays a stat per entry, and threads doing it at once
// rewrite the same state. Naming the same zone in TZ once, before threads start, makes the
// library read it once and only read it afterwards.
#pragma once

namespace sys {

// Sets TZ to the system's zone file when TZ is unset, and reads the zone. Call it before starting
// threads that convert times; later calls change nothing.
void ReadLocalTimeZoneOnce();

}  // namespace sys
