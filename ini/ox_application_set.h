#pragma once

#include <functional>
#include <map>

// A two-level ordered map: first key, then second key, to a value. Both levels
// compare keys with the plain (byte-wise for strings) ordering and accept any type
// that compares with the key type, so lookups need no temporary key.
template <class FirstKey, class SecondKey, class Value>
class ox_application_free_set
    : public std::map<FirstKey, std::map<SecondKey, Value, std::less<>>, std::less<>> {
public:
    ox_application_free_set() = default;
    virtual ~ox_application_free_set() = default;
    ox_application_free_set(const ox_application_free_set&) = default;
    ox_application_free_set& operator=(const ox_application_free_set&) = default;
};

template <class FirstKey, class SecondKey, class Value>
class ox_application_simple_set : public ox_application_free_set<FirstKey, SecondKey, Value> {};
