#include "pattern/pcre2_regex.hpp"

#include "cpu_time/cpu_time.hpp"

// The functions named with their width (pcre2_match_16): the 16-bit library.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <type_traits>

namespace orvu::pcre2 {

namespace {

// The limits of one search (one pcre2_match call). A lazy group that runs
// across a whole 50 MiB page costs about one match step per character, so the
// match limit leaves room for that and still stops a runaway search of the JIT
// in about a tenth of a second.
constexpr uint32_t match_limit = 100'000'000;
// Depth and heap only bind the interpreter: about as many nested backtracking
// points as the JIT stack below holds.
constexpr uint32_t depth_limit = 1'000'000;
constexpr uint32_t heap_limit_kib = 128 * 1024;
// A group repeated once per character, like "(.|\n)*?", takes some 32 bytes of
// JIT stack a round: 8 MiB carries one across a chapter page of 250 000
// characters. The stack is address space until used.
constexpr std::size_t jit_stack_start = 32 * 1024;
constexpr std::size_t jit_stack_max = 8 * 1024 * 1024;

// PCRE2's functions and types of one code unit width, by the unit.
template <typename Unit>
struct Api;

#define ORVU_PCRE2_API(UNIT, WIDTH)                                                          \
    template <>                                                                              \
    struct Api<UNIT> {                                                                       \
        using code = pcre2_code_##WIDTH;                                                     \
        using match_data = pcre2_match_data_##WIDTH;                                         \
        using match_context = pcre2_match_context_##WIDTH;                                   \
        using compile_context = pcre2_compile_context_##WIDTH;                               \
        using jit_stack = pcre2_jit_stack_##WIDTH;                                           \
        using callout_block = pcre2_callout_block_##WIDTH;                                   \
        using sptr = PCRE2_SPTR##WIDTH;                                                      \
        using uchar = PCRE2_UCHAR##WIDTH;                                                    \
        static constexpr auto compile = pcre2_compile_##WIDTH;                               \
        static constexpr auto code_free = pcre2_code_free_##WIDTH;                           \
        static constexpr auto compile_context_create = pcre2_compile_context_create_##WIDTH; \
        static constexpr auto compile_context_free = pcre2_compile_context_free_##WIDTH;     \
        static constexpr auto set_newline = pcre2_set_newline_##WIDTH;                       \
        static constexpr auto jit_compile = pcre2_jit_compile_##WIDTH;                       \
        static constexpr auto pattern_info = pcre2_pattern_info_##WIDTH;                     \
        static constexpr auto match_data_create_from_pattern =                               \
            pcre2_match_data_create_from_pattern_##WIDTH;                                    \
        static constexpr auto match_data_free = pcre2_match_data_free_##WIDTH;               \
        static constexpr auto match_context_create = pcre2_match_context_create_##WIDTH;     \
        static constexpr auto match_context_free = pcre2_match_context_free_##WIDTH;         \
        static constexpr auto set_match_limit = pcre2_set_match_limit_##WIDTH;               \
        static constexpr auto set_depth_limit = pcre2_set_depth_limit_##WIDTH;               \
        static constexpr auto set_heap_limit = pcre2_set_heap_limit_##WIDTH;                 \
        static constexpr auto set_callout = pcre2_set_callout_##WIDTH;                       \
        static constexpr auto jit_stack_create = pcre2_jit_stack_create_##WIDTH;             \
        static constexpr auto jit_stack_free = pcre2_jit_stack_free_##WIDTH;                 \
        static constexpr auto jit_stack_assign = pcre2_jit_stack_assign_##WIDTH;             \
        static constexpr auto match = pcre2_match_##WIDTH;                                   \
        static constexpr auto jit_match = pcre2_jit_match_##WIDTH;                           \
        static constexpr auto get_ovector_pointer = pcre2_get_ovector_pointer_##WIDTH;       \
        static constexpr auto get_error_message = pcre2_get_error_message_##WIDTH;           \
    }

ORVU_PCRE2_API(char16_t, 16);
#undef ORVU_PCRE2_API

// Owners of PCRE2's objects of one width, each freeing its object.
template <typename Unit>
struct Owners {
    using A = Api<Unit>;
    template <typename T, auto free>
    struct Free {
        void operator()(T* object) const noexcept { free(object); }
    };
    using Code = std::unique_ptr<typename A::code, Free<typename A::code, A::code_free>>;
    using MatchData =
        std::unique_ptr<typename A::match_data, Free<typename A::match_data, A::match_data_free>>;
    using MatchContext = std::unique_ptr<typename A::match_context,
                                         Free<typename A::match_context, A::match_context_free>>;
    using CompileContext =
        std::unique_ptr<typename A::compile_context,
                        Free<typename A::compile_context, A::compile_context_free>>;
    using JitStack =
        std::unique_ptr<typename A::jit_stack, Free<typename A::jit_stack, A::jit_stack_free>>;
};

template <typename Unit>
constexpr bool is_utf16 = std::is_same_v<Unit, char16_t>;

// UTF-16 text is read as characters; bytes each stand for themselves.
template <typename Unit>
uint32_t compile_flags(const CompileOptions& options) {
    uint32_t flags = is_utf16<Unit> ? PCRE2_UTF : 0;
    if (!options.case_sensitive) flags |= PCRE2_CASELESS;
    flags |= options.multi_line ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;
    return flags;
}

// JIT code allows invalid UTF-16 in a subject at no cost.
//
// The interpreter is different on two counts. Allowing invalid UTF makes it
// check the subject from the offset to the end on every search, which no option
// turns off, so a global run over a big page would take quadratic time; its
// code leaves that out, and find_all checks the subject once instead. And it
// counts its match limit afresh at every start position, which a long line
// that every start scans to its end escapes; its code calls out before every
// pattern item, and the callout counts the steps of the whole search.
template <typename Unit>
constexpr uint32_t jit_flags = is_utf16<Unit> ? PCRE2_MATCH_INVALID_UTF : 0;
constexpr uint32_t interpreter_flags = PCRE2_AUTO_CALLOUT;

// PCRE2's own text for an error code; the 16-bit library writes it in UTF-16,
// and its messages are ASCII.
template <typename Unit>
std::string message_of(int code) {
    std::array<typename Api<Unit>::uchar, 256> buffer{};
    const int length = Api<Unit>::get_error_message(code, buffer.data(), buffer.size());
    std::string message;
    for (int i = 0; i < length; ++i)
        message += static_cast<char>(buffer[static_cast<std::size_t>(i)] & 0x7F);
    return message;
}

template <typename Unit>
typename Owners<Unit>::Code compile_code(std::basic_string_view<Unit> pattern, uint32_t flags,
                                         CompileError* error) {
    using A = Api<Unit>;
    typename Owners<Unit>::CompileContext context(A::compile_context_create(nullptr));
    if (!context) return nullptr;
    A::set_newline(context.get(), PCRE2_NEWLINE_LF);  // "." stops at a line feed only
    int code = 0;
    PCRE2_SIZE offset = 0;
    typename Owners<Unit>::Code compiled(
        A::compile(reinterpret_cast<typename A::sptr>(pattern.data()), pattern.size(), flags, &code,
                   &offset, context.get()));
    if (!compiled && error) *error = {code, offset, message_of<Unit>(code)};
    return compiled;
}

std::chrono::nanoseconds clock_reading(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The end of a run's CPU time. This thread's CPU clock is read by a system call
// of about a microsecond, as dear as a whole short search; the coarse monotonic
// clock is a word the kernel updates every tick, read in a few nanoseconds. A
// thread spends no more CPU time than passes on the wall, so as long as less
// wall time can have passed since the CPU clock was last read than was left
// then (the coarse clock lags by up to one tick), the time cannot be spent and
// the CPU clock is not read: every answer is the one reading it would give.
class CpuDeadline {
  public:
    explicit CpuDeadline(std::chrono::nanoseconds cpu_time) {
        const std::chrono::nanoseconds now = read_clocks();
        if (cpu_time < std::chrono::nanoseconds::max() - now) deadline_ = now + cpu_time;
        left_ = cpu_time;
    }

    bool passed() {
        if (deadline_ == std::chrono::nanoseconds::max()) return false;
        if (clock_reading(CLOCK_MONOTONIC_COARSE) - read_at_ + tick() < left_) return false;
        const std::chrono::nanoseconds now = read_clocks();
        if (now >= deadline_) return true;
        left_ = deadline_ - now;
        return false;
    }

  private:
    static std::chrono::nanoseconds tick() {
        static const std::chrono::nanoseconds resolution = [] {
            timespec tick{};
            ::clock_getres(CLOCK_MONOTONIC_COARSE, &tick);
            return std::chrono::seconds(tick.tv_sec) + std::chrono::nanoseconds(tick.tv_nsec);
        }();
        return resolution;
    }

    // The wall clock first: the CPU time read after it can only be later.
    std::chrono::nanoseconds read_clocks() {
        read_at_ = clock_reading(CLOCK_MONOTONIC_COARSE);
        return thread_cpu_time();
    }

    std::chrono::nanoseconds deadline_ = std::chrono::nanoseconds::max();  // on the CPU clock
    std::chrono::nanoseconds read_at_{};  // on the coarse monotonic clock
    std::chrono::nanoseconds left_ = std::chrono::nanoseconds::max();
};

// What the interpreter's callout counts and looks at. Steps are counted per
// search; the clock is read every so many steps, which costs nothing to speak of.
struct InterpreterWatch {
    static constexpr uint32_t steps_between_clock_reads = 1 << 16;
    uint32_t steps = 0;
    CpuDeadline* deadline = nullptr;
};

// A callout's own code for "the run's CPU time is spent".
constexpr int budget_spent_code = PCRE2_ERROR_CALLOUT;

template <typename Unit>
int count_step(typename Api<Unit>::callout_block*, void* data) {
    auto& watch = *static_cast<InterpreterWatch*>(data);
    if (++watch.steps > match_limit) return PCRE2_ERROR_MATCHLIMIT;
    if (watch.steps % InterpreterWatch::steps_between_clock_reads == 0 && watch.deadline &&
        watch.deadline->passed())
        return budget_spent_code;
    return 0;
}

SearchResult result_of(int rc) {
    if (rc >= 0) return SearchResult::matched;
    switch (rc) {
        case PCRE2_ERROR_NOMATCH: return SearchResult::no_match;
        case PCRE2_ERROR_MATCHLIMIT:
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_HEAPLIMIT:
        case PCRE2_ERROR_JIT_STACKLIMIT: return SearchResult::limit_reached;
        case budget_spent_code: return SearchResult::budget_spent;
        default: return SearchResult::error;
    }
}

bool is_lead_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_trail_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool is_valid_utf16(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (is_trail_surrogate(units[i])) return false;
        if (!is_lead_surrogate(units[i])) continue;
        if (i + 1 == units.size() || !is_trail_surrogate(units[i + 1])) return false;
        ++i;
    }
    return true;
}

// The offset one character after offset: a surrogate pair is one character.
std::size_t next_character(std::u16string_view subject, std::size_t offset) {
    if (offset + 1 < subject.size() && is_lead_surrogate(subject[offset]) &&
        is_trail_surrogate(subject[offset + 1]))
        return offset + 2;
    return offset + 1;
}

// The interpreter is told that a subject is valid UTF when it is, so that it
// does not check it again on every search.
uint32_t interpreter_search_options(std::u16string_view subject) {
    return is_valid_utf16(subject) ? PCRE2_NO_UTF_CHECK : 0;
}

}  // namespace

template <typename Unit>
struct BasicRegex<Unit>::Compiled {
    using A = Api<Unit>;
    typename Owners<Unit>::Code code;
    bool jit = false;
    int group_count = 0;
    typename Owners<Unit>::MatchData match_data;
    typename Owners<Unit>::MatchContext match_context;
    typename Owners<Unit>::JitStack jit_stack;
    InterpreterWatch watch;  // of the current search, kept by count_step
    int last_code = 0;       // what the last pcre2_match call gave

