// The text operations on arbitrary bytes: searches, replacements, splits and
// trims step by whole GBK characters, so a marker is found only where a
// character begins; and every result is a well-formed Text.
//
// Input: a byte of switches, a start and a count (signed bytes), then the
// text, a marker and a second marker, separated by zero bytes.

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "text/extract.hpp"
#include "text/text_ops.hpp"

namespace {

using namespace orvu;
using fuzz::contains;
using fuzz::well_formed;

// One run's choices. start is 1-based and may be zero or negative. count is present only when
// switch bit 1 is set; it serves as the replacement limit, as the reverse search's signal to pass
// start, and as the part's length.
struct Case {
    Text text;
    Text marker;
    Text other;
    int start = 1;
    std::optional<int> count;
    bool ignore_case = false;
};

// start and count are signed bytes, so they range over -128..127; a byte of 0xFF gives -1. Fields
// that the input runs out before are empty.
Case read_case(fuzz::Input& input) {
    Case c;
    const uint8_t switches = input.byte();
    c.ignore_case = switches & 1;
    c.start = static_cast<int8_t>(input.byte());
    const int count = static_cast<int8_t>(input.byte());
    if (switches & 2) c.count = count;
    c.text = Text(input.field());
    c.marker = Text(input.field());
    c.other = Text(input.field());
    return c;
}

// Turns a 1-based start into a byte index, with starts below 1 clamped to the first byte: start 3
// gives 2, and start -5 gives 0.
std::size_t first_index(int start) {
    return start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
}

// The byte indexes where the characters of bytes begin, walking from the first.
std::vector<std::size_t> character_starts(std::string_view bytes) {
    std::vector<std::size_t> starts;
    // Each step moves by the width of the character at i, so no index inside a multi-byte
    // character is listed.
    for (std::size_t i = 0; i < bytes.size(); i += gbk_char_length(bytes, i))
        starts.push_back(i);
    return starts;
}

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether marker stands at index: byte for byte, except that the ASCII letters
// of the marker's single-byte characters fold when case is ignored.
bool stands_at(std::string_view bytes, std::size_t index, std::string_view marker,
               bool ignore_case) {
    // Checked before substr, so here always spans the whole marker.
    if (index + marker.size() > bytes.size()) return false;
    const std::string_view here = bytes.substr(index, marker.size());
    if (!ignore_case) return here == marker;
    // The marker's own characters decide which bytes are single-byte letters. A byte of a
    // multi-byte character is compared exactly even if it falls in A..Z.
    for (std::size_t j : character_starts(marker)) {
        const std::size_t width = gbk_char_length(marker, j);
        if (width == 1 ? folded(here[j]) != folded(marker[j])
                       : here.substr(j, width) != marker.substr(j, width))
            return false;
    }
    return true;
}

// Reference for text_search: the 1-based position of the first match, or -1. A start past the end
// gives -1 before the empty-marker rule applies. So an empty marker gives -1 in an empty text, and
// 1 otherwise, whatever the start.
int expected_search(const Case& c) {
    const std::string_view bytes = c.text.view();
    const std::size_t first = first_index(c.start);
    if (first >= bytes.size()) return -1;
    if (c.marker.empty()) return 1;
    // A start inside a character steps on from there, as the text is walked from it.
    for (std::size_t i = first; i < bytes.size(); i += gbk_char_length(bytes, i)) {
        if (stands_at(bytes, i, c.marker.view(), c.ignore_case)) return static_cast<int>(i) + 1;
    }
    return -1;
}

void check_search(const Case& c) {
    FUZZ_CHECK(text_search(c.text, c.marker, c.start, c.ignore_case) == expected_search(c));
}

// start is passed only when count is set. Case is never ignored here. Text "abab", marker "ab",
// start 4: the limit is 3, so only the match at index 0 fits, and 1 is expected.
void check_reverse_search(const Case& c) {
    const std::string_view bytes = c.text.view();
    const std::optional<int> start = c.count ? std::optional<int>(c.start) : std::nullopt;
    const int found = text_reverse_search(c.text, c.marker, start);
    if (c.marker.empty() || (start && *start <= 1)) {
        FUZZ_CHECK(found == -1);
        return;
    }
    // start is above 1 here, so start - 1 cannot go negative before the cast.
    const std::size_t limit =
        start ? std::min(bytes.size(), static_cast<std::size_t>(*start) - 1) : bytes.size();
    int expected = -1;
    // The walk runs forward and overwrites expected, so the last match that fits is kept.
    for (std::size_t i : character_starts(bytes)) {
        if (i + c.marker.size() <= limit && stands_at(bytes, i, c.marker.view(), false))
            expected = static_cast<int>(i) + 1;
    }
    FUZZ_CHECK(found == expected);
}

// Replacing is searching from where the last replacement ended.
Text replaced_by_searching(const Case& c, bool case_sensitive) {
    const std::string_view bytes = c.text.view();
    const std::size_t first = first_index(c.start);
    // An empty text or marker, a start past the end, or a count of zero or less leaves the text
    // unchanged.
    if (bytes.empty() || c.marker.empty() || first >= bytes.size() || (c.count && *c.count <= 0))
        return c.text;
    std::string out(bytes.substr(0, first));
    int from = static_cast<int>(first) + 1;
    for (int replaced = 0; !c.count || replaced < *c.count; ++replaced) {
        const int at = text_search(c.text, c.marker, from, !case_sensitive);
        if (at == -1) break;
        out.append(
            bytes.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(at - from)));
        out.append(c.other.view());
        from = at + c.marker.length();
    }
    out.append(bytes.substr(static_cast<std::size_t>(from - 1)));
    return Text(out);
}

