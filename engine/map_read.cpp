// readMap: normalizes a map straight from its JSON text. It gives exactly
// what normalizeMap(parseJson(text)) gives, errors included, but builds the
// parts without a JSON tree: every part element's fields are read into a few
// reused values and turned into a Part at once. Large maps load several
// times faster this way.
#include "engine/json_reader.h"
#include "engine/map_build.h"
#include "engine/value_rules.h"

#include <cmath>
#include <cstring>
#include <future>
#include <optional>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Engine {

namespace {

// Asks the system to back a large, freshly reserved buffer with huge pages:
// a big map's parts then take a few hundred page faults instead of thousands.
void adviseLargeBuffer(void* data, size_t bytes) {
#if defined(__linux__)
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(HUGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Part lists of at least this many bytes are read in two halves at once.
constexpr size_t PARALLEL_BYTES = size_t(4) << 20;

class MapReader : public JsonReader {
public:
    using JsonReader::JsonReader;

    bool read(Map& out) {
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '{') {
            Json value;  // not an object: no map fields
            if (!parseDocument(value)) return false;
            out = normalizeMap(value);
            return true;
        }
        Json name, spawn, folders, bricks, other;
        bool hasName = false, hasSpawn = false, hasFolders = false, hasBricks = false, partsIsList = false;
        RawParts parts;
        if (!members(1, [&](std::string_view key) {
                if (key == "parts") {
                    parts = {};
                    partsIsList = pos_ < s_.size() && s_[pos_] == '[';
                    return partsIsList ? readParts(parts) : parseValue(other, 1);
                }
                Json* slot = &other;
                if (key == "name") slot = &name, hasName = true;
                else if (key == "spawn") slot = &spawn, hasSpawn = true;
                else if (key == "folders") slot = &folders, hasFolders = true;
                else if (key == "bricks") slot = &bricks, hasBricks = true;
                return parseValue(*slot, 1);
            }))
            return false;
        skipSpace();
        if (pos_ != s_.size()) return fail();

        RawFolders rawFolders;
        addFolders(rawFolders, hasFolders ? &folders : nullptr);
        if (!partsIsList && hasBricks && bricks.isArray())
            for (const Json& brick : bricks.asArray()) addBrick(parts, brick);
        out = finishMap(textRule(hasName ? &name : nullptr, "My game", NAME_LIMIT),
                        spawnOf(hasSpawn ? &spawn : nullptr), std::move(rawFolders), std::move(parts));
        return true;
    }

private:
    // A list value read element by element into `slots` (kept when it has
    // exactly 3 elements); true in `isList3` then.
    bool readTriple(std::array<Json, 3>& slots, bool& isList3, int depth) {
        isList3 = false;
        if (pos_ >= s_.size() || s_[pos_] != '[') return parseValue(scratch_, depth);
        size_t count = 0;
        bool ok = elements(depth + 1, [&] {
            Json& slot = count < 3 ? slots[count] : scratch_;  // a fourth element and on are read and dropped
            ++count;
            return parseValue(slot, depth + 1);
        });
        isList3 = ok && count == 3;
        return ok;
    }

    bool readPart(RawParts& parts) {
        // A repeated key takes its last value, as in a JSON tree. The value
        // slots are reused from part to part; `fields` says which were read.
        auto& [id, n, c, t, f, k, p, s, r] = slots_;
        PartFields fields;
        bool ok = members(3, [&](std::string_view key) {
            if (key.size() == 1) {
                switch (key[0]) {
                case 'p': return readTriple(p, fields.hasP, 3);
                case 's': return readTriple(s, fields.hasS, 3);
                case 'r': return readTriple(r, fields.hasR, 3);
                case 'n': fields.n = &n; return parseValue(n, 3);
                case 'c': fields.c = &c; return parseValue(c, 3);
                case 't': fields.t = &t; return parseValue(t, 3);
                case 'f': fields.f = &f; return parseValue(f, 3);
                case 'k': fields.k = &k; return parseValue(k, 3);
                default: break;
                }
            } else if (key == "id") {
                fields.id = &id;
                return parseValue(id, 3);
            }
            return parseValue(scratch_, 3);
        });
        if (!ok) return false;
        fields.p = {&p[0], &p[1], &p[2]};
        fields.s = {&s[0], &s[1], &s[2]};
        fields.r = {&r[0], &r[1], &r[2]};
        addPart(parts, fields);
        return true;
    }

    // A part element in the form writeMap gives it (every field, in record
    // order, no white space, texts without escapes), read straight into a
    // Part with the same rules as addPart. Most parts of most maps are in
    // this form; for anything else this returns false with nothing read or
    // kept, and the element is read by readPart.
    bool readWrittenPart(RawParts& parts) {
        const char* p = s_.data() + pos_;
        const char* const end = s_.data() + s_.size();
        auto key = [&]<size_t N>(const char(&text)[N]) {  // N counts the closing zero
            if (size_t(end - p) < N - 1 || std::memcmp(p, text, N - 1) != 0) return false;
            p += N - 1;
            return true;
        };
        auto number = [&](double& value) { return scanNumber(p, end, value); };
        auto triple = [&](Vec3& v) {
            return key("[") && number(v[0]) && key(",") && number(v[1]) && key(",") && number(v[2]) && key("]");
        };
        auto text = [&](std::string_view& value) {
            if (p == end || *p != '"') return false;
            const char* const begin = ++p;
            while (p < end && *p != '"') {
                const auto c = uint8_t(*p);
                if (c < 0x20 || c == '\\') return false;
                if (c < 0x80) {
                    ++p;
                    continue;
                }
                const size_t length = validUtf8At(s_, size_t(p - s_.data()));
                if (length == 0) return false;
                p += length;
            }
            if (p == end) return false;
            value = std::string_view(begin, size_t(p - begin));
            ++p;
            return true;
        };
        double id, colour, folder;
        Vec3 at, size, turn;
        std::string_view name, texture, kind;
        if (!(key("{\"id\":") && number(id) && key(",\"n\":") && text(name) && key(",\"p\":") && triple(at) &&
              key(",\"s\":") && triple(size) && key(",\"r\":") && triple(turn) && key(",\"c\":") &&
              number(colour) && key(",\"t\":") && text(texture) && key(",\"f\":") && number(folder)))
            return false;
        if (key(",\"k\":") && !text(kind)) return false;
        if (!key("}")) return false;

        // A number too large for a double reads as infinity, which the
        // number rule does not count.
        auto finite = [](double value, double fallback) { return std::isfinite(value) ? value : fallback; };
        Part& part = parts.parts.emplace_back();
        part.n = textRule(name, "Part", NAME_LIMIT);
        for (int i = 0; i < 3; ++i) {
            part.p[i] = finite(at[i], 0);
            part.s[i] = sizeRule(finite(size[i], 1));
            part.r[i] = turnRule(finite(turn[i], 0));
        }
        part.c = colourOfNumber(finite(colour, double(DEFAULT_COLOR)));
        part.t = cutUtf16(texture, TEXTURE_LIMIT);
        part.k = kindRule(kind);
        parts.ids.push_back(finite(id, 0));
        parts.folders.push_back(finite(folder, 0));
        pos_ = size_t(p - s_.data());
        return true;
    }

    bool readParts(RawParts& parts) {
        // A written part takes about a hundred bytes; reserving for that
        // saves moving every part on each growth of the lists.
        reserveFor(parts, s_.size() - pos_);
        // A large list is read in two halves at once: the second half from
        // the first part that starts past the middle, on another thread.
        // Its result is taken only if this reader, reading on, meets the
        // list's separator right before that part: the part is then an
        // element of this list, read exactly as this reader would have read
        // it. Otherwise (the place was inside a text, or the second half
        // found an error) this reader reads on alone, errors included.
        std::future<std::optional<Tail>> tail;
        size_t split = std::string_view::npos;
        if (s_.size() - pos_ >= PARALLEL_BYTES) {
            const size_t at = s_.find(R"(},{"id":)", pos_ + (s_.size() - pos_) / 2);
            if (at != std::string_view::npos) {
                try {
                    tail = std::async(std::launch::async, [text = s_, start = at + 2] { return readTail(text, start); });
                    split = at + 2;
                } catch (const std::system_error&) {  // no thread to be had: one reader, then
                }
            }
        }
        return elements(2, [&] { return readElement(parts); }, [&] {
            if (pos_ + 1 != split) return false;
            std::optional<Tail> rest = tail.get();
            if (!rest) return false;
            append(parts, std::move(rest->parts));
            pos_ = rest->end;
            return true;
        });
    }

    // An element of the parts list: a part, or anything else (dropped).
    bool readElement(RawParts& parts) {
        if (pos_ < s_.size() && s_[pos_] == '{') return readWrittenPart(parts) || readPart(parts);
        return parseValue(scratch_, 2);
    }

    // The parts list read from the element at `start` to its end.
    struct Tail {
        RawParts parts;
        size_t end;  // just past the list's "]"
    };
    static std::optional<Tail> readTail(std::string_view text, size_t start) {
        MapReader reader(text);
        reader.pos_ = start;
        Tail tail;
        reserveFor(tail.parts, text.size() - start);
        for (;;) {
            if (!reader.readElement(tail.parts)) return std::nullopt;
            reader.skipSpace();
            if (reader.pos_ >= text.size()) return std::nullopt;
            if (text[reader.pos_] == ']') {
                tail.end = reader.pos_ + 1;
                return tail;
            }
            if (text[reader.pos_] != ',') return std::nullopt;
            ++reader.pos_;
            reader.skipSpace();
        }
    }

    static void reserveFor(RawParts& parts, size_t bytes) {
        const size_t estimate = bytes / 96 + 1;
        parts.parts.reserve(estimate);
        adviseLargeBuffer(parts.parts.data(), estimate * sizeof(Part));
        parts.ids.reserve(estimate);
        parts.folders.reserve(estimate);
    }

    static void append(RawParts& parts, RawParts&& more) {
        parts.parts.insert(parts.parts.end(), std::make_move_iterator(more.parts.begin()),
                           std::make_move_iterator(more.parts.end()));
        parts.ids.insert(parts.ids.end(), more.ids.begin(), more.ids.end());
        parts.folders.insert(parts.folders.end(), more.folders.begin(), more.folders.end());
    }

    Json scratch_;  // values that are read only to be dropped
    struct {
        Json id, n, c, t, f, k;
        std::array<Json, 3> p, s, r;
    } slots_;
};

}  // namespace

std::variant<Map, JsonError> readMap(std::string_view text) {
    MapReader reader(text);
    Map map;
    if (!reader.read(map)) return reader.error();
    return map;
}

}  // namespace Engine
