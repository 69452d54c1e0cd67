/*
 * Saves and opens game files for three commands, keeping the text paths of the bridge apart from
 * the byte paths of the system: systemPath turns the first into the second on the way in, and
 * pathText turns them back for answers. Saving resolves links, writes a temporary file beside the
 * target and renames it over the target. Opening checks kind, size and encoding before it answers.
 * The commands share no state but the dialogs, and they count on the dispatcher having checked
 * their required arguments.
 */
#include "host/file_commands.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Host {

namespace {

// The code is passed in rather than read from errno here, so a caller can save it before a close
// or unlink overwrites it.
std::string osError(int code) { return std::system_category().message(code) + " (os error " + std::to_string(code) + ")"; }

// Whether the bytes are UTF-8: no stray continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
    // The least code point for each count of continuation bytes; a smaller value is an overlong
    // form. C0 80 decodes to 0 with one such byte, below 0x80, and is refused.
    static constexpr uint32_t LEAST[] = {0, 0x80, 0x800, 0x10000};
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        if (c < 0x80) extra = 0;
        else if ((c & 0xE0) == 0xC0) extra = 1;
        else if ((c & 0xF0) == 0xE0) extra = 2;
        else if ((c & 0xF8) == 0xF0) extra = 3;
        else return false;
        // i is below the size, so this subtraction cannot wrap. A character cut off at the end is
        // refused before any byte past the end is read.
        if (extra > s.size() - i - 1) return false;
        // Drops the length bits of the lead byte: with one following byte the mask is 0x1F, with
        // two 0x0F, with three 0x07.
        uint32_t cp = extra == 0 ? c : c & (0x3Fu >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < LEAST[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// The user's umask, as new files get it (read without changing it, which
// would race with other threads making files).
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8) & 0777);
    return 022;
}

// Where a path's symbolic links lead: the file a write through it changes.
std::string followLinks(std::string path) {
    // The limit ends a circle of links. A path that does not exist ends the walk too, so a link to
    // a missing file yields the name to create.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
        // Some file systems report a link size of 0, as /proc does, hence the 4096. readlink adds
        // no terminating zero; the resize below cuts the buffer to the bytes it gave.
        std::string target(size_t(link.st_size > 0 ? link.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        target.resize(size_t(n));
        // A relative target counts from the link's own folder: /a/b/link holding ../c becomes
        // /a/b/../c.
        if (target.front() != '/') {
            const size_t slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = target;
    }
    return path;
}

bool writeAll(int fd, const std::string& contents, std::string& error) {
    size_t written = 0;
    // A write may take fewer bytes than asked, so the loop goes on from where the last one
    // stopped; one interrupted by a signal is simply repeated.
    while (written < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error = osError(errno), false;
        if (n == 0) return error = "failed to write whole buffer", false;
        written += size_t(n);
    }
    // Pushes the bytes to the disk before success is reported, so the rename in saveFile never
    // comes before its data.
    if (::fsync(fd) != 0) return error = osError(errno), false;
    return true;
}

}  // namespace

std::string pathText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        // The longest well-formed UTF-8 character here, or one stray byte.
        size_t take = 0;
        // A character cut short is not valid UTF-8, so the first length that passes is one whole
        // character.
        for (size_t n = 1; n <= 4 && i + n <= bytes.size() && !take; ++n)
            if (validUtf8(bytes.substr(i, n))) take = n;
        if (take) {
            out.append(bytes.substr(i, take));
            i += take;
            continue;
        }
        // An ASCII byte always passes above, so the byte here is 0x80 or more. 0xFF gives U+DCFF,
        // written as ED B3 BF.
        const unsigned code = 0xDC00u + static_cast<unsigned char>(bytes[i]);  // the byte escaped
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
        ++i;
    }
    return out;
}

