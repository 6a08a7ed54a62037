#pragma once

// One cookie store for the fetches and the browser engine, as the Windows
// internet API and its browser control share one. The engine keeps a store of
// its own, so the two are kept alike: what the fetches' store holds reaches the
// engine before it goes anywhere, and what the engine's pages set or remove
// reaches the store that the next fetch reads. Both stores live in memory only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "web/cookie_store.hpp"

class QNetworkCookie;
class QWebEngineCookieStore;

namespace orvu::app {

class SharedCookies : public QObject {
    Q_OBJECT
  public:
    explicit SharedCookies(QWebEngineCookieStore& engine_store);

    // Gives the engine what the fetches' store holds and it lacks (new cookies,
    // other values, removals), then runs next on context once the engine has
    // confirmed every one, or once confirm_timeout has passed for a cookie it
    // refuses; at once when nothing is to be given. Not at all when context is
    // gone by then.
    void give_engine_then(QObject& context, std::function<void()> next);

    // How long a cookie given to the engine is waited for.
    static constexpr int confirm_timeout_ms = 2000;

  private:
    // A cookie's place in either store: name, domain, include_subdomains, path.
    using Place = std::tuple<std::string, std::string, bool, std::string>;
    static Place place_of(const StoredCookie& cookie);

    void on_engine_added(const QNetworkCookie& cookie);
    void on_engine_removed(const QNetworkCookie& cookie);
    void give(const StoredCookie& cookie, bool removal);
    bool answers_given(const StoredCookie& cookie, bool removed);
    void end_waiting();

    QWebEngineCookieStore& engine_;
    // What the engine holds as far as the two stores agree on it: what it was
    // given, or what it set itself and the fetches' store took over.
    std::map<Place, StoredCookie> agreed_;
    // Given to the engine, and not yet confirmed; true for a removal.
    std::map<Place, std::pair<StoredCookie, bool>> given_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
    QTimer confirm_timer_;
};

}  // namespace orvu::app