    bool set_up() {
        uint32_t captures = 0;
        A::pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
        group_count = static_cast<int>(captures);
        match_data.reset(A::match_data_create_from_pattern(code.get(), nullptr));
        match_context.reset(A::match_context_create(nullptr));
        if (!match_data || !match_context) return false;
        A::set_match_limit(match_context.get(), match_limit);
        A::set_depth_limit(match_context.get(), depth_limit);
        A::set_heap_limit(match_context.get(), heap_limit_kib);
        if (!jit) {
            A::set_callout(match_context.get(), count_step<Unit>, &watch);
            return true;
        }
        jit_stack.reset(A::jit_stack_create(jit_stack_start, jit_stack_max, nullptr));
        if (!jit_stack) return false;
        A::jit_stack_assign(match_context.get(), nullptr, jit_stack.get());
        return true;
    }

    // One pcre2_match call; on a match its offsets are in the match data.
    SearchResult search(Units subject, std::size_t offset, uint32_t search_options = 0,
                        CpuDeadline* deadline = nullptr) {
        if (offset > subject.size()) return SearchResult::no_match;
        if (deadline && deadline->passed()) return SearchResult::budget_spent;
        watch.steps = 0;
        watch.deadline = deadline;
        // The JIT's own entry skips the checks of the general one, a good part
        // of a short search.
        const auto match = jit ? A::jit_match : A::match;
        last_code =
            match(code.get(), reinterpret_cast<typename A::sptr>(subject.data()), subject.size(),
                  offset, search_options, match_data.get(), match_context.get());
        return result_of(last_code);
    }

