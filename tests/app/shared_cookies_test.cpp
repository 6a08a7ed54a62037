// One cookie store for the fetches and the browser engine, against real
// loopback servers and a real engine: what a fetched page set goes with the
// engine's download, what the engine was sent goes with the next fetch, and
// every kind of cookie crosses as the kind it is. And a download address a
// fetch would refuse is opened nowhere.

#include <gtest/gtest.h>
#include <QApplication>
#include <QNetworkCookie>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEngineCookieStore>
#include <algorithm>
#include <chrono>

#include "app/browser_engine.hpp"
#include "app/download_progress.hpp"
#include "app/download_window.hpp"
#include "app/downloads.hpp"
#include "app_support.hpp"
#include "loopback/test_server.hpp"
#include "text/text_ops.hpp"
#include "web/cookie_store.hpp"
#include "web/fetch.hpp"

namespace orvu::app::test {
namespace {

using orvu::test::RecordedRequest;
using orvu::test::Reply;
using orvu::test::TestServer;

enum class Way { hidden_browser, download_prompt };

std::string way_name(const testing::TestParamInfo<Way>& info) {
    return info.param == Way::hidden_browser ? "HiddenBrowser" : "DownloadPrompt";
}

void PrintTo(Way way, std::ostream* out) {
    *out << (way == Way::hidden_browser ? "the hidden browser" : "the download prompt");
}

Reply attachment(const std::string& name, const std::string& more_headers = {}) {
    return Reply::http(200, "OK",
                       "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"" +
                           name + "\"\r\n" + more_headers,
                       "the book");
}

// The items of a request's Cookie line, sorted; and its agent.
std::vector<std::string> cookies_of(const RecordedRequest& request) {
    std::vector<std::string> items;
    for (const std::string& line : request.header_lines()) {
        if (!line.starts_with("Cookie: ")) continue;
        for (const Text& item : text_split(Text(line.substr(8)), "; "_t))
            items.emplace_back(item.view());
    }
    std::sort(items.begin(), items.end());
    return items;
}

std::string agent_of(const RecordedRequest& request) {
    for (const std::string& line : request.header_lines()) {
        if (line.starts_with("User-Agent: ")) return line.substr(12);
    }
    return {};
}

bool holds(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

std::optional<StoredCookie> platform_cookie(const std::string& name) {
    for (const StoredCookie& cookie : platform_cookies().cookies) {
        if (cookie.name == name) return cookie;
    }
    return std::nullopt;
}

// The engine, the download prompt and the hidden browser, as the program makes
// them. The platform store is the process's: the cookies here are named "sc_"
// and are taken out of it afterwards.
class SharedCookiesTest : public testing::Test {
  protected:
    SharedCookiesTest() {
        QWebEngineCookieStore& store = *engine_.profile().cookieStore();
        QObject::connect(&store, &QWebEngineCookieStore::cookieAdded, &window_,
                         [this](const QNetworkCookie& cookie) { engine_added_ << cookie; });
        QObject::connect(&store, &QWebEngineCookieStore::cookieRemoved, &window_,
                         [this](const QNetworkCookie& cookie) { engine_removed_ << cookie; });
    }
    ~SharedCookiesTest() override {
        for (StoredCookie cookie : platform_cookies().cookies) {
            if (!cookie.name.starts_with("sc_")) continue;
            cookie.expires = 1;
            add_platform_cookie(cookie);
        }
    }

    void start_download(Way way, const std::string& address) {
        if (way == Way::hidden_browser) {
            browser_.set_address(Text(address));
        } else {
            downloads_.open_address(QString::fromStdString(address));
        }
    }

    bool all_finished(std::size_t count) const {
        const auto& transfers = downloads_.transfers();
        return transfers.size() == count &&
               std::all_of(transfers.begin(), transfers.end(),
                           [](const auto& transfer) { return transfer->finished(); });
    }

    // Gives the engine the platform store's cookies and waits until it has them.
    bool engine_given() {
        bool given = false;
        engine_.cookies().give_engine_then(window_, [&given] { given = true; });
        return wait_until([&given] { return given; });
    }

    std::optional<QNetworkCookie> engine_cookie(const QList<QNetworkCookie>& seen,
                                                const std::string& name) const {
        for (const QNetworkCookie& cookie : seen) {
            if (cookie.name().toStdString() == name) return cookie;
        }
        return std::nullopt;
    }

    TestServer server_{TestServer::Kind::http, std::chrono::seconds(60)};
    QTemporaryDir folder_;
    FolderSaveLocation save_location_{folder_.path()};
    BoxWatcher boxes_;
    BrowserEngine engine_;
    Downloads downloads_{engine_, save_location_, folder_.path()};
    QWidget window_;
    MadeBrowser made_{engine_, downloads_};
    HiddenBrowser browser_{&window_, made_};
    QList<QNetworkCookie> engine_added_;
    QList<QNetworkCookie> engine_removed_;
};

class CookiesOfADownloadTest : public SharedCookiesTest, public testing::WithParamInterface<Way> {};

// The page of links is fetched as the flows fetch it; the file is then the
// engine's, whichever way it is started.
TEST_P(CookiesOfADownloadTest, CrossFromTheLinkPageToTheEngineAndFromTheEngineToTheNextFetch) {
    server_.reply_with([](const RecordedRequest& request) {
        if (request.target() == "/sc/links") {
            return Reply::ok("<html>links</html>",
                             "Content-Type: text/html\r\n"
                             "Set-Cookie: sc_link=L1; Path=/sc; HttpOnly\r\n");
        }
        if (request.target() == "/sc/book.txt") {
            return attachment("book.txt", "Set-Cookie: sc_file=F1; Path=/sc\r\n");
        }
        return Reply::ok("");
    });
    fetch_page(Text(server_.origin() + "/sc/links"));
    start_download(GetParam(), server_.origin() + "/sc/book.txt");
    ASSERT_TRUE(wait_until([this] { return all_finished(1); }));
    EXPECT_TRUE(downloads_.transfers()[0]->saved());
    const RecordedRequest file = server_.requests().back();
    ASSERT_EQ(file.target(), "/sc/book.txt");
    EXPECT_TRUE(holds(cookies_of(file), "sc_link=L1")) << file.head;
    EXPECT_EQ(agent_of(file), default_user_agent);

    // The engine hears of the response's cookie on its own time.
    ASSERT_TRUE(wait_until([] { return platform_cookie("sc_file").has_value(); }));
    fetch_page(Text(server_.origin() + "/sc/next"));
    const RecordedRequest next = server_.requests().back();
    ASSERT_EQ(next.target(), "/sc/next");
    EXPECT_TRUE(holds(cookies_of(next), "sc_file=F1")) << next.head;
    EXPECT_TRUE(holds(cookies_of(next), "sc_link=L1")) << next.head;
}

INSTANTIATE_TEST_SUITE_P(EachWay, CookiesOfADownloadTest,
                         testing::Values(Way::hidden_browser, Way::download_prompt), way_name);

std::int64_t in_three_days() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count() + 3 * 24 * 3600;
}

// example.com stands for a site's registrable domain, on which the engine
// allows domain cookies; nothing is fetched from it.
struct Kind {
    const char* what;
    StoredCookie cookie;
    QString engine_domain;  // as the engine writes it
};

std::vector<Kind> kinds(const std::string& prefix, std::int64_t expires) {
    return {
        {"host-only session cookie", {prefix + "a", "1", "127.0.0.1"}, QStringLiteral("127.0.0.1")},
        {"domain cookie, secure, http-only, expiring",
         {prefix + "b", "x=y z", "example.com", true, "/", true, true, expires},
         QStringLiteral(".example.com")},
        {"host-only cookie of a named host, on a path",
         {prefix + "c", "3", "www.example.com", false, "/x", false, true, 0},
         QStringLiteral("www.example.com")},
    };
}

// Each kind reaches the engine as that kind, and its removal too; once given,
// nothing is given again.
TEST_F(SharedCookiesTest, EveryKindOfCookieGoesFromTheFetchesStoreToTheEngineAsItIs) {
    const std::int64_t expires = in_three_days();
    for (const Kind& kind : kinds("sc_to_engine_", expires))
        ASSERT_EQ(add_platform_cookie(kind.cookie), "") << kind.what;
    ASSERT_TRUE(engine_given());
    for (const Kind& kind : kinds("sc_to_engine_", expires)) {
        SCOPED_TRACE(kind.what);
        const std::optional<QNetworkCookie> got = engine_cookie(engine_added_, kind.cookie.name);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->value().toStdString(), kind.cookie.value);
        EXPECT_EQ(got->domain(), kind.engine_domain);
        EXPECT_EQ(got->path().toStdString(), kind.cookie.path);
        EXPECT_EQ(got->isSecure(), kind.cookie.secure);
        EXPECT_EQ(got->isHttpOnly(), kind.cookie.http_only);
        EXPECT_EQ(got->isSessionCookie() ? 0 : got->expirationDate().toSecsSinceEpoch(),
                  kind.cookie.expires);
    }
    bool again = false;
    engine_.cookies().give_engine_then(window_, [&again] { again = true; });
    EXPECT_TRUE(again) << "the engine holds them all: nothing to give, nothing to wait for";

