/*
 * Appends each message to a log file under TEMP, or under /tmp when env_get gives no value, as one
 * CRLF-ended line stamped with local time and process id.
 */
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "installer/base/env.h"
#include "installer/base/local_time.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/log.h"

namespace kes {

void log(std::string_view message) {
    try {
        const std::tm tm = local_time_now();
        char head[64];
        std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d [%ld] ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(getpid()));
        std::string line = head;
        line.append(message);
        line += "\r\n";
        std::string dir = env_get("TEMP").value_or("/tmp");
        // Append mode adds the line at the file's end; if the file cannot be opened, the message
        // is dropped silently.
        if (std::FILE* f = std::fopen((dir + "/" + LOG_NAME).c_str(), "ab")) {
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    } catch (...) {
    }
}

}  // namespace kes
