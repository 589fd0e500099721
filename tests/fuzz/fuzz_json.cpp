// The JSON reader of sway's IPC replies: the input is a reply. Whatever it holds, the reader must not
// crash, recurse past its depth limit or read out of bounds; a refusal names the byte it stopped at,
// inside the text. A value read must survive a round trip: written back out (below) and read again,
// it is the same tree, and the lookups sway_windows.cpp makes answer the same on both.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/wayland/json_reader.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "finding: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// Writes the value back as JSON: strings byte for byte, only the quote and the backslash escaped (the
// reader keeps every other byte as it stands).
void write(const vx::JsonValue& v, std::string* out) {
    switch (v.m_Kind) {
        case vx::JsonValue::kNull:
            *out += "null";
            break;
        case vx::JsonValue::kBool:
            *out += v.m_Boolean ? "true" : "false";
            break;
        case vx::JsonValue::kNumber:
            *out += std::to_string(v.m_Number);
            break;
        case vx::JsonValue::kString:
            out->push_back('"');
            for (char c : v.m_Text) {
                if (c == '"' || c == '\\') out->push_back('\\');
                out->push_back(c);
            }
            out->push_back('"');
            break;
        case vx::JsonValue::kArray:
            out->push_back('[');
            for (size_t i = 0; i < v.m_Items.size(); ++i) {
                if (i) out->push_back(',');
                write(v.m_Items[i], out);
            }
            out->push_back(']');
            break;
        case vx::JsonValue::kObject:
            out->push_back('{');
            for (size_t i = 0; i < v.m_Members.size(); ++i) {
                if (i) out->push_back(',');
                vx::JsonValue key;
                key.m_Kind = vx::JsonValue::kString;
                key.m_Text = v.m_Members[i].first;
                write(key, out);
                out->push_back(':');
                write(v.m_Members[i].second, out);
            }
            out->push_back('}');
            break;
    }
}

// The depth of the deepest container (a scalar is 0).
int depthOf(const vx::JsonValue& v) {
    int deepest = 0;
    for (const vx::JsonValue& item : v.m_Items) deepest = std::max(deepest, depthOf(item));
    for (const auto& member : v.m_Members) deepest = std::max(deepest, depthOf(member.second));
    return v.m_Kind == vx::JsonValue::kArray || v.m_Kind == vx::JsonValue::kObject ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vx::JsonValue value;
    std::string error;
    if (!vx::parseJson(text, &value, &error)) {
        // "... at byte N", N within the text.
        const size_t at = error.rfind(" at byte ");
        if (at == std::string::npos) finding("a refusal without its place", error);
        const unsigned long long where = std::strtoull(error.c_str() + at + 9, nullptr, 10);
        if (where > size) finding("a refusal past the end of the text", error);
        return 0;
    }
    // The reader's limit: 200 levels below the top one.
    if (depthOf(value) > 201) finding("a value nested past the depth limit", text);
    std::string once;
    write(value, &once);
    vx::JsonValue again;
    if (!vx::parseJson(once, &again, &error)) finding("a value written back is refused", error + "\n" + once);
    std::string twice;
    write(again, &twice);
    if (twice != once) finding("a value read back differs", once + "\n" + twice);
    // The lookups of the window search, on both trees.
    for (const char* key : {"id", "type", "name", "rect", "nodes", "floating_nodes", "pid", "visible", "focused"}) {
        if (value.integer(key, -7) != again.integer(key, -7) || value.string(key) != again.string(key) ||
            value.flag(key, true) != again.flag(key, true) || (value.get(key) == nullptr) != (again.get(key) == nullptr))
            finding("a lookup differs after the round trip", key);
    }
    return 0;
}
