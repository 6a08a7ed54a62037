/*
 * Runs five local servers that imitate three book sites and the search service of the third, each
 * answering by a script that serving() builds around a site's route function. serving() splits the
 * request into path, query and cookie; the routes turn these into HTML pages, in UTF-8 or GBK,
 * with LF or CR LF line breaks, gzip-compressed for site 3's pages, or into file downloads. Sites
 * 1 and 2 hand out files only to a request carrying the DownloadSession cookie that the book's
 * page set. DemoSites owns the servers through Servers, and reports their hosts and ports;
 * build_demo_ports reads the ports from the build's endpoint values instead.
 */
#include "demo/demo_sites.hpp"

#include <charconv>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "loopback/test_server.hpp"
#include "text/codepage.hpp"
#include "text/hex_escape.hpp"
#include "web/zlib_codec.hpp"

namespace orvu::demo {

namespace {

using test::RecordedRequest;
using test::Reply;
using test::TestServer;

// Long enough for any demo session; the servers still never outlive the program.
constexpr std::chrono::hours server_lifetime{24};

// Sent back as the search service's "cc" check value and reported as an endpoint; it is never a
// server address.
constexpr std::string_view site3_domain = "site3.demo";
// The "s" value the search service must see, together with site3_domain, before it returns any
// book.
constexpr std::string_view search_service_site_id = "3003";

// Whole header lines with their CR LF, so that further header lines such as Set-Cookie can be
// appended to them.
constexpr std::string_view utf8_html = "Content-Type: text/html; charset=utf-8\r\n";
// Used only by site 2, whose bodies are converted to GBK before they are sent.
constexpr std::string_view gbk_html = "Content-Type: text/html; charset=gbk\r\n";

// Copies the bytes of a char8_t literal into a std::string so that it can be concatenated with the
// other page text.
std::string utf8(std::u8string_view text) {
    return std::string(text.begin(), text.end());
}

// ---- Requests -------------------------------------------------------------

struct Request {
    // The target up to the first "?", or the whole target when it has none.
    std::string path;
    std::string query;   // without the "?"
    std::string cookie;  // the value of the Cookie line; empty without one
};

// Leaves the cookie empty; serving() fills it in from the headers. "/so/search.html?searchkey=a"
// gives path "/so/search.html" and query "searchkey=a".
Request parse_target(std::string_view target) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return {std::string(target), {}, {}};
    return {std::string(target.substr(0, question)), std::string(target.substr(question + 1)), {}};
}

// -1 marks a character that is not hex, so that percent_decoded keeps that "%" as it is.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A query value as a form sends it: "%XX" is a byte, "+" a blank, and a "%"
// without two hex digits stays as it is.
std::string percent_decoded(std::string_view encoded) {
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        // There must be two characters after the "%": in "ab%4" the "%" is copied unchanged.
        const bool escape = c == '%' && i + 2 < encoded.size();
        const int high = escape ? hex_digit_value(encoded[i + 1]) : -1;
        const int low = escape ? hex_digit_value(encoded[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            // "%E4" gives 14 * 16 + 4 = 228. A decoded "%2B" stays "+", because only a literal "+"
            // becomes a blank.
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += c == '+' ? ' ' : c;
        }
    }
    return decoded;
}

// The decoded value of the first "name=" field of the query; empty when absent.
std::string query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto ampersand = query.find('&');
        const std::string_view field = query.substr(0, ampersand);
        const auto equals = field.find('=');
        // The npos test keeps a bare "searchkey" field, which has no "=", from matching, since
        // substr(0, npos) returns the whole field.
        if (field.substr(0, equals) == name && equals != std::string_view::npos)
            return percent_decoded(field.substr(equals + 1));
        if (ampersand == std::string_view::npos) break;
        // Moves on to the next field. Empty fields, as in "a=1&&b=2", match no name and are passed
        // over.
        query.remove_prefix(ampersand + 1);
    }
    return {};
}

