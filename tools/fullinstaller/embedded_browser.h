#pragma once

#include <string_view>

// The bytes of the browser program that this full installer installs.
std::string_view EmbeddedBrowserProgram();
