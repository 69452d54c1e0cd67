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

#include <zip.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Host {

namespace {

constexpr std::string_view NOT_AN_INSTALLER = "invalid updater binary format";

std::string_view withoutV(std::string_view s) {
    while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    return s;
}

// A GET on this thread, waiting in a local event loop; the status and body,
// or what went wrong.
struct Fetched {
    int status = 0;
    QByteArray body;
    std::optional<std::string> error;
};
Fetched fetch(const UpdaterConfig& config, const QUrl& url, const char* accept, const std::atomic_bool& abandon) {
    if (url.scheme() != "https") return {0, {}, "only https addresses are used: " + url.toString().toStdString()};
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setRawHeader("Accept", accept);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (config.tls) request.setSslConfiguration(*config.tls);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, reply, [&] {
        if (abandon) reply->abort();
    });
    watch.start(50);
    loop.exec();
    Fetched out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (abandon) out.error = "abandoned: the program is closing";
    else if (out.status == 0) out.error = reply->errorString().toStdString();
    else out.body = reply->readAll();
    reply->deleteLater();
    return out;
}

// What an installer is, by its first bytes; nothing when it is none.
std::optional<InstallerKind> kindOf(const QByteArray& bytes) {
    if (bytes.startsWith("MZ")) return InstallerKind::Nsis;
    if (bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"))) return InstallerKind::Msi;
    if (bytes.startsWith("!<arch>\ndebian-binary")) return InstallerKind::Deb;
    if (bytes.startsWith("\x7f" "ELF")) return InstallerKind::Elf;
    return std::nullopt;
}

}  // namespace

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

void PendingUpdate::store(Update update) {
    std::lock_guard lock(mutex_);
    value_ = std::move(update);
}

bool PendingUpdate::waiting() {
    std::lock_guard lock(mutex_);
    return value_.has_value();
}

std::optional<Update> PendingUpdate::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
}

std::optional<std::string> checkForUpdate(const UpdaterConfig& config, PendingUpdate& pending,
                                          const std::atomic_bool& abandon) {
    if (config.pubkey.empty()) return "no update key in this build";
    Fetched manifest = fetch(config, config.endpoint, "application/json", abandon);
    if (manifest.error) return manifest.error;
    if (manifest.status == 204) return std::nullopt;  // no update
    if (manifest.status < 200 || manifest.status > 299)
        return "the update manifest answered with status " + std::to_string(manifest.status);
    auto parsed = Engine::parseJson(std::string_view(manifest.body.constData(), size_t(manifest.body.size())));
    const Engine::Json* root = std::get_if<Engine::Json>(&parsed);
    if (!root || !root->isObject()) return "the update manifest is not a JSON object";
    const Engine::Json* version = root->find("version");
    if (!version || !version->isString()) return "the update manifest has no version";
    auto offered = parseSemVer(withoutV(version->asString()));
    auto ours = parseSemVer(config.currentVersion);
    if (!offered || !ours) return "the update manifest's version is not a semantic version";
    if (compareSemVer(*offered, *ours) <= 0) return std::nullopt;  // not newer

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

    Fetched installer = fetch(config, QUrl(QString::fromStdString(url->asString())), "application/octet-stream", abandon);
    if (installer.error) return installer.error;
    if (installer.status < 200 || installer.status > 299)
        return "Download request failed with status: " + std::to_string(installer.status);
    pending.store({version->asString(), url->asString(), signature->asString(), config.currentVersion, config.pubkey,
                   config.installMode, std::move(installer.body)});
    return std::nullopt;
}

void startUpdateCheck(UpdaterConfig config, PendingUpdate& pending, QThreadPool& pool,
                      std::shared_ptr<std::atomic_bool> abandon) {
    pool.start([config = std::move(config), &pending, abandon] {
        if (auto failed = checkForUpdate(config, pending, *abandon)) Engine::logWarning("update check: " + *failed);
    });
}

