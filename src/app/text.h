// Unicode-aware trimming and upper-casing of short user input (pairing codes, paths).
#pragma once

#include <string>
#include <string_view>

namespace lumaro::app {

/// Removes Unicode white space (ASCII blanks, NEL, NBSP, the Z-category spaces) at both ends.
std::string trimSpace(std::string_view s);

/// Upper-cases letters by their simple Unicode mapping (Latin, Greek, Cyrillic); other code
/// points and invalid bytes pass unchanged.
std::string toUpper(std::string_view s);

}  // namespace lumaro::app
