/*
 * Drives the user-facing flows end to end through FlowHarness, whose members are the controls the
 * flows read and write: site, keyword, result and link lists, messages, opener and handed-out
 * addresses. search_books fills the result list, and open_result sets the download-page address
 * and opens the link window. Creating that window fetches the page and lists its links, and
 * start_download hands an address either to the browser or to a download prompt. DemoRoadTest
 * walks the whole chain on the demo sites. ScriptedFlowTest puts loopback servers in the sites'
 * place, replying with fixed pages or refusing, so that each failure message can be reached. The
 * last tests bound matching time, hostile pages and peak memory.
 */
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "demo/demo_sites.hpp"
#include "flow_harness.hpp"
#include "loopback/test_server.hpp"
#include "pattern/regex_matcher.hpp"
#include "support/hostile_pages.hpp"
#include "support/text_support.hpp"
#include "text/codepage.hpp"
#include "text/text_ops.hpp"
#include "web/fetch.hpp"
#include "web/zlib_codec.hpp"

namespace orvu {
namespace {

using test::FlowHarness;
using test::hex_of;
using test::Reply;
using test::TestServer;

// Gives a UTF-8 literal's GBK bytes, the encoding the lists and messages are compared in.
Text gbk(std::u8string_view utf8) {
    return gbk_literal(utf8);
}
Text text(const std::string& bytes) {
    return Text(bytes);
}

// Lets fetches accept the test servers' certificates and caps each fetch with the two timeouts, so
// a refused or silent server fails within seconds.
void trust_the_test_servers() {
    set_extra_ca_file(test::test_ca_file());
    set_fetch_timeouts({std::chrono::milliseconds(3000), std::chrono::seconds(2)});
}

// Each message and caption text is compared as the hex of its GBK bytes.
TEST(FlowTexts, AreTheirGbkBytes) {
    EXPECT_EQ(hex_of(search_failed_text().view()),
              "CE B4 D5 D2 B5 BD D0 A1 CB B5 A3 AC C7 EB BC EC B2 E9 B9 D8 BC FC B4 CA A3 A1");
    EXPECT_EQ(hex_of(nothing_found_text().view()),
              "CE B4 D5 D2 B5 BD D0 A1 CB B5 A3 AC C7 EB BC EC B2 E9 B9 D8 BC FC B4 CA");
    EXPECT_EQ(hex_of(links_failed_text().view()), "B3 F6 B4 ED C1 CB A3 A1");
    EXPECT_EQ(hex_of(download_window_caption().view()),
              "D0 A1 CB B5 CF C2 D4 D8 20 2D 20 4F 72 76 75 D4 C6 D0 A1 CB B5");
}

// The whole road on the demo sites: keyword, result rows, download-page address,
// link rows, and the address that leads to the book's file.
class DemoRoadTest : public testing::Test {
  protected:
    // The demo sites are built once for the suite and shared by all its tests. TearDownTestSuite
    // releases them.
    static void SetUpTestSuite() { sites_ = std::make_unique<demo::DemoSites>(); }
    static void TearDownTestSuite() { sites_.reset(); }
    // Prefixes must be set before search_books, which builds its request address from them.
    void SetUp() override {
        trust_the_test_servers();
        set_search_prefixes(sites_->endpoints());
    }
    void TearDown() override { release_search_prefixes(); }

