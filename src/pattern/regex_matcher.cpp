#include "pattern/regex_matcher.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/pcre2_regex.hpp"
#include "text/codepage.hpp"
#include "text/extract.hpp"
#include "text/guarded.hpp"
#include "text/hex_escape.hpp"
#include "text/two_at_once.hpp"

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

pcre2::RunLimits run_limits() {
    const MatchLimits limits = settings().limits.get();
    return {limits.cpu, limits.matches};
}

void report(RunReport report) {
    if (const auto reporter = settings().reporter.get()) reporter(report);
}

std::string compile_failure(const pcre2::CompileError& error) {
    return "compile error at " + std::to_string(error.offset) + ": " + error.message;
}

// ---- Matching a page's GBK bytes ----------------------------------------------
//
// Widening a page to UTF-16 and narrowing each group back costs more than the
// matching. A pattern of literal text and lazy groups "(.*?)" and nothing else,
// the shape of every site's pattern, finds the same matches with the same
// groups in the GBK bytes as in the units, when
// - every literal starts with an ASCII byte that no lead byte pairs with, so
//   the bytes can match a literal only where a character starts, as the units
//   can, and a group ends only where a character ends;
// - every character of a literal is read from its GBK form and from nothing
//   else, so at a character the bytes begin with the form exactly where the
//   units begin with the character; letters other than ASCII ones are matched
//   case for case, and so are the bytes of a two-byte form, which are not
//   letters of their own;
// - ignoring case, so is the other case of every ASCII letter, and GBK reads as
//   none of the letters that Unicode matches to an ASCII letter (long s,
//   Kelvin sign, dotted and dotless i);
// - a line feed is read from the byte 0A alone, which always starts a
//   character, so "." passes the same characters in both.
// A group's bytes then narrow to what its units would: gbk_through_utf16.
// Any other pattern is matched on the units.

bool is_pattern_syntax(char16_t unit) {
    return std::u16string_view(u"\\^$.|?*+()[]{}").find(unit) != std::u16string_view::npos;
}

// CJK punctuation and ideographs: characters with no case.
bool is_caseless_cjk(char16_t unit) {
    return (unit >= 0x3000 && unit <= 0x303F) || (unit >= 0x4E00 && unit <= 0x9FFF);
}

bool is_plain_literal(std::u16string_view literal) {
    if (literal.empty() || literal[0] >= 0x80) return false;
    for (char16_t unit : literal) {
        if (unit < 0x80 ? is_pattern_syntax(unit) : !is_caseless_cjk(unit)) return false;
    }
    return gbk_byte_always_starts_character(static_cast<unsigned char>(literal[0]));
}

bool line_feed_reads_alone() {
    static const bool alone =
        gbk_sole_form(u"\n") == "\n" && gbk_byte_always_starts_character('\n');
    return alone;
}

bool ascii_letters_match_only_ascii_letters() {
    static const bool only = [] {
        constexpr std::u16string_view letters =
            u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        const std::optional<std::string> forms = gbk_sole_form(letters);
        if (!forms || *forms != std::string(letters.begin(), letters.end())) return false;
        const std::u16string_view unicode_matches = u"\u017F\u212A\u0130\u0131";
        return std::none_of(unicode_matches.begin(), unicode_matches.end(), gbk_reads_as);
    }();
    return only;
}

// Every byte that is not an ASCII letter or digit written as "\x{hh}", so that
// no byte of a two-byte form is read as pattern syntax.
void append_escaped(std::string& pattern, std::string_view bytes) {
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalnum(byte)) {
            pattern += c;
        } else {
            pattern += "\\x{";
            append_hex(pattern, byte);
            pattern += '}';
        }
    }
}

struct LiteralPattern {
    std::string pattern;
    std::size_t length = 0;  // of the GBK form
};

// The literal's GBK form as a pattern; ignoring case, the form of a character
// other than ASCII is matched case for case.
std::optional<LiteralPattern> literal_pattern(std::u16string_view literal, bool case_sensitive) {
    LiteralPattern pattern;
    for (std::size_t at = 0; at < literal.size();) {
        const bool ascii = literal[at] < 0x80;
        std::size_t end = at;
        while (end < literal.size() && (literal[end] < 0x80) == ascii)
            ++end;
        const std::optional<std::string> form = gbk_sole_form(literal.substr(at, end - at));
        if (!form) return std::nullopt;
        const bool case_for_case = !ascii && !case_sensitive;
        if (case_for_case) pattern.pattern += "(?-i:";
        append_escaped(pattern.pattern, *form);
        if (case_for_case) pattern.pattern += ")";
        pattern.length += form->size();
        at = end;
    }
    return pattern;
}

