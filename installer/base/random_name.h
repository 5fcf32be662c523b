// Names that another process cannot guess in advance, for files and folders
// that the setup makes in shared places (the temporary folder, the user data
// folder).
#pragma once

#include <cstddef>
#include <string>

namespace kes {

// `length` characters from a-z and 0-9, drawn from the system's random source.
std::string random_name(std::size_t length = 10);

}  // namespace kes
