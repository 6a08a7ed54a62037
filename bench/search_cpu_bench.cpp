// The CPU time of one search on site 1's result page as a real site sends it:
// a whole page of about 50 KB and one of about 300 KB (UTF-8), with the head,
// styles, scripts, navigation, search form, result entries with covers,
// authors, latest chapters and blurbs, paging and footer such pages carry.
// Two figures per page, each the CPU time of the searching thread:
//   - page to rows: fill_result_list of the UTF-8 page into an in-memory list,
//     which empties the last search's rows first, as the window's list does;
//   - the whole search: search_books fetching the page over HTTPS from a
//     loopback server (its threads are not counted), then the same.
// The first use of the code pages in a process (here, making the site
// catalogue) opens ICU's converters; its CPU time is printed apart, and so is
// the first search, whose connection and trust store are new; the runs after it
// give the median and range.
//
//   search_cpu_bench [RUNS]    (default 21)

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "figures.hpp"
#include "loopback/test_server.hpp"
#include "sites/flows.hpp"
#include "sites/memory_controls.hpp"
#include "text/codepage.hpp"
#include "web/fetch.hpp"

namespace {

using namespace orvu;

// Chinese text of a page's usual kind, picked by a fixed sequence.
class Words {
  public:
    std::string next(int characters) {
        static const char* const pieces[] = {
            "少年", "天下", "修炼", "宗门", "大道", "剑",   "仙",   "魔", "帝", "霸",
            "世界", "传说", "无敌", "归来", "重生", "都市", "神医", "龙", "凤", "星辰",
            "万古", "至尊", "逆天", "灵",   "的",   "了",   "在",   "是", "他", "她",
            "我们", "一个", "这",   "那",   "，",   "。",   "！",   "…"};
        std::string text;
        for (int written = 0; written < characters;) {
            state_ = state_ * 1103515245u + 12345u;
            const char* piece = pieces[(state_ >> 16) % std::size(pieces)];
            text += piece;
            written += static_cast<int>(std::string(piece).size() / 3);
        }
        return text;
    }