void check_replace(const Case& c) {
    for (bool case_sensitive : {true, false}) {
        const Text result =
            text_replace(c.text, c.marker, c.other, c.start, c.count, case_sensitive);
        FUZZ_CHECK(well_formed(result));
        FUZZ_CHECK(result == replaced_by_searching(c, case_sensitive));
    }
    // replace_pairs must equal applying each pair in turn, there, back and there again, with the
    // same options.
    const ReplaceOptions options{c.count, c.start, !c.ignore_case};
    const FindReplace there{c.marker, c.other};
    const FindReplace back{c.other, c.marker};
    Text chained = c.text;
    for (const FindReplace* pair : {&there, &back, &there}) {
        chained = text_replace(chained, pair->find, pair->replacement, options.start, options.count,
                               options.case_sensitive);
    }
    FUZZ_CHECK(replace_pairs(c.text, options, there, back, there) == chained);
}

// Joining the pieces with the marker gives the text back; empty text gives no pieces at all.
void check_split(const Case& c) {
    const TextArray pieces = text_split(c.text, c.marker);
    if (c.text.empty()) {
        FUZZ_CHECK(pieces.empty());
        return;
    }
    Text joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        FUZZ_CHECK(well_formed(pieces[i]));
        if (i > 0) joined += c.marker;
        joined += pieces[i];
    }
    // Only a final separator is lost.
    FUZZ_CHECK(joined == c.text || joined + c.marker == c.text);
}

bool begins_with_blank(const Text& text) {
    const std::string_view bytes = text.view();
    // A blank here is an ASCII space or the two-byte sequence compared below; only the front of
    // the text is tested.
    return !bytes.empty() && (bytes[0] == ' ' || bytes.substr(0, 2) == "\xA1\xA1");
}

// The trimmed text is a piece of the original that starts with no blank, and trimming it again
// changes nothing. Removing blanks is idempotent too.
void check_blanks(const Text& text) {
    const Text trimmed = text_trim(text);
    FUZZ_CHECK(well_formed(trimmed));
    FUZZ_CHECK(contains(text.view(), trimmed.view()));
    FUZZ_CHECK(!begins_with_blank(trimmed));
    FUZZ_CHECK(text_trim(trimmed) == trimmed);
    // Trimming cuts whole blank characters only, so the character walk is unchanged.
    const Text without_blanks = text_remove_blanks(text);
    FUZZ_CHECK(well_formed(without_blanks));
    FUZZ_CHECK(text_remove_blanks(trimmed) == without_blanks);
    FUZZ_CHECK(text_remove_blanks(without_blanks) == without_blanks);
}

