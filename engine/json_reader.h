// The JSON reader's machinery, shared by the generic reader (parseJson) and
// readers that build records straight from the text without a JSON tree.
// Internal to the engine.
#pragma once

#include "engine/json.h"

#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace Engine {

double decimalToDouble(std::string_view text);

// Deeper nesting than this is refused rather than risking the stack. Every
// level costs a few recursive frames (value, list or object, the element
// walker and its callback): a few hundred bytes in a release build, up to
// 6 KiB in a sanitizer build. At this depth the deepest accepted text fits
// in half of a 1 MiB stack in every build. Maps nest three levels, messages
// and game files five; nothing we read needs more than a handful.
inline constexpr int MAX_DEPTH = 64;

inline void appendUtf8(uint32_t cp, std::string& out) {
    // Surrogates (from "\udXXX" escapes that do not pair) are written in the
    // generalized 3-byte form, which the writer turns back into the escape.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
inline size_t validUtf8At(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return k < s.size() ? uint8_t(s[k]) : 0; };
    uint8_t c = b(i);
    auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        uint8_t c1 = b(i + 1);
        if (c == 0xE0 && c1 < 0xA0) return 0;
        if (c == 0xED && c1 >= 0xA0) return 0;
        return cont(i + 1) && cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        uint8_t c1 = b(i + 1);
        if (c == 0xF0 && c1 < 0x90) return 0;
        if (c == 0xF4 && c1 >= 0x90) return 0;
        return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

// Reads the JSON number that starts at `at` (before `end`) into `value` and
// moves `at` past it; false, with `at` on the byte that breaks the grammar,
// when there is no number there. One pass checks the grammar and gathers the
// digits. Up to 15 significant digits and no exponent: the digits as an
// integer are exact, and so is one division by a power of ten, which gives
// the correctly rounded value. Most numbers in maps take this path (ids,
// colours, sizes, 3-decimal positions); the rest go through decimalToDouble.
[[gnu::always_inline]] inline bool scanNumber(const char*& at, const char* end, double& value) {
    static constexpr double POW10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                       1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
    const char* const start = at;
    const char* p = at;
    const bool negative = p < end && *p == '-';
    p += negative;
    auto digit = [&] { return p < end && uint8_t(*p - '0') < 10; };
    auto stop = [&] {
        at = p;
        return false;
    };
    if (!digit()) return stop();
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    // Past 19 digits the mantissa wraps; it is not used then.
    if (*p == '0') ++p;  // a leading zero stands alone
    else
        for (; digit(); ++p, ++digits) mantissa = mantissa * 10 + uint64_t(*p - '0');
    if (p < end && *p == '.') {
        ++p;
        if (!digit()) return stop();
        for (; digit(); ++p, ++fraction) mantissa = mantissa * 10 + uint64_t(*p - '0');
        digits += fraction;
    }
    bool exponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        exponent = true;
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (!digit()) return stop();
        while (digit()) ++p;
    }
    if (!exponent && digits <= 15) {
        const double v = fraction ? double(mantissa) / POW10[fraction] : double(mantissa);
        value = negative ? -v : v;
    } else {
        value = decimalToDouble(std::string_view(start, size_t(p - start)));
    }
    at = p;
    return true;
}

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : s_(text) {}

    bool parseDocument(Json& out) {
        skipSpace();
        if (!parseValue(out, 0)) return false;
        skipSpace();
        if (pos_ != s_.size()) return fail();
        return true;
    }

    JsonError error() const { return error_; }

    // The pieces below are shared with readers that build records straight
    // from the text (see map_read.cpp).
    std::string_view s_;
    size_t pos_ = 0;
    JsonError error_;

    bool fail(const char* what = nullptr) {
        if (what) {
            error_ = {what, pos_};
        } else if (pos_ >= s_.size()) {
            error_ = {"Unexpected end of JSON input", pos_};
        } else {
            std::string token;
            size_t n = validUtf8At(s_, pos_);
            token = n ? std::string(s_.substr(pos_, n)) : std::string(1, s_[pos_]);
            if (n == 0 && uint8_t(s_[pos_]) >= 0x80) token = "\xEF\xBF\xBD";
            error_ = {"Unexpected token " + token + " in JSON at position " + std::to_string(pos_), pos_};
        }
        return false;
    }

    void skipSpace() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    bool literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) {
            // Point at the first byte that differs.
            for (size_t i = 0; i < word.size() && pos_ < s_.size() && s_[pos_] == word[i]; ++i) ++pos_;
            return fail();
        }
        pos_ += word.size();
        return true;
    }

    bool parseValue(Json& out, int depth) {
        if (pos_ >= s_.size()) return fail();
        switch (s_[pos_]) {
        case '{': return parseObject(out, depth + 1);
        case '[': return parseArray(out, depth + 1);
        case '"': {
            std::string text;
            if (!parseString(text)) return false;
            out = Json(std::move(text));
            return true;
        }
        case 't': if (!literal("true")) return false; out = Json(true); return true;
        case 'f': if (!literal("false")) return false; out = Json(false); return true;
        case 'n': if (!literal("null")) return false; out = Json(nullptr); return true;
        default: return parseNumber(out);
        }
    }

    bool parseNumber(Json& out) {
        const char* at = s_.data() + pos_;
        double value;
        const bool ok = scanNumber(at, s_.data() + s_.size(), value);
        pos_ = size_t(at - s_.data());
        if (!ok) return fail();
        out = Json(value);
        return true;
    }

    bool hex4(uint32_t& cp) {
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= s_.size()) return fail();
            char c = s_[pos_];
            uint32_t d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return fail();
            cp = cp * 16 + d;
            ++pos_;
        }
        return true;
    }

    bool parseString(std::string& out) {
        ++pos_;  // opening quote
        for (;;) {
            size_t run = pos_;
            while (pos_ < s_.size()) {
                uint8_t c = uint8_t(s_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            out.append(s_.data() + run, pos_ - run);
            if (pos_ >= s_.size()) return fail();
            uint8_t c = uint8_t(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return fail();
            if (c >= 0x80) {
                size_t n = validUtf8At(s_, pos_);
                if (n) {
                    out.append(s_.data() + pos_, n);
                    pos_ += n;
                } else {
                    out += "\xEF\xBF\xBD";  // U+FFFD for bytes that are not UTF-8
                    ++pos_;
                }
                continue;
            }
            ++pos_;  // backslash
            if (pos_ >= s_.size()) return fail();
            char e = s_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!hex4(cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
                    size_t save = pos_;
                    pos_ += 2;
                    uint32_t low;
                    if (!hex4(low)) return false;
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        pos_ = save;
                    }
                }
                appendUtf8(cp, out);
                break;
            }
            default:
                --pos_;
                return fail();
            }
        }
    }

    // Elements and members are gathered on shared scratch stacks and moved
    // into a list of the exact size once it is complete: one allocation a
    // list instead of one for every growth step.
    Json::Array itemStack_;
    Json::Object memberStack_;

    // Walks the list at pos_ (its "["), at nesting `depth` (the list's own),
    // calling onElement() with pos_ at each element; onElement reads it.
    template <typename OnElement>
    bool elements(int depth, OnElement onElement) {
        return elements(depth, onElement, [] { return false; });
    }
    // The same, calling atSeparator() with pos_ at each "," between elements:
    // when it returns true it has read the rest of the list (pos_ is past
    // its "]"), and the walk ends there.
    template <typename OnElement, typename AtSeparator>
    bool elements(int depth, OnElement onElement, AtSeparator atSeparator) {
        if (depth > MAX_DEPTH) return fail("JSON nested too deeply");
        ++pos_;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!onElement()) return false;
            skipSpace();
            if (pos_ >= s_.size()) return fail();
            if (s_[pos_] == ',') {
                if (atSeparator()) return true;
                ++pos_;
                continue;
            }
            if (s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return fail();
        }
    }

    bool parseArray(Json& out, int depth) {
        const size_t base = itemStack_.size();
        bool ok = elements(depth, [&] {
            Json item;
            if (!parseValue(item, depth)) return false;
            itemStack_.push_back(std::move(item));
            return true;
        });
        if (ok) {
            Json::Array items(std::make_move_iterator(itemStack_.begin() + long(base)),
                              std::make_move_iterator(itemStack_.end()));
            out = Json(std::move(items));
        }
        itemStack_.resize(base);
        return ok;
    }

    // Walks the object at pos_ (its "{"), at nesting `depth` (the object's
    // own), calling onMember(key) with pos_ at each value; onMember reads it.
    // Keys without escapes or non-ASCII bytes are given in place.
    template <typename OnMember>
    bool members(int depth, OnMember onMember) {
        if (depth > MAX_DEPTH) return fail("JSON nested too deeply");
        ++pos_;  // '{'
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        std::string keyBuffer;
        for (;;) {
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != '"') return fail();
            std::string_view key;
            size_t end = pos_ + 1;
            while (end < s_.size() && uint8_t(s_[end]) >= 0x20 && uint8_t(s_[end]) < 0x80 && s_[end] != '"' &&
                   s_[end] != '\\')
                ++end;
            if (end < s_.size() && s_[end] == '"') {
                key = s_.substr(pos_ + 1, end - pos_ - 1);
                pos_ = end + 1;
            } else {
                keyBuffer.clear();
                if (!parseString(keyBuffer)) return false;
                key = keyBuffer;
            }
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != ':') return fail();
            ++pos_;
            skipSpace();
            if (!onMember(key)) return false;
            skipSpace();
            if (pos_ >= s_.size()) return fail();
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return fail();
        }
    }

    bool parseObject(Json& out, int depth) {
        const size_t base = memberStack_.size();
        // Large objects index their keys so repeated keys stay cheap to find.
        std::unordered_map<std::string, size_t> index;
        bool ok = members(depth, [&](std::string_view key) {
            Json value;
            if (!parseValue(value, depth)) return false;
            // A repeated key keeps its first place and takes the last value.
            const size_t count = memberStack_.size() - base;
            size_t existing = count;
            if (count < 16) {
                for (size_t i = 0; i < count; ++i)
                    if (memberStack_[base + i].first == key) existing = i;
            } else {
                if (index.empty())
                    for (size_t i = 0; i < count; ++i) index.emplace(memberStack_[base + i].first, i);
                auto it = index.find(std::string(key));
                if (it != index.end()) existing = it->second;
                else index.emplace(std::string(key), count);
            }
            if (existing < count) memberStack_[base + existing].second = std::move(value);
            else memberStack_.emplace_back(std::string(key), std::move(value));
            return true;
        });
        if (ok) {
            Json::Object object(std::make_move_iterator(memberStack_.begin() + long(base)),
                                std::make_move_iterator(memberStack_.end()));
            out = Json(std::move(object));
        }
        memberStack_.resize(base);
        return ok;
    }

};


}  // namespace Engine
