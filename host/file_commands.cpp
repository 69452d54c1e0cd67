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

std::string osError(int code) { return std::system_category().message(code) + " (os error " + std::to_string(code) + ")"; }

// Whether the bytes are UTF-8: no stray continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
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
        if (extra > s.size() - i - 1) return false;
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

// The system's path as text; bytes that are not UTF-8 become U+FFFD.
std::string pathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)).toStdString(); }

}  // namespace

CommandAnswer saveFile(const std::string& path, const std::string& contents) {
    if (!QString::fromStdString(path).toLower().endsWith(QStringLiteral(".tamberly")))
        return CommandAnswer::fail("Can only save game files");
    const std::string target = QFile::encodeName(QString::fromStdString(path)).toStdString();
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // Replacing a file needs only the folder's permission; a file the user
    // may not write is not replaced.
    if (exists && ::access(target.c_str(), W_OK) != 0) return CommandAnswer::fail(osError(errno));
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return CommandAnswer::fail(osError(errno));
    auto fail = [&](std::string text) {
        ::close(fd);
        ::unlink(temp.c_str());
        return CommandAnswer::fail(std::move(text));
    };
    ::fchmod(fd, exists ? (existing.st_mode & 07777) : 0644);
    size_t written = 0;
    while (written < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(osError(errno));
        if (n == 0) return fail("failed to write whole buffer");
        written += size_t(n);
    }
    if (::fsync(fd) != 0) return fail(osError(errno));
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return CommandAnswer::fail(osError(err));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return CommandAnswer::fail(osError(err));
    }
    return CommandAnswer::ok(nullptr);
}

CommandAnswer readGameText(const std::string& path) {
    const std::string source = QFile::encodeName(QString::fromStdString(path)).toStdString();
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return CommandAnswer::fail(osError(errno));
    std::string text;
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
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    if (!validUtf8(text)) return CommandAnswer::fail("stream did not contain valid UTF-8");
    return CommandAnswer::ok(Engine::Json(Engine::Json::Array{Engine::Json(pathText(source)), Engine::Json(text)}));
}

std::vector<CommandSpec> fileCommands(std::shared_ptr<FileDialogs> dialogs) {
    return {
        {"save_file_as", {"name", "contents"},
         [dialogs](const Engine::Json& args) {
             std::optional<std::string> path = dialogs->chooseSavePath(args.find("name")->asString() + ".tamberly");
             if (!path) return CommandAnswer::ok(nullptr);
             CommandAnswer written = saveFile(*path, args.find("contents")->asString());
             if (written.error) return written;
             return CommandAnswer::ok(Engine::Json(pathText(*path)));
         }},
        {"save_file", {"path", "contents"},
         [](const Engine::Json& args) {
             return saveFile(args.find("path")->asString(), args.find("contents")->asString());
         }},
        {"open_file", {},
         [dialogs](const Engine::Json&) {
             std::optional<std::string> path = dialogs->chooseOpenPath();
             if (!path) return CommandAnswer::ok(nullptr);
             return readGameText(*path);
         }},
    };
}

}  // namespace Host
