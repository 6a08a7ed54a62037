#include "app/browser_engine.hpp"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QUrl>

#include "web/fetch.hpp"

namespace orvu::app {

QByteArray public_key_pins(const QString& pem_file) {
    if (pem_file.isEmpty()) return {};
    QByteArrayList pins;
    for (const QSslCertificate& certificate : QSslCertificate::fromPath(pem_file)) {
        const QByteArray key = certificate.publicKey().toDer();
        if (key.isEmpty()) continue;
        pins << QCryptographicHash::hash(key, QCryptographicHash::Sha256).toBase64();
    }
    return pins.join(',');
}

void prepare_browser_engine(const QString& extra_ca_file) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags +=
        " --disable-background-networking --disable-component-update"
        " --disable-domain-reliability --disable-breakpad --no-pings";
    if (const QByteArray pins = public_key_pins(extra_ca_file); !pins.isEmpty()) {
        flags += " --ignore-certificate-errors-spki-list=" + pins;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

BrowserEngine::BrowserEngine() : cookies_(*profile_.cookieStore()) {
    profile_.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_.setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_.setSpellCheckEnabled(false);
    // The fetches' agent: a site may tie the session its pages set to the agent
    // that fetched them, and the engine then comes to download in that session.
    profile_.setHttpUserAgent(QString::fromLatin1(default_user_agent));
    // The cookie store takes the cookies it is given only once the engine's
    // network side is up, which otherwise waits for the first page to load: an
    // empty page brings it up now, so that the cookies given before the first
    // download are confirmed at once. It goes once loaded, and its renderer with it.
    warm_up_ = std::make_unique<QWebEnginePage>(&profile_);
    QObject::connect(
        warm_up_.get(), &QWebEnginePage::loadFinished, &profile_, [this] { warm_up_.reset(); },
        Qt::QueuedConnection);
    warm_up_->load(QUrl(QStringLiteral("about:blank")));
}

}  // namespace orvu::app
