// A small JSON reader for the replies of sway's IPC: the whole text into a tree of values, with a
// depth limit so that a reply nested without end cannot exhaust the stack. Numbers are kept as
// 64-bit integers (sway's ids, rectangles and pids are all integral).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx {

struct JsonValue {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind m_Kind = kNull;
    bool m_Boolean = false;
    int64_t m_Number = 0;
    std::string m_Text;
    std::vector<JsonValue> m_Items;                            // Array
    std::vector<std::pair<std::string, JsonValue>> m_Members;  // Object

    // The member `key` of an object; null when there is none (or this is not an object).
    const JsonValue* get(const char* key) const;
    int64_t integer(const char* key, int64_t fallback = 0) const;
    std::string string(const char* key) const;
    bool flag(const char* key, bool fallback = false) const;
};

// Parses `text`; false (with the offset of the fault in `error`) when it is not one JSON value.
bool parseJson(const std::string& text, JsonValue* out, std::string* error);

}  // namespace vx