std::string systemPath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // ED B2 80 .. ED B3 BF: U+DC80..U+DCFF, an escaped byte.
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xED) {
            const unsigned b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]);
            // Reverses the escape of pathText: ED B3 BF gives 0xDCFF, whose low byte is 0xFF.
            // Ordinary characters that start with ED, such as U+D7FF (ED 9F BF), fall outside the
            // range and are copied.
            const unsigned code = 0xD000u | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
            if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && code >= 0xDC80 && code <= 0xDCFF) {
                out += char(code & 0xFF);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

CommandAnswer saveFile(const std::string& path, const std::string& contents) {
    if (!QString::fromStdString(pathText(path)).toLower().endsWith(QStringLiteral(".tamberly")))
        return CommandAnswer::fail("Can only save game files");
    const std::string target = followLinks(path);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return CommandAnswer::fail("Can only save game files");
    // Replacing a file needs only the folder's permission; a file the user
    // may not write is not replaced.
    if (exists && ::access(target.c_str(), W_OK) != 0) return CommandAnswer::fail(osError(errno));
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    // For /a/b.tamberly the temporary file is /a/.b.tamberly.saving. It shares the folder because
    // rename cannot cross file systems.
    const std::string temp = folder + "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".saving";
    ::unlink(temp.c_str());  // a save that was killed halfway
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        const int err = errno;
        // A folder that takes no new files: an existing game is written in place.
        if (!exists || (err != EACCES && err != EPERM)) return CommandAnswer::fail(osError(err));
        int direct = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (direct < 0) return CommandAnswer::fail(osError(errno));
        std::string error;
        const bool ok = writeAll(direct, contents, error);
        if (::close(direct) != 0 && ok) return CommandAnswer::fail(osError(errno));
        return ok ? CommandAnswer::ok(nullptr) : CommandAnswer::fail(error);
    }
    // For failures while fd is still open. Once close has been called, the steps below remove the
    // temporary file themselves, so that fd is not closed twice.
    auto fail = [&](std::string text) {
        ::close(fd);
        ::unlink(temp.c_str());
        return CommandAnswer::fail(std::move(text));
    };
    ::fchmod(fd, mode);  // exactly the old file's mode, whatever the umask
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
        [[maybe_unused]] int kept = ::fchown(fd, existing.st_uid, existing.st_gid);  // where the system allows
    std::string error;
    if (!writeAll(fd, contents, error)) return fail(error);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return CommandAnswer::fail(osError(err));
    }
    // Others see either the old file or the complete new one, since rename swaps the name in one
    // step.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return CommandAnswer::fail(osError(err));
    }
    return CommandAnswer::ok(nullptr);
}

CommandAnswer readGameText(const std::string& path) {
    // Without waiting for a writer: a FIFO or a device is no game file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return CommandAnswer::fail(osError(errno));
    struct stat info {};
    // Asks the open descriptor, not the path, so kind and size belong to the very file that is
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return CommandAnswer::fail("Only regular files can be opened");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const std::string tooLarge = "The file is larger than " + std::to_string(GAME_FILE_LIMIT >> 20) + " MiB";
    if (size_t(info.st_size) > GAME_FILE_LIMIT) {
        ::close(fd);
        return CommandAnswer::fail(tooLarge);
    }
    std::string text;
    text.reserve(size_t(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return CommandAnswer::fail(osError(err));
        }
        if (n == 0) break;
        if (text.size() + size_t(n) > GAME_FILE_LIMIT) {  // grew while read
            ::close(fd);
            return CommandAnswer::fail(tooLarge);
        }
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    if (!validUtf8(text)) return CommandAnswer::fail("stream did not contain valid UTF-8");
    return CommandAnswer::ok(Engine::Json(Engine::Json::Array{Engine::Json(pathText(path)), Engine::Json(text)}));
}

namespace {

// The folder of the file named by the optional argument "near" (the game's
// own file), in system bytes; empty when there is none.
std::string folderNear(const Engine::Json& args) {
    const Engine::Json* near = args.find("near");
    if (!near || !near->isString() || near->asString().empty()) return {};
    const std::string path = systemPath(near->asString());
    const size_t slash = path.rfind('/');
    // The root keeps its slash: /b.tamberly gives "/", /a/b.tamberly gives "/a", and a bare name
    // gives nothing.
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::vector<CommandSpec> fileCommands(std::shared_ptr<FileDialogs> dialogs) {
    return {
        {"save_file_as", {"name", "contents"},
         [dialogs](const Engine::Json& args) {
             std::optional<std::string> path =
                 dialogs->chooseSavePath(args.find("name")->asString() + ".tamberly", folderNear(args));
             // No chosen path is answered with null, not with an error.
             if (!path) return CommandAnswer::ok(nullptr);
             // A name chosen without the game suffix gets it.
             if (!QString::fromStdString(pathText(*path)).toLower().endsWith(QStringLiteral(".tamberly"))) *path += ".tamberly";
             CommandAnswer written = saveFile(*path, args.find("contents")->asString());
             if (written.error) return written;
             return CommandAnswer::ok(Engine::Json(pathText(*path)));
         }, true},
        {"save_file", {"path", "contents"},
         [](const Engine::Json& args) {
             return saveFile(systemPath(args.find("path")->asString()), args.find("contents")->asString());
         }, false},
        {"open_file", {},
         [dialogs](const Engine::Json& args) {
             std::optional<std::string> path = dialogs->chooseOpenPath(folderNear(args));
             if (!path) return CommandAnswer::ok(nullptr);
             return readGameText(*path);
         }, true},
    };
}

}  // namespace Host
