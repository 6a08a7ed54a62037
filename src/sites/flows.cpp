#include "sites/flows.hpp"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "pattern/regex_matcher.hpp"
#include "sites/freed_memory.hpp"
#include "text/codepage.hpp"
#include "web/fetch.hpp"
#include "web/gunzip.hpp"

namespace orvu {

const Text& search_failed_text() {
    static const Text text = gbk_literal(u8"未找到小说，请检查关键词！");
    return text;
}

const Text& nothing_found_text() {
    static const Text text = gbk_literal(u8"未找到小说，请检查关键词");
    return text;
}

const Text& links_failed_text() {
    static const Text text = gbk_literal(u8"出错了！");
    return text;
}

const Text& download_window_caption() {
    static const Text text = gbk_literal(u8"小说下载 - Orvu云小说");
    return text;
}

namespace {

constexpr int address_column = 2;
constexpr int label_column = 1;

// Written in place: a page of results numbers tens of thousands of rows.
Text row_number(int row) {
    std::array<char, 12> digits;
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), row + 1);
    return Text::adopt_zero_free(std::string(digits.data(), written.ptr));
}

// Every pattern of the sites runs the same way: letter case ignored, "^" and "$"
// at the ends of the page only, every match. The matcher takes the page over.
bool run_site_pattern(RegexMatcher& matcher, const Text& pattern, Text&& page,
                      PageEncoding encoding) {
    if (encoding == PageEncoding::utf8)
        return matcher.run_utf8(pattern, std::move(page), false, false, true);
    return matcher.run(pattern, std::move(page), false, false, true);
}

// What a row holds besides its number: the label or title, and the address.
struct RowCells {
    Text label;
    Text address;
};

// The two error boxes of a fill: the pattern could not run, or found nothing.
struct FillErrors {
    const Text& run_failed;
    const Text& found_nothing;
};

// Runs a site pattern over the page and appends one row per match, in page
// order, numbered from 1. The matcher lives until the fill returns, whichever
// way it does.
// Pages of a few hundred KB leave nothing worth handing back.
constexpr std::size_t large_page_bytes = 4 << 20;

// Once a large page's run has ended, whichever way, what it freed goes back to
// the system.
struct LargePageRun {
    bool large;
    ~LargePageRun() {
        if (large) hand_back_freed_memory();
    }
};

template <typename CellsOfMatch>
int fill_rows(const Text& pattern, Text&& page, PageEncoding encoding, ListView& list,
              MessageBox& messages, const FillErrors& errors, CellsOfMatch cells_of_match) {
    const LargePageRun run{page.size() >= large_page_bytes};  // ends after the matcher
    RegexMatcher matcher;
    if (!run_site_pattern(matcher, pattern, std::move(page), encoding)) {
        messages.show(errors.run_failed, MessageIcon::stop);
        return 0;
    }
    const int count = matcher.match_count();
    if (count == 0) {
        messages.show(errors.found_nothing, MessageIcon::stop);
        return 0;
    }
    list.expect_rows(count);
    for (int match = 1; match <= count; ++match) {
        RowCells cells = cells_of_match(matcher, match);
        const int row = list.insert_row();
        list.put_cell(row, 0, row_number(row));
        list.put_cell(row, label_column, std::move(cells.label));
        list.put_cell(row, address_column, std::move(cells.address));
    }
    return count;
}

struct PageText {
    Text text;
    PageEncoding encoding;
};

// The body is taken over, not copied: a page can be tens of MiB. A UTF-8 page
// is left as it is, for the fill to convert what it takes.
PageText page_text(Bytes&& body, BookPageBody kind) {
    switch (kind) {
        case BookPageBody::utf8_body: return {body_as_text(std::move(body)), PageEncoding::utf8};
        case BookPageBody::plain_body: return {body_as_text(std::move(body)), PageEncoding::gbk};
        case BookPageBody::gzip_utf8_body: {
            Text decoded = body_as_text(gunzip_body(body));
            body.clear();
            return {std::move(decoded), PageEncoding::utf8};
        }
    }
    return {{}, PageEncoding::gbk};
}

}  // namespace

void search_books(MainWindowParts& main) {
    const SiteIndex site = main.site.current_item();
    const SiteProfile* profile = profile_for(site);
    if (!profile) return;
    const Text address = search_address(site, main.keyword.text());
    fill_result_list(body_as_text(fetch_page(address)), *profile, main.results, main.messages,
                     profile->search_page_utf8 ? PageEncoding::utf8 : PageEncoding::gbk);
}

int fill_result_list(Text page, const SiteProfile& profile, ListView& results, MessageBox& messages,
                     PageEncoding encoding) {
    results.delete_all_rows();
    return fill_rows(profile.result_pattern, std::move(page), encoding, results, messages,
                     {search_failed_text(), nothing_found_text()},
                     [&profile](const RegexMatcher& matcher, int match) {
                         Text title;
                         for (int group : profile.title_submatches) {
                             if (title.empty()) {
                                 title = matcher.sub_match_text(match, group);
                             } else {
                                 title += matcher.sub_match_text(match, group);
                             }
                         }
                         return RowCells{std::move(title),
                                         matcher.sub_match_text(match, profile.address_submatch)};
                     });
}

void open_result(MainWindowParts& main) {
    const int row = main.results.selected_row();
    if (row == -1) return;
    const SiteIndex site = main.site.current_item();
    if (!profile_for(site)) return;
    const Text cell = main.results.cell(row, address_column);
    main.download_page_address.set_text(book_page_address(site, cell, main.endpoints));
    main.download_window.open_download_window();
}

void list_download_links(MainWindowParts& main, DownloadWindowParts& window) {
    window.caption.set_caption(download_window_caption());
    const SiteProfile* profile = profile_for(main.site.current_item());
    if (!profile) return;
    PageText page =
        page_text(fetch_page(main.download_page_address.text()), profile->book_page_body);
    fill_link_list(std::move(page.text), *profile, window.links, window.messages, page.encoding);
}

int fill_link_list(Text page, const SiteProfile& profile, ListView& links, MessageBox& messages,
                   PageEncoding encoding) {
    return fill_rows(
        profile.link_pattern, std::move(page), encoding, links, messages,
        {links_failed_text(), links_failed_text()}, [](const RegexMatcher& matcher, int match) {
            return RowCells{matcher.sub_match_text(match, 2), matcher.sub_match_text(match, 1)};
        });
}

void start_download(MainWindowParts& main, DownloadWindowParts& window) {
    const SiteIndex site = main.site.current_item();
    const SiteProfile* profile = profile_for(site);
    if (!profile) return;
    const int row = window.links.selected_row();
    if (row == -1) return;
    const Text address_cell = window.links.cell(row, address_column);
    if (profile->download_kind == DownloadKind::browser_navigate) {
        window.browser.set_address(download_address(site, address_cell, {}, main.endpoints));
        return;
    }
    const Text label_cell = window.links.cell(row, label_column);
    const std::optional<Bytes> wide =
        text_to_wide_oem(download_address(site, address_cell, label_cell, main.endpoints));
    if (wide && !wide->empty()) window.prompt.open(*wide);
}

}  // namespace orvu