    for (StoredCookie gone :
         {kinds("sc_to_engine_", expires)[0].cookie, kinds("sc_to_engine_", expires)[1].cookie}) {
        gone.expires = 1;
        ASSERT_EQ(add_platform_cookie(gone), "");
    }
    ASSERT_TRUE(engine_given());
    EXPECT_TRUE(engine_cookie(engine_removed_, "sc_to_engine_a"));
    EXPECT_TRUE(engine_cookie(engine_removed_, "sc_to_engine_b"));
    EXPECT_FALSE(engine_cookie(engine_removed_, "sc_to_engine_c"));
    EXPECT_TRUE(platform_cookie("sc_to_engine_c"));
}

// As a page or a response sets them: a host-only cookie with no domain of its
// own and its origin, a domain cookie with its domain.
TEST_F(SharedCookiesTest, EveryKindOfCookieTheEngineIsSetGoesToTheFetchesStoreAsItIs) {
    const std::int64_t expires = in_three_days();
    QWebEngineCookieStore& store = *engine_.profile().cookieStore();
    const auto engine_form = [](const Kind& kind) {
        QNetworkCookie cookie(QByteArray::fromStdString(kind.cookie.name),
                              QByteArray::fromStdString(kind.cookie.value));
        if (kind.cookie.include_subdomains) cookie.setDomain(kind.engine_domain);
        cookie.setPath(QString::fromStdString(kind.cookie.path));
        cookie.setSecure(kind.cookie.secure);
        cookie.setHttpOnly(kind.cookie.http_only);
        if (kind.cookie.expires != 0) {
            cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(kind.cookie.expires, Qt::UTC));
        }
        return cookie;
    };
    const auto origin = [](const Kind& kind) {
        return QUrl(QString::fromStdString((kind.cookie.secure ? "https://" : "http://") +
                                           kind.cookie.domain + kind.cookie.path));
    };
    ASSERT_TRUE(engine_given());  // whatever the process's store holds already
    for (const Kind& kind : kinds("sc_to_store_", expires))
        store.setCookie(engine_form(kind), origin(kind));
    for (const Kind& kind : kinds("sc_to_store_", expires)) {
        SCOPED_TRACE(kind.what);
        ASSERT_TRUE(wait_until([&kind] { return platform_cookie(kind.cookie.name).has_value(); }));
        EXPECT_EQ(platform_cookie(kind.cookie.name), kind.cookie);
    }
    bool again = false;
    engine_.cookies().give_engine_then(window_, [&again] { again = true; });
    EXPECT_TRUE(again) << "what the engine set is not given back to it";

