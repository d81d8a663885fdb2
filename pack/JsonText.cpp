/*
 * Builds JSON text by joining strings. JsonString does the escaping, while objects and arrays
 * insert their values as they are, so callers must pass finished JSON.
 */
#include "pack/JsonText.h"

#include <cstdio>

std::string JsonString(const std::string& utf8) {
    std::string text = "\"";
    for (const char c : utf8) {
        // As a signed char, a byte of 0x80 or more would be negative and be escaped as a control
        // character.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string text = "{";
    // While `text` holds just the opening brace its size is 1, so the first member gets no comma.
    for (const auto& [name, value] : members)
        text += (text.size() > 1 ? "," : "") + JsonString(name) + ":" + value;
    return text + "}";
}

std::string JsonArray(const std::vector<std::string>& values) {
    std::string text = "[";
    for (const std::string& value : values)
        text += (text.size() > 1 ? "," : "") + value;
    return text + "]";
}
