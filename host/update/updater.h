// Keeping the studio up to date: shortly after start a background task asks
// the website host's "/updates/studio.json" (HTTPS only, certificates and
// host names checked, at most 1 MiB) whether a newer version than ours
// exists and, if so, streams its installer (at most 512 MiB) into a folder
// only we may read, hashing it on the way (`PendingUpdate`). When the window
// has closed and the event loop has ended, the exit handler checks the
// installer's minisign signature against the key built into the program,
// and that the signature's trusted comment names the offered version, and
// only then starts it. Every failure is quiet: logged to the diagnostic log,
// never shown, never run; what was downloaded is removed.
#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QThreadPool;

namespace Host {

struct UpdaterConfig {
    QUrl endpoint;                       // https://<website host>/updates/studio.json
    std::string pubkey;                  // Base64 of the minisign key file; empty: no updater
    std::string installMode = "passive";
    std::string currentVersion;          // ours
    std::vector<std::string> platformKeys;  // most specific first
    // The certificates to trust instead of the system's (tests only).
    std::optional<QSslConfiguration> tls;
    qint64 maxManifest = 1 << 20;          // bytes
    qint64 maxInstaller = qint64(512) << 20;
};

// The build's settings: the website host, the key built in (none: no
// updater), our version and this build's platform keys.
UpdaterConfig updaterConfig();
// "linux-x86_64-deb", "linux-x86_64" from the system, the processor and the
// installer kind recorded when the program was packaged.
std::vector<std::string> platformKeys(const std::string& system, const std::string& cpu, const std::string& kind);

// A downloaded installer, not yet verified, in a private folder of its own.
struct Update {
    std::string version, url, signature, currentVersion, pubkey, installMode;
    std::string folder, path;
    std::array<unsigned char, 64> digest{};  // BLAKE2b-512 of the file
    qint64 size = 0;
};

// Removes an update's folder and what is in it.
void discardUpdate(const Update& update);

// The one update waiting for the exit, guarded by its mutex. One that is
// never taken is removed with it.
class PendingUpdate {
public:
    ~PendingUpdate();
    void store(Update update);
    std::optional<Update> take();
    bool waiting();

private:
    std::mutex mutex_;
    std::optional<Update> value_;
};

// The check, blocking; what went wrong, or nothing (an update stored, or
// none offered). `abandon` ends it early (the program is closing).
std::optional<std::string> checkForUpdate(const UpdaterConfig& config, PendingUpdate& pending,
                                          const std::atomic_bool& abandon);

// Starts the check on the pool once; failures go to the diagnostic log.
void startUpdateCheck(UpdaterConfig config, PendingUpdate& pending, QThreadPool& pool,
                      std::shared_ptr<std::atomic_bool> abandon);

enum class InstallerKind { Nsis, Msi, Deb, Elf };

// Starts an installer the way the system does; false when it could not.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    virtual bool start(InstallerKind kind, const std::string& path, const QStringList& arguments) = 0;
};
std::unique_ptr<InstallerLauncher> systemLauncher();

// What the downloaded file is, by its first bytes, and the installer itself:
// the file, or the first installer inside a ZIP archive written beside it
// in `folder`; the error "invalid updater binary format" otherwise.
struct Installer {
    InstallerKind kind;
    std::string path;
};
std::optional<Installer> unpackInstaller(const std::string& path, const std::string& folder, std::string* error = nullptr);

// The exit handler: true when an installer was started (the program then
// ends with exit code 0). `ownArguments` are the program's own arguments.
bool installPendingUpdate(PendingUpdate& pending, InstallerLauncher& launcher, const QStringList& ownArguments);

}  // namespace Host
