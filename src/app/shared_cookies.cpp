#include "app/shared_cookies.hpp"

#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <algorithm>
#include <utility>

namespace orvu::app {

namespace {

// The engine writes a domain cookie's domain with a dot in front, a host-only
// cookie's without one.
StoredCookie stored_of(const QNetworkCookie& cookie) {
    StoredCookie stored;
    stored.name = cookie.name().toStdString();
    stored.value = cookie.value().toStdString();
    QString domain = cookie.domain();
    stored.include_subdomains = domain.startsWith(u'.');
    if (stored.include_subdomains) domain.remove(0, 1);
    stored.domain = domain.toLower().toStdString();
    stored.path = cookie.path().isEmpty() ? "/" : cookie.path().toStdString();
    stored.secure = cookie.isSecure();
    stored.http_only = cookie.isHttpOnly();
    if (!cookie.isSessionCookie()) {
        stored.expires = std::max<qint64>(1, cookie.expirationDate().toSecsSinceEpoch());
    }
    return stored;
}

// A host-only cookie is given without a domain of its own: the engine takes the
// origin's host for its host, and sends it there alone.
QNetworkCookie engine_cookie_of(const StoredCookie& stored, bool removal) {
    QNetworkCookie cookie(QByteArray::fromStdString(stored.name),
                          QByteArray::fromStdString(stored.value));
    if (stored.include_subdomains) {
        cookie.setDomain(QStringLiteral(".") + QString::fromStdString(stored.domain));
    }
    cookie.setPath(QString::fromStdString(stored.path));
    cookie.setSecure(stored.secure);
    cookie.setHttpOnly(stored.http_only);
    // An expiry in the past takes the engine's cookie of that place away.
    const std::int64_t expires = removal ? 1 : stored.expires;
    if (expires != 0) cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(expires, Qt::UTC));
    return cookie;
}

// Secure cookies are only taken from a secure origin.
QUrl origin_of(const StoredCookie& stored) {
    QUrl origin;
    origin.setScheme(stored.secure ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(QString::fromStdString(stored.domain));
    origin.setPath(QString::fromStdString(stored.path));
    return origin;
}

}  // namespace

SharedCookies::SharedCookies(QWebEngineCookieStore& engine_store) : engine_(engine_store) {
    confirm_timer_.setSingleShot(true);
    confirm_timer_.setInterval(confirm_timeout_ms);
    // What the engine did not confirm in time counts as given: a cookie it
    // refuses is not offered again before the fetches' store changes it.
    connect(&confirm_timer_, &QTimer::timeout, this, [this] {
        for (const auto& [place, given] : given_) {
            if (given.second) {
                agreed_.erase(place);
            } else {
                agreed_[place] = given.first;
            }
        }
        given_.clear();
        end_waiting();
    });
    connect(&engine_, &QWebEngineCookieStore::cookieAdded, this, &SharedCookies::on_engine_added);
    connect(&engine_, &QWebEngineCookieStore::cookieRemoved, this,
            &SharedCookies::on_engine_removed);
}

SharedCookies::Place SharedCookies::place_of(const StoredCookie& cookie) {
    return {cookie.name, cookie.domain, cookie.include_subdomains, cookie.path};
}

void SharedCookies::give_engine_then(QObject& context, std::function<void()> next) {
    const PlatformCookies held = platform_cookies();
    std::vector<std::pair<StoredCookie, bool>> to_give;  // true: a removal
    std::map<Place, StoredCookie> in_store;
    for (const StoredCookie& cookie : held.cookies)
        in_store.emplace(place_of(cookie), cookie);
    for (const auto& [place, cookie] : in_store) {
        const auto agreed = agreed_.find(place);
        const auto given = given_.find(place);
        const bool engine_has = agreed != agreed_.end() && agreed->second == cookie;
        const bool on_its_way =
            given != given_.end() && !given->second.second && given->second.first == cookie;
        if (!engine_has && !on_its_way) to_give.emplace_back(cookie, false);
    }
    // A store that could not be read says nothing of what it lacks.
    if (held.failure.empty()) {
        for (const auto& [place, cookie] : agreed_) {
            if (!in_store.contains(place) && !given_.contains(place)) {
                to_give.emplace_back(cookie, true);
            }
        }
    }
    for (const auto& [cookie, removal] : to_give)
        give(cookie, removal);
    if (given_.empty()) {
        next();
        return;
    }
    waiting_.emplace_back(&context, std::move(next));
    // Each cookie given has its time; what was given earlier is waited for anyway.
    if (!to_give.empty()) confirm_timer_.start();
}

void SharedCookies::give(const StoredCookie& cookie, bool removal) {
    given_[place_of(cookie)] = {cookie, removal};
    engine_.setCookie(engine_cookie_of(cookie, removal), origin_of(cookie));
}

// Whether the engine's word on a cookie is its answer to one it was given: one
// of that name, domain and path (an IP address or a one-label host makes a
// domain cookie host-only). A cookie that replaces another comes with the
// removal of the other first; only the word of the kind given confirms it.
bool SharedCookies::answers_given(const StoredCookie& cookie, bool removed) {
    for (auto given = given_.begin(); given != given_.end(); ++given) {
        const StoredCookie& sent = given->second.first;
        if (sent.name != cookie.name || sent.domain != cookie.domain || sent.path != cookie.path) {
            continue;
        }
        if (given->second.second == removed) {
            if (removed) {
                agreed_.erase(given->first);
            } else {
                agreed_[given->first] = sent;
            }
            given_.erase(given);
            if (given_.empty()) end_waiting();
        }
        return true;
    }
    return false;
}

// Set by a page or a response the engine received: the fetches' store takes it.
// One the store cannot hold stays the engine's alone, and is not taken away
// from it for being missing from the store.
void SharedCookies::on_engine_added(const QNetworkCookie& engine_cookie) {
    const StoredCookie cookie = stored_of(engine_cookie);
    if (answers_given(cookie, false)) return;
    if (add_platform_cookie(cookie).empty()) agreed_[place_of(cookie)] = cookie;
}

// Removed in the engine (replaced, expired, deleted by a page): the fetches'
// store loses it too, unless it holds another value there by now, which a
// fetch set since and which the engine is given next time.
void SharedCookies::on_engine_removed(const QNetworkCookie& engine_cookie) {
    const StoredCookie cookie = stored_of(engine_cookie);
    if (answers_given(cookie, true)) return;
    const Place place = place_of(cookie);
    if (const auto agreed = agreed_.find(place);
        agreed != agreed_.end() && agreed->second.value == cookie.value) {
        agreed_.erase(agreed);
    }
    for (StoredCookie held : platform_cookies().cookies) {
        if (place_of(held) == place && held.value == cookie.value) {
            held.expires = 1;
            add_platform_cookie(held);
        }
    }
}

void SharedCookies::end_waiting() {
    confirm_timer_.stop();
    const auto waiting = std::exchange(waiting_, {});
    for (const auto& [context, next] : waiting) {
        if (context) next();
    }
}

}  // namespace orvu::app
