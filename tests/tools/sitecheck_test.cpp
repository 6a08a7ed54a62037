// Runs the sitecheck executable against the demo sites, started here on free
// ports and named to sitecheck with its options, and against scripted servers
// for the ways a site can fail.

#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "demo/demo_sites.hpp"
#include "loopback/test_server.hpp"
#include "support/hostile_pages.hpp"
#include "web/zlib_codec.hpp"

namespace orvu {
namespace {

using test::Reply;
using test::TestServer;

struct SitecheckRun {
    int status;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& word) {
    return "'" + word + "'";
}

SitecheckRun sitecheck(const std::string& arguments) {
    char err_path[] = "/tmp/orvu-sitecheck-err.XXXXXX";
    const int err_file = ::mkstemp(err_path);
    if (err_file < 0) return {-1, "", ""};
    ::close(err_file);
    const std::string command = std::string(SITECHECK_PATH) + " " + arguments + " 2>" + err_path;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer{};
    while (std::size_t n = pipe ? std::fread(buffer.data(), 1, buffer.size(), pipe) : 0)
        out.append(buffer.data(), n);
    const int status = pipe ? ::pclose(pipe) : -1;
    std::ostringstream err;
    err << std::ifstream(err_path).rdbuf();
    std::remove(err_path);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err.str()};
}

std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string cell(const std::string& line, int column) {
    std::size_t from = 0;
    for (int i = 0; i < column; ++i)
        from = line.find('\t', from) + 1;
    return line.substr(from, line.find('\t', from) - from);
}

// The options that point sitecheck at these endpoints, trusting the test CA.
std::string options_for(const Endpoints& endpoints) {
    const std::pair<const char*, const Text*> values[] = {
        {"site1_host", &endpoints.site1_host},
        {"site2_host", &endpoints.site2_host},
        {"search_service_host", &endpoints.search_service_host},
        {"site3_domain", &endpoints.site3_domain},
        {"search_service_site_id", &endpoints.search_service_site_id},
        {"site3_download_host", &endpoints.site3_download_host},
    };
    std::string options = "--ca " + quoted(test::test_ca_file());
    for (const auto& [name, value] : values)
        options += " --set " + quoted(std::string(name) + "=" + std::string(value->view()));
    return options;
}

class SitecheckTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { sites_ = std::make_unique<demo::DemoSites>(); }
    static void TearDownTestSuite() { sites_.reset(); }

    static SitecheckRun on_demo_sites(const std::string& arguments) {
        return sitecheck(options_for(sites_->endpoints()) + " " + arguments);
    }

    static std::unique_ptr<demo::DemoSites> sites_;
};
std::unique_ptr<demo::DemoSites> SitecheckTest::sites_;

TEST_F(SitecheckTest, WalksTheRoadOnEverySiteOneStepAtATime) {
    for (const char* site : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string("site ") + site);
        const SitecheckRun search = on_demo_sites(std::string("search ") + site + " 西游记");
        ASSERT_EQ(search.status, 0) << search.err;
        const std::string row = lines_of(search.out).at(0);
        EXPECT_EQ(cell(row, 0), "1");
        EXPECT_NE(cell(row, 1).find("西游记"), std::string::npos);

        const SitecheckRun links =
            on_demo_sites(std::string("links ") + site + " " + quoted(cell(row, 2)));
        ASSERT_EQ(links.status, 0) << links.err;
        const std::string link = lines_of(links.out).at(0);
        EXPECT_EQ(cell(link, 0), "1");

        const SitecheckRun download =
            on_demo_sites(std::string("download ") + site + " " + quoted(cell(link, 2)) + " " +
                          quoted(cell(link, 1)));
        ASSERT_EQ(download.status, 0) << download.err;
        const std::string address = lines_of(download.out).at(0);
        EXPECT_NE(address.find(".txt"), std::string::npos) << address;
        if (std::string(site) == "3") {
            EXPECT_NE(address.find("西游记.txt"), std::string::npos);
        }
    }
}

