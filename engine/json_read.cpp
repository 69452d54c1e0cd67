// JSON reader: a recursive-descent parser over the UTF-8 text.
#include "engine/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace Engine {

const Json* Json::find(std::string_view key) const {
    if (!isObject()) return nullptr;
    for (const auto& [k, v] : asObject())
        if (k == key) return &v;
    return nullptr;
}

void Json::set(std::string_view key, Json value) {
    auto& members = asObject();
    for (auto& [k, v] : members)
        if (k == key) {
            v = std::move(value);
            return;
        }
    members.emplace_back(std::string(key), std::move(value));
}

namespace {

// Deeper nesting than this is refused rather than risking the stack.
constexpr int MAX_DEPTH = 4096;

void appendUtf8(uint32_t cp, std::string& out) {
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
size_t validUtf8At(std::string_view s, size_t i) {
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

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    bool parseDocument(Json& out) {
        skipSpace();
        if (!parseValue(out, 0)) return false;
        skipSpace();
        if (pos_ != s_.size()) return fail();
        return true;
    }

    JsonError error() const { return error_; }

private:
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
        size_t start = pos_;
        auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        if (!digit()) return fail();
        if (s_[pos_] == '0') {
            ++pos_;
        } else {
            while (digit()) ++pos_;
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (!digit()) return fail();
            while (digit()) ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!digit()) return fail();
            while (digit()) ++pos_;
        }
        out = Json(decimalToDouble(s_.substr(start, pos_ - start)));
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

    bool parseArray(Json& out, int depth) {
        if (depth > MAX_DEPTH) return fail("JSON nested too deeply");
        ++pos_;
        Json::Array items;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            out = Json(std::move(items));
            return true;
        }
        for (;;) {
            skipSpace();
            items.emplace_back();
            if (!parseValue(items.back(), depth)) return false;
            skipSpace();
            if (pos_ >= s_.size()) return fail();
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == ']') {
                ++pos_;
                out = Json(std::move(items));
                return true;
            }
            return fail();
        }
    }

    bool parseObject(Json& out, int depth) {
        if (depth > MAX_DEPTH) return fail("JSON nested too deeply");
        ++pos_;
        Json::Object members;
        // Large objects index their keys so repeated keys stay cheap to find.
        std::unordered_map<std::string, size_t> index;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            out = Json(std::move(members));
            return true;
        }
        for (;;) {
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != '"') return fail();
            std::string key;
            if (!parseString(key)) return false;
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != ':') return fail();
            ++pos_;
            skipSpace();
            Json value;
            if (!parseValue(value, depth)) return false;

            size_t existing = members.size();
            if (members.size() < 16) {
                for (size_t i = 0; i < members.size(); ++i)
                    if (members[i].first == key) existing = i;
            } else {
                if (index.empty())
                    for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
                auto it = index.find(key);
                if (it != index.end()) existing = it->second;
                else index.emplace(key, members.size());
            }
            if (existing < members.size()) members[existing].second = std::move(value);
            else members.emplace_back(std::move(key), std::move(value));

            skipSpace();
            if (pos_ >= s_.size()) return fail();
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == '}') {
                ++pos_;
                out = Json(std::move(members));
                return true;
            }
            return fail();
        }
    }
};

}  // namespace

double decimalToDouble(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    std::string_view body = negative ? text.substr(1) : text;
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow by the decimal magnitude:
        // the place of the first non-zero digit plus the exponent.
        size_t e = body.find_first_of("eE");
        std::string_view mantissa = body.substr(0, e);
        long exponent = e == std::string_view::npos ? 0 : std::strtol(std::string(body.substr(e + 1)).c_str(), nullptr, 10);
        size_t point = mantissa.find('.');
        long intDigits = long(point == std::string_view::npos ? mantissa.size() : point);
        long place = 0;
        for (char c : mantissa) {
            if (c == '.') continue;
            if (c != '0') break;
            ++place;
        }
        value = intDigits - place + exponent > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

std::variant<Json, JsonError> parseJson(std::string_view text) {
    Reader reader(text);
    Json out;
    if (!reader.parseDocument(out)) return reader.error();
    return out;
}

}  // namespace Engine