void check_lower(const Text& text) {
    const Text lowered = text_lower(text);
    FUZZ_CHECK(lowered.size() == text.size());
    FUZZ_CHECK(text_lower(lowered) == lowered);
    // Only bytes at character starts are tested, since a byte inside a multi-byte character may
    // fall in A..Z.
    for (std::size_t i : character_starts(lowered.view()))
        FUZZ_CHECK(!(lowered.view()[i] >= 'A' && lowered.view()[i] <= 'Z'));
}

void check_parts(const Case& c) {
    const std::string_view bytes = c.text.view();
    // Without count, the length is the text's length, so the part runs to the end.
    const int length = c.count.value_or(c.text.length());
    const Text part = text_part(c.text, c.start, length);
    // In range, the part is the bytes from start - 1, and substr clamps at the end: "hello", start
    // 2, count 3 gives "ell".
    if (c.start >= 1 && c.start <= c.text.length() && length > 0) {
        FUZZ_CHECK(part.view() == bytes.substr(static_cast<std::size_t>(c.start) - 1,
                                               static_cast<std::size_t>(length)));
    } else {
        FUZZ_CHECK(part.empty());
    }
    const Text left = text_left(c.text, c.start);
    const Text right = text_right(c.text, c.start);
    // left and right both take start bytes, clamped to the text's size; a start of 0 or less gives
    // empty. With "hello" and start 2, left is "he" and right is "lo".
    const std::size_t kept = c.start <= 0 ? 0 : std::min(bytes.size(), std::size_t(c.start));
    FUZZ_CHECK(left.view() == bytes.substr(0, kept));
    FUZZ_CHECK(right.view() == bytes.substr(bytes.size() - kept));
}

void check_between(const Case& c) {
    const Text between = text_between(c.text, c.marker, c.other, c.start, c.ignore_case);
    FUZZ_CHECK(well_formed(between));
    FUZZ_CHECK(contains(c.text.view(), between.view()));
    // Without the quote marker and letter case, the markers enclose it in the text.
    const bool plain_markers = !contains(c.marker.view(), quote_marker().view()) &&
                               !contains(c.other.view(), quote_marker().view());
    if (!between.empty() && plain_markers && !c.ignore_case) {
        FUZZ_CHECK(contains(c.text.view(), (c.marker + between + c.other).view()));
    }
}

// The value is a trimmed piece of the line, and a line with no colon gives none.
void check_header_line(const Text& line) {
    const Text value = header_line_value(line);
    FUZZ_CHECK(well_formed(value));
    FUZZ_CHECK(text_trim(value) == value);
    FUZZ_CHECK(contains(line.view(), value.view()));
    if (!contains(line.view(), ":")) FUZZ_CHECK(value.empty());
}

// Plain decimal numbers within the int range read as the standard library reads them.
void check_to_int(const Text& text) {
    const int value = text_to_int(text);
    const std::string_view bytes = text.view();
    // At most ten bytes of digits, with a minus only first.
    const bool plain = !bytes.empty() && bytes.size() <= 10 &&
                       bytes.find_first_not_of("-0123456789") == std::string_view::npos &&
                       bytes.find('-', 1) == std::string_view::npos;
    int expected = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), expected);
    // from_chars rejects a lone "-" and an out-of-range value such as "9999999999", so those
    // inputs check nothing.
    if (plain && error == std::errc() && end == bytes.data() + bytes.size())
        FUZZ_CHECK(value == expected);
}

}  // namespace

// Every check takes the same const Case, so their order changes nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const Case c = read_case(input);
    check_search(c);
    check_reverse_search(c);
    check_replace(c);
    check_split(c);
    check_blanks(c.text);
    check_lower(c.text);
    check_parts(c);
    check_between(c);
    check_header_line(c.text);
    check_to_int(c.text);
    return 0;
}