    const PCRE2_SIZE* ovector() const { return A::get_ovector_pointer(match_data.get()); }
    std::size_t span_count() const { return static_cast<std::size_t>(group_count) + 1; }

    // PCRE2_UNSET is the largest PCRE2_SIZE, so unset groups come out as Span::unset.
    static_assert(PCRE2_UNSET == Span::unset);

    template <typename Out>
    void copy_spans(Out out) const {
        const PCRE2_SIZE* offsets = ovector();
        for (std::size_t i = 0; i < span_count(); ++i)
            *out++ = Span{offsets[2 * i], offsets[2 * i + 1]};
    }
};

template <typename Unit>
BasicRegex<Unit>::BasicRegex(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
template <typename Unit>
BasicRegex<Unit>::BasicRegex(BasicRegex&&) noexcept = default;
template <typename Unit>
BasicRegex<Unit>& BasicRegex<Unit>::operator=(BasicRegex&&) noexcept = default;
template <typename Unit>
BasicRegex<Unit>::~BasicRegex() = default;

template <typename Unit>
std::optional<BasicRegex<Unit>> BasicRegex<Unit>::compile(Units pattern,
                                                          const CompileOptions& options,
                                                          CompileError* error) {
    auto compiled = std::make_unique<Compiled>();
    const uint32_t flags = compile_flags<Unit>(options);
    if (options.allow_jit) {
        compiled->code = compile_code(pattern, flags | jit_flags<Unit>, error);
        if (!compiled->code) return std::nullopt;
        compiled->jit = Api<Unit>::jit_compile(compiled->code.get(), PCRE2_JIT_COMPLETE) == 0;
    }
    if (!compiled->jit) {
        compiled->code = compile_code(pattern, flags | interpreter_flags, error);
        if (!compiled->code) return std::nullopt;
    }
    if (!compiled->set_up()) {
        if (error) *error = {PCRE2_ERROR_NOMEMORY, 0, message_of<Unit>(PCRE2_ERROR_NOMEMORY)};
        return std::nullopt;
    }
    return BasicRegex(std::move(compiled));
}

template <typename Unit>
int BasicRegex<Unit>::group_count() const noexcept {
    return compiled_->group_count;
}

template <typename Unit>
bool BasicRegex<Unit>::uses_jit() const noexcept {
    return compiled_->jit;
}

template <typename Unit>
SearchResult BasicRegex<Unit>::find_next(Units subject, std::size_t offset,
                                         std::span<Span> groups) {
    if (groups.size() < compiled_->span_count()) {
        compiled_->last_code = 0;
        return SearchResult::error;
    }
    const SearchResult result = compiled_->search(subject, offset);
    if (result == SearchResult::matched) compiled_->copy_spans(groups.begin());
    return result;
}

template <typename Unit>
SearchResult BasicRegex<Unit>::find_all(Units subject, bool global, std::vector<Span>& spans,
                                        const RunLimits& limits) {
    const std::size_t given = spans.size();
    const uint32_t search_options = compiled_->jit ? 0 : interpreter_search_options(subject);
    CpuDeadline deadline(limits.cpu_time);
    std::size_t matches = 0;
    std::size_t offset = 0;
    for (;;) {
        SearchResult result = compiled_->search(subject, offset, search_options, &deadline);
        if (result == SearchResult::no_match) break;
        if (result == SearchResult::matched && ++matches > limits.max_matches)
            result = SearchResult::too_many_matches;
        if (result != SearchResult::matched) {
            spans.resize(given);
            return result;
        }
        compiled_->copy_spans(std::back_inserter(spans));
        if (!global) break;
        const PCRE2_SIZE start = compiled_->ovector()[0];
        const PCRE2_SIZE end = compiled_->ovector()[1];
        // An empty match moves the next search on by one character rather
        // than retrying the same place for a non-empty match.
        offset = end > start ? end : next_character(subject, std::max(start, end));
    }
    return spans.size() > given ? SearchResult::matched : SearchResult::no_match;
}

template <typename Unit>
std::string BasicRegex<Unit>::failure(SearchResult result) const {
    const int code = compiled_->last_code;
    const bool from_pcre2 = result == SearchResult::limit_reached || result == SearchResult::error;
    if (!from_pcre2 || code >= 0 || code == budget_spent_code) return describe(result);
    return message_of<Unit>(code) + " (PCRE2 error " + std::to_string(code) + ")";
}

template class BasicRegex<char16_t>;

const char* describe(SearchResult result) {
    switch (result) {
        case SearchResult::matched: return "matched";
        case SearchResult::no_match: return "no match";
        case SearchResult::limit_reached:
            return "a search ran into the match, depth, heap or JIT stack limit";
        case SearchResult::budget_spent: return "the run's CPU time was spent";
        case SearchResult::too_many_matches: return "more matches than a run may keep";
        case SearchResult::error: return "the search could not be made";
    }
    return "";
}

}  // namespace orvu::pcre2
