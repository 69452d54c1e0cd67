// The studio program as the end-to-end update test runs it: the real
// start-up, with the updater pointed at the test's server, key and
// certificate (from the environment), and the window closed, as a user
// would, once an update waits.
#include "host/startup.h"

#include <QSslCertificate>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    Host::StartupHooks hooks;
    hooks.updater = [] {
        Host::UpdaterConfig config = Host::updaterConfig();
        config.endpoint = QUrl(qEnvironmentVariable("E2E_ENDPOINT"));
        config.pubkey = qgetenv("E2E_PUBKEY").toStdString();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(qEnvironmentVariable("E2E_CA")));
        config.tls = tls;
        config.platformKeys = Host::platformKeys("linux", "x86_64", "deb");
        return config;
    };
    hooks.windowUp = [](QWidget& window, Host::PendingUpdate& pending) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, &pending] {
            if (pending.waiting()) window.close();
        });
        poll->start(50);
    };
    return Host::runStudio(argc, argv, hooks);
}
