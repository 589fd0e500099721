/*
 * Parses JSON text into a JsonValue tree using a recursive-descent Reader that walks the text by
 * byte offset and keeps the first error along with that offset. Numbers are kept as 64-bit
 * integers, strings are decoded to UTF-8, and object members keep their order. parseJson resets
 * the output, runs the reader over the whole text and copies the error out on failure. The
 * JsonValue accessors then find object members by key and fall back when the key is missing or
 * holds another kind.
 */
#include "platform/wayland/json_reader.h"

#include <cstdio>
#include <cstring>

namespace vx {

namespace {

// Depth is 0 for the top value and grows by one per nested array or object; a value at depth 201
// fails, which bounds the recursion.
constexpr int kMaxDepth = 200;

// m_Text is held by reference, so the string passed in must outlive the Reader; parseJson keeps
// both within one call.
class Reader {
  public:
    explicit Reader(const std::string& text) : m_Text(text) {}

    bool document(JsonValue* out) {
        if (!value(out, 0)) return false;
        skipSpace();
        // Whitespace after the value is allowed; any other byte fails. For example, "1 2" gives
        // "text after the value at byte 2".
        return m_At == m_Text.size() || fault("text after the value");
    }
    const std::string& error() const { return m_Error; }

  private:
    // Only the first fault is kept, so the outer calls that fail after an inner failure do not
    // overwrite its message. It always returns false so callers can return it directly.
    bool fault(const char* what) {
        if (m_Error.empty()) {
            char line[96];
            std::snprintf(line, sizeof line, "%s at byte %zu", what, m_At);
            m_Error = line;
        }
        return false;
    }
    // The extra check on the byte stops a NUL in the text from counting as whitespace, because
    // strchr also finds its pattern's terminating NUL.
    void skipSpace() {
        while (m_At < m_Text.size() && std::strchr(" \t\r\n", m_Text[m_At]) && m_Text[m_At]) ++m_At;
    }
    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        // Only the word's own bytes are compared: "tru" fails here, while "trueX" passes and then
        // fails on the X, in the caller.
        if (m_Text.compare(m_At, n, word) != 0) return fault("an unknown word");
        m_At += n;
        return true;
    }
    bool value(JsonValue* out, int depth) {
        if (depth > kMaxDepth) return fault("nesting too deep");
        skipSpace();
        if (m_At >= m_Text.size()) return fault("the end of the text");
        const char c = m_Text[m_At];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out->m_Kind = JsonValue::kString;
            return string(&out->m_Text);
        }
        if (c == 't' || c == 'f') {
            out->m_Kind = JsonValue::kBool;
            out->m_Boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            out->m_Kind = JsonValue::kNull;
            return literal("null");
        }
        // Anything else is read as a number, so a stray character is reported there as unexpected.
        return number(out);
    }
    bool number(JsonValue* out) {
        const size_t start = m_At;
        if (m_At < m_Text.size() && m_Text[m_At] == '-') ++m_At;
        int64_t v = 0;
        bool digits = false, overflow = false;
        while (m_At < m_Text.size() && m_Text[m_At] >= '0' && m_Text[m_At] <= '9') {
            // The check keeps v * 10 + 9 within int64. Once it trips, further digits are consumed
            // but not added, and the result saturates to INT64_MAX or INT64_MIN.
            if (v > (INT64_MAX - 9) / 10)
                overflow = true;
            else
                v = v * 10 + (m_Text[m_At] - '0');
            digits = true;
            ++m_At;
        }
        if (!digits) return fault("an unexpected character");
        // A fraction or exponent (sway's "percent") keeps the integral part read so far.
        if (m_At < m_Text.size() && m_Text[m_At] == '.') {
            ++m_At;
            while (m_At < m_Text.size() && m_Text[m_At] >= '0' && m_Text[m_At] <= '9') ++m_At;
        }
        // For example, "-12.5e3" reads as -12, because only the integral digits went into v.
        if (m_At < m_Text.size() && (m_Text[m_At] == 'e' || m_Text[m_At] == 'E')) {
            ++m_At;
            if (m_At < m_Text.size() && (m_Text[m_At] == '+' || m_Text[m_At] == '-')) ++m_At;
            while (m_At < m_Text.size() && m_Text[m_At] >= '0' && m_Text[m_At] <= '9') ++m_At;
        }
        out->m_Kind = JsonValue::kNumber;
        out->m_Number =
            overflow ? (m_Text[start] == '-' ? INT64_MIN : INT64_MAX) : (m_Text[start] == '-' ? -v : v);
        return true;
    }
    // For example, U+00E9 gives the two bytes 0xC3 0xA9, and U+1F600 gives four bytes starting
    // with 0xF0.
    static void putUtf8(std::string* s, uint32_t cp) {
        if (cp < 0x80) {
            s->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    bool hex4(uint32_t* out) {
        // Exactly four hex digits are needed, and m_At moves past each one as it is read.
        if (m_At + 4 > m_Text.size()) return fault("a short \\u escape");
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_Text[m_At++];
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= uint32_t(h - 'A' + 10);
            else
                return fault("a bad \\u escape");
        }
        *out = v;
        return true;
    }
    bool string(std::string* out) {
        ++m_At;  // the opening quote
        out->clear();
        while (m_At < m_Text.size()) {
            // Bytes other than the quote and the backslash are copied as they are, raw UTF-8 and
            // control bytes included.
            const char c = m_Text[m_At++];
            if (c == '"') return true;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (m_At >= m_Text.size()) break;
            const char e = m_Text[m_At++];
            switch (e) {
                case 'n':
                    out->push_back('\n');
                    break;
                case 't':
                    out->push_back('\t');
                    break;
                case 'r':
                    out->push_back('\r');
                    break;
                case 'b':
                    out->push_back('\b');
                    break;
                case 'f':
                    out->push_back('\f');
                    break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(&cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && m_Text.compare(m_At, 2, "\\u") == 0) {
                        m_At += 2;
                        uint32_t low = 0;
                        if (!hex4(&low)) return false;
                        cp = (low >= 0xDC00 && low < 0xE000)
                                 ? 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00)
                                 : 0xFFFD;
                    } else if (cp >= 0xD800 && cp < 0xE000) {
                        cp = 0xFFFD;
                    }
                    putUtf8(out, cp);
                    break;
                }
                // Escapes with other letters keep their byte too, so "\q" gives "q".
                default:
                    out->push_back(e);
                    break;  // \" \\ \/
            }
        }
        return fault("an unterminated string");
    }
    bool array(JsonValue* out, int depth) {
        ++m_At;
        out->m_Kind = JsonValue::kArray;
        skipSpace();
        // An empty array ends here. A trailing comma, as in "[1,]", fails because the value read
        // after it meets "]".
        if (m_At < m_Text.size() && m_Text[m_At] == ']') return ++m_At, true;
        for (;;) {
            // Items are added before they are parsed, so after a failure the last item remains in
            // the tree, partly built.
            out->m_Items.emplace_back();
            if (!value(&out->m_Items.back(), depth + 1)) return false;
            skipSpace();
            if (m_At >= m_Text.size()) return fault("an unterminated array");
            const char c = m_Text[m_At++];
            if (c == ']') return true;
            if (c != ',') return fault("a missing comma");
        }
    }
    bool object(JsonValue* out, int depth) {
        ++m_At;
        out->m_Kind = JsonValue::kObject;
        skipSpace();
        // Duplicate keys are all kept in their order; get returns the first.
        if (m_At < m_Text.size() && m_Text[m_At] == '}') return ++m_At, true;
        for (;;) {
            skipSpace();
            if (m_At >= m_Text.size() || m_Text[m_At] != '"') return fault("a missing key");
            out->m_Members.emplace_back();
            if (!string(&out->m_Members.back().first)) return false;
            skipSpace();
            if (m_At >= m_Text.size() || m_Text[m_At++] != ':') return fault("a missing colon");
            if (!value(&out->m_Members.back().second, depth + 1)) return false;
            skipSpace();
            if (m_At >= m_Text.size()) return fault("an unterminated object");
            const char c = m_Text[m_At++];
            if (c == '}') return true;
            if (c != ',') return fault("a missing comma");
        }
    }

    const std::string& m_Text;
    size_t m_At = 0;
    std::string m_Error;
};

}  // namespace