    static std::unique_ptr<demo::DemoSites> sites_;
};
std::unique_ptr<demo::DemoSites> DemoRoadTest::sites_;

TEST_F(DemoRoadTest, KeywordToRowsToLinksToTheFileOnEverySite) {
    const Endpoints endpoints = sites_->endpoints();
    const Text title = gbk(u8"西游记");
    const Text author = gbk(u8"吴承恩");
    // Each site gets a fresh harness, so no rows, messages or address counts carry over from the
    // previous site.
    for (SiteIndex site : {0, 1, 2}) {
        SCOPED_TRACE("site " + std::to_string(site));
        FlowHarness ui(endpoints);
        ui.site.select(site);
        ui.keyword.set_text(title);

        search_books(ui.main);
        EXPECT_TRUE(ui.messages.shown().empty());
        // A return of -1 from row_with means the title is not in column 1 of any row.
        const int row = FlowHarness::row_with(ui.results, 1, title);
        ASSERT_NE(row, -1);
        const auto& result = ui.results.rows()[static_cast<std::size_t>(row)];
        // Column 0 numbers rows from 1 in list order.
        EXPECT_EQ(result[0], text(std::to_string(row + 1)));
        // Site 2 joins the link text and what follows it up to the time span.
        if (site == 1) {
            EXPECT_NE(text_search(result[1], author), -1);
        }

        ui.results.select(row);
        open_result(ui.main);
        ASSERT_EQ(ui.opener.openings(), 1);
        // open_result must store exactly the address that book_page_address derives from the row's
        // column-2 cell for the selected site.
        EXPECT_EQ(ui.download_page_address.text(), book_page_address(site, result[2], endpoints));
        EXPECT_EQ(ui.caption.caption(), download_window_caption());
        ASSERT_FALSE(ui.links.rows().empty());
        EXPECT_TRUE(ui.messages.shown().empty());
        if (site == 2) {
            // Site index 2's link rows take their title column from the text between 《 and 》 on
            // the download page.
            EXPECT_EQ(ui.links.rows()[0][1], title);  // the title from 《》
        }

        ui.links.select(0);
        start_download(ui.main, ui.window);
        const auto& link = ui.links.rows()[0];
        // Site index 2 downloads through a prompt that is given a UTF-16 address. Converted back,
        // that address must match download_address, end in .txt and be fetchable. Indexes 0 and 1
        // hand the browser an address built without a title, because their rules ignore it, and
        // the served file's headers must mention attachment.
        if (site == 2) {
            ASSERT_EQ(ui.addresses.prompt_addresses().size(), 1u);
            EXPECT_TRUE(ui.addresses.browser_addresses().empty());
            const Text wide_back = utf16_to_text(ui.addresses.prompt_addresses()[0]);
            EXPECT_EQ(wide_back, download_address(site, link[2], link[1], endpoints));
            EXPECT_EQ(text_right(wide_back, 4), ".txt"_t);
            EXPECT_FALSE(fetch_page(wide_back).empty());
        } else {
            ASSERT_EQ(ui.addresses.browser_addresses().size(), 1u);
            EXPECT_TRUE(ui.addresses.prompt_addresses().empty());
            const Text address = ui.addresses.browser_addresses()[0];
            EXPECT_EQ(address, download_address(site, link[2], {}, endpoints));
            Text headers;
            EXPECT_FALSE(fetch_page(address, {.returned_headers = &headers}).empty());
            EXPECT_NE(text_search(headers, "attachment"_t, 1, true), -1);
        }
    }
}

// With the keyword and site left as the harness starts them, the default search must list the book
// that keyword names.
TEST_F(DemoRoadTest, TheDefaultKeywordFindsItsBook) {
    FlowHarness ui(sites_->endpoints());
    search_books(ui.main);
    EXPECT_NE(FlowHarness::row_with(ui.results, 1, gbk(u8"帝霸")), -1);
}

// Scripted servers in the place of the sites, for the ways a flow can fail.
class ScriptedFlowTest : public testing::Test {
  protected:
    // Each host points at its own loopback server, with site 1 and the download host over https.
    // The site3 domain and site id are fixed values that only appear in the search query.
    void SetUp() override {
        trust_the_test_servers();
        endpoints_ = {.site1_host = text(site1_.host()),
                      .site2_host = text(site2_.host()),
                      .search_service_host = text(search_.host()),
                      .site3_domain = "three.test"_t,
                      .search_service_site_id = "7"_t,
                      .site3_download_host = text(files_.host())};
        set_search_prefixes(endpoints_);
    }
    void TearDown() override { release_search_prefixes(); }