    const Kind removed = kinds("sc_to_store_", expires)[1];
    store.deleteCookie(engine_form(removed), origin(removed));
    ASSERT_TRUE(wait_until([&removed] { return !platform_cookie(removed.cookie.name); }));
    EXPECT_TRUE(platform_cookie("sc_to_store_a"));
    EXPECT_TRUE(platform_cookie("sc_to_store_c"));
}

// The engine takes no cookie with a control byte in its value: the wait for it
// ends at its bound, and it is not offered again.
TEST_F(SharedCookiesTest, ACookieTheEngineRefusesHoldsNothingUpForGood) {
    ASSERT_EQ(add_platform_cookie({"sc_refused", "a\x01z", "127.0.0.1"}), "");
    ASSERT_TRUE(engine_given());
    EXPECT_FALSE(engine_cookie(engine_added_, "sc_refused"));
    bool again = false;
    engine_.cookies().give_engine_then(window_, [&again] { again = true; });
    EXPECT_TRUE(again);
}

// ---- Download addresses ----------------------------------------------------

class DownloadAddressTest : public SharedCookiesTest, public testing::WithParamInterface<Way> {
  protected:
    // The failed windows of addresses that were refused.
    int refused_windows() const {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            const auto* window = qobject_cast<DownloadProgressWindow*>(widget);
            if (window && window->isVisible() &&
                window->stage() == DownloadProgressWindow::Stage::failed &&
                window->status() == utf8(u8"下载失败：下载地址无效") &&
                !window->findChild<QPushButton*>(utf8(u8"重试"))->isVisible()) {
                ++count;
            }
        }
        return count;
    }
};