// The value of the request's first Cookie line.
std::string cookie_value(const RecordedRequest& recorded) {
    for (const std::string& line : recorded.header_lines()) {
        if (line.starts_with("Cookie:")) {
            // Index 7 is just past "Cookie:", and the blanks after it are skipped. The prefix
            // match is case-sensitive and only the first such line counts.
            const auto start = line.find_first_not_of(' ', 7);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return {};
}

// The part of text between prefix and suffix when it has both; else nothing.
std::optional<std::string_view> between(std::string_view text, std::string_view prefix,
                                        std::string_view suffix) {
    // Without this check, prefix and suffix could share characters: between("/", "/", "/") gives
    // nothing, while between("/b//", "/b/", "/") gives an empty view that parse_id then rejects.
    if (text.size() < prefix.size() + suffix.size()) return std::nullopt;
    if (!text.starts_with(prefix) || !text.ends_with(suffix)) return std::nullopt;
    return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

// The parts of an absolute path between its slashes: "/a/b/c" gives a, b, c.
std::vector<std::string_view> path_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    // A relative path yields no parts.
    if (!path.starts_with('/')) return parts;
    for (std::size_t start = 1;;) {
        const auto slash = path.find('/', start);
        // On the last part slash is npos, and substr takes the rest. "/3/1003/x.txt" gives "3",
        // "1003", "x.txt"; a trailing slash adds an empty last part.
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// A book id written as plain decimal digits, as the pages write it.
std::optional<int> parse_id(std::string_view digits) {
    // A leading "0" is refused, so "01" and "0" name no book. Nine digits at most always fit in an
    // int, so from_chars cannot overflow here.
    if (digits.empty() || digits.size() > 9 || digits.starts_with('0')) return std::nullopt;
    int id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The whole view must be consumed: "7-full" parses 7 but leaves "-full", so it is rejected.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

// A linear search of the catalogue. Both an absent id and an unknown id give nullptr.
const DemoBook* book_with_id(std::optional<int> id) {
    if (!id) return nullptr;
    for (const DemoBook& book : demo_books()) {
        if (book.id == *id) return &book;
    }
    return nullptr;
}

// What a site search finds: books whose title or author holds the keyword
// (UTF-8 is self-synchronising, so a byte search is a character search); an
// empty keyword lists the whole catalogue.
std::vector<const DemoBook*> books_matching(const std::string& keyword) {
    // find("") returns 0, which is how an empty keyword matches every book.
    std::vector<const DemoBook*> found;
    for (const DemoBook& book : demo_books()) {
        if (book.title.find(keyword) != std::string::npos ||
            book.author.find(keyword) != std::string::npos) {
            found.push_back(&book);
        }
    }
    return found;
}

// ---- Writing pages --------------------------------------------------------

std::string html_escaped(std::string_view text) {
    // Titles, authors and keywords go into element text and into double-quoted attributes, so the
    // quote characters are escaped as well as the markup characters.
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// "%" and two upper-case hex digits for every byte but the unreserved ones.
std::string percent_encoded(std::string_view bytes) {
    std::string encoded;
    for (char c : bytes) {
        // The unsigned byte gives UTF-8 bytes from 0x80 up their values 128 to 255.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            append_percent_escaped(encoded, byte);
        }
    }
    return encoded;
}

// How a site writes its pages: the line break of its server and the charset
// that its pages declare.
struct PageStyle {
    // Appended after every line that Page writes. The charset appears only in the meta tag; each
    // reply function picks the Content-Type header itself.
    std::string_view line_break;
    std::string_view charset;
};
// Used by site 1, by the search service and by every 404 page, including site 2's.
constexpr PageStyle linux_utf8{"\n", "utf-8"};
// Sites 2 and 3 end their lines in CR LF, as the Windows servers they imitate
// do; their link patterns count on the CR right after "</a>".
constexpr PageStyle windows_gbk{"\r\n", "gbk"};
constexpr PageStyle windows_utf8{"\r\n", "utf-8"};

// An HTML page written line by line.
class Page {
  public:
    // Writes the head and opens the body. line_break_ views a constexpr string, which lasts for
    // the whole program.
    Page(const PageStyle& style, std::string_view title) : line_break_(style.line_break) {
        line("<!DOCTYPE html>");
        line("<html>");
        line("<head>");
        line("<meta charset=\"" + std::string(style.charset) + "\">");
        line("<title>" + html_escaped(title) + "</title>");
        line("</head>");
        line("<body>");
    }

    // Returns the page so that calls can be chained.
    Page& line(std::string_view text) {
        html_ += text;
        html_ += line_break_;
        return *this;
    }

    // Rvalue-qualified, so a page is finished through std::move(page).finished(). That call closes
    // body and html and moves the text out.
    std::string finished() && {
        line("</body>");
        line("</html>");
        return std::move(html_);
    }

  private:
    // Points into the PageStyle constant given to the constructor.
    std::string_view line_break_;
    std::string html_;
};

// The content_type argument may carry further header lines after the Content-Type, such as
// Set-Cookie.
Reply html_reply(std::string_view content_type, const std::string& body) {
    return Reply::http(200, "OK", std::string(content_type), body);
}

// Sites 1 and 2 hand their files only to a visitor who has just seen the book's
// page of links, in the same session: that page sets the session cookie, and a
// download that comes without it is refused.
class DownloadSession {
  public:
    // Each session object draws its own 16 hex characters from std::random_device, so each
    // DemoSites gets fresh tokens for its two sites.
    explicit DownloadSession(std::string name) : name_(std::move(name)) {
        std::random_device random;
        static constexpr char digits[] = "0123456789abcdef";
        for (int i = 0; i < 16; ++i)
            token_ += digits[random() % 16];
    }

    // Path=/ makes the browser send the cookie with every path of the host, the download paths
    // included.
    std::string set_cookie_line() const {
        return "Set-Cookie: " + name_ + "=" + token_ + "; Path=/; HttpOnly\r\n";
    }

    // Splits the Cookie value at ";", drops leading blanks and compares each item with
    // "name=token" exactly. "a=1; s1book=<token>" matches on its second item; an empty cookie
    // never matches.
    bool holds(const Request& request) const {
        std::string_view items = request.cookie;
        const std::string wanted = name_ + "=" + token_;
        while (!items.empty()) {
            const auto semicolon = items.find(';');
            std::string_view item = items.substr(0, semicolon);
            while (item.starts_with(' '))
                item.remove_prefix(1);
            if (item == wanted) return true;
            if (semicolon == std::string_view::npos) break;
            items.remove_prefix(semicolon + 1);
        }
        return false;
    }

    // Needs no session state, so both sites share one refusal.
    static Reply refusal() {
        return Reply::http(403, "Forbidden", "Content-Type: text/plain; charset=utf-8\r\n",
                           "403 Forbidden: open the book's download page first.\n");
    }

  private:
    std::string name_;
    std::string token_;
};

// A UTF-8 page with LF line breaks whichever site refuses the path.
Reply not_found() {
    Page page(linux_utf8, "404 Not Found");
    page.line("<h1>404 Not Found</h1>");
    page.line("<p>There is no such page here. <a href=\"/\">Home</a></p>");
    return Reply::http(404, "Not Found", std::string(utf8_html), std::move(page).finished());
}

// A file the browser saves instead of showing: named by the book's id, and by
// its title for the browsers that read the UTF-8 name.
Reply file_reply(std::string_view content_type, std::string_view file_name, const DemoBook& book,
                 const std::string& text) {
    // The quoted filename is the given file name; filename* carries the title percent-encoded. For
    // site 1's "/d/7.txt" the file name is "7.txt".
    const std::string headers = "Content-Type: " + std::string(content_type) +
                                "\r\n"
                                "Content-Disposition: attachment; filename=\"" +
                                std::string(file_name) + "\"; filename*=UTF-8''" +
                                percent_encoded(book.title) + ".txt\r\n";
    return Reply::http(200, "OK", headers, text);
}

// A script that answers GET by the site's routes and HEAD with the head of the
// same reply; any other method finds nothing.
test::Script serving(std::function<Reply(const Request&)> route) {
    // The route is moved into the script, so the script keeps its own copy.
    return [route = std::move(route)](const RecordedRequest& recorded) {
        const std::string method = recorded.method();
        Request request = parse_target(recorded.target());
        request.cookie = cookie_value(recorded);
        // Methods other than GET and HEAD never reach the route.
        Reply reply = method == "GET" || method == "HEAD" ? route(request) : not_found();
        const auto end_of_head = reply.bytes.find("\r\n\r\n");
        // A reply without a blank line after its head is sent whole, even for HEAD.
        if (method == "HEAD" && end_of_head != std::string::npos) {
            // The +4 keeps the blank line that ends the head.
            reply.bytes.resize(end_of_head + 4);
        }
        return reply;
    };
}

// ---- Resource site 1: HTTPS, UTF-8 ----------------------------------------

Reply site1_search(const std::string& keyword) {
    // found.size() also fills in the count in the tips line.
    const auto found = books_matching(keyword);
    Page page(linux_utf8, utf8(u8"搜索结果 - 资源站1"));
    page.line(
        utf8(u8"<div class=\"nav\"><a href=\"/\">首页</a> <a href=\"/sort/1.html\">玄幻</a> "
             u8"<a href=\"/sort/2.html\">古典</a></div>"));
    page.line(utf8(u8"<p class=\"tips\">搜索“") + html_escaped(keyword) + utf8(u8"”，共找到") +
              std::to_string(found.size()) + utf8(u8"本书</p>"));
    page.line("<ul class=\"result-list\">");
    for (const DemoBook* book : found) {
        page.line("<li>");
        page.line("<a class=\"bookname\" href=\"/book/" + std::to_string(book->id) + ".html\">" +
                  html_escaped(book->title) + "</a>");
        page.line("<span class=\"author\">" + html_escaped(book->author) + "</span>");
        page.line("</li>");
    }
    page.line("</ul>");
    page.line(utf8(u8"<div class=\"footer\"><a href=\"/about.html\">关于本站</a></div>"));
    return html_reply(utf8_html, std::move(page).finished());
}

Reply site1_download_page(const DemoBook& book, const DownloadSession& session) {
    const std::string id = std::to_string(book.id);
    // The book title comes first in the page title, followed by the site's suffix.
    Page page(linux_utf8, book.title + utf8(u8" TXT下载 - 资源站1"));
    page.line(utf8(u8"<div class=\"nav\"><a href=\"/\">首页</a></div>"));
    page.line("<h1>" + html_escaped(book.title) + "</h1>");
    page.line(utf8(u8"<p>作者：") + html_escaped(book.author) + "</p>");
    page.line("<ul class=\"down\">");
    // The two links, "/d/<id>.txt" and "/d/<id>-full.txt", are both answered by site1_file.
    page.line("<li><a class=\"down_url\" href=\"/d/" + id + utf8(u8".txt\">TXT下载</a></li>"));
    page.line("<li><a class=\"down_url\" href=\"/d/" + id +
              utf8(u8"-full.txt\">全本下载</a></li>"));
    page.line("</ul>");
    page.line(utf8(u8"<p class=\"tips\">下载不了时请换一个浏览器再试</p>"));
    // The cookie goes out with this page, and site1_route requires it for every file.
    return html_reply(std::string(utf8_html) + session.set_cookie_line(),
                      std::move(page).finished());
}

// The book's file; the whole-book link serves the same text, for the demo
// books are only ever this long.
std::optional<Reply> site1_file(std::string_view path) {
    // A doubled leading slash is reduced to one, so "//d/7.txt" is served like "/d/7.txt".
    if (path.starts_with("//")) path.remove_prefix(1);  // "https://host/" + "/d/1.txt"
    // "/d/7-full.txt" yields id "7" with the first suffix. With ".txt" it would give "7-full",
    // which parse_id refuses.
    for (std::string_view suffix : {"-full.txt", ".txt"}) {
        const auto id = between(path, "/d/", suffix);
        if (const DemoBook* book = id ? book_with_id(parse_id(*id)) : nullptr) {
            // substr(3) drops "/d/", so the file is named "7.txt" or "7-full.txt".
            return file_reply("application/octet-stream", path.substr(3), *book, book->text);
        }
    }
    return std::nullopt;
}

// Serves the search, then "/<id>/down.html", then the files. Any other path gets a 404.
Reply site1_route(const Request& request, const DownloadSession& session) {
    if (request.path == "/so/search.html") {
        return site1_search(query_value(request.query, "searchkey"));
    }
    if (const auto id = between(request.path, "/", "/down.html")) {
        if (const DemoBook* book = book_with_id(parse_id(*id))) {
            return site1_download_page(*book, session);
        }
    }
    std::optional<Reply> file = site1_file(request.path);
    // The file is looked up before the cookie is checked, so an unknown file gets a 404 and a
    // known file without the cookie gets a 403.
    if (file && !session.holds(request)) return DownloadSession::refusal();
    return file.value_or(not_found());
}

// ---- Resource site 2: HTTP, GBK -------------------------------------------

Reply gbk_html_reply(const std::string& utf8_body, const std::string& more_headers = {}) {
    // The page is written in UTF-8 and converted to GBK as a whole. more_headers follows the
    // charset line.
    return html_reply(std::string(gbk_html) + more_headers,
                      std::string(utf8_to_gbk(Text(utf8_body)).view()));
}

Reply site2_search(const std::string& keyword) {
    // CR LF line breaks, and a GBK charset declared in the meta tag.
    Page page(windows_gbk, utf8(u8"搜索结果_资源站2"));
    page.line(
        utf8(u8"<ul class=\"nav\"><li><a href=\"/\">首页</a></li>"
             u8"<li><a href=\"/top/\">排行榜</a></li></ul>"));
    page.line(utf8(u8"<h2>“") + html_escaped(keyword) + utf8(u8"”的搜索结果</h2>"));
    page.line("<ul class=\"list\">");
    for (const DemoBook* book : books_matching(keyword)) {
        // Each result shows the category tag, a link to "/b/<id>/", "/" and the author, and a
        // fixed date.
        page.line("<li><i class=\"tag-blue\">" + html_escaped(book->category) +
                  "</i><a href=\"/b/" + std::to_string(book->id) + "/\">" +
                  html_escaped(book->title) + "</a>/" + html_escaped(book->author) +
                  "<span class=\"time\">2024-05-01</span></li>");
    }
    page.line("</ul>");
    return gbk_html_reply(std::move(page).finished());
}

Reply site2_book_page(const DemoBook& book, const DownloadSession& session) {
    Page page(windows_gbk, book.title + utf8(u8"_资源站2"));
    page.line("<div class=\"book-info\">");
    page.line("<h1>" + html_escaped(book.title) + "</h1>");
    page.line(utf8(u8"<p>作者：") + html_escaped(book.author) + utf8(u8"　分类：") +
              html_escaped(book.category) + "</p>");
    page.line("<div class=\"btns\">");
    // A relative href, unlike the absolute links on the search page.
    page.line("<a class=\"btn_b\" href=\"down/" + std::to_string(book.id) +
              utf8(u8".txt\" rel=\"nofollow\" target=\"_blank\">TXT下载</a>"));
    page.line(utf8(u8"<a class=\"btn_r\" href=\"/\">返回首页</a>"));
    page.line("</div>");
    page.line("</div>");
    return gbk_html_reply(std::move(page).finished(), session.set_cookie_line());
}

Reply site2_route(const Request& request, const DownloadSession& session) {
    // The keyword comes from "keyword", where site 1 reads "searchkey".
    if (request.path == "/search.htm") return site2_search(query_value(request.query, "keyword"));
    if (const auto id = between(request.path, "/b/", "/")) {
        if (const DemoBook* book = book_with_id(parse_id(*id))) {
            return site2_book_page(*book, session);
        }
    }
    // "/down/<id>.txt": the file, in GBK, only with the session cookie. "/down/5.txt" is named
    // "5.txt" by substr(6).
    if (const auto id = between(request.path, "/down/", ".txt")) {
        if (const DemoBook* book = book_with_id(parse_id(*id))) {
            if (!session.holds(request)) return DownloadSession::refusal();
            const std::string gbk_text(utf8_to_gbk(Text(book->text)).view());
            return file_reply("text/plain; charset=gbk", request.path.substr(6), *book, gbk_text);
        }
    }
    return not_found();
}

// ---- The search service of resource site 3: HTTP, UTF-8 -------------------

Reply search_service_results(const std::string& keyword, bool for_site3,
                             const std::string& site3_pages_origin) {
    // For any other site the page is still written, with a count of 0 and no results.
    const auto found = for_site3 ? books_matching(keyword) : std::vector<const DemoBook*>{};
    Page page(linux_utf8, keyword + utf8(u8" - 站内搜索"));
    page.line(utf8(u8"<div class=\"search-info\">为您找到相关结果约") +
              std::to_string(found.size()) + utf8(u8"个</div>"));
    for (const DemoBook* book : found) {
        // An absolute address on site 3's page server, so the results lead away from the search
        // service.
        const std::string address = site3_pages_origin + "/book/" + std::to_string(book->id) + "/";
        page.line("<div class=\"result\">");
        // Each result links to the same address twice, once from the title and once from the
        // address text.
        page.line("<h3><a rpos=\"\" cpos=\"title\" href=\"" + address + "\"  target=\"_blank\">" +
                  html_escaped(book->title) + "</a></h3>");
        page.line(utf8(u8"<p class=\"c-abstract\">作者：") + html_escaped(book->author) + "</p>");
        page.line("<a rpos=\"\" cpos=\"url\" href=\"" + address + "\" target=\"_blank\">" +
                  address + "</a>");
        page.line("</div>");
    }
    return html_reply(utf8_html, std::move(page).finished());
}

Reply search_service_route(const Request& request, const std::string& site3_pages_origin) {
    if (request.path != "/cse/site/") return not_found();
    // Another site's identifiers search another site: nothing of ours.
    const bool for_site3 = query_value(request.query, "cc") == site3_domain &&
                           query_value(request.query, "s") == search_service_site_id;
    // The keyword comes from "q".
    return search_service_results(query_value(request.query, "q"), for_site3, site3_pages_origin);
}

// ---- Resource site 3's pages: HTTP, UTF-8, always gzip --------------------

Reply site3_book_page(const DemoBook& book) {
    const std::string id = std::to_string(book.id);
    // UTF-8 with CR LF line breaks.
    Page page(windows_utf8, book.title + utf8(u8"在线阅读"));
    page.line("<h1>" + html_escaped(book.title) + "</h1>");
    page.line(utf8(u8"<p>作者：") + html_escaped(book.author) + "</p>");
    // A single-quoted href of "/du/<id % 100>/<id>/": id 1003 gives '/du/3/1003/'.
    page.line("<a class=\"downButton\" href='/du/" + std::to_string(book.id % 100) + "/" + id +
              "/' title=\"" + utf8(u8"《") + html_escaped(book.title) +
              utf8(u8"》在线阅读\">在线阅读</a>"));
    const std::string headers = std::string(utf8_html) + "Content-Encoding: gzip\r\n";
    // The whole finished page is compressed, and the header declares it. A HEAD reply is cut at
    // the end of the head, so it sends no compressed bytes.
    return Reply::http(200, "OK", headers, gzip_compress(std::move(page).finished()));
}

Reply site3_pages_route(const Request& request) {
    // Only "/book/<id>/" is served; every other path is a 404.
    if (const auto id = between(request.path, "/book/", "/")) {
        if (const DemoBook* book = book_with_id(parse_id(*id))) return site3_book_page(*book);
    }
    return not_found();
}

// ---- Resource site 3's file host: HTTPS -----------------------------------

// "/<id % 100>/<id>/<name>.txt". The name is the title as the browser sent it,
// percent-encoded UTF-8 or raw bytes; the id alone decides the book.
Reply site3_files_route(const Request& request) {
    // Exactly three parts, or the path is a 404.
    const std::vector<std::string_view> parts = path_parts(request.path);
    if (parts.size() != 3) return not_found();
    const DemoBook* book = book_with_id(parse_id(parts[1]));
    const auto folder = parse_id(parts[0]);
    const auto name = between(parts[2], "", ".txt");
    // The folder must equal id % 100 and the name must be non-empty: "/3/1003/x.txt" is served for
    // book 1003, while "/4/1003/x.txt" and "/3/1003/.txt" are not.
    if (!book || !folder || *folder != book->id % 100 || !name || name->empty()) {
        return not_found();
    }
    // Named "<id>.txt", whatever name the request used.
    return file_reply("text/plain; charset=utf-8", std::to_string(book->id) + ".txt", *book,
                      book->text);
}

}  // namespace

// Holds the sessions and the servers together, so that one unique_ptr keeps every piece a script
// refers to.
struct DemoSites::Servers {
    explicit Servers(const DemoPorts& ports)
        : site1_session("s1book"),
          site2_session("s2book"),
          site1(TestServer::Kind::https, server_lifetime, ports.site1),
          site2(TestServer::Kind::http, server_lifetime, ports.site2),
          search_service(TestServer::Kind::http, server_lifetime, ports.search_service),
          site3_pages(TestServer::Kind::http, server_lifetime, ports.site3_pages),
          site3_files(TestServer::Kind::https, server_lifetime, ports.site3_files) {}

    // Before the servers, whose scripts use them until the servers stop. Both
    // sites live on 127.0.0.1, where cookies know no ports: two names.
    DownloadSession site1_session;
    DownloadSession site2_session;
    TestServer site1;
    TestServer site2;
    TestServer search_service;
    TestServer site3_pages;
    TestServer site3_files;
};

// The scripts are installed once Servers is complete. Sites 1 and 2 hold their sessions by
// reference, which stays valid because the servers are destroyed before the sessions.
DemoSites::DemoSites(const DemoPorts& ports) : servers_(std::make_unique<Servers>(ports)) {
    servers_->site1.reply_with(
        serving([&session = servers_->site1_session](const Request& request) {
            return site1_route(request, session);
        }));
    servers_->site2.reply_with(
        serving([&session = servers_->site2_session](const Request& request) {
            return site2_route(request, session);
        }));
    servers_->search_service.reply_with(
        serving([origin = servers_->site3_pages.origin()](const Request& request) {
            return search_service_route(request, origin);
        }));
    // These two routes need no state, so the plain functions are wrapped as they are.
    servers_->site3_pages.reply_with(serving(site3_pages_route));
    servers_->site3_files.reply_with(serving(site3_files_route));
}

// Defined here, where Servers is a complete type, so that unique_ptr can destroy it.
DemoSites::~DemoSites() = default;

// The hosts of the running servers, plus the two fixed search values. Site 3's page server is left
// out; its origin reaches the browser only through the search results.
Endpoints DemoSites::endpoints() const {
    return {
        .site1_host = Text(servers_->site1.host()),
        .site2_host = Text(servers_->site2.host()),
        .search_service_host = Text(servers_->search_service.host()),
        .site3_domain = Text(site3_domain),
        .search_service_site_id = Text(search_service_site_id),
        .site3_download_host = Text(servers_->site3_files.host()),
    };
}

// The ports the servers are actually listening on.
DemoPorts DemoSites::ports() const {
    return {
        .site1 = servers_->site1.port(),
        .site2 = servers_->site2.port(),
        .search_service = servers_->search_service.port(),
        .site3_pages = servers_->site3_pages.port(),
        .site3_files = servers_->site3_files.port(),
    };
}

namespace {

// Not among the endpoint values: the search service's results name these pages.
constexpr int site3_pages_port = 18082;

// The port after the last ":" of "host:port".
int port_of(const Text& host) {
    const std::string_view text = host.view();
    const auto colon = text.rfind(':');
    int port = 0;
    if (colon != std::string_view::npos) {
        const auto digits = text.substr(colon + 1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // Only ports from 1 to 65535 are accepted.
        if (error == std::errc() && end == digits.data() + digits.size() && port > 0 &&
            port < 65536) {
            return port;
        }
    }
    // Any host with a missing or invalid port throws instead of returning 0.
    throw std::runtime_error("the build names no port in \"" + std::string(text) +
                             "\"; configure it with cmake/endpoints/demo.cmake");
}

}  // namespace

// Takes four ports from the build's endpoint hosts and the fixed one for site 3's pages. The first
// host without a valid port throws from port_of.
DemoPorts build_demo_ports() {
    const Endpoints& endpoints = build_endpoints();
    return {
        .site1 = port_of(endpoints.site1_host),
        .site2 = port_of(endpoints.site2_host),
        .search_service = port_of(endpoints.search_service_host),
        .site3_pages = site3_pages_port,
        .site3_files = port_of(endpoints.site3_download_host),
    };
}


}  // namespace orvu::demo
