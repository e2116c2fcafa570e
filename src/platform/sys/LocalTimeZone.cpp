#include "platform/sys/LocalTimeZone.h"

#include <cstdlib>
#include <ctime>

namespace sys {

void ReadLocalTimeZoneOnce() {
    // ":" names a zone file; /etc/localtime is the file the library reads when TZ is unset.
    if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

}  // namespace sys
