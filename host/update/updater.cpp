/*
 * Checks for a newer version, downloads its installer and later verifies and starts it.
 * checkForUpdate reads the manifest, streams the installer into a new temporary folder while
 * hashing it, and stores the result in a PendingUpdate; startUpdateCheck runs this on a pool
 * thread. installPendingUpdate takes the stored update out and checks signature and version before
 * it unpacks or launches anything. The folder belongs to whoever holds the Update: it is removed
 * on failure, on replacement and when the PendingUpdate goes, and stays once an installer has been
 * started.
 */
#include "host/update/updater.h"

#include "engine/diagnostics.h"
#include "engine/json.h"
#include "host/host_config.h"
#include "host/update/minisign.h"
#include "host/update/semver.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSysInfo>
#include <QThreadPool>
#include <QTimer>

#include <sodium.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Host {

namespace {

constexpr std::string_view NOT_AN_INSTALLER = "invalid updater binary format";

// Strips every leading v, so v1.2.0 and 1.2.0 compare alike; parseSemVer itself refuses the
// letter.
std::string_view withoutV(std::string_view s) {
    while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    return s;
}

// A GET on this thread, waiting in a local event loop. The body goes to
// `sink` as it arrives; past `cap` bytes the download stops. The status, or
// what went wrong.
struct Fetched {
    int status = 0;
    std::optional<std::string> error;
};
// Blocks until the reply has finished or was aborted, so the sink may use the caller's locals. A
// status such as 404 is not an error here; the callers judge it.
Fetched fetch(const UpdaterConfig& config, const QUrl& url, const char* accept, qint64 cap, const char* what,
              const std::function<bool(const char*, qint64)>& sink, const std::atomic_bool& abandon) {
    if (url.scheme() != "https") return {0, "only https addresses are used: " + url.toString().toStdString()};
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setRawHeader("Accept", accept);
    // Starting from https, this policy follows redirects only to https, which keeps the scheme
    // check above true for later hops.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (config.tls) request.setSslConfiguration(*config.tls);
    QNetworkReply* reply = network.get(request);
    // Limits what Qt buffers, so a large installer is not held whole in memory while the sink
    // writes.
    reply->setReadBufferSize(256 * 1024);
    Fetched out;
    qint64 received = 0;
    auto tooLarge = [&] {
        // The error is set before the abort, so drain does nothing when it runs again. A cap of
        // 5242880 reads as 5 MiB, one of 65536 as 65536 bytes.
        out.error = std::string(what) + " is larger than " +
                    (cap >= (1 << 20) ? std::to_string(cap >> 20) + " MiB" : std::to_string(cap) + " bytes");
        reply->abort();
    };
    auto drain = [&] {
        if (out.error) return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap) return tooLarge();
        char buffer[64 * 1024];
        for (qint64 n; !out.error && (n = reply->read(buffer, sizeof buffer)) > 0;) {
            received += n;
            if (received > cap) return tooLarge();
            if (!sink(buffer, n)) {
                out.error = std::string(what) + " could not be kept";
                reply->abort();
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The flag sends no signal, so a timer looks at it every 50 ms; the abort makes the reply
    // finish and so ends the loop.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, reply, [&] {
        if (abandon) reply->abort();
    });
    watch.start(50);
    // A reply that has already finished would not emit the signal again, and the loop would wait
    // forever.
    if (!reply->isFinished()) loop.exec();
    drain();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The flag wins over a complete download too, so the caller stores nothing while the program
    // closes.
    if (abandon) out.error = "abandoned: the program is closing";
    else if (!out.error && out.status == 0) out.error = reply->errorString().toStdString();
    reply->deleteLater();
    return out;
}

// What an installer is, by its first bytes; nothing when it is none.
std::optional<InstallerKind> kindOf(const QByteArray& bytes) {
    if (bytes.startsWith("MZ")) return InstallerKind::Nsis;
    if (bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"))) return InstallerKind::Msi;
    if (bytes.startsWith("!<arch>\ndebian-binary")) return InstallerKind::Deb;
    // Two literals because E is a hex digit: in one, the escape would swallow it.
    if (bytes.startsWith("\x7f" "ELF")) return InstallerKind::Elf;
    return std::nullopt;
}

}  // namespace

// Most specific key first, as checkForUpdate takes the first one the manifest has: linux, x86_64
// and deb give linux-x86_64-deb, then linux-x86_64.
std::vector<std::string> platformKeys(const std::string& system, const std::string& cpu, const std::string& kind) {
    std::string base = system + "-" + cpu;
    if (kind.empty()) return {base};
    return {base + "-" + kind, base};
}

UpdaterConfig updaterConfig() {
    UpdaterConfig config;
    config.endpoint = QUrl(QStringLiteral("https://" TAMBERLY_WEBSITE_HOST "/updates/studio.json"));
    config.pubkey = TAMBERLY_UPDATE_PUBKEY;
    config.currentVersion = hostConfig().version;
    std::string cpu = QSysInfo::currentCpuArchitecture().toStdString();
#if defined(Q_OS_WIN)
    config.platformKeys = platformKeys("windows", cpu, "nsis");
#else
    config.platformKeys = platformKeys(QSysInfo::kernelType().toStdString(), cpu, TAMBERLY_INSTALLER_KIND);
#endif
    return config;
}

// Takes over the update's folder; one still waiting is deleted with its download, so at most one
// is kept.
void PendingUpdate::store(Update update) {
    std::lock_guard lock(mutex_);
    if (value_) discardUpdate(*value_);
    value_ = std::move(update);
}

bool PendingUpdate::waiting() {
    std::lock_guard lock(mutex_);
    return value_.has_value();
}

std::optional<Update> PendingUpdate::take() {
    std::lock_guard lock(mutex_);
    // exchange empties the slot, where a plain move would leave it engaged and waiting() would
    // still say true. The caller now owns the folder.
    return std::exchange(value_, std::nullopt);
}

// An empty result means either that nothing newer is offered or that an update was stored; text
// means failure. pending is touched only at the very end.
std::optional<std::string> checkForUpdate(const UpdaterConfig& config, PendingUpdate& pending,
                                          const std::atomic_bool& abandon) {
    if (config.pubkey.empty()) return "no update key in this build";
    QByteArray body;
    Fetched manifest = fetch(config, config.endpoint, "application/json", config.maxManifest, "the update manifest",
                             [&](const char* data, qint64 n) {
                                 body.append(data, n);
                                 return true;
                             }, abandon);
    if (manifest.error) return manifest.error;
    if (manifest.status == 204) return std::nullopt;  // no update
    if (manifest.status < 200 || manifest.status > 299)
        return "the update manifest answered with status " + std::to_string(manifest.status);
    auto parsed = Engine::parseJson(std::string_view(body.constData(), size_t(body.size())));
    const Engine::Json* root = std::get_if<Engine::Json>(&parsed);
    if (!root || !root->isObject()) return "the update manifest is not a JSON object";
    const Engine::Json* version = root->find("version");
    if (!version || !version->isString()) return "the update manifest has no version";
    auto offered = parseSemVer(withoutV(version->asString()));
    auto ours = parseSemVer(config.currentVersion);
    if (!offered || !ours) return "the update manifest's version is not a semantic version";
    // Equal precedence ends here too, so 1.2.0+7 is no update for 1.2.0.
    if (compareSemVer(*offered, *ours) <= 0) return std::nullopt;  // not newer

    // With a platforms object the first key present decides, even if its value then proves
    // unusable; without one, the root itself must carry url and signature.
    const Engine::Json* entry = nullptr;
    if (const Engine::Json* platforms = root->find("platforms"); platforms && platforms->isObject()) {
        for (const std::string& key : config.platformKeys)
            if ((entry = platforms->find(key))) break;
        if (!entry || !entry->isObject()) return "the update manifest has no entry for this platform";
    } else {
        entry = root;
    }
    const Engine::Json* url = entry->find("url");
    if (!url || !url->isString()) return "the `url` field was not set on the updater response";
    const Engine::Json* signature = entry->find("signature");
    if (!signature || !signature->isString()) return "the `signature` field was not set on the updater response";

    // Into a new folder only we may read, hashed on the way.
    Update update{version->asString(), url->asString(), signature->asString(), config.currentVersion, config.pubkey,
                  config.installMode, {}, {}, {}, 0};
    // mkdtemp replaces the six X in place, so the array must be writable, and creates the folder
    // with mode 0700.
    QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/tamberly-update-XXXXXX";
    if (!::mkdtemp(folder.data())) return "no temporary folder for the installer";
    update.folder = folder.toStdString();
    update.path = update.folder + "/download";
    int fd = ::open(update.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        discardUpdate(update);
        return "the installer could not be written";
    }
    crypto_generichash_state hash;
    // BLAKE2b mixes the output length into its state, so init and final must be given the same
    // one.
    crypto_generichash_init(&hash, nullptr, 0, update.digest.size());
    Fetched installer = fetch(config, QUrl(QString::fromStdString(url->asString())), "application/octet-stream",
                              config.maxInstaller, "the installer", [&](const char* data, qint64 n) {
                                  crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(data), size_t(n));
                                  update.size += n;
                                  // write may take less than asked: of 65536 bytes it may accept
                                  // 40000, and the next round offers the other 25536.
                                  for (qint64 done = 0; done < n;) {
                                      ssize_t w = ::write(fd, data + done, size_t(n - done));
                                      if (w < 0 && errno == EINTR) continue;
                                      if (w <= 0) return false;
                                      done += w;
                                  }
                                  return true;
                              }, abandon);
    crypto_generichash_final(&hash, update.digest.data(), update.digest.size());
    // Closed whether or not the download worked, and the result kept because some write errors
    // surface only here. The download's own error is reported first.
    const bool closed = ::close(fd) == 0;
    std::optional<std::string> failed = installer.error;
    if (!failed && (installer.status < 200 || installer.status > 299))
        failed = "Download request failed with status: " + std::to_string(installer.status);
    if (!failed && !closed) failed = "the installer could not be written";
    if (failed) {
        discardUpdate(update);
        return failed;
    }
    pending.store(std::move(update));
    return std::nullopt;
}

