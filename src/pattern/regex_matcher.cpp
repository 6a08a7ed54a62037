#include "pattern/regex_matcher.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cpu_time/cpu_time.hpp"
#include "pattern/pcre2_regex.hpp"
#include "text/codepage.hpp"
#include "text/extract.hpp"
#include "text/guarded.hpp"

namespace orvu {

namespace {

// Every "#引号" becomes a double quote. Compared byte for byte, so that a stray
// lead byte just before the marker cannot hide it.
Text with_quotes(const Text& pattern) {
    const std::string_view marker = quote_marker().view();
    std::string_view rest = pattern.view();
    std::string out;
    out.reserve(rest.size());
    for (std::size_t at; (at = rest.find(marker)) != std::string_view::npos;) {
        out.append(rest.substr(0, at)).push_back('"');
        rest.remove_prefix(at + marker.size());
    }
    out.append(rest);
    return Text::adopt(std::move(out));
}

bool is_digit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

// A replacement cut into literal text and group references.
struct Piece {
    std::u16string_view literal;
    int group = -1;  // 0 for the whole match, 1 and up for a group; -1 for literal text
};

struct Reference {
    int group;           // 0 for the whole match
    std::size_t length;  // in units, the "$" included
};

// The group that the "$" at replacement[at] names, if it names one. Two digits
// name a group when there are that many groups, else the first digit alone.
std::optional<Reference> read_reference(std::u16string_view replacement, std::size_t at,
                                        int group_count) {
    const std::u16string_view rest = replacement.substr(at + 1);
    if (rest.empty()) return std::nullopt;
    if (rest[0] == u'&') return Reference{0, 2};
    if (!is_digit(rest[0])) return std::nullopt;
    const int first = rest[0] - u'0';
    if (rest.size() > 1 && is_digit(rest[1])) {
        const int both = first * 10 + (rest[1] - u'0');
        if (both >= 1 && both <= group_count) return Reference{both, 3};
    }
    if (first >= 1 && first <= group_count) return Reference{first, 2};
    return std::nullopt;
}

std::vector<Piece> parse_replacement(std::u16string_view replacement, int group_count) {
    std::vector<Piece> pieces;
    std::size_t literal_start = 0;
    auto close_literal = [&](std::size_t end) {
        if (end > literal_start)
            pieces.push_back({replacement.substr(literal_start, end - literal_start)});
    };
    for (std::size_t at = 0; at < replacement.size(); ++at) {
        if (replacement[at] != u'$') continue;
        if (at + 1 < replacement.size() && replacement[at + 1] == u'$') {
            close_literal(at + 1);  // keeps the first "$", drops the second
            literal_start = ++at + 1;
            continue;
        }
        const std::optional<Reference> reference = read_reference(replacement, at, group_count);
        if (!reference) continue;
        close_literal(at);
        pieces.push_back({{}, reference->group});
        at += reference->length - 1;
        literal_start = at + 1;
    }
    close_literal(replacement.size());
    return pieces;
}

struct Settings {
    Guarded<MatchLimits> limits;
    Guarded<std::function<void(const RunReport&)>> reporter;
};

Settings& settings() {
    static Settings all;
    return all;
}

// A run's CPU time counts from its start: converting the page, which a page of
// bad bytes makes slow, is stopped once it is spent, and matching gets what is
// left.
std::function<bool()> within_run_time(std::chrono::nanoseconds run_started) {
    const std::chrono::nanoseconds allowed = settings().limits.get().cpu;
    return [run_started, allowed] { return thread_cpu_time() - run_started < allowed; };
}

// What is left of the run's limits once the page is converted.
pcre2::RunLimits run_limits(std::chrono::nanoseconds run_started) {
    const MatchLimits set = settings().limits.get();
    pcre2::RunLimits limits{set.cpu, set.matches};
    limits.cpu_time -= std::min(limits.cpu_time, thread_cpu_time() - run_started);
    return limits;
}

void report(RunReport report) {
    if (const auto reporter = settings().reporter.get()) reporter(report);
}

std::string compile_failure(const pcre2::CompileError& error) {
    return "compile error at " + std::to_string(error.offset) + ": " + error.message;
}

bool completed(pcre2::SearchResult result) {
    return result == pcre2::SearchResult::matched || result == pcre2::SearchResult::no_match;
}

}  // namespace

struct RegexMatcher::State {
    Text pattern;
    std::u16string units;  // the subject as UTF-16; the spans count in its code units
    int group_count = 0;
    // The spans of every match, group_count + 1 a match: the whole match first.
    std::vector<pcre2::Span> spans;

    std::size_t spans_per_match() const { return static_cast<std::size_t>(group_count) + 1; }
    int match_count() const { return static_cast<int>(spans.size() / spans_per_match()); }

    // The span of group of match (both 1-based, group 0 the whole match), or
    // nothing when there is no such match or group.
    const pcre2::Span* span(int match, int group) const {
        if (match < 1 || group < 0 || group > group_count) return nullptr;
        const std::size_t first = static_cast<std::size_t>(match - 1) * spans_per_match();
        if (first >= spans.size()) return nullptr;
        return &spans[first + static_cast<std::size_t>(group)];
    }

