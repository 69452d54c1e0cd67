// The test server's certificate (which clients trust) and its TLS setup,
// from tests/net/fixtures (TEST_FIXTURES names the folder).
#pragma once

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

inline QString fixture(const char* name) { return QString(TEST_FIXTURES) + "/" + name; }

inline QList<QSslCertificate> testChain() { return QSslCertificate::fromPath(fixture("test-server.crt"), QSsl::Pem); }

inline QSslConfiguration serverTls() {
    QFile keyFile(fixture("test-server.key"));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(testChain());
    if (keyFile.open(QIODevice::ReadOnly)) tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    return tls;
}