void startUpdateCheck(UpdaterConfig config, PendingUpdate& pending, QThreadPool& pool,
                      std::shared_ptr<std::atomic_bool> abandon) {
    // pending is captured by reference and must outlive the task; the abandon flag is shared, so
    // the task keeps it alive. Setting it cuts a running download short.
    pool.start([config = std::move(config), &pending, abandon] {
        if (auto failed = checkForUpdate(config, pending, *abandon)) Engine::logWarning("update check: " + *failed);
    });
}

void discardUpdate(const Update& update) {
    // QDir treats an empty path as the working directory, which would then be deleted.
    if (update.folder.empty()) return;
    QDir(QFile::decodeName(QByteArray::fromStdString(update.folder))).removeRecursively();
}

PendingUpdate::~PendingUpdate() {
    if (value_) discardUpdate(*value_);
}

// Gives path itself when the file is an installer, or the first installer found in a zip, written
// to folder. Refusals share one message, and error may be null.
std::optional<Installer> unpackInstaller(const std::string& path, const std::string& folder, std::string* error) {
    auto refuse = [&]() -> std::optional<Installer> {
        if (error) *error = NOT_AN_INSTALLER;
        return std::nullopt;
    };
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly)) return refuse();
    const QByteArray head = file.read(64);
    file.close();
    if (std::optional<InstallerKind> kind = kindOf(head)) return Installer{*kind, path};
    if (!head.startsWith("PK\x03\x04")) return refuse();
    int zipError = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &zipError);
    if (!archive) return refuse();
    std::optional<Installer> found;
    const std::string inner = folder + "/unpacked";
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    // An entry that cannot be opened, is no installer or fails to copy is passed over, and the
    // next one gets its turn.
    for (zip_int64_t i = 0; i < entries && !found; ++i) {
        zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!entry) continue;
        // Its first bytes say whether it is an installer; then it is copied
        // out as it is read, never whole in memory.
        char buffer[64 * 1024];
        zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
        std::optional<InstallerKind> kind = n > 0 ? kindOf(QByteArray(buffer, qsizetype(n))) : std::nullopt;
        if (kind) {
            ::unlink(inner.c_str());
            // O_EXCL fails on an existing name, hence the unlink before it.
            int fd = ::open(inner.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            bool ok = fd >= 0;
            while (ok && n > 0) {
                for (zip_int64_t done = 0; ok && done < n;) {
                    ssize_t w = ::write(fd, buffer + done, size_t(n - done));
                    ok = w > 0;
                    done += w;
                }
                n = zip_fread(entry, buffer, sizeof buffer);
            }
            // The copy loop ends on 0 at the end of the entry and on -1 after a read error; only 0
            // makes a complete copy.
            ok = ok && n == 0;
            if (fd >= 0 && ::close(fd) != 0) ok = false;
            if (ok) found = Installer{*kind, inner};
            else ::unlink(inner.c_str());
        }
        zip_fclose(entry);
    }
    zip_close(archive);
    return found ? found : refuse();
}

