// The calendar time of the machine's zone, for the log's time stamps and the
// local dates the setup writes (the uninstall entry's install date, the name
// of a set-aside file).
#pragma once

#include <ctime>

namespace kes {

std::tm local_time_now();

}  // namespace kes