std::optional<Installer> unpackInstaller(const QByteArray& bytes, std::string* error) {
    if (std::optional<InstallerKind> kind = kindOf(bytes)) return Installer{*kind, bytes};
    if (bytes.startsWith("PK\x03\x04")) {
        zip_error_t zipError;
        zip_error_init(&zipError);
        zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &zipError);
        zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &zipError) : nullptr;
        if (!archive && source) zip_source_free(source);
        zip_error_fini(&zipError);
        if (archive) {
            std::optional<Installer> found;
            zip_int64_t entries = zip_get_num_entries(archive, 0);
            for (zip_int64_t i = 0; i < entries && !found; ++i) {
                zip_stat_t stat;
                if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) continue;
                if (stat.size > (zip_uint64_t(1) << 31)) continue;
                zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
                if (!file) continue;
                QByteArray content(qsizetype(stat.size), '\0');
                zip_int64_t read = zip_fread(file, content.data(), stat.size);
                zip_fclose(file);
                if (read != zip_int64_t(stat.size)) continue;
                if (std::optional<InstallerKind> inner = kindOf(content)) found = Installer{*inner, std::move(content)};
            }
            zip_close(archive);
            if (found) return found;
        }
    }
    if (error) *error = NOT_AN_INSTALLER;
    return std::nullopt;
}

bool installPendingUpdate(PendingUpdate& pending, InstallerLauncher& launcher, const QStringList& ownArguments) {
    std::optional<Update> update = pending.take();
    if (!update) return false;
    auto drop = [](const std::string& why) {
        Engine::logWarning("update dropped: " + why);
        return false;
    };
    std::optional<std::string> trusted = verifyMinisign(
        update->pubkey, update->signature, std::string_view(update->bytes.constData(), size_t(update->bytes.size())));
    if (!trusted) return drop("the signature does not hold");
    // A "version:" field of the trusted comment names the version signed for.
    for (const QString& field : QString::fromStdString(*trusted).split('\t')) {
        if (!field.startsWith("version:")) continue;
        std::string signedFor(withoutV(field.mid(8).toStdString())), offered(withoutV(update->version));
        auto a = parseSemVer(signedFor), b = parseSemVer(offered);
        bool same = a && b ? compareSemVer(*a, *b) == 0 : signedFor == offered;
        if (!same) return drop("signed for version " + signedFor + ", offered " + offered);
    }
    std::string error;
    std::optional<Installer> installer = unpackInstaller(update->bytes, &error);
    if (!installer) return drop(error);

    // A new folder only we may read.
    QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/tamberly-update-XXXXXX";
    if (!::mkdtemp(folder.data())) return drop("no temporary folder");
    const char* name = installer->kind == InstallerKind::Nsis  ? "/installer.exe"
                       : installer->kind == InstallerKind::Msi ? "/installer.msi"
                       : installer->kind == InstallerKind::Deb ? "/installer.deb"
                                                               : "/installer";
    std::string path = folder.toStdString() + name;
    auto removeAll = [&] {
        ::unlink(path.c_str());
        ::rmdir(folder.constData());
    };
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, installer->kind == InstallerKind::Elf ? 0700 : 0600);
    if (fd < 0) {
        removeAll();
        return drop("the installer could not be written");
    }
    qsizetype written = 0;
    while (written < installer->bytes.size()) {
        ssize_t n = ::write(fd, installer->bytes.constData() + written, size_t(installer->bytes.size() - written));
        if (n <= 0) break;
        written += n;
    }
    bool complete = written == installer->bytes.size() && ::close(fd) == 0;
    if (!complete) {
        removeAll();
        return drop("the installer could not be written");
    }
    QStringList arguments;
    if (installer->kind == InstallerKind::Msi) {
        arguments = {"/i", QString::fromStdString(path), "/" + QString::fromStdString(update->installMode),
                     "/promptrestart", "AUTOLAUNCHAPP=True"};
    } else if (installer->kind != InstallerKind::Deb) {
        // The passive mode's option, then our own arguments.
        arguments = {"/P", "/R", "/UPDATE", "/ARGS"};
        arguments += ownArguments;
    }
    if (!launcher.start(installer->kind, path, arguments)) {
        removeAll();
        return drop("the installer could not be started");
    }
    return true;
}

namespace {

class SystemLauncher : public InstallerLauncher {
public:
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
