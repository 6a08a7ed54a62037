// The two fills of the flows over arbitrary pages, into the in-memory list and
// message box. The rows are numbered "1" to "n" in order, one per match of the
// site's pattern, their cells the matcher's groups; a box is shown, with the
// stop icon and the flow's text, exactly when no row was added.
//
// A page in UTF-8 is also filled from as it comes, and gives the rows of its GBK.
//
// Input: a byte of switches (site, result or link list, a page in UTF-8 as
// sites 1 and 3 serve it), then the page.

#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "pattern/regex_matcher.hpp"
#include "sites/flows.hpp"
#include "sites/memory_controls.hpp"
#include "text/codepage.hpp"

namespace {

using namespace orvu;
using fuzz::well_formed;

// A cap small enough that pages of many rows reach it; CPU time enough that
// no page of libFuzzer's sizes runs out of it, so the fill and the check's own
// run agree.
constexpr MatchLimits small_limits{std::chrono::milliseconds(1000), 8};

struct Row {
    Text label;
    Text address;
};

// What the matcher finds, run the way the flows run it; nothing when it fails.
std::optional<std::vector<Row>> expected_rows(const Text& page, const SiteProfile& profile,
                                              bool links) {
    RegexMatcher matcher;
    const Text& pattern = links ? profile.link_pattern : profile.result_pattern;
    if (!matcher.run(pattern, page, false, false, true)) return std::nullopt;
    std::vector<Row> rows;
    for (int match = 1; match <= matcher.match_count(); ++match) {
        if (links) {
            rows.push_back({matcher.sub_match_text(match, 2), matcher.sub_match_text(match, 1)});
            continue;
        }
        Text title;
        for (int group : profile.title_submatches)
            title += matcher.sub_match_text(match, group);
        rows.push_back({title, matcher.sub_match_text(match, profile.address_submatch)});
    }
    return rows;
}

void check_rows(const MemoryListView& list, const std::vector<Row>& expected) {
    FUZZ_CHECK(list.rows().size() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::vector<Text>& cells = list.rows()[i];
        FUZZ_CHECK(cells.size() == 3);
        FUZZ_CHECK(cells[0] == Text(std::to_string(i + 1)));
        FUZZ_CHECK(cells[1] == expected[i].label && well_formed(cells[1]));
        FUZZ_CHECK(cells[2] == expected[i].address && well_formed(cells[2]));
    }
}

const Text& expected_message(bool links, bool run_failed) {
    if (links) return links_failed_text();
    return run_failed ? search_failed_text() : nothing_found_text();
}

// A UTF-8 page is filled from as it comes (utf8), and must give the rows of
// its GBK (page).
void check_fill(const Text& page, const std::optional<Text>& utf8, const SiteProfile& profile,
                bool links) {
    MemoryListView list(3);
    // The result list is emptied first; rows of an earlier search must go.
    if (!links) list.set_cell(list.insert_row(), 0, "earlier"_t);
    MessageLog messages;
    const Text& filled = utf8 ? *utf8 : page;
    const PageEncoding encoding = utf8 ? PageEncoding::utf8 : PageEncoding::gbk;
    const int added = links ? fill_link_list(filled, profile, list, messages, encoding)
                            : fill_result_list(filled, profile, list, messages, encoding);
    const std::optional<std::vector<Row>> expected = expected_rows(page, profile, links);
    const std::size_t expected_count = expected ? expected->size() : 0;

    FUZZ_CHECK(added >= 0 && static_cast<std::size_t>(added) == expected_count);
    check_rows(list, expected ? *expected : std::vector<Row>());
    FUZZ_CHECK(messages.shown().size() == (added == 0 ? 1u : 0u));
    if (added == 0) {
        const ShownMessage& shown = messages.shown().front();
        FUZZ_CHECK(shown.icon == MessageIcon::stop);
        FUZZ_CHECK(shown.text == expected_message(links, !expected));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_match_limits(small_limits);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const uint8_t switches = input.byte();
    const SiteProfile& profile = *profile_for((switches & 3) % 3);
    const bool links = switches & 4;
    if (switches & 64) {
        const Text utf8(input.rest());
        const Text page = utf8_to_gbk(utf8);
        check_fill(page, std::nullopt, profile, links);
        check_fill(page, utf8, profile, links);
    } else {
        check_fill(Text(input.rest()), std::nullopt, profile, links);
    }
    return 0;
}
