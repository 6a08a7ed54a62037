#pragma once

// Runs one regular expression over a page text and hands back its matches and
// their groups. Texts are GBK; they are matched as UTF-16, so "." consumes
// whole characters and no boundary falls inside a GBK character.
//
// The dialect: literal text, capturing groups, lazy quantifiers, "." matching
// anything but a line feed, letter case ignored unless asked, "^" and "$" at the
// ends of the whole text unless multi-line; global runs find every
// non-overlapping match from left to right, an empty match moving on by one
// character. A page built to make matching run away ends the run as a failure,
// and so does a run past the limits below.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "text/text.hpp"

namespace orvu {

class RegexMatcher {
  public:
    RegexMatcher();
    ~RegexMatcher();
    RegexMatcher(const RegexMatcher&) = delete;
    RegexMatcher& operator=(const RegexMatcher&) = delete;

    // True when the pattern compiled and ran to the end (with or without
    // matches); false for a rejected pattern or a run stopped by its limits,
    // after which match_count() is 0. The quote marker "#引号" stands for a double
    // quote in the pattern only when quote_marker is true.
    bool run(const Text& pattern, const Text& subject, bool case_sensitive = false,
             bool multi_line = true, bool global = true, bool quote_marker = false);
    // The same, taking the subject over instead of copying it: a page can be
    // tens of MiB.
    bool run(const Text& pattern, Text&& subject, bool case_sensitive = false,
             bool multi_line = true, bool global = true, bool quote_marker = false);
    // The same for a page that is UTF-8: finds and gives back exactly what
    // run() does on utf8_to_gbk(utf8_subject), every text handed back in GBK.
    // Example:
    //     matcher.run_utf8("<b>(.*?)</b>"_t, Text("<b>\xE5\xB8\x9D</b>"));  // 帝 in UTF-8
    //     matcher.sub_match_text(1, 1);  // "\xB5\xDB", 帝 in GBK
    bool run_utf8(const Text& pattern, Text&& utf8_subject, bool case_sensitive = false,
                  bool multi_line = true, bool global = true, bool quote_marker = false);

    Text pattern() const;  // the pattern of the last run, as compiled; empty before any
    // The stored subject with every match (the first only, unless global)
    // replaced; "$1" to "$99" and "$&" in the replacement stand for groups, "$$"
    // for a dollar. After a failed run, the subject unchanged; before any, empty.
    Text replace(const Text& replacement) const;
    int match_count() const;
    Text match_text(int match) const;                 // 1-based; empty when there is none
    Text sub_match_text(int match, int group) const;  // 1-based; empty for a group not taken
    int sub_match_count() const;                      // groups of the first match

  private:
    struct Switches {
        bool case_sensitive, multi_line, global, quote_marker;
    };
    bool run_on(const Text& pattern, std::optional<std::u16string>&& units,
                std::size_t subject_size, std::chrono::nanoseconds started,
                const Switches& switches);

    struct State;
    std::unique_ptr<State> state_;
};

// What one run may spend, whatever the page. Tests shorten them.
struct MatchLimits {
    // CPU time of the run, converting the page and matching. A real page of the largest size a
    // fetch takes runs in a fraction of a second; one built so that each line costs what a single
    // search may spend would take minutes.
    std::chrono::milliseconds cpu{2000};
    // Matches kept. A result or link page holds tens of rows; past this many
    // the page is no list a user reads, and each match costs memory.
    std::size_t matches = 200'000;
};
void set_match_limits(const MatchLimits& limits);
MatchLimits match_limits();

// What became of one run, for a maintainer's tool (sitecheck); the windows
// never show it. Reported once per run, on the thread that ran it.
struct RunReport {
    Text pattern;
    std::size_t subject_size = 0;  // bytes of the page text as given: UTF-8 to run_utf8
    int match_count = 0;
    // Empty when the run completed; else the engine's reason, with its code
    // for a search it failed: "compile error at 2: missing closing
    // parenthesis", "match limit exceeded (PCRE2 error -47)", or ours for the
    // run's own limits: "the run's CPU time was spent", ...
    std::string failure;
};
// Replaces the reporter; an empty one reports nowhere (the default).
void set_run_reporter(std::function<void(const RunReport&)> reporter);

}  // namespace orvu
