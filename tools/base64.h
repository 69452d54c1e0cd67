// Base64 (RFC 4648, with padding) for data URIs written by the generators.
#pragma once

#include <string>

namespace Tools {

std::string base64(const std::string& bytes);

}  // namespace Tools
