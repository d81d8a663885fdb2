#pragma once

#include <string>
#include <utility>
#include <vector>

// The few pieces of JSON that the packer's --json output is made of.

// `utf8` as a JSON string, quotes included.
std::string JsonString(const std::string& utf8);

// An object of members whose values are JSON already, in the order given.
std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& members);
// An array of values that are JSON already.
std::string JsonArray(const std::vector<std::string>& values);
