#pragma once

#include <string>

namespace generated {

// The SHA-256 of `bytes` in lower-case hexadecimal, by the system's hash
// interface; empty when it is not available.
std::string Sha256Hex(const std::string& bytes);

} // namespace generated
