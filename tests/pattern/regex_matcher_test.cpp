/*
 * Tests RegexMatcher, which runs a pattern over a GBK or UTF-8 page and keeps its matches and
 * groups numbered from 1, and pcre2::Regex, which searches UTF-16 text and returns flat spans.
 * Helpers build the inputs: hex byte texts, repeated units and booklist rows. run() turns a
 * Switches struct into the matcher's positional flags. The tests cover each switch, rejected
 * patterns, out-of-range indexes, replacement syntax, limits on backtracking, CPU time and match
 * count, failure reports, and whether a UTF-8 page gives the same outcome as its GBK conversion.
 * Tests that change the process-wide match limits use the MatchLimitsTest fixture, which restores
 * them.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pattern/pcre2_regex.hpp"
#include "pattern/regex_matcher.hpp"
#include "support/hostile_pages.hpp"
#include "support/text_support.hpp"
#include "text/codepage.hpp"
#include "text/extract.hpp"

namespace orvu {
namespace pcre2 {
// Lets gtest print a Span in failure messages as a half-open range, so Span{2, 3} prints as "[2,
// 3)". It sits in the Span's own namespace so that argument-dependent lookup finds it.
void PrintTo(const Span& span, std::ostream* out) {
    *out << "[" << span.start << ", " << span.end << ")";
}
}  // namespace pcre2

namespace {

// Builds a Text from hex digits through the test support helper, so byte sequences can be written
// out directly, as in hex("8141 41").
Text hex(std::string_view digits) {
    return test::text_from_hex(digits);
}

// Concatenates unit times over, so repeated("ab"_t, 3) gives "ababab". The full size is reserved
// first so that a million appends do not keep regrowing the buffer, and the finished string is
// moved into the Text.
Text repeated(const Text& unit, int times) {
    std::string bytes;
    bytes.reserve(unit.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        bytes.append(unit.view());
    return Text::adopt(std::move(bytes));
}

Text number(int n) {
    return Text(std::to_string(n));
}

// Matches are numbered from 1 to match_count() inclusive, so this collects every whole-match text
// in the order the run found them.
std::vector<Text> all_matches(const RegexMatcher& matcher) {
    std::vector<Text> texts;
    for (int i = 1; i <= matcher.match_count(); ++i)
        texts.push_back(matcher.match_text(i));
    return texts;
}

// The defaults are what a plain run(matcher, pattern, subject) uses: letter case ignored, ^ and $
// at each line, every match kept, no quote marker. Each table case overrides only the switch it
// tests, using designated initializers.
struct Switches {
    bool case_sensitive = false;
    bool multi_line = true;
    bool global = true;
    bool quote_marker = false;
};

// Passes the switches in the order matcher.run takes them, so no call site has to spell out four
// bare booleans.
bool run(RegexMatcher& matcher, const Text& pattern, const Text& subject, Switches s = {}) {
    return matcher.run(pattern, subject, s.case_sensitive, s.multi_line, s.global, s.quote_marker);
}

// One row of a booklist page: a link to a book and its name.
Text book_row(int n) {
    // Static, so the GBK conversion of the name happens once rather than once for each of the
    // 100000 rows some tests build.
    static const Text name = gbk_literal(u8"书名");
    // For example, book_row(7) is <li><a class="bookname" href="/book/7.html"> followed by the
    // name, then 7</a></li> and a line feed. book_pattern then captures "/book/7.html" and the
    // name followed by "7".
    return "<li><a class=\"bookname\" href=\"/book/"_t + number(n) + ".html\">"_t + name +
           number(n) + "</a></li>\n"_t;
}
// Both groups are lazy, so each match ends at the first quote-and-bracket and at the first </a>.
// Each row gives one match, instead of one match running from the first row to the last.
const Text book_pattern = "<a class=\"bookname\" href=\"(.*?)\">(.*?)</a>"_t;

TEST(RegexMatcher, FindsTheMatchesTheSwitchesAllow) {
    struct Case {
        const char* what;
        Text pattern, subject;
        Switches switches;
        std::vector<Text> expected;
    };
    // How the empty and overlapping cases are reached: "aba" in "ababa aba" resumes at offset 3
    // after the first match, so the overlapping match at 2 is skipped and the next is at 6. "x*"
    // in "abc" matches empty at offsets 0, 1, 2 and 3. "a*" in "baa" matches empty at 0, "aa" at
    // 1, then empty at the end. "a*?" in "aa" stays empty at 0, 1 and 2, because the search is not
    // retried at the same place for a longer match.
    const Case cases[] = {
        {"no match", "<td>"_t, "<tr></tr>"_t, {}, {}},
        {"upper-case tags, lower-case pattern",
         "<td>(.*?)</td>"_t,
         "<TD>a</TD><Td>b</tD>"_t,
         {},
         {"<TD>a</TD>"_t, "<Td>b</tD>"_t}},
        {"letter case kept when asked",
         "<td>"_t,
         "<TD><td>"_t,
         {.case_sensitive = true},
         {"<td>"_t}},
        {"dot stops at a line feed", "<b>.*</b>"_t, "<b>x\ny</b>"_t, {}, {}},
        {"dot crosses a carriage return", "<b>.*</b>"_t, "<b>x\ry</b>"_t, {}, {"<b>x\ry</b>"_t}},
        {"global: every match, no overlap", "aba"_t, "ababa aba"_t, {}, {"aba"_t, "aba"_t}},
        {"not global: the first match only", "a."_t, "a1 a2 a3"_t, {.global = false}, {"a1"_t}},
        {"empty matches move on one character", "x*"_t, "abc"_t, {}, {""_t, ""_t, ""_t, ""_t}},
        {"a search after an empty match may match there",
         "a*"_t,
         "baa"_t,
         {},
         {""_t, "aa"_t, ""_t}},
        {"no second try for a longer match where an empty one was",
         "a*?"_t,
         "aa"_t,
         {},
         {""_t, ""_t, ""_t}},
        {"multi-line: ^ and $ at every line",
         "^\\w+$"_t,
         "one\ntwo\nthree"_t,
         {},
         {"one"_t, "two"_t, "three"_t}},
        {"not multi-line: ^ and $ at the ends of the text",
         "^\\w+$"_t,
         "one\ntwo"_t,
         {.multi_line = false},
         {}},
        {"not multi-line: ^ at the start only",
         "^\\w+"_t,
         "one\ntwo"_t,
         {.multi_line = false},
         {"one"_t}},
        {"not multi-line: $ not before a final line feed",
         "two$"_t,
         "one\ntwo\n"_t,
         {.multi_line = false},
         {}},
        {"multi-line: $ before a final line feed", "two$"_t, "one\ntwo\n"_t, {}, {"two"_t}},
        {"a double-byte character is one character",
         "."_t,
         hex("D0A1 41"),
         {},
         {hex("D0A1"), "A"_t}},
        {"a trail byte that looks like a letter is no letter",
         "A"_t,
         hex("8141 C141 41"),
         {},
         {"A"_t}},
        {"a character is never cut", "(.)A"_t, hex("8141 41"), {}, {hex("8141 41")}},
        {"Chinese in the pattern",
         gbk_literal(u8"第.章"),
         gbk_literal(u8"第一章 第二章"),
         {},
         {gbk_literal(u8"第一章"), gbk_literal(u8"第二章")}},
    };
    // Each case gets a new matcher so no earlier run's state can carry over. EXPECT is used rather
    // than ASSERT so that every failing case is reported, each tagged with its description.
    for (const Case& c : cases) {
        RegexMatcher matcher;
        EXPECT_TRUE(run(matcher, c.pattern, c.subject, c.switches)) << c.what;
        EXPECT_EQ(all_matches(matcher), c.expected) << c.what;
    }
}

TEST(RegexMatcher, RejectedPatternFailsWithNoMatches) {
    // Unbalanced parentheses, an unclosed class, a quantifier on a quantifier, and a group name
    // used twice. The engine rejects each one at compile time.
    const Text patterns[] = {"(a"_t, "a)"_t, "[a"_t, "a**"_t, "(?<n>a)(?<n>b)"_t};
    for (const Text& pattern : patterns) {
        RegexMatcher matcher;
        // A rejected pattern makes run() return false and leaves the matcher with no matches and
        // no groups, so index 1 gives an empty Text.
        EXPECT_FALSE(run(matcher, pattern, "aab"_t)) << testing::PrintToString(pattern);
        EXPECT_EQ(matcher.match_count(), 0);
        EXPECT_EQ(matcher.match_text(1), Text());
        EXPECT_EQ(matcher.sub_match_count(), 0);
    }
}

TEST(RegexMatcher, CutsChineseTitlesOutOfALink) {
    // The pattern and the subject are both converted to GBK. The subject's rows end in \r\n and in
    // a bare \r; the test checks that two matches are found across them.
    const Text pattern = gbk_literal(
        u8R"(<a class="downButton" href='(.*?)' title="《(.*?)》在线阅读">在线阅读</a>)");
    const Text subject = gbk_literal(
        u8R"(<a class="downButton" href='/d/1.txt' title="《斗破苍穹》在线阅读">在线阅读</a>)"
        u8"\r\n"
        u8R"(<a class="downButton" href='/d/2.txt' title="《凡人修仙传》在线阅读">在线阅读</a>)"
        u8"\r");
    RegexMatcher matcher;
    ASSERT_TRUE(run(matcher, pattern, subject));
    ASSERT_EQ(matcher.match_count(), 2);
    EXPECT_EQ(matcher.sub_match_count(), 2);
    // sub_match_text takes the match number and then the group number, both counted from 1.
    EXPECT_EQ(matcher.sub_match_text(1, 1), "/d/1.txt"_t);
    EXPECT_EQ(matcher.sub_match_text(1, 2), gbk_literal(u8"斗破苍穹"));
    EXPECT_EQ(matcher.sub_match_text(2, 1), "/d/2.txt"_t);
    EXPECT_EQ(matcher.sub_match_text(2, 2), gbk_literal(u8"凡人修仙传"));
}

// The marker in the pattern becomes a double quote only when quote_marker is on. When it is off,
// pattern() returns the text unchanged and nothing matches, because the subject holds real quotes
// and not the marker.
TEST(RegexMatcher, QuoteMarkerStandsForAQuoteOnlyWithItsSwitch) {
    const Text q = quote_marker();
    const Text pattern = "href="_t + q + "(.*?)"_t + q + " id="_t + q + "x"_t + q;
    const Text subject = "<a href=\"/b/7\" id=\"x\">"_t;
    struct Case {
        bool quote_marker;
        Text compiled;
        int matches;
    };
    const Case cases[] = {
        {true, "href=\"(.*?)\" id=\"x\""_t, 1},
        {false, pattern, 0},
    };
    for (const Case& c : cases) {
        RegexMatcher matcher;
        EXPECT_TRUE(run(matcher, pattern, subject, {.quote_marker = c.quote_marker}));
        EXPECT_EQ(matcher.pattern(), c.compiled) << "quote_marker " << c.quote_marker;
        EXPECT_EQ(matcher.match_count(), c.matches) << "quote_marker " << c.quote_marker;
    }
    // A separate run with the switch on, to check that the group between the two replaced markers
    // captures the href value.
    RegexMatcher matcher;
    run(matcher, pattern, subject, {.quote_marker = true});
    EXPECT_EQ(matcher.sub_match_text(1, 1), "/b/7"_t);
}

TEST(RegexMatcher, QuoteMarkerIsFoundAfterAStrayLeadByte) {
    RegexMatcher matcher;
    // The subject is empty, so only the compiled pattern is checked. The lone lead byte in front
    // of the marker must not take the marker as its second byte, which would stop the marker from
    // being replaced.
    run(matcher, hex("B0") + quote_marker(), ""_t, {.quote_marker = true});
    EXPECT_EQ(matcher.pattern(), hex("B0 22"));
}

TEST(RegexMatcher, NumbersOutsideTheMatchesGiveEmptyTexts) {
    RegexMatcher matcher;
    // Over "ab", match 1 is "a" with group 2 unset, and match 2 is "b" with group 1 unset.
    ASSERT_TRUE(run(matcher, "(a)|(b)"_t, "ab"_t));
    ASSERT_EQ(matcher.match_count(), 2);
    EXPECT_EQ(matcher.sub_match_count(), 2);
    struct Case {
        int match, group;
        Text expected;
    };
    // Unset groups and every index out of range, including 0 and negative numbers on either side,
    // give an empty Text rather than an error.
    const Case cases[] = {
        {1, 1, "a"_t}, {2, 2, "b"_t},  // the groups taken
        {1, 2, ""_t},  {2, 1, ""_t},   // a group that took no part
        {1, 0, ""_t},  {1, -1, ""_t}, {1, 3, ""_t},   {0, 1, ""_t},
        {-1, 1, ""_t}, {3, 1, ""_t},  {99, 99, ""_t},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matcher.sub_match_text(c.match, c.group), c.expected)
            << "match " << c.match << " group " << c.group;
    }
    EXPECT_EQ(matcher.match_text(0), Text());
    EXPECT_EQ(matcher.match_text(-1), Text());
    EXPECT_EQ(matcher.match_text(3), Text());
}

TEST(RegexMatcher, NothingBeforeTheFirstRun) {
    const RegexMatcher matcher;
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_EQ(matcher.sub_match_count(), 0);
    EXPECT_EQ(matcher.match_text(1), Text());
    EXPECT_EQ(matcher.pattern(), Text());
    EXPECT_EQ(matcher.replace("x"_t), Text());
}

TEST(RegexMatcher, SubMatchCountIsZeroWithoutAMatch) {
    RegexMatcher matcher;
    // Although the pattern has two groups, sub_match_count is 0 when the run finds no match. Once
    // there is a match it gives the pattern's group count, so the optional third group that took
    // no part still counts, giving 3.
    ASSERT_TRUE(run(matcher, "(a)(b)"_t, "xyz"_t));
    EXPECT_EQ(matcher.sub_match_count(), 0);
    ASSERT_TRUE(run(matcher, "(a)(b)(c)?"_t, "ab"_t));
    EXPECT_EQ(matcher.sub_match_count(), 3);
}

TEST(RegexMatcher, EachRunStartsAfresh) {
    RegexMatcher matcher;
    ASSERT_TRUE(run(matcher, "(b)"_t, "abc"_t));
    ASSERT_EQ(matcher.match_count(), 1);

    // A run whose pattern fails to compile still replaces the previous state: the earlier match is
    // gone, yet pattern() reports the new, rejected pattern.
    EXPECT_FALSE(run(matcher, "(b"_t, "bbb"_t));
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_EQ(matcher.sub_match_text(1, 1), Text());
    EXPECT_EQ(matcher.pattern(), "(b"_t);

    EXPECT_TRUE(run(matcher, "b(.)"_t, "b1b2"_t));
    EXPECT_EQ(all_matches(matcher), (std::vector<Text>{"b1"_t, "b2"_t}));
    EXPECT_EQ(matcher.sub_match_text(2, 1), "2"_t);

    // A later run that compiles but finds nothing also clears the matches from the run before it.
    EXPECT_TRUE(run(matcher, "z"_t, "b1b2"_t));
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_EQ(matcher.match_text(1), Text());
}

TEST(RegexMatcher, ReplacesTheMatchesOfTheLastRun) {
    struct Case {
        const char* what;
        Text pattern, subject;
        Switches switches;
        Text replacement, expected;
    };
    // The replacement syntax these cases pin down: $n is group n, $& is the whole match and $$ is
    // a dollar sign. Two digits name a group only if that many groups exist, so "$10" with one
    // group is group 1 followed by "0", while "$11$10$1" with eleven groups gives "kja". $0, a
    // group past the count, $ before a non-digit and a trailing $ are all copied as they stand.
    const Case cases[] = {
        {"group reference", "<b>(.*?)</b>"_t, "<b>x</b>-<b>y</b>"_t, {}, "[$1]"_t, "[x]-[y]"_t},
        {"first match only when not global",
         "<b>(.*?)</b>"_t,
         "<b>x</b>-<b>y</b>"_t,
         {.global = false},
         "[$1]"_t,
         "[x]-<b>y</b>"_t},
        {"whole match and dollar", "\\d+"_t, "a1b22"_t, {}, "($&$$)"_t, "a(1$)b(22$)"_t},
        {"groups swapped", "(\\w)=(\\w)"_t, "a=b c=d"_t, {}, "$2=$1"_t, "b=a d=c"_t},
        {"a group not taken is empty", "(a)|(b)"_t, "ab"_t, {}, "<$1$2>"_t, "<a><b>"_t},
        {"two digits name a group only when it exists", "(a)"_t, "a"_t, {}, "$10"_t, "a0"_t},
        {"two-digit group",
         "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)"_t,
         "abcdefghijk"_t,
         {},
         "$11$10$1"_t,
         "kja"_t},
        {"a dollar that names no group stays", "(a)"_t, "a"_t, {}, "$0$2$x$"_t, "$0$2$x$"_t},
        {"no match: the subject unchanged", "z"_t, "abc"_t, {}, "y"_t, "abc"_t},
        {"deleting the matches", "<[^>]*>"_t, "<p>a<br>b</p>"_t, {}, ""_t, "ab"_t},
        {"Chinese kept around the matches",
         "\\d"_t,
         gbk_literal(u8"第1章"),
         {},
         gbk_literal(u8"一"),
         gbk_literal(u8"第一章")},
        {"empty matches", "x*"_t, "ab"_t, {}, "-"_t, "-a-b-"_t},
    };
    for (const Case& c : cases) {
        RegexMatcher matcher;
        ASSERT_TRUE(run(matcher, c.pattern, c.subject, c.switches)) << c.what;
        // replace works from the matches kept by the last run. When global is off only the first
        // match was kept, so only the first match is rewritten. The empty matches of "x*" in "ab",
        // at offsets 0, 1 and 2, give "-a-b-".
        EXPECT_EQ(matcher.replace(c.replacement), c.expected) << c.what;
    }
}

TEST(RegexMatcher, ReplaceAfterAFailedRunKeepsTheSubject) {
    RegexMatcher matcher;
    // After a failed run, replace returns the subject unchanged, not an empty Text.
    ASSERT_FALSE(run(matcher, "(b"_t, "abc"_t));
    EXPECT_EQ(matcher.replace("x"_t), "abc"_t);
}

TEST(RegexMatcher, ReadsEveryRowOfABigBooklist) {
    constexpr int rows = 100000;
    std::string page;
    for (int n = 1; n <= rows; ++n)
        page.append(book_row(n).view());
    RegexMatcher matcher;
    ASSERT_TRUE(run(matcher, book_pattern, Text(page)));
    ASSERT_EQ(matcher.match_count(), rows);
    // Checks the first, second, middle and last rows, so an off-by-one in numbering anywhere
    // across the page would show.
    for (int n : {1, 2, rows / 2, rows}) {
        EXPECT_EQ(matcher.sub_match_text(n, 1), "/book/"_t + number(n) + ".html"_t);
        EXPECT_EQ(matcher.sub_match_text(n, 2), gbk_literal(u8"书名") + number(n));
    }
}

TEST(RegexMatcher, FiftyMegabytePageRuns) {
    // Rows far apart, with Chinese filler between them as on a real page.
    const Text filler = repeated(gbk_literal(u8"简介：内容。"), 80) + "\n"_t;
    std::string page;
    int rows = 0;
    // Rows are added until the page reaches at least 50 MiB. rows ends as however many rows that
    // took, and only the last one is checked.
    while (page.size() < 50u * 1024 * 1024) {
        page.append(book_row(++rows).view()).append(filler.view());
    }
    RegexMatcher matcher;
    ASSERT_TRUE(run(matcher, book_pattern, Text(page)));
    EXPECT_EQ(matcher.match_count(), rows);
    EXPECT_EQ(matcher.sub_match_text(rows, 2), gbk_literal(u8"书名") + number(rows));
}

TEST(RegexMatcher, LinkOpeningsWithoutAnEndStopInBoundedTime) {
    // One line of link openings that never close: each start could run on to
    // the end of the line looking for the closing quote.
    const Text page = repeated("<a class=\"bookname\" href=\"/book/1.html>x "_t, 100000) + "</a>"_t;
    RegexMatcher matcher;
    // The return value is ignored on purpose. The test only requires that the run ends and keeps
    // no match.
    run(matcher, book_pattern, page);  // success or failure, but it ends
    EXPECT_EQ(matcher.match_count(), 0);
}

TEST(RegexMatcher, RunawayBacktrackingEndsAsAFailure) {
    const Text run_of_a = repeated("a"_t, 1 << 20);  // long enough that no look-ahead rules it out
    // Nested or ambiguous quantifiers followed by a character the subject never contains, so the
    // engine backtracks through an exploding number of ways to split the run of a's.
    const Text patterns[] = {"(a*)*b"_t, "(a*)*[bc]"_t, "(a|aa)*[bc]"_t, "(a|a)*b"_t};
    for (const Text& pattern : patterns) {
        std::vector<RunReport> reports;
        // The reporter is process-wide. It is installed just before the run and cleared right
        // after it, before any ASSERT, so an early return cannot leave it holding a reference to
        // the destroyed reports vector.
        set_run_reporter([&reports](const RunReport& report) { reports.push_back(report); });
        RegexMatcher matcher;
        EXPECT_FALSE(run(matcher, pattern, run_of_a)) << testing::PrintToString(pattern);
        set_run_reporter({});
        EXPECT_EQ(matcher.match_count(), 0);
        // In the engine's own words, which name the limit.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].failure.find("limit"), std::string::npos) << reports[0].failure;
        EXPECT_NE(reports[0].failure.find("(PCRE2 error -"), std::string::npos)
            << reports[0].failure;
    }
}

std::u16string costly_lines(int segments, int lines) {
    const std::string page = test::costly_site2_lines(segments, lines);
    // Widens each byte to one char16_t, which gives the right UTF-16 text only because the page is
    // ASCII.
    return std::u16string(page.begin(), page.end());  // ASCII
}

// Five lazy groups. std::end counts the array's terminating null, so the places that build a Text
// from it stop one short of the end.
const char16_t site2_pattern[] =
    u"<li><i class=\"tag-blue\">(.*?)</i><a href=\"(.*?)\">(.*?)</a>(.*?)<span "
    u"class=\"time\">(.*?)</span></li>";

// Match limits are process-wide. The fixture saves them before each test and restores them
// afterwards, so a test's set_match_limits cannot change the limits seen by later tests. TearDown
// runs even after a failed ASSERT.
class MatchLimitsTest : public testing::Test {
  protected:
    void SetUp() override { saved_ = match_limits(); }
    void TearDown() override { set_match_limits(saved_); }

  private:
    MatchLimits saved_;
};

TEST_F(MatchLimitsTest, APageOfCostlyLinesSpendsTheRunsCpuTimeAndFails) {
    // Forty lines would take some eight seconds; the run may spend a fifth of one.
    set_match_limits({.cpu = std::chrono::milliseconds(200)});
    std::u16string page = costly_lines(5000, 40);
    // Narrows each UTF-16 unit back to a single byte, which keeps the text intact because every
    // unit is ASCII.
    const Text gbk_page = Text::adopt(std::string(page.begin(), page.end()));  // all ASCII
    RegexMatcher matcher;
    std::vector<RunReport> reports;
    set_run_reporter([&reports](const RunReport& report) { reports.push_back(report); });
    EXPECT_FALSE(run(
        matcher, Text::adopt(std::string(std::begin(site2_pattern), std::end(site2_pattern) - 1)),
        gbk_page, {.multi_line = false}));
    set_run_reporter({});
    EXPECT_EQ(matcher.match_count(), 0);
    ASSERT_EQ(reports.size(), 1u);
    // A failure that comes from the run's own budget is reported in the run's own sentence, and
    // the report records the subject's size in bytes.
    EXPECT_EQ(reports[0].failure, "the run's CPU time was spent");
    EXPECT_EQ(reports[0].subject_size, gbk_page.size());
}

// Bytes that are no character take ICU a callback each, seconds for a large
// page: converting the page counts in the run's CPU time and stops once it is
// spent.
TEST_F(MatchLimitsTest, APageOfBadBytesSpendsTheRunsCpuTimeInConvertingAndFails) {
    set_match_limits({.cpu = std::chrono::milliseconds(20)});
    // 16 << 20 is 16777216 bytes of one repeated byte value. That is large enough that converting
    // it to UTF-16 alone outlasts a 20 ms budget.
    const Text bad_bytes = Text::adopt(std::string(std::size_t{16} << 20, '\xFF'));
    const struct {
        const char* what;
        std::function<bool(RegexMatcher&)> run;
    } cases[] = {
        {"GBK", [&](RegexMatcher& m) { return m.run("(x)"_t, Text(bad_bytes)); }},
        {"UTF-8", [&](RegexMatcher& m) { return m.run_utf8("(x)"_t, Text(bad_bytes)); }},
    };
    for (const auto& c : cases) {
        std::vector<RunReport> reports;
        set_run_reporter([&reports](const RunReport& report) { reports.push_back(report); });
        RegexMatcher matcher;
        EXPECT_FALSE(c.run(matcher)) << c.what;
        set_run_reporter({});
        EXPECT_EQ(matcher.match_count(), 0) << c.what;
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_EQ(reports[0].failure, "the run's CPU time was spent") << c.what;
        EXPECT_EQ(reports[0].subject_size, bad_bytes.size()) << c.what;
    }
}

TEST_F(MatchLimitsTest, AFewCostlyLinesStillGiveTheirRows) {
    // With the default limits, three costly lines of 3000 segments each still complete and give
    // all three rows.
    std::u16string page = costly_lines(3000, 3);
    const Text gbk_page = Text::adopt(std::string(page.begin(), page.end()));
    RegexMatcher matcher;
    EXPECT_TRUE(run(
        matcher, Text::adopt(std::string(std::begin(site2_pattern), std::end(site2_pattern) - 1)),
        gbk_page, {.multi_line = false}));
    EXPECT_EQ(matcher.match_count(), 3);
}

TEST_F(MatchLimitsTest, ARunKeepsNoMoreMatchesThanItMay) {
    set_match_limits({.matches = 1000});
    struct Case {
        int rows;
        bool completes;
    };
    // With a cap of 1000, exactly 1000 rows completes. 1001 rows fails, and the run then keeps
    // none of its matches rather than the first 1000.
    for (const Case c : {Case{1000, true}, Case{1001, false}}) {
        std::string page;
        for (int n = 1; n <= c.rows; ++n)
            page.append(book_row(n).view());
        RegexMatcher matcher;
        EXPECT_EQ(run(matcher, book_pattern, Text(page)), c.completes) << c.rows;
        EXPECT_EQ(matcher.match_count(), c.completes ? c.rows : 0) << c.rows;
    }
}

TEST(RegexMatcher, ReportsTheEnginesReasonForARejectedPattern) {
    struct Case {
        Text pattern;
        std::string failure;
    };
    const Case cases[] = {
        {"(b"_t, "compile error at 2: missing closing parenthesis"},
        {"a{2,1}"_t, "compile error at 5: numbers out of order in {} quantifier"},
        {"(a)"_t, ""},
    };
    for (const Case& c : cases) {
        std::vector<RunReport> reports;
        set_run_reporter([&reports](const RunReport& report) { reports.push_back(report); });
        RegexMatcher matcher;
        run(matcher, c.pattern, "xa"_t);
        set_run_reporter({});
        // Exactly one report is sent per run, whether the run succeeds or fails.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].failure, c.failure) << c.pattern.view();
        EXPECT_EQ(reports[0].pattern, c.pattern);
        EXPECT_EQ(reports[0].match_count, c.failure.empty() ? 1 : 0);
    }
}

// Everything a run gives: each match, its groups, and two replacements.
struct Outcome {
    bool completed = false;
    // Index 0 of each inner vector is the whole match, and indexes 1 to sub_match_count() hold the
    // groups, with an empty Text for a group that took no part.
    std::vector<std::vector<Text>> matches;  // the whole match, then each group
    // replaced comes from "[$2|$1]" and emptied from "", so both group references and match
    // deletion are compared.
    Text replaced, emptied;

    // Compares every field. Equality of the match texts is what lets a UTF-8 run be set against a
    // GBK run byte for byte.
    friend bool operator==(const Outcome& a, const Outcome& b) {
        return a.completed == b.completed && a.matches == b.matches && a.replaced == b.replaced &&
               a.emptied == b.emptied;
    }
};

// What run_the_matcher(matcher) gives, which runs it once.
Outcome outcome_of_run(const std::function<bool(RegexMatcher&)>& run_the_matcher) {
    // A new matcher for each outcome, so nothing from one run leaks into another.
    RegexMatcher matcher;
    Outcome outcome;
    outcome.completed = run_the_matcher(matcher);
    for (int match = 1; match <= matcher.match_count(); ++match) {
        std::vector<Text> texts = {matcher.match_text(match)};
        for (int group = 1; group <= matcher.sub_match_count(); ++group)
            texts.push_back(matcher.sub_match_text(match, group));
        outcome.matches.push_back(texts);
    }
    // Both replacements come from the matches of the one run.
    outcome.replaced = matcher.replace("[$2|$1]"_t);
    outcome.emptied = matcher.replace(""_t);
    return outcome;
}

Outcome outcome_of(const Text& pattern, const Text& page, bool case_sensitive) {
    return outcome_of_run([&](RegexMatcher& matcher) {
        // multi_line is off and global is on, matching the way the UTF-8 run below is made, so the
        // two outcomes differ only in the page's encoding.
        return matcher.run(pattern, page, case_sensitive, false, true);
    });
}

// The same for a UTF-8 page, run as UTF-8.
Outcome utf8_outcome_of(const Text& pattern, const Text& utf8_page, bool case_sensitive) {
    return outcome_of_run([&](RegexMatcher& matcher) {
        // run_utf8 receives the UTF-8 bytes as they stand. For the outcomes to compare equal, its
        // match, group and replacement texts must come out as the same bytes the GBK run yields.
        return matcher.run_utf8(pattern, Text(utf8_page), case_sensitive, false, true);
    });
}

// A UTF-8 page gives what its GBK gives.
TEST(RegexMatcher, MatchesUtf8PagesAsTheirGbk) {
    const struct {
        const char* what;
        Text pattern;
        bool case_sensitive;
    } patterns[] = {
        {"site 1's results", book_pattern, false},
        {"letter case kept", book_pattern, true},
        {"site 3's results, two blanks before target",
         "<a rpos=\"\" cpos=\"title\" href=\"(.*?)\"  target=\"_blank\">(.*?)</a>"_t, false},
        {"a carriage return at the end", "<a href=\"(.*?)\">(.*?)</a>\r"_t, false},
        {"Chinese inside a literal", "<b>"_t + gbk_literal(u8"书名") + "(.*?)</b>"_t, false},
        {"a literal led by a letter, which some pairs hold", "a(.*?)b"_t, false},
        {"other syntax", "<b>(.*)</b>"_t, false},
    };
    // The name is written as its UTF-8 bytes, as the trailing comment shows, and followed by " 7".
    const std::string row =
        "<li><a class=\"bookname\" href=\"/book/7.html\">\xE4\xB9\xA6"
        "\xE5\x90\x8D 7</a></li>\n";  // 书名
    const struct {
        const char* what;
        std::string page;
    } pages[] = {
        {"a booklist", row + row + row},
        {"upper-case tags", "<A CLASS=\"BOOKNAME\" HREF=\"/B\">x</A><B>y</B>\r"},
        {"site 3's rows",
         "<a rpos=\"\" cpos=\"title\" href=\"/b/1\"  target=\"_blank\">\xE5\xB8"
         "\x9D</a><a rpos=\"\" cpos=\"title\" href=\"/b/2\" target=\"_blank\">x</a>"},
        {"characters GBK lacks, written as \"?\", in and next to groups",
         "<a class=\"bookname\" href=\"\xF0\x9F\x98\x80\">\xED\x95\x9C?\xE2\x82\xAC</a>"
         "\xF0\x9F\x98\x80<b>\xED\x95\x9C</b>\r"},
        {"ill-formed UTF-8 cut short by the literals",
         "\xE4<a class=\"bookname\" href=\"\xE4\xB9\">\xC0\xAF\xED\xA0\x80\xF5\x80</a><b>\x80"
         "\xBF\xF0\x9F</b><a href=\"\xE5\">\xFE\xFF</a>\r\xE5\xB8"},
        {"characters whose GBK holds a letter (\xE4\xB9\xA4, 81 61; \xE4\xB8\x84, 81 41)",
         "<b>\xE4\xB9\xA4"
         "a</b>b a<a href=\"\xE4\xB8\x84\">A\xE4\xB9\xA4</a>\r"},
        {"a line feed where a group would be",
         "<a class=\"bookname\" href=\"/b\n\">x</a><b>a\nb</b><a href=\"x\">a\nb</a>\r"},
        {"Chinese", "<b>\xE4\xB9\xA6\xE5\x90\x8D\xE5\xB8\x9D</b>"},
        {"empty", ""},
    };
    // Every pattern is run against every page: 7 patterns and 9 pages make 63 comparisons, and
    // each pair gives the outcome of the UTF-8 run and that of the GBK conversion.
    for (const auto& p : patterns) {
        for (const auto& page : pages) {
            const Text utf8(page.page);
            const Outcome outcome = utf8_outcome_of(p.pattern, utf8, p.case_sensitive);
            const Outcome as_gbk = outcome_of(p.pattern, utf8_to_gbk(utf8), p.case_sensitive);
            EXPECT_TRUE(outcome == as_gbk) << p.what << " on " << page.what;
        }
    }
}

TEST(Pcre2Regex, EmptyMatchesStepOverASurrogatePair) {
    auto regex = pcre2::Regex::compile(u"x*");
    ASSERT_TRUE(regex);
    std::vector<pcre2::Span> spans;
    // The subject is five code units long: "a" at 0, the surrogate pair at 1 and 2, "b" at 3, and
    // the end at 4. After the empty match at 1, the search steps over the whole pair to 3, so no
    // span ever falls between its two halves.
    ASSERT_EQ(regex->find_all(u"a\U0001F600b", true, spans), pcre2::SearchResult::matched);
    const std::vector<pcre2::Span> expected = {{0, 0}, {1, 1}, {3, 3}, {4, 4}};
    EXPECT_EQ(spans, expected);
}

TEST(Pcre2Regex, FindNextReportsUnsetGroups) {
    auto regex = pcre2::Regex::compile(u"(a)|(b)");
    ASSERT_TRUE(regex);
    ASSERT_EQ(regex->group_count(), 2);
    pcre2::Span groups[3];
    // find_next searches from the given offset and fills groups[0] with the whole match and
    // groups[1..group_count()] with the groups, so the array holds group_count() + 1 spans. From
    // offset 2 of "xab" it finds "b" at [2, 3), with group 1 unset.
    ASSERT_EQ(regex->find_next(u"xab", 2, groups), pcre2::SearchResult::matched);
    EXPECT_EQ(groups[0], (pcre2::Span{2, 3}));
    EXPECT_FALSE(groups[1].is_set());
    EXPECT_EQ(groups[2], (pcre2::Span{2, 3}));
    EXPECT_EQ(regex->find_next(u"xab", 3, groups), pcre2::SearchResult::no_match);
}

// The JIT and the interpreter, the fallback where the JIT fails, must both end
// a search that would run away.
TEST(Pcre2Regex, EitherEngineEndsARunawaySearch) {
    std::u16string openings;
    for (int i = 0; i < 100000; ++i)
        openings += u"<a class=\"bookname\" href=\"/book/1.html>x ";
    openings += u"</a>";
    const std::u16string run_of_a(1 << 20, u'a');
    struct Case {
        const char16_t* pattern;
        const std::u16string& subject;
        bool may_end_without_match;
    };
    // The openings case may also end with no match, since the engine can finish it within its
    // limits. The nested-quantifier cases can only end by reaching the limit.
    const Case cases[] = {
        {u"<a class=\"bookname\" href=\"(.*?)\">(.*?)</a>", openings, true},
        {u"(a*)*[bc]", run_of_a, false},
        {u"(a|aa)*[bc]", run_of_a, false},
    };
    for (bool allow_jit : {true, false}) {
        for (const Case& c : cases) {
            auto regex = pcre2::Regex::compile(c.pattern, {.allow_jit = allow_jit});
            ASSERT_TRUE(regex);
            // Here the JIT is expected to compile whenever it is allowed, so each engine is really
            // exercised in turn.
            EXPECT_EQ(regex->uses_jit(), allow_jit);
            std::vector<pcre2::Span> spans;
            const pcre2::SearchResult result = regex->find_all(c.subject, true, spans);
            const bool ended_without_match =
                c.may_end_without_match && result == pcre2::SearchResult::no_match;
            EXPECT_TRUE(result == pcre2::SearchResult::limit_reached || ended_without_match)
                << "allow_jit " << allow_jit << " result " << static_cast<int>(result);
            // A search that fails leaves no spans behind, not even partial ones.
            EXPECT_TRUE(spans.empty());
        }
    }
}

TEST(Pcre2Regex, EitherEngineFindsEveryRowOfABigPage) {
    constexpr int rows = 100000;
    std::u16string page;
    for (int i = 0; i < rows; ++i)
        page += u"<li><a class=\"bookname\" href=\"/b\">name</a></li>\n";
    for (bool allow_jit : {true, false}) {
        auto regex = pcre2::Regex::compile(u"href=\"(.*?)\">(.*?)</a>", {.allow_jit = allow_jit});
        ASSERT_TRUE(regex);
        std::vector<pcre2::Span> spans;
        ASSERT_EQ(regex->find_all(page, true, spans), pcre2::SearchResult::matched);
        // Each row adds three spans, the whole match and its two groups, so 100000 rows give
        // 300000.
        ASSERT_EQ(spans.size(), 3u * rows) << "allow_jit " << allow_jit;
        // The last span is the final row's second group. The row ends with "</a></li>" and a line
        // feed, 10 code units, so "name" runs from size - 14 to size - 10.
        EXPECT_EQ(spans.back(), (pcre2::Span{page.size() - 14, page.size() - 10}));  // name
    }
}

TEST(Pcre2Regex, InvalidUtf16NeverMatches) {
    // A lone high surrogate at 1 and a lone low surrogate at 3, around the letter "b".
    const std::u16string subject = {u'a', 0xD800, u'b', 0xDC00};
    struct Case {
        bool allow_jit;
        pcre2::SearchResult expected;
    };
    // The JIT reports only "b" at [2, 3), passing over both lone surrogates, while the interpreter
    // reports an error. Neither engine gives a span on an invalid unit.
    const Case cases[] = {
        {true, pcre2::SearchResult::matched},
        {false, pcre2::SearchResult::error},
    };
    for (const Case& c : cases) {
        auto regex = pcre2::Regex::compile(u"[^a]", {.allow_jit = c.allow_jit});
        ASSERT_TRUE(regex);
        std::vector<pcre2::Span> spans;
        EXPECT_EQ(regex->find_all(subject, true, spans), c.expected) << c.allow_jit;
        if (c.expected == pcre2::SearchResult::matched) {
            EXPECT_EQ(spans, (std::vector<pcre2::Span>{{2, 3}}));
        }
    }
}

// Each search of the page ends well and quickly enough on its own; the run's
// CPU time runs out all the same, in either engine, and the spans stay as given.
TEST(Pcre2Regex, EitherEngineStopsARunWhenItsCpuTimeIsSpent) {
    struct Case {
        bool allow_jit;
        int segments;  // the interpreter is slower: shorter lines cost as much
    };
    for (const Case c : {Case{true, 5000}, Case{false, 1000}}) {
        const std::u16string page = costly_lines(c.segments, 40);
        auto regex =
            pcre2::Regex::compile(site2_pattern, {.multi_line = false, .allow_jit = c.allow_jit});
        ASSERT_TRUE(regex);
        // spans starts with one element. find_all adds to what is already there, and on
        // budget_spent it adds nothing, so the size stays 1.
        std::vector<pcre2::Span> spans(1);
        EXPECT_EQ(regex->find_all(page, true, spans, {.cpu_time = std::chrono::milliseconds(200)}),
                  pcre2::SearchResult::budget_spent)
            << "allow_jit " << c.allow_jit;
        EXPECT_EQ(spans.size(), 1u);
    }
}

TEST(Pcre2Regex, TooManyMatchesEndTheRun) {
    auto regex = pcre2::Regex::compile(u"a");
    ASSERT_TRUE(regex);
    std::vector<pcre2::Span> spans;
    // Exactly max_matches matches succeed. A fourth match ends the run with too_many_matches and
    // leaves spans empty, without the three found before it.
    EXPECT_EQ(regex->find_all(u"aaa", true, spans, {.max_matches = 3}),
              pcre2::SearchResult::matched);
    EXPECT_EQ(spans.size(), 3u);
    spans.clear();
    EXPECT_EQ(regex->find_all(u"aaaa", true, spans, {.max_matches = 3}),
              pcre2::SearchResult::too_many_matches);
    EXPECT_TRUE(spans.empty());
}

TEST(Pcre2Regex, KeepsTheEnginesCompileErrorAndOffset) {
    pcre2::CompileError error;
    // compile gives a result that tests false on a rejected pattern and fills the CompileError
    // passed in. Offset 4 is the end of "ab(c", where the missing parenthesis is detected.
    EXPECT_FALSE(pcre2::Regex::compile(u"ab(c", {}, &error));
    EXPECT_EQ(error.offset, 4u);
    EXPECT_EQ(error.message, "missing closing parenthesis");
    EXPECT_NE(error.code, 0);
}

// A search that runs away is told in PCRE2's own words, whichever engine ran
// it; the run's own limits in ours.
TEST(Pcre2Regex, SaysWhyASearchFailedInPcre2sOwnWords) {
    const std::u16string run_of_a(1 << 20, u'a');
    const std::u16string lone_surrogate = {u'a', 0xD800, u'b'};
    struct Case {
        const char* what;
        bool allow_jit;
        const char16_t* pattern;
        std::u16string_view subject;
        pcre2::RunLimits limits;
        std::string failure;
    };
    const Case cases[] = {
        {"the JIT past its match limit", true, u"(a*)*[bc]", run_of_a, {},
         "match limit exceeded (PCRE2 error -47)"},
        {"the interpreter past its match limit", false, u"(a*)*[bc]", run_of_a, {},
         "match limit exceeded (PCRE2 error -47)"},
        {"invalid UTF-16 in the interpreter", false, u"[^a]", lone_surrogate, {},
         "UTF-16 error: invalid low surrogate (PCRE2 error -25)"},
        {"more matches than the run may keep", true, u"a", u"aaaa", {.max_matches = 3},
         "more matches than a run may keep"},
    };
    for (const Case& c : cases) {
        auto regex = pcre2::Regex::compile(c.pattern, {.allow_jit = c.allow_jit});
        ASSERT_TRUE(regex) << c.what;
        std::vector<pcre2::Span> spans;
        const pcre2::SearchResult result = regex->find_all(c.subject, true, spans, c.limits);
        // failure() turns a SearchResult into text. Errors from the engine carry its message
        // followed by the code in parentheses, while the run's own limits give a sentence of their
        // own.
        EXPECT_EQ(regex->failure(result), c.failure) << c.what;
    }
}

TEST(Pcre2Regex, LimitIsReportedAndLeavesTheSpansAlone) {
    auto regex = pcre2::Regex::compile(u"(a*)*[bc]");
    ASSERT_TRUE(regex);
    // spans starts with two elements. The first search finds "b" at [0, 1), yet after the later
    // search runs away spans still has two elements, so even that first match is not appended.
    std::vector<pcre2::Span> spans(2);
    // A first match, then a search that runs away.
    EXPECT_EQ(regex->find_all(u"b" + std::u16string(100000, u'a'), true, spans),
              pcre2::SearchResult::limit_reached);
    EXPECT_EQ(spans.size(), 2u);
}

}  // namespace
}  // namespace orvu
