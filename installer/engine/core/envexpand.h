// Expansion of environment references in a folder text the user typed.
// Pure text work: the variables come from a lookup callback.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kes {

// The value of a variable, or nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Replaces %NAME%, ${NAME} and $NAME (NAME of ASCII letters, digits, "_"
// and "-") by the variable's value. A reference to a variable that is not
// set stays as written; "%%" and "$$" stand for one sign; text from a single
// quote to the next one (or to the end) is copied as it is, quotes included.
// A "%" or "${" without its closing sign copies the rest of the text as it is.
// Values are inserted once, never expanded again.
std::string expand_env_refs(std::string_view text, const EnvLookup& lookup);

// The text that expand_env_refs turns back into `literal`, whatever the
// environment holds: "%" and "$" doubled outside single-quoted text. A real
// path read from the system (the registry, the folder chooser) goes through
// the typed-text road this way without being changed.
std::string escape_env_refs(std::string_view literal);

}  // namespace kes
