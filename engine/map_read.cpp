// readMap: normalizes a map straight from its JSON text. It gives exactly
// what normalizeMap(parseJson(text)) gives, errors included, but builds the
// parts without a JSON tree: every part element's fields are read into a few
// reused values and turned into a Part at once. Large maps load several
// times faster this way.
#include "engine/aside.h"
#include "engine/json_reader.h"
#include "engine/large_buffer.h"
#include "engine/map_build.h"
#include "engine/value_rules.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

namespace Engine {

namespace {

// Part lists of at least this many bytes are read on two threads at once, in
// pieces of about PIECE_BYTES.
constexpr size_t PARALLEL_BYTES = size_t(4) << 20;
constexpr size_t PIECE_BYTES = size_t(1) << 20;

// Whether the N bytes at `a` and `b` are the same: a key's few bytes
// compared in two loads each rather than by a call.
template <size_t N>
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b) {
    if constexpr (N == 1) {
        return *a == *b;
    } else if constexpr (N >= 4 && N <= 8) {
        uint32_t a0, a1, b0, b1;  // the first and the last four, overlapping when N < 8
        std::memcpy(&a0, a, 4);
        std::memcpy(&a1, a + N - 4, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&b1, b + N - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    } else {
        return std::memcmp(a, b, N) == 0;
    }
}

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
        bool formatIsGame = false;  // the last "format" says so
        bool hasName = false, hasSpawn = false, hasFolders = false, hasBricks = false, partsIsList = false;
        RawParts parts;
        if (!members(1, [&](std::string_view key) {
                if (key == "parts") {
                    parts = {};
                    partsIsList = pos_ < s_.size() && s_[pos_] == '[';
                    return partsIsList ? readParts(parts) : parseValue(other, 1);
                }
                Json* slot = &other;
                if (key == "map") gameFile_ = true;
                if (key == "format") {
                    if (!parseValue(other, 1)) return false;
                    formatIsGame = other.isString() && other.asString() == "tamberly-game";
                    return true;
                }
                if (key == "name") slot = &name, hasName = true;
                else if (key == "spawn") slot = &spawn, hasSpawn = true;
                else if (key == "folders") slot = &folders, hasFolders = true;
                else if (key == "bricks") slot = &bricks, hasBricks = true;
                return parseValue(*slot, 1);
            }))
            return false;
        skipSpace();
        if (pos_ != s_.size()) return fail();
        gameFile_ = gameFile_ || formatIsGame;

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
        // Named references rather than a structured binding, which a lambda
        // may not capture in every compiler this builds with.
        Json &id = slots_.id, &n = slots_.n, &c = slots_.c, &t = slots_.t, &f = slots_.f, &k = slots_.k, &m = slots_.m;
        std::array<Json, 3> &p = slots_.p, &s = slots_.s, &r = slots_.r;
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
                case 'm': fields.m = &m; return parseValue(m, 3);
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
        auto key = [&]<size_t N>(const char(&text)[N]) __attribute__((always_inline)) {  // N counts the closing zero
            if (size_t(end - p) < N - 1 || !sameBytes<N - 1>(p, text)) return false;
            p += N - 1;
            return true;
        };
        auto number = [&](double& value) __attribute__((always_inline)) { return scanNumber(p, end, value); };
        auto triple = [&](Vec3& v) __attribute__((always_inline)) {
            return key("[") && number(v[0]) && key(",") && number(v[1]) && key(",") && number(v[2]) && key("]");
        };
        auto text = [&](std::string_view& value) __attribute__((always_inline)) {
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
        if (!key("}")) return false;  // a motion among them: read as a tree

        // A number too large for a double reads as infinity, which the
        // number rule does not count.
        auto finite = [](double value, double fallback) { return std::isfinite(value) ? value : fallback; };
        Part& part = parts.parts.emplace_back();
        // (Assigned in place: the texts fit the part's own string buffers.)
        part.n.assign(cutUtf16(name.empty() ? std::string_view("Part") : name, NAME_LIMIT));
        for (int i = 0; i < 3; ++i) {
            part.p[i] = finite(at[i], 0);
            part.s[i] = sizeRule(finite(size[i], 1));
            part.r[i] = turnRule(finite(turn[i], 0));
        }
        part.c = colourOfNumber(finite(colour, double(DEFAULT_COLOR)));
        part.t.assign(cutUtf16(texture, TEXTURE_LIMIT));
        if (!kind.empty()) part.k = kindRule(kind);
        part.id = provisionalId(finite(id, 0));
        part.f = provisionalId(finite(folder, 0));
        pos_ = size_t(p - s_.data());
        return true;
    }

    bool readParts(RawParts& parts) {
        // A written part takes about a hundred bytes; reserving for that
        // saves moving every part on each growth of the lists.
        reserveFor(parts, s_.size() - pos_);
        // A large list is cut into pieces, each starting at a written part
        // after the list's separator. This reader reads from the list's
        // start, taking each piece it comes to; another thread takes pieces
        // from the list's end backwards, reading each on its own, until it
        // comes to one this reader has taken. (Threads do not always run at
        // the same speed: the two meet wherever their speeds put the middle.)
        // A piece's result is taken only where a reading ends on the
        // separator right before the piece's first part: that part is then
        // an element of this list, read exactly as this reader would have
        // read it. Otherwise (a cut inside a text, or a piece that found an
        // error) this reader reads on alone from there, errors included.
        std::unique_ptr<Pieces> pieces;
        std::future<void> helper;
        if (s_.size() - pos_ >= PARALLEL_BYTES) {
            pieces = std::make_unique<Pieces>(s_, pos_);
            helper = startAside([&pieces = *pieces] { pieces.readFromTheEnd(); });
            if (!helper.valid()) pieces.reset();  // no thread to be had: one reader, then
        }
        bool alone = !pieces;
        const bool ok = elements(2, [&] { return readElement(parts); }, [&] {
            if (alone) return false;
            std::optional<size_t> next = pieces->startingAt(pos_ + 1);
            if (!next || pieces->take(*next)) return false;  // not a piece, or ours to read on into
            // The other thread has this piece and every one after it.
            helper.get();
            alone = true;
            for (;;) {
                const std::optional<Piece>& piece = pieces->result(*next);
                if (!piece) {
                    pos_ = pieces->start(*next) - 1;  // its separator: read on from here
                    return false;
                }
                pieces->moveParts(*piece, parts);
                if (piece->last) {
                    pos_ = piece->end;
                    return true;
                }
                next = pieces->startingAt(piece->end);
            }
        });
        if (pieces) pieces->stop();  // an error before the pieces: no more of them is wanted
        return ok;
    }

    // An element of the parts list: a part, or anything else (dropped).
    bool readElement(RawParts& parts) {
        if (pos_ < s_.size() && s_[pos_] == '{') return readWrittenPart(parts) || readPart(parts);
        return parseValue(scratch_, 2);
    }

    // A piece of a large parts list, read on its own from its first element
    // to the first element after it that starts another piece, or to the
    // list's end.
    struct Piece {
        size_t first = 0, count = 0;  // its parts among those the other thread has read
        size_t end = 0;     // where the next piece starts, or just past the list's "]"
        bool last = false;  // it ended with the list
    };

    // The pieces of one parts list, shared by the two threads that read them.
    class Pieces {
    public:
        // Cuts the list whose first element is at `first` into pieces of
        // about PIECE_BYTES.
        Pieces(std::string_view text, size_t first) : text_(text) {
            const size_t count = std::clamp<size_t>((text.size() - first) / PIECE_BYTES, 2, 64);
            for (size_t k = 1; k < count; ++k) {
                const size_t at = text.find(R"(},{"id":)", first + (text.size() - first) * k / count);
                if (at == std::string_view::npos) break;
                if (starts_.empty() || at + 2 > starts_.back()) starts_.push_back(at + 2);
            }
            results_.resize(starts_.size());
            taken_ = std::make_unique<std::atomic<bool>[]>(starts_.size());
        }

        // Takes the piece for the list's reader; false when the other thread
        // has it.
        bool take(size_t index) { return !taken_[index].exchange(true); }

        // Leaves the pieces no thread has taken yet unread.
        void stop() {
            for (size_t i = 0; i < starts_.size(); ++i) taken_[i] = true;
        }

        // Reads pieces from the last one back, until one is taken. Their
        // parts share one buffer, reserved as the list reader's own is, so
        // that they take large pages too.
        void readFromTheEnd() {
            for (size_t i = starts_.size(); i-- > 0;) {
                if (taken_[i].exchange(true)) return;
                if (i + 1 == starts_.size()) reserveFor(read_, text_.size() - starts_.front());
                results_[i] = read(i);
            }
        }

        // Moves a piece's parts to the end of `parts`.
        void moveParts(const Piece& piece, RawParts& parts) {
            const auto from = [&](auto& list) { return list.begin() + long(piece.first); };
            const auto to = [&](auto& list) { return list.begin() + long(piece.first + piece.count); };
            parts.parts.insert(parts.parts.end(), std::make_move_iterator(from(read_.parts)),
                               std::make_move_iterator(to(read_.parts)));
        }

        // The piece that starts at `at`, if one does.
        std::optional<size_t> startingAt(size_t at) const {
            auto it = std::lower_bound(starts_.begin(), starts_.end(), at);
            if (it == starts_.end() || *it != at) return std::nullopt;
            return size_t(it - starts_.begin());
        }
        size_t start(size_t index) const { return starts_[index]; }
        // A piece the other thread has read (once it is done): nothing when
        // the piece failed.
        std::optional<Piece>& result(size_t index) { return results_[index]; }

    private:
        // Reads a piece after those read so far; a piece that fails leaves
        // nothing.
        std::optional<Piece> read(size_t index) {
            MapReader reader(text_);
            reader.pos_ = starts_[index];
            Piece piece;
            piece.first = read_.parts.size();
            auto fail = [&] {
                read_.parts.erase(read_.parts.begin() + long(piece.first), read_.parts.end());
                return std::nullopt;
            };
            size_t nextCut = index + 1;
            for (;;) {
                if (!reader.readElement(read_)) return fail();
                reader.skipSpace();
                if (reader.pos_ >= text_.size()) return fail();
                if (text_[reader.pos_] == ']') {
                    piece.end = reader.pos_ + 1;
                    piece.last = true;
                    break;
                }
                if (text_[reader.pos_] != ',') return fail();
                ++reader.pos_;
                while (nextCut < starts_.size() && starts_[nextCut] < reader.pos_) ++nextCut;
                if (nextCut < starts_.size() && starts_[nextCut] == reader.pos_) {
                    piece.end = reader.pos_;
                    break;
                }
                reader.skipSpace();
            }
            piece.count = read_.parts.size() - piece.first;
            return piece;
        }

        std::string_view text_;
        std::vector<size_t> starts_;  // where each piece after the reader's first starts, in order
        std::vector<std::optional<Piece>> results_;
        std::unique_ptr<std::atomic<bool>[]> taken_;
        RawParts read_;  // the parts of the pieces the other thread has read, in the order read
    };

    static void reserveFor(RawParts& parts, size_t bytes) {
        const size_t estimate = hugePageFill((bytes / 96 + 1) * sizeof(Part)) / sizeof(Part);
        parts.parts.reserve(estimate);
        adviseLargeBuffer(parts.parts.data(), estimate * sizeof(Part));
    }

public:
    bool gameFile() const { return gameFile_; }

private:
    bool gameFile_ = false;  // a top-level "map", or "format" naming a game file
    Json scratch_;  // values that are read only to be dropped
    struct {
        Json id, n, c, t, f, k, m;
        std::array<Json, 3> p, s, r;
    } slots_;
};

}  // namespace

std::variant<Map, JsonError> readMap(std::string_view text) { return readMap(text, nullptr); }

std::variant<Map, JsonError> readMap(std::string_view text, bool* gameFile) {
    MapReader reader(text);
    Map map;
    if (!reader.read(map)) return reader.error();
    if (gameFile) *gameFile = reader.gameFile();
    return map;
}

}  // namespace Engine