struct BytePattern {
    std::string pattern;
    std::size_t shortest_match = 0;  // in bytes: the literals' GBK
    // True when no literal holds a line feed: then no match does, since "."
    // passes none, and a page's lines can be matched apart.
    bool stays_on_one_line = true;
    // True when the pattern finds in a UTF-8 text's bytes what it finds in its
    // GBK, group for group: see matches_utf8_as_gbk.
    bool matches_utf8 = true;
};

// ---- Matching a page's UTF-8 bytes --------------------------------------------
//
// A page that comes as UTF-8 need not be converted whole before a byte pattern
// runs over it. Where the literals are ASCII, their UTF-8 is their GBK, and
// each matches the UTF-8 where it matches the GBK, at the same characters, when
// - its first byte, and the line feed, are in the GBK of no other character
//   (gbk_holds_own_character_only): in both texts a literal then starts only
//   at a character, and "." passes the same characters;
// - none of its bytes starts the GBK of another character
//   (gbk_starts_own_character_only): from a character on, each byte then
//   matches the same character in both;
// ignoring case, for the other case of each letter too. Every group then starts
// and ends next to an ASCII byte, where UTF-8 converts piece by piece to what
// the whole converts to, so only the groups taken are converted:
// utf8_through_gbk gives what narrowing the group of the GBK would.

// The byte's answer, and that of its other case when letter case is ignored.
bool in_both_cases(char16_t unit, bool case_sensitive, bool (*answer)(unsigned char)) {
    const auto byte = static_cast<unsigned char>(unit);
    if (unit >= 0x80 || !answer(byte)) return false;
    if (case_sensitive || !std::isalpha(byte)) return true;
    return answer(static_cast<unsigned char>(byte ^ 0x20));
}

bool matches_utf8_as_gbk(std::u16string_view literal, bool case_sensitive) {
    return std::all_of(literal.begin(), literal.end(),
                       [case_sensitive](char16_t unit) {
                           return in_both_cases(unit, case_sensitive,
                                                gbk_starts_own_character_only);
                       }) &&
           in_both_cases(literal[0], case_sensitive, gbk_holds_own_character_only) &&
           gbk_holds_own_character_only('\n');
}

// The byte pattern that finds in a GBK text what the pattern finds in its
// units, or nothing when the pattern is not of that shape.
std::optional<BytePattern> byte_pattern_of(std::u16string_view pattern, bool case_sensitive) {
    static constexpr std::u16string_view lazy_group = u"(.*?)";
    if (!line_feed_reads_alone()) return std::nullopt;
    if (!case_sensitive && !ascii_letters_match_only_ascii_letters()) return std::nullopt;
    BytePattern bytes;
    for (;;) {
        const std::size_t group = pattern.find(lazy_group);
        const std::u16string_view literal = pattern.substr(0, group);
        if (!is_plain_literal(literal)) return std::nullopt;
        const std::optional<LiteralPattern> literal_bytes =
            literal_pattern(literal, case_sensitive);
        if (!literal_bytes) return std::nullopt;
        bytes.pattern += literal_bytes->pattern;
        bytes.shortest_match += literal_bytes->length;
        if (literal.find(u'\n') != std::u16string_view::npos) bytes.stays_on_one_line = false;
        if (!matches_utf8_as_gbk(literal, case_sensitive)) bytes.matches_utf8 = false;
        if (group == std::u16string_view::npos) return bytes;
        bytes.pattern += "(.*?)";
        pattern.remove_prefix(group + lazy_group.size());
    }
}

bool completed(pcre2::SearchResult result) {
    return result == pcre2::SearchResult::matched || result == pcre2::SearchResult::no_match;
}

// ---- A large page matched in two parts at once --------------------------------
//
// Where no match can hold a line feed, a global run finds in a page what it
// finds in the page cut after a line feed, part by part: every search that
// starts before the cut ends before it, matching or not, whatever follows.

// Below this a page matches in a few milliseconds at most, and a second thread
// would cost more than it saves.
constexpr std::size_t matched_in_two_from = 1024 * 1024;

// Just after the first line feed from the middle of the page on; nothing when
// there is none, or the page is too small to be worth cutting.
std::optional<std::size_t> cut_after_line_near_middle(std::string_view page) {
    if (page.size() < matched_in_two_from) return std::nullopt;
    const std::size_t line_feed = page.find('\n', page.size() / 2);
    if (line_feed == std::string_view::npos || line_feed + 1 == page.size()) return std::nullopt;
    return line_feed + 1;
}

std::size_t room_for_spans(std::size_t bytes, const BytePattern& pattern,
                           const pcre2::RunLimits& limits, std::size_t spans_per_match) {
    return std::min(limits.max_matches, bytes / pattern.shortest_match + 1) * spans_per_match;
}

