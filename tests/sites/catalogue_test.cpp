/*
 * Checks the site catalogue: which profile each SiteIndex from 0 to 2 maps to, the GBK label and
 * notice bytes, the submatch columns, the body and download kinds, and the three address builders.
 * The search prefixes are global Text values. set_search_prefixes builds them from an Endpoints
 * and release_search_prefixes empties them, so the fixture sets them before each test and releases
 * them after. search_address reads those globals at call time. book_page_address and
 * download_address take the Endpoints as an argument, so their tests need no fixture. An index
 * outside 0 to 2 gives a null profile or an empty address.
 */
#include <gtest/gtest.h>

#include "sites/catalogue.hpp"
#include "support/text_support.hpp"
#include "text/codepage.hpp"

namespace orvu {
namespace {

using test::hex_of;

// Builds a Text from hex digit pairs, as in the keyword "B5DB B0D4" below, so non-ASCII bytes can
// be written without relying on the source file's encoding.
Text hex(std::string_view digits) {
    return test::text_from_hex(digits);
}

// Endpoint values unlike the build's, with ports, as the local test servers use.
const Endpoints test_endpoints{
    .site1_host = "one.test:8443"_t,
    .site2_host = "two.test:8080"_t,
    .search_service_host = "search.test:81"_t,
    .site3_domain = "three.test"_t,
    .search_service_site_id = "4321"_t,
    .site3_download_host = "files.test:8444"_t,
};

// Fixture for tests that read the global search prefixes. SetUp fills them from test_endpoints and
// TearDown empties them, so no prefix outlives its test.
class CatalogueTest : public testing::Test {
  protected:
    void SetUp() override { set_search_prefixes(test_endpoints); }
    void TearDown() override { release_search_prefixes(); }
};

// Compares each label and notice as the hex of its bytes, so a wrong encoding shows up as
// differing bytes rather than as unreadable text.
TEST(SiteProfiles, LabelsAndNoticesAreTheirGbkBytes) {
    struct Case {
        SiteIndex site;
        std::string label, notice;
    };
    const Case cases[] = {
        {0, "D7 CA D4 B4 D5 BE 31",
         "D5 E2 B8 F6 D7 CA D4 B4 D5 BE C3 BB D3 D0 CB D1 CB F7 BC E4 B8 F4"},
        {1, "D7 CA D4 B4 D5 BE 32",
         "D5 E2 B8 F6 D7 CA D4 B4 D5 BE D3 D0 31 30 C3 EB CB D1 CB F7 BC E4 B8 F4"},
        {2, "D7 CA D4 B4 D5 BE 33",
         "D5 E2 B8 F6 D7 CA D4 B4 D5 BE D3 D0 B5 E3 CE CA CC E2 A3 AC C3 BB CB D1 CB F7 B3 F6 C0 "
         "B4 D4 D9 CB D1 CF C2 A3 AC CF C2 D4 D8 B5 C4 CA B1 BA F2 B6 E0 B5 C8 BB E1"},
    };
    for (const Case& c : cases) {
        const SiteProfile* profile = profile_for(c.site);
        // On a null profile the ASSERT returns from the test, so the two lines below never
        // dereference null.
        ASSERT_NE(profile, nullptr) << c.site;
        EXPECT_EQ(hex_of(profile->site_label.view()), c.label) << c.site;
        EXPECT_EQ(hex_of(profile->site_notice.view()), c.notice) << c.site;
    }
}

// Runs without the fixture because only the addresses of the prefix globals are compared here,
// never their contents.
TEST(SiteProfiles, ColumnMapsAndKinds) {
    const SiteProfile& one = *profile_for(0);
    const SiteProfile& two = *profile_for(1);
    const SiteProfile& three = *profile_for(2);

    // search_prefix points at the global itself, so a profile always sees whatever
    // set_search_prefixes or a test last stored there.
    EXPECT_EQ(one.search_prefix, &search_prefix_site1);
    EXPECT_EQ(two.search_prefix, &search_prefix_site2);
    EXPECT_EQ(three.search_prefix, &search_prefix_site3);

    EXPECT_TRUE(one.search_page_utf8);
    EXPECT_FALSE(two.search_page_utf8);
    EXPECT_TRUE(three.search_page_utf8);

    // These are the pattern groups that make up the title column. Site index 1 uses two of them,
    // groups 3 and 4, and the flow tests show them joined as one cell.
    EXPECT_EQ(one.title_submatches, std::vector<int>{2});
    EXPECT_EQ(two.title_submatches, (std::vector<int>{3, 4}));
    EXPECT_EQ(three.title_submatches, std::vector<int>{2});
    EXPECT_EQ(one.address_submatch, 1);
    EXPECT_EQ(two.address_submatch, 2);
    EXPECT_EQ(three.address_submatch, 1);

    EXPECT_EQ(one.book_page_body, BookPageBody::utf8_body);
    EXPECT_EQ(two.book_page_body, BookPageBody::plain_body);
    EXPECT_EQ(three.book_page_body, BookPageBody::gzip_utf8_body);

    EXPECT_EQ(one.download_kind, DownloadKind::browser_navigate);
    EXPECT_EQ(two.download_kind, DownloadKind::browser_navigate);
    EXPECT_EQ(three.download_kind, DownloadKind::download_prompt);
}

// Negative and past-the-end indexes both give null rather than a clamped profile.
TEST(SiteProfiles, OnlyTheThreeSitesHaveOne) {
    for (SiteIndex site : {-1, 3, 100, -100})
        EXPECT_EQ(profile_for(site), nullptr) << site;
}

// Only site 1's prefix carries an https scheme. Site 3's prefix is a query on the search host,
// with the site3 domain as cc and the site id as s. Releasing empties all three prefixes, and
// TearDown then releases them again.
TEST_F(CatalogueTest, PrefixesFollowTheEndpointsAndAreReleased) {
    EXPECT_EQ(search_prefix_site1, "https://one.test:8443/so/search.html?searchkey="_t);
    EXPECT_EQ(search_prefix_site2, "two.test:8080/search.htm?keyword="_t);
    EXPECT_EQ(search_prefix_site3, "search.test:81/cse/site/?cc=three.test&s=4321&q="_t);
    release_search_prefixes();
    EXPECT_TRUE(search_prefix_site1.empty());
    EXPECT_TRUE(search_prefix_site2.empty());
    EXPECT_TRUE(search_prefix_site3.empty());
}

// The keyword's GBK bytes are converted to UTF-8 and every resulting byte is escaped as %XX,
// letters and spaces included. So "abc" becomes %61%62%63 and the four keyword bytes become six
// escapes. An empty keyword gives the bare prefix, and site -1 gives an empty address.
TEST_F(CatalogueTest, SearchAddressEscapesEveryByteOfTheUtf8Keyword) {
    const Text dibA = hex("B5DB B0D4");  // 帝霸
    struct Case {
        SiteIndex site;
        Text keyword, expected;
    };
    const Case cases[] = {
        {0, dibA, "https://one.test:8443/so/search.html?searchkey=%E5%B8%9D%E9%9C%B8"_t},
        {1, dibA, "two.test:8080/search.htm?keyword=%E5%B8%9D%E9%9C%B8"_t},
        {2, dibA, "search.test:81/cse/site/?cc=three.test&s=4321&q=%E5%B8%9D%E9%9C%B8"_t},
        {0, "abc"_t, "https://one.test:8443/so/search.html?searchkey=%61%62%63"_t},
        {1, " a "_t, "two.test:8080/search.htm?keyword=%20%61%20"_t},  // not trimmed
        {2, ""_t, "search.test:81/cse/site/?cc=three.test&s=4321&q="_t},
        {-1, "abc"_t, ""_t},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search_address(c.site, c.keyword), c.expected) << c.site;
    }
}

// search_address uses the global's value at the moment of the call, not one captured in SetUp, so
// reassigning the prefix takes effect at once.
TEST_F(CatalogueTest, SearchAddressReadsThePrefixWhenItRuns) {
    search_prefix_site2 = "changed/?k="_t;
    EXPECT_EQ(search_address(1, "a"_t), "changed/?k=%61"_t);
}

TEST(BookPageAddress, FollowsEachSitesRule) {
    struct Case {
        SiteIndex site;
        Text cell, expected;
    };
    const Case cases[] = {
        {0, "/book/12345.html"_t, "https://one.test:8443/12345/down.html"_t},
        {0, "/BOOK/12345.HTML"_t, "https://one.test:8443/12345/down.html"_t},
        {0, "xyz"_t, "https://one.test:8443/xyz/down.html"_t},
        {0, ""_t, "https://one.test:8443//down.html"_t},
        {1, "/b/1.html"_t, "two.test:8080/b/1.html"_t},
        {1, "b/1.html"_t, "two.test:8080b/1.html"_t},  // no slash is added
        {2, "http://three.test/book/9/"_t, "http://three.test/book/9/"_t},
        {-1, "/book/1.html"_t, ""_t},
        {3, "/book/1.html"_t, ""_t},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(book_page_address(c.site, c.cell, test_endpoints), c.expected)
            << c.site << " " << testing::PrintToString(c.cell);
    }
}

TEST(DownloadAddress, FollowsEachSitesRule) {
    const Text title = hex("CAE9 C3FB");  // 书名
    // A copy of test_endpoints whose download host ends in "edu", to show that the du/ removal
    // reaches into the host.
    const Endpoints edu_host = [] {
        Endpoints e = test_endpoints;
        e.site3_download_host = "files.edu"_t;
        return e;
    }();
    struct Case {
        const char* what;
        Text result, expected;
    };
    const Case cases[] = {
        {"site 1: a leading slash gives two",
         download_address(0, "/d/1.txt"_t, "x"_t, test_endpoints),
         "https://one.test:8443//d/1.txt"_t},
        {"site 2: no scheme", download_address(1, "d/1.txt"_t, "x"_t, test_endpoints),
         "two.test:8080/d/1.txt"_t},
        {"site 3: title and .txt, du/ removed",
         download_address(2, "/du/12/12345/"_t, title, test_endpoints),
         "https://files.test:8444/12/12345/"_t + title + ".txt"_t},
        {"site 3: du/ in the title and in capitals",
         download_address(2, "/DU/1/"_t, "edu/x"_t, test_endpoints),
         "https://files.test:8444/1/ex.txt"_t},
        {"site 3: du/ across the host", download_address(2, "/a/"_t, "t"_t, edu_host),
         "https://files.ea/t.txt"_t},
        {"site 3: empty cells", download_address(2, ""_t, ""_t, test_endpoints),
         "https://files.test:8444.txt"_t},
        {"no site", download_address(-1, "/d/1.txt"_t, "x"_t, test_endpoints), ""_t},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
}

}  // namespace
}  // namespace orvu