    TestServer& server_of(SiteIndex site) {
        // Searches for site index 2 go to the search service, so any index other than 0 or 1 maps
        // to search_.
        return site == 0 ? site1_ : site == 1 ? site2_ : search_;
    }
    // Counts the requests on every server except files_, to prove that a flow sent nothing.
    std::size_t requests_seen() {
        return site1_.requests().size() + site2_.requests().size() + search_.requests().size() +
               pages_.requests().size();
    }

    // As members, the servers are new for each test, so their request logs start empty. pages_
    // serves download pages that tests address directly.
    TestServer site1_{TestServer::Kind::https}, site2_, search_, pages_,
        files_{TestServer::Kind::https};
    Endpoints endpoints_;
};

// The expected message list when a case must show no message.
const std::vector<ShownMessage> none;
// The single stop-icon box that a failing flow shows.
std::vector<ShownMessage> stop_box(const Text& message) {
    return {{message, MessageIcon::stop}};
}

TEST_F(ScriptedFlowTest, SearchShowsRowsOrTheRightMessage) {
    // A site-1 result anchor. When repeated, each copy gives its own row, numbered from 1, even
    // though the title and cell are the same.
    const std::string r1_row = "<a class=\"bookname\" href=\"/book/1.html\">A</a>";
    const std::string r3_row =
        "<a rpos=\"\" cpos=\"title\" href=\"http://x/1/\"  target=\"_blank\">A</a>";
    struct Case {
        const char* what;
        SiteIndex site;
        std::optional<std::string> page;  // none: the connection is refused
        std::vector<std::vector<std::string>> rows;
        std::vector<ShownMessage> messages;
    };
    // Upper-case tags still match the site-2 pattern, and an empty group 4 leaves only the link
    // text. A NUL byte cuts the page, so only the row before it is listed. A line feed inside the
    // anchor prevents the match. No match, an empty page and a refused fetch all show the
    // nothing-found box.
    const std::vector<Case> cases = {
        {"site 1",
         0,
         r1_row + "\n" + r1_row,
         {{"1", "A", "/book/1.html"}, {"2", "A", "/book/1.html"}},
         none},
        {"site 2 joins groups 3 and 4",
         1,
         "<li><i class=\"tag-blue\">t</i><a href=\"/b/9/\">Title</a>/Author<span "
         "class=\"time\">d</span></li>",
         {{"1", "Title/Author", "/b/9/"}},
         none},
        {"site 2 with group 4 empty",
         1,
         "<LI><I CLASS=\"TAG-BLUE\">t</I><A HREF=\"/b/9/\">Title</A><SPAN "
         "CLASS=\"TIME\">d</SPAN></LI>",
         {{"1", "Title", "/b/9/"}},
         none},
        {"site 3", 2, r3_row, {{"1", "A", "http://x/1/"}}, none},
        {"a zero byte ends the page",
         0,
         r1_row + std::string(1, '\0') + r1_row,
         {{"1", "A", "/book/1.html"}},
         none},
        {"an anchor broken by a line feed",
         0,
         "<a class=\"bookname\" href=\"/book/1.html\">A\n</a>",
         {},
         stop_box(nothing_found_text())},
        {"no match", 2, "<html>nothing here</html>", {}, stop_box(nothing_found_text())},
        {"an empty page", 1, "", {}, stop_box(nothing_found_text())},
        {"the fetch fails", 0, std::nullopt, {}, stop_box(nothing_found_text())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Endpoints endpoints = endpoints_;
        // For a refused fetch, site 1's host becomes a loopback port with no listener and the
        // prefixes are rebuilt, because search_books reads them. Every other case has the site's
        // server return the page.
        if (!c.page) {
            endpoints.site1_host = text("127.0.0.1:" + std::to_string(test::unused_port()));
            set_search_prefixes(endpoints);
        } else {
            server_of(c.site).reply_always(Reply::ok(*c.page));
        }
        FlowHarness ui(endpoints);
        ui.site.select(c.site);
        // A stale row is seeded first, and every case's expected rows leave it out, so
        // search_books clears the list before filling it, even when it ends with a message.
        ui.results.set_cell(ui.results.insert_row(), 1, "old row"_t);
        search_books(ui.main);
        std::vector<std::vector<std::string>> rows;
        // Only the first three columns are compared, as plain strings.
        for (const auto& row : ui.results.rows()) {
            rows.push_back({std::string(row[0].view()), std::string(row[1].view()),
                            std::string(row[2].view())});
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(ui.messages.shown(), c.messages);
        // Restores the prefixes that the refused case replaced, before the next case.
        set_search_prefixes(endpoints_);
    }
}

// Site -1 makes search_books return before any request, any message or any clearing of the list.
TEST_F(ScriptedFlowTest, SearchWithNoSiteSendsNothingAndKeepsTheList) {
    FlowHarness ui(endpoints_);
    ui.site.select(-1);
    ui.results.set_cell(ui.results.insert_row(), 1, "kept"_t);
    search_books(ui.main);
    EXPECT_EQ(ui.results.rows().size(), 1u);
    EXPECT_TRUE(ui.messages.shown().empty());
    EXPECT_EQ(requests_seen(), 0u);
}

// The first search uses the harness's starting keyword and the second an emptied one. The empty
// keyword still sends a request, with nothing after q=.
TEST_F(ScriptedFlowTest, SearchSendsTheKeywordEncodedWithTheBarePrefixWhenEmpty) {
    search_.reply_always(Reply::ok(""));
    FlowHarness ui(endpoints_);
    ui.site.select(2);
    search_books(ui.main);
    ui.keyword.set_text({});
    search_books(ui.main);
    const auto requests = search_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target(), "/cse/site/?cc=three.test&s=7&q=%E5%B8%9D%E9%9C%B8");
    EXPECT_EQ(requests[1].target(), "/cse/site/?cc=three.test&s=7&q=");
}

// A pattern the engine cannot compile makes both fillers return 0 rows and leave the list empty.
// Each shows its own box: search_failed_text for results and links_failed_text for links, both
// different from nothing_found_text.
TEST_F(ScriptedFlowTest, APatternTheEngineRejectsShowsTheOtherMessage) {
    SiteProfile broken = *profile_for(0);
    broken.result_pattern = "(unbalanced"_t;
    broken.link_pattern = "(unbalanced"_t;
    MemoryListView list(3);
    MessageLog messages;
    EXPECT_EQ(fill_result_list("(unbalanced"_t, broken, list, messages), 0);
    EXPECT_EQ(fill_link_list("(unbalanced"_t, broken, list, messages), 0);
    const std::vector<ShownMessage> expected = {{search_failed_text(), MessageIcon::stop},
                                                {links_failed_text(), MessageIcon::stop}};
    EXPECT_EQ(messages.shown(), expected);
    EXPECT_TRUE(list.rows().empty());
}

TEST_F(ScriptedFlowTest, LinkListingShowsRowsOrTheErrorBox) {
    const std::string l1 = "<a class=\"down_url\" href=\"/d/1.txt\">TXT</a></li>";
    const std::string l2 =
        "<a class=\"btn_b\" href=\"down/1.txt\" rel=\"nofollow\" target=\"_blank\">TXT</a>";
    const Text title = gbk(u8"书名");
    // The site-3 link in GBK. Below it is turned into UTF-8 and gzipped, because site index 2's
    // book page body is gzip-compressed UTF-8, and the listed title comes back as GBK.
    const std::string l3 = std::string(
        gbk(u8"<a class=\"downButton\" href='/du/1/1/' title=\"《书名》在线阅读\">在线阅读</a>")
            .view());
    struct Case {
        const char* what;
        SiteIndex site;
        std::optional<std::string> body;  // none: refused
        std::vector<std::vector<Text>> rows;
        bool error_box;
    };
    // Site indexes 1 and 2 only match a link line that ends in a carriage return and line feed. A
    // site-3 body that is not gzip, a page with no match and a refused fetch all end in the
    // links-failed box.
    const std::vector<Case> cases = {
        {"site 1",
         0,
         l1 + l1,
         {{"1"_t, "TXT"_t, "/d/1.txt"_t}, {"2"_t, "TXT"_t, "/d/1.txt"_t}},
         false},
        {"site 2", 1, l2 + "\r\n", {{"1"_t, "TXT"_t, "down/1.txt"_t}}, false},
        {"site 3, gzip",
         2,
         gzip_compress(std::string(gbk_to_utf8(text(l3 + "\r\n")).view())),
         {{"1"_t, title, "/du/1/1/"_t}},
         false},
        {"site 2 without the carriage return", 1, l2 + "\n", {}, true},
        {"site 3 without the carriage return",
         2,
         gzip_compress(std::string(gbk_to_utf8(text(l3 + "\n")).view())),
         {},
         true},
        {"site 3 body not gzip", 2, std::string(gbk_to_utf8(text(l3 + "\r\n")).view()), {}, true},
        {"no match", 0, "<html></html>", {}, true},
        {"the fetch fails", 0, std::nullopt, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own page server, over https only for site index 0, matching the
        // scheme written into the address below.
        TestServer page_server(c.site == 0 ? TestServer::Kind::https : TestServer::Kind::http);
        if (c.body) page_server.reply_always(Reply::ok(*c.body));
        FlowHarness ui(endpoints_);
        ui.site.select(c.site);
        // Without a body the address uses an unused port, so the fetch is refused.
        const int port = c.body ? page_server.port() : test::unused_port();
        ui.download_page_address.set_text(text((c.site == 0 ? "https" : "http") +
                                               std::string("://127.0.0.1:") + std::to_string(port) +
                                               "/page"));
        // Creating the download window sets its caption and then fetches the address to fill the
        // link list.
        ui.create_download_window();
        EXPECT_EQ(ui.caption.caption(), download_window_caption());
        EXPECT_EQ(ui.links.rows(), c.rows);
        EXPECT_EQ(ui.messages.shown(), c.error_box ? stop_box(links_failed_text()) : none);
    }
}

TEST_F(ScriptedFlowTest, OpeningAResult) {
    FlowHarness ui(endpoints_);
    for (const char* cell : {"/book/12.html", "/BOOK/34.HTML"}) {
        // Only column 2 is filled, because that is the only cell book_page_address reads.
        ui.results.set_cell(ui.results.insert_row(), 2, text(cell));
    }
    ui.download_page_address.set_text("old"_t);

    // No row selected, or no site: nothing changes and no window opens.
    open_result(ui.main);
    ui.results.select(1);
    ui.site.select(-1);
    open_result(ui.main);
    EXPECT_EQ(ui.download_page_address.text(), "old"_t);
    EXPECT_EQ(ui.opener.openings(), 0);

    // The site is read when the row is opened: a site-1 row by the site-2 rule.
    ui.site.select(0);
    open_result(ui.main);
    EXPECT_EQ(ui.download_page_address.text(),
              "https://"_t + endpoints_.site1_host + "/34/down.html"_t);
    ui.site.select(1);
    open_result(ui.main);
    // Under site 2's rule the same cell is appended to the bare host, unchanged.
    EXPECT_EQ(ui.download_page_address.text(), endpoints_.site2_host + "/BOOK/34.HTML"_t);
    // Only the two opens with both a row and a site open a window.
    EXPECT_EQ(ui.opener.openings(), 2);
}

// With no site, the window still gets its caption, but no request is sent and no message is shown.
TEST_F(ScriptedFlowTest, ListingWithNoSiteSetsOnlyTheCaption) {
    FlowHarness ui(endpoints_);
    ui.site.select(-1);
    ui.download_page_address.set_text(text(site1_.origin() + "/page"));
    ui.create_download_window();
    EXPECT_EQ(ui.caption.caption(), download_window_caption());
    EXPECT_TRUE(ui.links.rows().empty());
    EXPECT_TRUE(ui.messages.shown().empty());
    EXPECT_EQ(requests_seen(), 0u);
}

TEST_F(ScriptedFlowTest, StartingADownload) {
    FlowHarness ui(endpoints_);
    // Column 1 holds the title and column 2 the link cell that download_address combines.
    const int row = ui.links.insert_row();
    ui.links.set_cell(row, 1, gbk(u8"书名"));
    ui.links.set_cell(row, 2, "/du/12/345/"_t);

    start_download(ui.main, ui.window);  // no row selected
    ui.links.select(row);
    ui.site.select(-1);
    start_download(ui.main, ui.window);  // no site
    EXPECT_TRUE(ui.addresses.browser_addresses().empty());
    EXPECT_TRUE(ui.addresses.prompt_addresses().empty());

    // The rule of the site selected at the double-click applies.
    ui.site.select(0);
    start_download(ui.main, ui.window);
    ui.site.select(1);
    start_download(ui.main, ui.window);
    // Sites 1 and 2 ignore the title and add a slash before the cell's own slash, hence //du; only
    // site 3's rule removes du/.
    const std::vector<Text> browsed = {"https://"_t + endpoints_.site1_host + "//du/12/345/"_t,
                                       endpoints_.site2_host + "//du/12/345/"_t};
    EXPECT_EQ(ui.addresses.browser_addresses(), browsed);

    ui.site.select(2);
    // Site 3 uses the prompt: du/ is removed and the title plus .txt is appended. With both cells
    // emptied, the address is only the download host followed by .txt.
    start_download(ui.main, ui.window);
    ui.links.set_cell(row, 1, {});
    ui.links.set_cell(row, 2, {});
    start_download(ui.main, ui.window);
    ASSERT_EQ(ui.addresses.prompt_addresses().size(), 2u);
    EXPECT_EQ(
        utf16_to_text(ui.addresses.prompt_addresses()[0]),
        "https://"_t + endpoints_.site3_download_host + "/12/345/"_t + gbk(u8"书名") + ".txt"_t);
    EXPECT_EQ(utf16_to_text(ui.addresses.prompt_addresses()[1]),
              "https://"_t + endpoints_.site3_download_host + ".txt"_t);
    EXPECT_EQ(ui.addresses.browser_addresses().size(), 2u);  // site 3 leaves the browser alone
}

// Tens of thousands of results, an odd number of them, with Chinese titles:
// every row, in page order, numbered from 1, whichever way the cells are cut
// out, from a GBK page and from a UTF-8 one alike.
TEST(FillResultList, ALongPageGivesEveryRowInPageOrder) {
    constexpr int rows = 20001;
    const Text name = gbk_literal(u8"书名");
    const std::string utf8_name = "\xE4\xB9\xA6\xE5\x90\x8D";
    // Each row sits on its own line, with the row number both in the href and after the title, so
    // every cell of every row can be predicted.
    auto page_with = [](std::string_view title) {
        std::string page;
        for (int i = 0; i < rows; ++i) {
            page += "<li><a class=\"bookname\" href=\"/book/" + std::to_string(i) + ".html\">";
            page.append(title).append(std::to_string(i)).append("</a></li>\n");
        }
        return Text(page);
    };
    const struct {
        const char* what;
        Text page;
        PageEncoding encoding;
    } cases[] = {
        {"GBK", page_with(name.view()), PageEncoding::gbk},
        {"UTF-8", page_with(utf8_name), PageEncoding::utf8},
    };
    for (const auto& c : cases) {
        MemoryListView list(3);
        MessageLog messages;
        // fill_result_list returns how many rows it added. The last argument states how the page
        // bytes are encoded.
        ASSERT_EQ(fill_result_list(c.page, *profile_for(0), list, messages, c.encoding), rows)
            << c.what;
        const std::vector<std::vector<Text>>& listed = list.rows();
        ASSERT_EQ(listed.size(), static_cast<std::size_t>(rows)) << c.what;
        for (int i = 0; i < rows; ++i) {
            // Column 1 is expected in GBK for both pages, so titles from the UTF-8 page come out
            // converted to GBK.
            const std::vector<Text> expected = {Text(std::to_string(i + 1)),
                                                name + Text(std::to_string(i)),
                                                Text("/book/" + std::to_string(i) + ".html")};
            ASSERT_EQ(listed[static_cast<std::size_t>(i)], expected) << c.what << ", row " << i;
        }
        EXPECT_TRUE(messages.shown().empty()) << c.what;
    }
}

TEST_F(ScriptedFlowTest, HostilePagesEndWithoutACrash) {
    std::string many;
    // 100 000 matching anchors on one line must all be listed, the last one with cell
    // /book/99999.html.
    for (int i = 0; i < 100000; ++i) {
        many += "<a class=\"bookname\" href=\"/book/" + std::to_string(i) + ".html\">B</a>";
    }
    // At least 4 MiB of anchor openings whose href never closes, so no row can complete.
    std::string backtracking;
    while (backtracking.size() < (4u << 20))
        backtracking += "<a class=\"bookname\" href=\"x";
    // A 50 MiB page of a single repeated byte.
    std::string huge(50u << 20, 'x');

    MemoryListView list(3);
    MessageLog messages;
    const SiteProfile& site1 = *profile_for(0);
    EXPECT_EQ(fill_result_list(text(many), site1, list, messages), 100000);
    EXPECT_EQ(list.rows().size(), 100000u);
    EXPECT_EQ(list.rows().back()[2], "/book/99999.html"_t);
    EXPECT_EQ(fill_result_list(text(backtracking), site1, list, messages), 0);
    // The list left by the first call is emptied by this call even though no row matches.
    EXPECT_TRUE(list.rows().empty());
    EXPECT_EQ(fill_result_list(text(huge), site1, list, messages), 0);
    // The two pages that yield no rows leave two messages between them. The page that lists rows
    // adds none.
    EXPECT_EQ(messages.shown().size(), 2u);
    // The same as UTF-8, matched as it comes.
    EXPECT_EQ(fill_result_list(text(many), site1, list, messages, PageEncoding::utf8), 100000);
    EXPECT_EQ(list.rows().back()[2], "/book/99999.html"_t);
    EXPECT_EQ(fill_result_list(text(backtracking), site1, list, messages, PageEncoding::utf8), 0);
    EXPECT_TRUE(list.rows().empty());
    EXPECT_EQ(fill_result_list(text(huge), site1, list, messages, PageEncoding::utf8), 0);
    // The UTF-8 pass repeats each outcome, bringing the messages to four.
    EXPECT_EQ(messages.shown().size(), 4u);
}

// Site 2's result pattern costs nearly all a single search may spend on each of
// these lines, and every search ends well on the matching line after it: only
// the limit on the whole run stops such a page.
TEST_F(ScriptedFlowTest, APageOfCostlyLinesEndsTheSearchWithItsErrorBox) {
    // Saves the current limits and cuts the whole-run CPU limit to 200 ms. They are restored right
    // after the search, so later tests run with the saved limits.
    const MatchLimits saved = match_limits();
    set_match_limits({.cpu = std::chrono::milliseconds(200)});
    // Some eight seconds of matching without the limit.
    const std::string page = test::costly_site2_lines(5000, 40);
    site2_.reply_always(Reply::ok(page));
    FlowHarness ui(endpoints_);
    ui.site.select(1);
    search_books(ui.main);
    set_match_limits(saved);
    EXPECT_TRUE(ui.results.rows().empty());
    // Running out of the limit shows search_failed_text rather than nothing_found_text, and lists
    // no rows.
    EXPECT_EQ(ui.messages.shown(), stop_box(search_failed_text()));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool memory_is_measurable = false;  // the sanitizer's own memory swamps the figures
#else
constexpr bool memory_is_measurable = true;
#endif

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when not there.
std::size_t status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The value after "field:" is in kB. stoul skips the leading blanks and stops at the unit,
        // and the result is multiplied by 1024 to give bytes.
        if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// Starts the peak of resident memory afresh at the current size.
bool reset_peak_memory() {
    std::ofstream clear_refs("/proc/self/clear_refs");
    // On Linux, writing 5 to clear_refs resets the peak resident size, VmHWM. The result is false
    // when the file cannot be opened or written.
    return static_cast<bool>(clear_refs << "5" << std::flush);
}

// The worst pages for memory, up to the body cap, each through the whole flow
// that meets it. The growth measured includes the test server's own copy of
// the page it sends, so the flow's share is smaller still.
TEST_F(ScriptedFlowTest, NoPageTakesAFlowPastTheMemoryBound) {
    // Without a reset, VmHWM could hold an earlier, larger peak, so the measurement would mean
    // nothing.
    if (!memory_is_measurable || !reset_peak_memory()) GTEST_SKIP() << "no peak memory to read";
    constexpr std::size_t bound = std::size_t{512} << 20;
    // 1 KiB under max_body_size, so these pages come close to the cap without passing it.
    const std::size_t near_the_cap = max_body_size - 1024;
    struct Case {
        const char* what;
        SiteIndex site;
        std::function<std::string()> page;
        std::size_t rows;
    };
    // The 250 MiB page inflates past the cap and must list nothing. The other two come near the
    // cap and must list all 200 000 rows.
    const Case cases[] = {
        {"a search page of 64 MiB with 200 000 results", 0,
         [&] { return test::many_site1_results(200'000, near_the_cap); }, 200'000},
        {"a gzip page that inflates past the cap", 2,
         [] { return gzip_compress(std::string(std::size_t{250} << 20, 'x')); }, 0},
        {"a gzip page of 200 000 links up to the cap", 2,
         [&] { return gzip_compress(test::many_site3_links(200'000, near_the_cap)); }, 200'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Searches for site index 0 go to site1_. Link pages for site index 2 come from pages_ at
        // the address set below, which the search case never reads.
        TestServer& server = c.site == 0 ? site1_ : pages_;
        server.reply_always(Reply::ok(c.page()));
        FlowHarness ui(endpoints_);
        ui.site.select(c.site);
        ui.download_page_address.set_text(text(pages_.origin() + "/book/1/"));
        // The peak is reset and the baseline read just before the flow, so the page already built
        // above counts in the baseline rather than in the growth.
        ASSERT_TRUE(reset_peak_memory());
        const std::size_t before = status_bytes("VmRSS");
        if (c.site == 0) {
            search_books(ui.main);
        } else {
            ui.create_download_window();
        }
        // VmHWM minus the starting VmRSS is how far the peak rose during the flow.
        const std::size_t growth = status_bytes("VmHWM") - before;
        EXPECT_LT(growth, bound) << growth / (1 << 20) << " MiB";
        // Each case fills only one of the two lists, so their sum is the case's row count.
        EXPECT_EQ(ui.results.rows().size() + ui.links.rows().size(), c.rows);
        // Replaces the stored large reply with an empty one once the case is done.
        server.reply_always(Reply::ok(""));
    }
}

}  // namespace
}  // namespace orvu