// A linear search over the members in order, so with duplicate keys the earliest wins; a
// non-object always gives null.
const JsonValue* JsonValue::get(const char* key) const {
    if (m_Kind != kObject) return nullptr;
    for (const auto& m : m_Members)
        if (m.first == key) return &m.second;
    return nullptr;
}

// A member of the wrong kind counts as missing: a key holding "5" as a string returns the
// fallback.
int64_t JsonValue::integer(const char* key, int64_t fallback) const {
    const JsonValue* v = get(key);
    return v && v->m_Kind == kNumber ? v->m_Number : fallback;
}

std::string JsonValue::string(const char* key) const {
    const JsonValue* v = get(key);
    return v && v->m_Kind == kString ? v->m_Text : std::string();
}

bool JsonValue::flag(const char* key, bool fallback) const {
    const JsonValue* v = get(key);
    return v && v->m_Kind == kBool ? v->m_Boolean : fallback;
}

// Resetting out first drops anything it held before. On failure, out keeps the partly built tree,
// and error is written only when it is non-null.
bool parseJson(const std::string& text, JsonValue* out, std::string* error) {
    *out = JsonValue{};
    Reader reader(text);
    if (reader.document(out)) return true;
    if (error) *error = reader.error();
    return false;
}

}  // namespace vx