TEST_F(SitecheckTest, RoadRunsEveryStepInOneGo) {
    for (const char* site : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string("site ") + site);
        const SitecheckRun road = on_demo_sites(std::string("road ") + site + " 西游记");
        ASSERT_EQ(road.status, 0) << road.err;
        const std::vector<std::string> lines = lines_of(road.out);
        ASSERT_GE(lines.size(), 6u) << road.out;
        EXPECT_EQ(lines[0], "== search");
        EXPECT_NE(cell(lines[1], 1).find("西游记"), std::string::npos);
        const auto links_heading = std::find(lines.begin(), lines.end(), "== links of result 1");
        ASSERT_NE(links_heading, lines.end());
        EXPECT_EQ(cell(*(links_heading + 1), 0), "1");
        EXPECT_EQ(lines[lines.size() - 2], "== download of link 1");
        EXPECT_NE(lines.back().find(".txt"), std::string::npos) << lines.back();
        // Every fetch of the road is accounted for on standard error.
        EXPECT_NE(road.err.find(": HTTP 200, "), std::string::npos) << road.err;
    }
}

TEST_F(SitecheckTest, RoadSaysAtWhichStepItStopped) {
    // A search result whose download page is not gzip-compressed.
    TestServer search, plain_page;
    plain_page.reply_always(Reply::ok("<html>plain</html>"));
    search.reply_always(Reply::ok("<a rpos=\"\" cpos=\"title\" href=\"" + plain_page.origin() +
                                  "/book/1/\"  target=\"_blank\">Book</a>"));
    Endpoints endpoints = sites_->endpoints();
    endpoints.search_service_host = Text(search.host());
    struct Case {
        const char* what;
        std::string arguments;
        const char* stopped_at;
        const char* reason;
    };
    const Case cases[] = {
        {"nothing found", options_for(sites_->endpoints()) + " road 1 'no such book anywhere'",
         "road: stopped at the search", "pattern: no match in "},
        {"the download page is no gzip", options_for(endpoints) + " road 3 x",
         "road: stopped at the links", "gunzip: not a gzip stream"},
    };
    for (const Case& c : cases) {
        const SitecheckRun road = sitecheck(c.arguments);
        EXPECT_EQ(road.status, 1) << c.what;
        EXPECT_NE(road.err.find(c.stopped_at), std::string::npos) << c.what << "\n" << road.err;
        EXPECT_NE(road.err.find(c.reason), std::string::npos) << c.what << "\n" << road.err;
    }
}

// Segments of site 2's costly line that make one search of its pattern pass
// the match limit.
constexpr int limit_segments = 10000;