// The search of one part: its own compiled pattern (match data and JIT stack
// are not to be shared between threads) and its spans, counted from its start.
struct PartSearch {
    pcre2::ByteRegex& regex;
    std::vector<pcre2::Span> spans;
    pcre2::SearchResult result = pcre2::SearchResult::error;

    void run(std::string_view part, const pcre2::RunLimits& limits) {
        result = regex.find_all(part, true, spans, limits);
    }
};

// The two parts' results as one run's: a failure of either is the run's, the
// first part's first; past the limit of matches when both together are.
pcre2::SearchResult joined_result(const PartSearch& first, const PartSearch& second,
                                  std::size_t matches, const pcre2::RunLimits& limits) {
    if (!completed(first.result)) return first.result;
    if (!completed(second.result)) return second.result;
    if (matches > limits.max_matches) return pcre2::SearchResult::too_many_matches;
    return matches > 0 ? pcre2::SearchResult::matched : pcre2::SearchResult::no_match;
}

// Matches the page in two parts, the second on a thread of its own, into spans
// (empty as given); nothing when a second thread or compiled pattern could not
// be had, and the page is then to be matched whole.
std::optional<pcre2::SearchResult> find_all_in_two(pcre2::ByteRegex& regex,
                                                   const BytePattern& pattern,
                                                   const pcre2::CompileOptions& options,
                                                   std::string_view page, std::size_t cut,
                                                   const pcre2::RunLimits& limits,
                                                   std::vector<pcre2::Span>& spans) {
    auto second_regex = pcre2::ByteRegex::compile(pattern.pattern, options);
    if (!second_regex) return std::nullopt;
    const std::size_t per_match = static_cast<std::size_t>(regex.group_count()) + 1;
    PartSearch first{regex, std::move(spans)};
    PartSearch second{*second_regex, {}};
    first.spans.reserve(room_for_spans(cut, pattern, limits, per_match));
    second.spans.reserve(room_for_spans(page.size() - cut, pattern, limits, per_match));
    const bool ran = run_two_at_once([&] { first.run(page.substr(0, cut), limits); },
                                     [&] { second.run(page.substr(cut), limits); });
    spans = std::move(first.spans);
    if (!ran) return std::nullopt;
    const std::size_t matches = (spans.size() + second.spans.size()) / per_match;
    const pcre2::SearchResult result = joined_result(first, second, matches, limits);
    if (!completed(result)) {
        spans.clear();
        return result;
    }
    for (pcre2::Span span : second.spans) {
        if (span.is_set()) span = {span.start + cut, span.end + cut};
        spans.push_back(span);
    }
    return result;
}

}  // namespace

struct RegexMatcher::State {
    Text pattern;
    // The subject as it was matched: its GBK bytes, its UTF-8 bytes as they
    // came, or its UTF-16 units; the spans count in the same.
    bool matched_bytes = false;
    bool bytes_utf8 = false;  // the bytes are the page's UTF-8, not its GBK
    int parts = 1;            // matched at once
    Text bytes;
    std::u16string units;
    int group_count = 0;
    // The spans of every match, group_count + 1 a match: the whole match first.
    std::vector<pcre2::Span> spans;

    std::size_t spans_per_match() const { return static_cast<std::size_t>(group_count) + 1; }
    int match_count() const { return static_cast<int>(spans.size() / spans_per_match()); }
    std::size_t subject_size() const { return matched_bytes ? bytes.size() : units.size(); }

    // The span of group of match (both 1-based, group 0 the whole match), or
    // nothing when there is no such match or group.
    // Without match_count(), whose division costs more than the rest of a
    // group's lookup.
    const pcre2::Span* span(int match, int group) const {
        if (match < 1 || group < 0 || group > group_count) return nullptr;
        const std::size_t first = static_cast<std::size_t>(match - 1) * spans_per_match();
        if (first >= spans.size()) return nullptr;
        return &spans[first + static_cast<std::size_t>(group)];
    }

    // The subject from start to end, as GBK.
    Text piece(std::size_t start, std::size_t end) const {
        if (matched_bytes) {
            const std::string_view piece = bytes.view().substr(start, end - start);
            return bytes_utf8 ? utf8_through_gbk(piece) : gbk_through_utf16(piece);
        }
        return utf16_to_gbk(std::u16string_view(units).substr(start, end - start));
    }

    Text text_of(const pcre2::Span& span) const {
        return span.is_set() ? piece(span.start, span.end) : Text();
    }

    Text group_text(int match, int group) const {
        const pcre2::Span* found = span(match, group);
        return found ? text_of(*found) : Text();
    }