    // The subject from start to end, as GBK.
    Text piece(std::size_t start, std::size_t end) const {
        return utf16_to_gbk(std::u16string_view(units).substr(start, end - start));
    }

    Text text_of(const pcre2::Span& span) const {
        return span.is_set() ? piece(span.start, span.end) : Text();
    }

    Text group_text(int match, int group) const {
        const pcre2::Span* found = span(match, group);
        return found ? text_of(*found) : Text();
    }

    // The run's failure, empty when it completed.
    std::string match(std::u16string_view pattern, const pcre2::CompileOptions& options,
                      bool global, const pcre2::RunLimits& limits) {
        pcre2::CompileError compile_error;
        auto regex = pcre2::Regex::compile(pattern, options, &compile_error);
        if (!regex) return compile_failure(compile_error);
        group_count = regex->group_count();
        const pcre2::SearchResult result = regex->find_all(units, global, spans, limits);
        return completed(result) ? std::string() : regex->failure(result);
    }
};

RegexMatcher::RegexMatcher() : state_(std::make_unique<State>()) {}
RegexMatcher::~RegexMatcher() = default;

bool RegexMatcher::run(const Text& pattern, const Text& subject, bool case_sensitive,
                       bool multi_line, bool global, bool quote_marker) {
    const std::chrono::nanoseconds started = thread_cpu_time();
    return run_on(pattern, gbk_to_utf16(subject, within_run_time(started)), subject.size(), started,
                  {case_sensitive, multi_line, global, quote_marker});
}

// The page is let go once it is converted: it can be tens of MiB.
bool RegexMatcher::run(const Text& pattern, Text&& subject, bool case_sensitive, bool multi_line,
                       bool global, bool quote_marker) {
    const std::chrono::nanoseconds started = thread_cpu_time();
    const std::size_t size = subject.size();
    auto units = gbk_to_utf16(std::exchange(subject, Text()), within_run_time(started));
    return run_on(pattern, std::move(units), size, started,
                  {case_sensitive, multi_line, global, quote_marker});
}

bool RegexMatcher::run_utf8(const Text& pattern, Text&& utf8_subject, bool case_sensitive,
                            bool multi_line, bool global, bool quote_marker) {
    const std::chrono::nanoseconds started = thread_cpu_time();
    const std::size_t size = utf8_subject.size();
    std::optional<std::u16string> units;
    if (auto gbk = utf8_to_gbk(std::exchange(utf8_subject, Text()), within_run_time(started)))
        units = gbk_to_utf16(std::exchange(*gbk, Text()), within_run_time(started));
    return run_on(pattern, std::move(units), size, started,
                  {case_sensitive, multi_line, global, quote_marker});
}

// Nothing in units when converting the page spent the run's CPU time.
bool RegexMatcher::run_on(const Text& pattern, std::optional<std::u16string>&& units,
                          std::size_t subject_size, std::chrono::nanoseconds started,
                          const Switches& switches) {
    auto fresh = std::make_unique<State>();
    fresh->pattern = switches.quote_marker ? with_quotes(pattern) : pattern;
    std::string failure = pcre2::describe(pcre2::SearchResult::budget_spent);
    if (units) {
        fresh->units = std::move(*units);
        const pcre2::CompileOptions options = {.case_sensitive = switches.case_sensitive,
                                               .multi_line = switches.multi_line};
        failure = fresh->match(gbk_to_utf16(fresh->pattern), options, switches.global,
                               run_limits(started));
    }
    state_ = std::move(fresh);
    report({state_->pattern, subject_size, match_count(), failure});
    return failure.empty();
}

Text RegexMatcher::pattern() const {
    return state_->pattern;
}

// Put together in GBK a piece at a time: converting the pieces one by one
// gives what converting them joined gives, since no piece ends inside a
// surrogate pair and none holds a zero.
Text RegexMatcher::replace(const Text& replacement) const {
    const std::u16string units = gbk_to_utf16(replacement);
    const std::vector<Piece> pieces = parse_replacement(units, state_->group_count);
    const State& state = *state_;
    Text out;
    std::size_t kept_up_to = 0;
    for (int match = 1; match <= match_count(); ++match) {
        const pcre2::Span& whole = *state.span(match, 0);
        if (whole.start > kept_up_to) out += state.piece(kept_up_to, whole.start);
        for (const Piece& piece : pieces)
            out += piece.group < 0 ? utf16_to_gbk(piece.literal)
                                   : state.text_of(*state.span(match, piece.group));
        kept_up_to = whole.end;
    }
    out += state.piece(kept_up_to, state.units.size());
    return out;
}

int RegexMatcher::match_count() const {
    return state_->match_count();
}

Text RegexMatcher::match_text(int match) const {
    return state_->group_text(match, 0);
}

Text RegexMatcher::sub_match_text(int match, int group) const {
    return group < 1 ? Text() : state_->group_text(match, group);
}

int RegexMatcher::sub_match_count() const {
    return match_count() > 0 ? state_->group_count : 0;
}

void set_match_limits(const MatchLimits& limits) {
    settings().limits.set(limits);
}

MatchLimits match_limits() {
    return settings().limits.get();
}

void set_run_reporter(std::function<void(const RunReport&)> reporter) {
    settings().reporter.set(std::move(reporter));
}

}  // namespace orvu
