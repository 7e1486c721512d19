// The browser page, built into the program.
#pragma once

#include <string_view>

namespace lumaro::app {
std::string_view pageHTML();
}