    // Matches the bytes; the run's failure, empty when it completed. Nothing
    // when they are to be matched another way: as GBK when they are UTF-8,
    // else as units.
    std::optional<std::string> match_bytes(const BytePattern& pattern,
                                           const pcre2::CompileOptions& options, bool global,
                                           pcre2::RunLimits& limits) {
        const std::chrono::nanoseconds started = pcre2::thread_cpu_time();
        if (auto regex = pcre2::ByteRegex::compile(pattern.pattern, options)) {
            group_count = regex->group_count();
            const pcre2::SearchResult result = find_all(*regex, pattern, options, global, limits);
            // A search's own limits count steps, and a character of two bytes
            // takes two: where the bytes run into one, the units are matched,
            // with what is left of the run's time.
            if (result != pcre2::SearchResult::limit_reached &&
                result != pcre2::SearchResult::error) {
                matched_bytes = true;
                return completed(result) ? std::string() : pcre2::describe(result);
            }
        }
        limits.cpu_time -= std::min(limits.cpu_time, pcre2::thread_cpu_time() - started);
        parts = 1;
        return std::nullopt;
    }

    // A large page is matched in two parts at once where that finds the same.
    pcre2::SearchResult find_all(pcre2::ByteRegex& regex, const BytePattern& pattern,
                                 const pcre2::CompileOptions& options, bool global,
                                 const pcre2::RunLimits& limits) {
        if (global && pattern.stays_on_one_line) {
            if (const auto cut = cut_after_line_near_middle(bytes.view())) {
                if (const auto result = find_all_in_two(regex, pattern, options, bytes.view(), *cut,
                                                        limits, spans)) {
                    parts = 2;
                    return *result;
                }
            }
        }
        // Room for as many matches as there can be, so the spans are never
        // copied to grow; room not used is never touched.
        spans.reserve(room_for_spans(bytes.size(), pattern, limits, spans_per_match()));
        return regex.find_all(bytes.view(), global, spans, limits);
    }

    // Matches the units; the run's failure, empty when it completed.
    std::string match_units(std::u16string_view pattern, const pcre2::CompileOptions& options,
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
    return run_on(pattern, subject, nullptr, {case_sensitive, multi_line, global, quote_marker});
}

bool RegexMatcher::run(const Text& pattern, Text&& subject, bool case_sensitive, bool multi_line,
                       bool global, bool quote_marker) {
    return run_on(pattern, subject, &subject, {case_sensitive, multi_line, global, quote_marker});
}

bool RegexMatcher::run_utf8(const Text& pattern, Text&& utf8_subject, bool case_sensitive,
                            bool multi_line, bool global, bool quote_marker) {
    return run_on(pattern, utf8_subject, &utf8_subject,
                  {case_sensitive, multi_line, global, quote_marker}, true);
}

bool RegexMatcher::run_on(const Text& pattern, const Text& subject, Text* taken,
                          const Switches& switches, bool utf8) {
    auto fresh = std::make_unique<State>();
    fresh->pattern = switches.quote_marker ? with_quotes(pattern) : pattern;
    const std::size_t subject_size = subject.size();
    const std::u16string pattern_units = gbk_to_utf16(fresh->pattern);
    const pcre2::CompileOptions options = {.case_sensitive = switches.case_sensitive,
                                           .multi_line = switches.multi_line};
    pcre2::RunLimits limits = run_limits();
    const std::optional<BytePattern> byte_pattern =
        byte_pattern_of(pattern_units, switches.case_sensitive);
    const bool keeps_bytes = byte_pattern || utf8;
    if (keeps_bytes) {
        // Not a conditional expression: its operands differ in const, so it
        // would copy the page even when it is taken over.
        if (taken) {
            fresh->bytes = std::move(*taken);
        } else {
            fresh->bytes = subject;
        }
    }
    std::optional<std::string> failure;
    if (utf8) {
        if (byte_pattern && byte_pattern->matches_utf8) {
            fresh->bytes_utf8 = true;
            failure = fresh->match_bytes(*byte_pattern, options, switches.global, limits);
        }
        if (!failure) {
            fresh->bytes_utf8 = false;
            fresh->bytes = utf8_to_gbk(std::move(fresh->bytes));
        }
    }
    if (!failure && byte_pattern)
        failure = fresh->match_bytes(*byte_pattern, options, switches.global, limits);
    if (!failure) {
        fresh->units = gbk_to_utf16(keeps_bytes ? fresh->bytes : subject);
        fresh->bytes = Text();
        failure = fresh->match_units(pattern_units, options, switches.global, limits);
    }
    state_ = std::move(fresh);
    report({state_->pattern, subject_size, match_count(), *failure, state_->matched_bytes,
            state_->parts, state_->bytes_utf8});
    return failure->empty();
}

Text RegexMatcher::pattern() const {
    return state_->pattern;
}

// Put together in GBK a piece at a time: narrowing pieces of units one by one
// gives what narrowing them joined gives, since no piece ends inside a
// surrogate pair and none holds a zero unit.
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
    out += state.piece(kept_up_to, state.subject_size());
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
