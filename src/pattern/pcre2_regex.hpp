#pragma once

// A compiled regular expression over UTF-16 text, read as characters, and the
// searches the pattern matcher makes with it. This is the only part of the program that talks to
// PCRE2; none of its types show here.
//
// Every search runs under limits (match steps per search, backtracking depth,
// heap and JIT stack), so that a pattern and a page that would make it run
// away end it with limit_reached instead. A run over a whole page (find_all)
// also has limits of its own: CPU time and the number of matches.

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvu::pcre2 {

struct CompileOptions {
    bool case_sensitive = false;
    bool multi_line = true;  // "^" and "$" at line feeds too; else only at the ends of the text
    bool allow_jit = true;   // false: the interpreter, even where the JIT is there
};

// Where one group matched, in UTF-16 code units: [start, end). A group that took
// no part in the match has both ends unset.
struct Span {
    static constexpr std::size_t unset = std::numeric_limits<std::size_t>::max();
    std::size_t start = unset;
    std::size_t end = unset;

    bool is_set() const noexcept { return start != unset; }
    friend bool operator==(const Span&, const Span&) = default;
};

enum class SearchResult {
    matched,
    no_match,
    limit_reached,     // a match, depth or heap limit, or the JIT stack, ran out
    budget_spent,      // the run's CPU time ran out (find_all)
    too_many_matches,  // the run found more matches than it may keep (find_all)
    error,             // any other failure PCRE2 reports (a bad offset, no memory)
};

// "match limit reached", "CPU time of the run spent", ...
const char* describe(SearchResult result);

// What one run over a page may spend. Each search is also bounded on its own,
// but a page can hold one costly search per line.
struct RunLimits {
    std::chrono::nanoseconds cpu_time = std::chrono::nanoseconds::max();  // this thread's
    std::size_t max_matches = std::numeric_limits<std::size_t>::max();
};

// Why PCRE2 rejected a pattern, in its own words, and where (in code units).
// Example: "(b" gives offset 2, "missing closing parenthesis".
struct CompileError {
    int code = 0;
    std::size_t offset = 0;
    std::string message;
};

// Unit is char16_t: UTF-16 text (Regex).
template <typename Unit>
class BasicRegex {
  public:
    using Units = std::basic_string_view<Unit>;

    // Nothing when PCRE2 rejects the pattern. Compiled for the JIT when it is
    // allowed and there and takes the pattern, for the interpreter otherwise.
    // Invalid UTF-16 in a subject never matches with the JIT; the interpreter
    // gives error for such a subject.
    // The engine's reason is stored in error when one is given.
    static std::optional<BasicRegex> compile(Units pattern, const CompileOptions& options = {},
                                             CompileError* error = nullptr);

    BasicRegex(BasicRegex&&) noexcept;
    BasicRegex& operator=(BasicRegex&&) noexcept;
    ~BasicRegex();

    int group_count() const noexcept;  // capturing groups, the whole match not counted
    bool uses_jit() const noexcept;

    // The first match at or after offset. On a match, groups (at least
    // group_count() + 1 spans) receives the whole match, then group 1, 2...
    SearchResult find_next(Units subject, std::size_t offset, std::span<Span> groups);

    // The matches from left to right, each search going on at the end of the
    // previous match, or one character further after an empty match; only the
    // first match unless global. Appends group_count() + 1 spans per match to
    // spans and gives matched or no_match; on a failure, spans is left as it
    // was given. A run past its limits gives budget_spent or too_many_matches:
    // the CPU time is looked at before each search and, in the interpreter,
    // every few thousand steps, so a run overshoots it by one JIT search at most.
    SearchResult find_all(Units subject, bool global, std::vector<Span>& spans,
                          const RunLimits& limits = {});

    // Why the last search ended as it did, given its result: for a limit or
    // another failure of PCRE2, PCRE2's own words and code ("match limit
    // exceeded (PCRE2 error -47)"); for the run's own limits, describe(result).
    std::string failure(SearchResult result) const;

  private:
    struct Compiled;
    explicit BasicRegex(std::unique_ptr<Compiled> compiled);
    std::unique_ptr<Compiled> compiled_;
};

using Regex = BasicRegex<char16_t>;

extern template class BasicRegex<char16_t>;

}  // namespace orvu::pcre2