// True only once the installer has been started. The update is taken out first, so a failed
// attempt deletes it and a second call finds nothing.
bool installPendingUpdate(PendingUpdate& pending, InstallerLauncher& launcher, const QStringList& ownArguments) {
    std::optional<Update> update = pending.take();
    if (!update) return false;
    auto drop = [&](const std::string& why) {
        Engine::logWarning("update dropped: " + why);
        discardUpdate(*update);
        return false;
    };
    // The legacy form signs the whole file: read back, within the cap it
    // was downloaded under.
    auto wholeFile = [&]() -> std::optional<std::string> {
        QFile file(QFile::decodeName(QByteArray::fromStdString(update->path)));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll().toStdString();
    };
    unsigned char digest[MINISIGN_DIGEST];
    std::copy(update->digest.begin(), update->digest.end(), digest);
    std::optional<std::string> trusted = verifyMinisign(update->pubkey, update->signature, digest, wholeFile);
    if (!trusted) return drop("the signature does not hold");
    // The trusted comment's "version:" field must name the version offered:
    // a signed older release offered as a newer one is not installed.
    std::optional<std::string> signedFor;
    // Tabs separate the fields: from "timestamp:1\tversion:v1.4.0" this takes 1.4.0, as mid(8)
    // skips the eight characters of "version:". The last such field counts.
    for (const QString& field : QString::fromStdString(*trusted).split('\t'))
        if (field.startsWith("version:")) signedFor = std::string(withoutV(field.mid(8).toStdString()));
    if (!signedFor) return drop("the signature names no version");
    std::string offered(withoutV(update->version));
    // When both parse, precedence decides, so 1.4.0 matches 1.4.0+b2; otherwise the texts must be
    // identical.
    auto a = parseSemVer(*signedFor), b = parseSemVer(offered);
    if (!(a && b ? compareSemVer(*a, *b) == 0 : *signedFor == offered))
        return drop("signed for version " + *signedFor + ", offered " + offered);

    std::string error;
    std::optional<Installer> installer = unpackInstaller(update->path, update->folder, &error);
    if (!installer) return drop(error);
    const char* name = installer->kind == InstallerKind::Nsis  ? "/installer.exe"
                       : installer->kind == InstallerKind::Msi ? "/installer.msi"
                       : installer->kind == InstallerKind::Deb ? "/installer.deb"
                                                               : "/installer";
    std::string path = update->folder + name;
    // Renaming within the same folder copies no data. The ELF file is run directly and needs the
    // execute bit.
    if (::rename(installer->path.c_str(), path.c_str()) != 0 ||
        ::chmod(path.c_str(), installer->kind == InstallerKind::Elf ? 0700 : 0600) != 0)
        return drop("the installer could not be written");
    // An unpacked installer leaves the archive behind; a direct download was already moved by the
    // rename.
    if (installer->path != update->path) ::unlink(update->path.c_str());
    QStringList arguments;
    if (installer->kind == InstallerKind::Msi) {
        arguments = {"/i", QString::fromStdString(path), "/" + QString::fromStdString(update->installMode),
                     "/promptrestart", "AUTOLAUNCHAPP=True"};
    } else if (installer->kind != InstallerKind::Deb) {
        // The passive mode's option, then our own arguments.
        arguments = {"/P", "/R", "/UPDATE", "/ARGS"};
        arguments += ownArguments;
    }
    // On success the folder is left in place, because the installer is started from it.
    if (!launcher.start(installer->kind, path, arguments)) return drop("the installer could not be started");
    return true;
}

namespace {

class SystemLauncher : public InstallerLauncher {
public:
    // startDetached lets the installer outlive this process; true means it started, not that it
    // finished its work. For Msi the path is already inside arguments, while Deb uses the path
    // alone.
    bool start(InstallerKind kind, const std::string& path, const QStringList& arguments) override {
        QString file = QString::fromStdString(path);
        switch (kind) {
        case InstallerKind::Msi: return QProcess::startDetached("msiexec", arguments);
        case InstallerKind::Deb: return QProcess::startDetached("xdg-open", {file});  // the desktop's open action
        case InstallerKind::Nsis:
        case InstallerKind::Elf: return QProcess::startDetached(file, arguments);
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<InstallerLauncher> systemLauncher() { return std::make_unique<SystemLauncher>(); }

}  // namespace Host
