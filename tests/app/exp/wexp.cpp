/*
 * An offscreen probe that has the browser engine download a list of addresses from two local test
 * servers and prints what each download request reports. Every 1.5 seconds a timer hands the next
 * address to a SilentPage; the profile's downloadRequested handler sends each request to a
 * temporary folder, logs its size, progress and state changes to stdout, and accepts it. Once
 * every address has been handed over, the next tick quits the application.
 */
#include <QApplication>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QTemporaryDir>
#include <cstdio>
#include "app/browser_engine.hpp"
#include "app/silent_page.hpp"
#include "loopback/test_server.hpp"
using namespace orvu;
using orvu::test::Reply;
int main(int argc, char** argv) {
    // Set before QApplication is built, so the platform plugin chosen is the offscreen one and no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt WebEngine needs this attribute set before the QApplication object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Called before the BrowserEngine and the page are created.
    app::prepare_browser_engine(QString::fromStdString(test::test_ca_file()));
    app::BrowserEngine engine;
    app::SilentPage page(engine.profile());
    test::TestServer http, https(test::TestServer::Kind::https);
    QTemporaryDir dir;
    // A 200000-byte body, so a reply cut 1000 bytes short is still a large, visibly partial
    // transfer.
    std::string body(200000, 'b');
    http.reply_with([&](const test::RecordedRequest& r) {
        std::string t = r.target();
        if (t == "/404") return Reply::http(404, "Not Found", "Content-Type: text/html\r\n", "<h1>no</h1>");
        // The reply is written by hand without a Content-Length header, and cut_after is set 1000
        // bytes short of its full size.
        if (t == "/nolen") { Reply x; x.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\n" + body; x.cut_after = x.bytes.size() - 1000; return x; }
        if (t == "/short") { Reply x = Reply::http(200, "OK", "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n", body); x.cut_after = x.bytes.size() - 1000; return x; }
        // The chunked body stops after the "world" chunk, with no terminating zero-size chunk.
        if (t == "/chunk") { Reply x; x.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\n5\r\nhello\r\n5\r\nworld\r\n"; return x; }
        if (t == "/small") return Reply::http(200, "OK", "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n", "tiny");
        // Also hand-written, with a four-byte body and no Content-Length header.
        if (t == "/smallnolen") { Reply x; x.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\ntiny"; return x; }
        return Reply::http(200, "OK", "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n", body);
    });
    // Whatever the HTTPS server is asked for, including /cert, gets the same small reply.
    https.reply_always(Reply::ok("x"));
    QObject::connect(&engine.profile(), &QWebEngineProfile::downloadRequested, [&](QWebEngineDownloadRequest* r) {
        std::printf("requested %s state %d total %lld mime %s\n", r->url().toString().toUtf8().constData(), (int)r->state(), (long long)r->totalBytes(), r->mimeType().toUtf8().constData());
        r->setDownloadDirectory(dir.path());
        // The handlers are connected before accept(), so the first changes after acceptance are
        // logged.
        QObject::connect(r, &QWebEngineDownloadRequest::totalBytesChanged, [r]() {
            std::printf("  %s total changed %lld (state %d, finished %d)\n", r->url().path().toUtf8().constData(), (long long)r->totalBytes(), (int)r->state(), (int)r->isFinished());
        });
        QObject::connect(r, &QWebEngineDownloadRequest::receivedBytesChanged, [r]() {
            std::printf("  %s received %lld total %lld (state %d)\n", r->url().path().toUtf8().constData(), (long long)r->receivedBytes(), (long long)r->totalBytes(), (int)r->state());
        });
        QObject::connect(r, &QWebEngineDownloadRequest::stateChanged, [r](auto s) {
            std::printf("  %s state %d received %lld total %lld reason %d %s\n", r->url().path().toUtf8().constData(), (int)s, (long long)r->receivedBytes(), (long long)r->totalBytes(), (int)r->interruptReason(), r->interruptReasonString().toUtf8().constData());
        });
        r->accept();
    });
    // Nine addresses in the order they are tried; the second uses a port from test::unused_port
    // rather than either server.
    QStringList urls = {QString::fromStdString(http.origin() + "/404"), QString::fromStdString("http://127.0.0.1:" + std::to_string(test::unused_port()) + "/refused"),
        QString::fromStdString(https.origin() + "/cert"), QString::fromStdString(http.origin() + "/nolen"), QString::fromStdString(http.origin() + "/short"), QString::fromStdString(http.origin() + "/chunk"), QString::fromStdString(http.origin() + "/ok"), QString::fromStdString(http.origin() + "/small"), QString::fromStdString(http.origin() + "/smallnolen")};
    int i = 0;
    QTimer timer; timer.setInterval(1500);
    // i moves on only after its address is used, so with nine addresses the tenth tick, about 15
    // seconds in, quits. Flushing stdout keeps each "==" marker ahead of the lines its download
    // prints.
    QObject::connect(&timer, &QTimer::timeout, [&] { if (i < urls.size()) { std::printf("== %s\n", urls[i].toUtf8().constData()); std::fflush(stdout); page.download(QUrl(urls[i++])); } else app.quit(); });
    QObject::connect(&page, &QWebEnginePage::loadFinished, [](bool ok){ std::printf("loadFinished %d\n", ok); });
    timer.start();
    return app.exec();
}
