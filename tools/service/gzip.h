#pragma once

#include <string>

// `data` as one gzip member; false when zlib fails.
bool GzipCompress(const std::string& data, std::string& compressed);