  private:
    unsigned state_ = 7;
};

std::string page_head() {
    std::string head =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>搜索结果 - 帝霸 - 全本小说网</title>\n"
        "<meta name=\"keywords\" content=\"帝霸,小说,全本小说,TXT下载\">\n"
        "<link rel=\"stylesheet\" href=\"/static/css/style.css?v=20240501\">\n<style>\n";
    for (int rule = 0; rule < 120; ++rule) {
        head += ".s" + std::to_string(rule) +
                " { margin: 0 4px; padding: 2px 6px; color: #333; font-size: 14px; "
                "line-height: 1.8; }\n";
    }
    head += "</style>\n<script>\nvar _hmt = _hmt || [];\n(function() {\n";
    for (int line = 0; line < 60; ++line) {
        head += "  var s" + std::to_string(line) +
                " = document.createElement(\"script\"); s.async = true; "
                "s.src = \"https://stat.example/hm.js?" +
                std::to_string(line * 7919) + "\";\n";
    }
    return head + "})();\n</script>\n</head>\n";
}

std::string page_top(Words& words) {
    std::string top =
        "<body>\n<div class=\"header\"><div class=\"logo\"><a href=\"/\">全本小说网</a>"
        "</div>\n<ul class=\"nav\">\n";
    for (int item = 0; item < 12; ++item) {
        top += "<li><a href=\"/sort/" + std::to_string(item) + "/\">" + words.next(2) +
               "小说</a></li>\n";
    }
    return top +
           "</ul></div>\n<div class=\"search\"><form action=\"/so/search.html\" method=\"get\">"
           "<input type=\"text\" name=\"searchkey\" value=\"帝霸\"><button type=\"submit\">搜索"
           "</button></form></div>\n<div class=\"main\"><h2>“帝霸”的搜索结果</h2>\n<ul "
           "class=\"list\">\n";
}

std::string result_entry(Words& words, int n) {
    const std::string id = std::to_string(100000 + n * 37);
    return "<li class=\"item\">\n<div class=\"cover\"><a href=\"/book/" + id +
           ".html\"><img src=\"/cover/" + id + ".jpg\" alt=\"" + words.next(4) +
           "\"></a></div>\n<div class=\"info\">\n<h3><a class=\"bookname\" href=\"/book/" + id +
           ".html\">" + words.next(4) + "</a></h3>\n<p class=\"author\">作者：<a href=\"/author/" +
           words.next(3) + "\">" + words.next(3) +
           "</a> <span class=\"sort\">玄幻奇幻</span> <span class=\"status\">连载中</span></p>\n"
           "<p class=\"update\">最新章节：<a href=\"/book/" +
           id + "/" + std::to_string(5000 + n) + ".html\">第" + std::to_string(1000 + n) + "章 " +
           words.next(6) + "</a> <span class=\"time\">2024-05-0" + std::to_string(1 + n % 9) +
           " 12:" + std::to_string(10 + n % 50) + "</span></p>\n<p class=\"intro\">" +
           words.next(90) + "</p>\n</div>\n</li>\n";
}

std::string page_bottom(Words& words) {
    std::string bottom = "</ul>\n<div class=\"pages\">";
    for (int page = 1; page <= 10; ++page) {
        bottom +=
            "<a href=\"/so/search.html?searchkey=%E5%B8%9D%E9%9C%B8&page=" + std::to_string(page) +
            "\">" + std::to_string(page) + "</a>";
    }
    return bottom + "</div>\n</div>\n<div class=\"footer\"><p>" + words.next(60) +
           "</p><p>Copyright © 2024 全本小说网 All Rights Reserved.</p></div>\n</body>\n</html>\n";
}

// A result page of at least the given size.
std::string search_page(std::size_t size) {
    Words words;
    std::string page = page_head() + page_top(words);
    const std::string bottom = page_bottom(words);
    for (int n = 0; page.size() + bottom.size() < size; ++n)
        page += result_entry(words, n);
    return page + bottom;
}

struct Figures {
    double first_ms = 0;
    bench::Series ms;  // the runs after the first
    int rows = 0;
};

// CPU time of each search, the first one apart.
Figures cpu_of(int runs, const std::function<int()>& search) {
    Figures figures;
    for (int run = 0; run <= runs; ++run) {
        const double start = bench::thread_cpu_seconds();
        figures.rows = search();
        const double ms = (bench::thread_cpu_seconds() - start) * 1e3;
        if (run == 0) {
            figures.first_ms = ms;
        } else {
            figures.ms.add(ms);
        }
    }
    return figures;
}

void print(const char* what, const Figures& figures) {
    std::printf("  %-16s %6.2f ms CPU (range %.2f-%.2f), %d rows; the first search %.2f ms\n", what,
                figures.ms.median(), figures.ms.low(), figures.ms.high(), figures.rows,
                figures.first_ms);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    set_extra_ca_file(test::test_ca_file());
    const double catalogue_start = bench::thread_cpu_seconds();
    const SiteProfile& site1 = *profile_for(0);
    std::printf("the site catalogue, the first use of the code pages: %.2f ms CPU\n",
                (bench::thread_cpu_seconds() - catalogue_start) * 1e3);
    for (std::size_t size : {50 * 1000, 300 * 1000}) {
        const std::string page = search_page(size);
        std::printf("site 1's result page, %zu bytes of UTF-8; median of %d searches:\n",
                    page.size(), runs);

        const Text body(page);
        MemoryListView list(3);
        MessageLog messages;
        print("page to rows", cpu_of(runs, [&] {
                  return fill_result_list(body, site1, list, messages, PageEncoding::utf8);
              }));

        test::TestServer server(test::TestServer::Kind::https);
        server.reply_always(test::Reply::ok(page, "Content-Type: text/html; charset=utf-8\r\n"));
        Endpoints endpoints = build_endpoints();
        endpoints.site1_host = Text(server.host());
        set_search_prefixes(endpoints);
        MemoryComboBox site(0);
        MemoryEditBox keyword(gbk_literal(u8"帝霸"));
        MemoryEditBox download_page_address;
        CountingOpener opener;
        MainWindowParts main{site,     keyword, list,     download_page_address,
                             messages, opener,  endpoints};
        print("whole search", cpu_of(runs, [&] {
                  search_books(main);
                  return static_cast<int>(list.rows().size());
              }));
        release_search_prefixes();
    }
    return 0;
}
