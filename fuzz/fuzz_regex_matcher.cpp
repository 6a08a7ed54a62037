// The six site patterns over arbitrary pages, under small run limits. A run
// that fails keeps no match and replaces nothing; one that completes keeps at
// most the cap, each match a piece of the page as the matcher read it, later
// matches further on, each group a piece of its match; and "$&" for every
// match gives the page back. The matcher matches a page's GBK bytes in place
// of its UTF-16 units where a pattern allows it: every run gives what the
// pattern's twin in a non-capturing group gives, which is matched on the units.
// A UTF-8 page run as UTF-8 (run_utf8) gives what its GBK gives.
//
// Input: a byte of switches (site, result or link pattern, the run's options,
// a page in UTF-8 as sites 1 and 3 serve it), then the page.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "pattern/regex_matcher.hpp"
#include "sites/catalogue.hpp"
#include "text/codepage.hpp"

namespace {

using namespace orvu;
using fuzz::contains;
using fuzz::well_formed;

// A cap that a page of a few rows more than the seeds' passes, so runs that
// fail for their matches are as common as those that complete.
constexpr MatchLimits small_limits{std::chrono::milliseconds(50), 8};

std::optional<RunReport> last_report;

struct Run {
    const Text* pattern;
    bool case_sensitive;
    bool multi_line;
    bool global;
    bool quote_marker;
};

Run read_run(uint8_t switches) {
    const SiteProfile& profile = *profile_for((switches & 3) % 3);
    return {switches & 4 ? &profile.link_pattern : &profile.result_pattern, (switches & 8) != 0,
            (switches & 16) != 0, (switches & 32) == 0, (switches & 128) != 0};
}

// The site patterns hold no parenthesis but those of their groups.
int group_count(const Run& run) {
    const std::string_view pattern = run.pattern->view();
    return static_cast<int>(std::count(pattern.begin(), pattern.end(), '('));
}

void check_failed_run(const RegexMatcher& matcher, const Text& as_read) {
    FUZZ_CHECK(matcher.match_count() == 0);
    FUZZ_CHECK(matcher.sub_match_count() == 0);
    FUZZ_CHECK(matcher.match_text(1).empty());
    FUZZ_CHECK(matcher.replace("x"_t) == as_read);
}

void check_matches(const RegexMatcher& matcher, const Run& run, const Text& as_read) {
    const int count = matcher.match_count();
    FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) <= small_limits.matches);
    if (!run.global) FUZZ_CHECK(count <= 1);
    FUZZ_CHECK(matcher.sub_match_count() == (count > 0 ? group_count(run) : 0));
    FUZZ_CHECK(matcher.match_text(0).empty() && matcher.match_text(count + 1).empty());

    const std::string_view page = as_read.view();
    std::size_t from = 0;
    std::size_t matched_bytes = 0;
    for (int match = 1; match <= count; ++match) {
        const Text whole = matcher.match_text(match);
        FUZZ_CHECK(well_formed(whole));
        const std::size_t at = page.find(whole.view(), from);
        FUZZ_CHECK(at != std::string_view::npos);
        from = at + whole.size();
        matched_bytes += whole.size();
        for (int group = 1; group <= matcher.sub_match_count(); ++group) {
            const Text part = matcher.sub_match_text(match, group);
            FUZZ_CHECK(well_formed(part));
            FUZZ_CHECK(contains(whole.view(), part.view()));
        }
        FUZZ_CHECK(matcher.sub_match_text(match, 0).empty());
        FUZZ_CHECK(matcher.sub_match_text(match, matcher.sub_match_count() + 1).empty());
    }
    FUZZ_CHECK(matcher.replace("$&"_t) == as_read);
    FUZZ_CHECK(matcher.replace(""_t).size() == page.size() - matched_bytes);
}

struct Outcome {
    bool completed;
    std::string failure;
    std::vector<Text> texts;  // every match and group, in order
    Text replaced;
};

// As the page's UTF-8 when utf8, which run_utf8 takes.
Outcome run_and_read(const Text& pattern, const Text& page, const Run& run, bool utf8 = false) {
    RegexMatcher matcher;
    last_report.reset();
    const bool completed = utf8 ? matcher.run_utf8(pattern, Text(page), run.case_sensitive,
                                                   run.multi_line, run.global, run.quote_marker)
                                : matcher.run(pattern, page, run.case_sensitive, run.multi_line,
                                              run.global, run.quote_marker);
    Outcome outcome{completed,
                    last_report ? last_report->failure : std::string(),
                    {},
                    matcher.replace("[$1|$2]"_t)};
    for (int match = 1; match <= matcher.match_count(); ++match) {
        outcome.texts.push_back(matcher.match_text(match));
        for (int group = 1; group <= matcher.sub_match_count(); ++group)
            outcome.texts.push_back(matcher.sub_match_text(match, group));
    }
    return outcome;
}

// Two runs that must give the same; only the run's CPU time may end one way
// and not the other.
void check_same_outcome(const Outcome& outcome, const Outcome& twin) {
    const std::string spent = "the run's CPU time was spent";
    if (outcome.failure == spent || twin.failure == spent) return;
    FUZZ_CHECK(outcome.completed == twin.completed);
    FUZZ_CHECK(outcome.failure == twin.failure);
    FUZZ_CHECK(outcome.texts == twin.texts);
    FUZZ_CHECK(outcome.replaced == twin.replaced);
}

// The pattern gives what its twin in a non-capturing group, matched on the
// units, gives.
void check_same_as_on_units(const Run& run, const Text& page) {
    check_same_outcome(run_and_read(*run.pattern, page, run),
                       run_and_read("(?:"_t + *run.pattern + ")"_t, page, run));
}

// A UTF-8 page run as UTF-8 gives what its GBK gives.
void check_utf8_same_as_gbk(const Run& run, const Text& utf8, const Text& gbk) {
    check_same_outcome(run_and_read(*run.pattern, utf8, run, true),
                       run_and_read(*run.pattern, gbk, run));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_match_limits(small_limits);
    set_run_reporter([](const RunReport& report) { last_report = report; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const uint8_t switches = input.byte();
    const Run run = read_run(switches);
    const bool utf8 = (switches & 64) != 0;
    const Text page = utf8 ? utf8_to_gbk(Text(input.rest())) : Text(input.rest());
    // The matcher reads the page as UTF-16: bytes that are no GBK read as substitutes.
    const Text as_read = utf16_to_gbk(gbk_to_utf16(page));

    RegexMatcher matcher;
    last_report.reset();
    const bool completed = matcher.run(*run.pattern, page, run.case_sensitive, run.multi_line,
                                       run.global, run.quote_marker);
    FUZZ_CHECK(last_report && last_report->failure.empty() == completed);
    FUZZ_CHECK(last_report->match_count == matcher.match_count());
    FUZZ_CHECK(last_report->subject_size == page.size());
    if (completed) {
        check_matches(matcher, run, as_read);
    } else {
        check_failed_run(matcher, as_read);
    }
    check_same_as_on_units(run, page);
    if (utf8) check_utf8_same_as_gbk(run, Text(input.rest()), page);
    return 0;
}