// What a maintainer reads on standard error when a site does not fit.
TEST_F(SitecheckTest, SaysWhyASiteFailed) {
    const Endpoints demo = sites_->endpoints();
    Endpoints refused = demo;
    refused.site1_host = Text("127.0.0.1:" + std::to_string(test::unused_port()));
    const std::string site3_pages =
        "http://127.0.0.1:" + std::to_string(sites_->ports().site3_pages);
    // Sites that lead their search elsewhere, where the fetch does not follow.
    TestServer secure_down(TestServer::Kind::https), to_ftp, looping;
    secure_down.reply_always(Reply::redirect(302, to_ftp.origin() + "/plain"));
    to_ftp.reply_always(Reply::redirect(302, "ftp://127.0.0.1/book.txt"));
    looping.reply_always(Reply::redirect(302, "/again"));
    Endpoints led_down = demo, led_to_ftp = demo, led_in_circles = demo;
    led_down.site1_host = Text(secure_down.host());
    led_to_ftp.site2_host = Text(to_ftp.host());
    led_in_circles.site2_host = Text(looping.host());
    // A download page whose gzip stream is damaged at its end, and a search
    // page with a line on which one search of the pattern runs out of steps.
    TestServer damaged_gzip, costly_line;
    std::string damaged = gzip_compress(std::string(20000, 'x'));
    damaged.replace(damaged.size() - 8, 4, "\xDE\xAD\xBE\xEF");
    damaged_gzip.reply_always(Reply::ok(damaged));
    costly_line.reply_always(Reply::ok(test::costly_site2_lines(limit_segments, 1)));
    Endpoints hits_the_limit = demo;
    hits_the_limit.site2_host = Text(costly_line.host());
    struct Case {
        const char* what;
        std::string arguments;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {"a refused port",
         options_for(refused) + " search 1 x",
         {"Couldn't connect to server (curl error 7); system error 111: Connection refused",
          "message box: 未找到小说，请检查关键词"}},
        {"an untrusted certificate",
         options_for(demo) + " --ca '' search 1 x",
         {"failed: SSL peer certificate or SSH remote key was not OK (curl error 60): SSL "
          "certificate problem: "}},
        {"a CA file that is not there",
         options_for(demo) + " --ca /nonexistent/ca.pem search 1 x",
         {"failed: cannot open the CA file /nonexistent/ca.pem: No such file or directory"}},
        {"a CA file that is a folder",
         options_for(demo) + " --ca / search 1 x",
         {"failed: cannot read the CA file /: Is a directory"}},
        {"a damaged gzip page",
         options_for(demo) + " links 3 " + quoted(damaged_gzip.origin() + "/book/1/"),
         {"gunzip: gzip stream corrupt: incorrect data check (zlib error -3)"}},
        {"a search that runs out of steps",
         options_for(hits_the_limit) + " search 2 x",
         {"pattern: failed: match limit exceeded (PCRE2 error -47)"}},
        {"a page with no match",
         options_for(demo) + " search 2 'no such book anywhere'",
         {": HTTP 200, ", "pattern: no match in ", "message box: 未找到小说，请检查关键词"}},
        {"an HTTP error",
         options_for(demo) + " links 3 " + quoted(site3_pages + "/no/such/"),
         {": HTTP 404, ", "gunzip: not a gzip stream", "message box: 出错了！"}},
        {"a redirect from https to http",
         options_for(led_down) + " search 1 x",
         {": HTTP 302, 0 bytes; redirect not followed: from https to http refused: " +
          to_ftp.origin() + "/plain"}},
        {"a redirect to ftp",
         options_for(led_to_ftp) + " search 2 x",
         {": HTTP 302, 0 bytes; redirect not followed: the scheme \"ftp\" refused"}},
        {"redirects without end",
         options_for(led_in_circles) + " search 2 x",
         {": HTTP 302, 0 bytes; redirect not followed: more than 10 redirects"}},
    };
    for (const Case& c : cases) {
        const SitecheckRun run = sitecheck(c.arguments);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        for (const std::string& reason : c.reasons)
            EXPECT_NE(run.err.find(reason), std::string::npos) << c.what << "\n" << run.err;
    }
}

TEST_F(SitecheckTest, ControlBytesFromASiteNeverReachTheTerminal) {
    TestServer site2;
    site2.reply_always(
        Reply::ok("<li><i class=\"tag-blue\">t</i><a href=\"/b/\x1B]0;owned\x07/\">"
                  "\x1B[2JTitle</a>\t<span class=\"time\">d</span></li>"));
    Endpoints endpoints = sites_->endpoints();
    endpoints.site2_host = Text(site2.host());
    const SitecheckRun run = sitecheck(options_for(endpoints) + " search 2 x");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "1\t\\x1B[2JTitle\\x09\t/b/\\x1B]0;owned\\x07/\n");
}

TEST_F(SitecheckTest, ExitStatusSaysWhatHappened) {
    const std::string options = options_for(sites_->endpoints());
    struct Case {
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {options + " search 1 'no such book anywhere'", 1},
        {options + " links 2 /b/no-such-book/", 1},
        {"", 2},
        {"search 4 x", 2},
        {"search 1", 2},
        {"download 3 /du/1/1/", 2},
        {"road 1", 2},
        {"fetch 1 x", 2},
        {"--set nowhere=1 search 1 x", 2},
        {"--set site1_host search 1 x", 2},
        {"--verbose 1 search 1 x", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sitecheck(c.arguments).status, c.status) << c.arguments;
}

}  // namespace
}  // namespace orvu