// Q is where a reading of the address past its port would lead, P the port
// before; neither may see a connection from a refused address.
TEST_P(DownloadAddressTest, OneAFetchWouldRefuseGoesNowhereAndShowsTheDownloadFailed) {
    TestServer decoy;  // P
    server_.reply_with(
        [](const RecordedRequest& request) { return attachment(request.target().substr(1)); });
    const auto address = [&](std::string form) {
        for (const auto& [mark, port] : {std::pair{"{P}", decoy.port()}, {"{Q}", server_.port()}}) {
            for (auto at = form.find(mark); at != std::string::npos; at = form.find(mark))
                form.replace(at, 3, std::to_string(port));
        }
        return form;
    };
    const std::pair<const char*, const char*> refused[] = {
        {"a port, then user information", "127.0.0.1:{P}@127.0.0.1:{Q}/f.txt"},
        {"the same with a scheme", "http://127.0.0.1:{P}@127.0.0.1:{Q}/f.txt"},
        {"a fragment mark before the @", "127.0.0.1:{P}#@127.0.0.1:{Q}/f.txt"},
        {"a backslash before the @", "127.0.0.1:{P}\\@127.0.0.1:{Q}/f.txt"},
        {"a user and a password", "localhost:{P}:pw@127.0.0.1:{Q}/f.txt"},
        {"port 0", "http://127.0.0.1:0/f.txt"},
        {"port 65536", "http://127.0.0.1:65536/f.txt"},
        {"a colon and no port", "http://127.0.0.1:/f.txt"},
        {"an IPv6 literal", "http://[::1]:{Q}/f.txt"},
        {"another scheme, with a fetchable address behind",
         "ftp://127.0.0.1:{P}/http://127.0.0.1:{Q}/f.txt"},
    };
    int shown = refused_windows();
    for (const auto& [what, form] : refused) {
        start_download(GetParam(), address(form));
        EXPECT_EQ(refused_windows(), ++shown) << what;
    }

    // Then the valid ones, which reach Q after the refused ones had their chance.
    const std::pair<const char*, const char*> valid[] = {
        {"plain", "http://127.0.0.1:{Q}/a.txt"},
        {"scheme in capitals", "HTTP://127.0.0.1:{Q}/b.txt"},
    };
    std::size_t started = 0;
    for (const auto& [what, form] : valid) {
        start_download(GetParam(), address(form));
        ASSERT_TRUE(wait_until([this, &started] { return all_finished(started + 1); })) << what;
        EXPECT_TRUE(downloads_.transfers()[started++]->saved()) << what;
    }

    std::vector<std::string> targets;
    for (const RecordedRequest& request : server_.requests())
        targets.push_back(request.target());
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/a.txt", "/b.txt"}));
    EXPECT_EQ(decoy.connection_count(), 0u);
    EXPECT_EQ(refused_windows(), shown);
}

INSTANTIATE_TEST_SUITE_P(EachWay, DownloadAddressTest,
                         testing::Values(Way::hidden_browser, Way::download_prompt), way_name);

}  // namespace
}  // namespace orvu::app::test
