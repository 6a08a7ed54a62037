// sitecheck: runs the tool's real flows against the sites of this build and
// prints what they produce, so a maintainer can tell whether the sites' pages
// still fit the patterns, and if not, why.
//
//   sitecheck [OPTIONS] search SITE KEYWORD          the result rows of a search
//   sitecheck [OPTIONS] links SITE ADDRESS           the link rows of a result's download page
//   sitecheck [OPTIONS] download SITE ADDRESS LABEL  the address a download starts from
//   sitecheck [OPTIONS] road SITE KEYWORD            the three in a row: the search, the links
//                                                    of its first result, the address of the
//                                                    first link
//
// Options:
//   --set NAME=VALUE  an endpoint value in place of this build's (site1_host, site2_host,
//                     search_service_host, site3_domain, search_service_site_id,
//                     site3_download_host)
//   --ca FILE         the PEM file trusted besides the system store, in place of this
//                     build's EXTRA_CA_FILE; empty for none
//
// SITE is 1, 2 or 3. Arguments are UTF-8. Rows go to standard output one a line,
// cells separated by a tab; a control byte from a site is shown as "\xHH".
// Standard error says what each step did and, when it failed, why: each fetch's
// HTTP status and size or the HTTP library's reason, the gzip decoding (with
// zlib's reason when it stopped on an error), each pattern run's matches or
// the engine's reason, a text conversion that failed, and the message boxes
// the windows would show. The libraries' reasons come in their own words with
// their codes. Exit status: 0 when rows or an address were printed (for
// road: by every step), 1 otherwise, 2 for wrong usage.

#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pattern/regex_matcher.hpp"
#include "sites/flows.hpp"
#include "sites/memory_controls.hpp"
#include "text/codepage.hpp"
#include "text/hex_escape.hpp"
#include "web/fetch.hpp"
#include "web/gunzip.hpp"

namespace {

using namespace orvu;

constexpr int columns = 3;

// Text from a site as it may reach a terminal: a control byte (an escape
// sequence, a tab that would shift the columns) is shown as "\xHH".
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            append_hex(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}

std::string utf8(const Text& gbk) {
    return printable(gbk_to_utf8(gbk).view());
}

class ConsoleMessages final : public MessageBox {
  public:
    void show(const Text& text, MessageIcon) override {
        std::cerr << "message box: " << utf8(text) << "\n";
    }
};

struct Console {
    explicit Console(const Endpoints& site_endpoints) : endpoints(site_endpoints) {}

    Endpoints endpoints;
    MemoryComboBox site;
    MemoryEditBox keyword;
    MemoryListView results{columns};
    MemoryEditBox download_page_address;
    ConsoleMessages messages;
    MemoryCaption caption;
    MemoryListView links{columns};
    AddressLog addresses;
    DownloadWindowParts window{caption, links, addresses, addresses, messages};
    CountingOpener opener{[this] { list_download_links(main, window); }};
    MainWindowParts main{site,     keyword, results,  download_page_address,
                         messages, opener,  endpoints};
};

// --- why a step failed -------------------------------------------------------

void report_fetch(const FetchReport& report) {
    std::cerr << "fetch " << utf8(report.address) << ": ";
    if (report.status != 0) std::cerr << "HTTP " << report.status << ", ";
    if (!report.failure.empty()) {
        std::cerr << "failed: " << printable(report.failure) << "\n";
    } else {
        std::cerr << report.body_size << " bytes";
        if (!report.redirect_not_followed.empty()) {
            std::cerr << "; redirect not followed: " << printable(report.redirect_not_followed);
        }
        std::cerr << "\n";
    }
}

void report_gunzip(const GunzipReport& report) {
    std::cerr << "gunzip: " << describe(report.outcome);
    if (!report.zlib_failure.empty()) std::cerr << ": " << report.zlib_failure;
    std::cerr << " (" << report.consumed << " bytes taken, " << report.produced << " given)\n";
}

void report_run(const RunReport& report) {
    std::cerr << "pattern: ";
    if (!report.failure.empty()) {
        std::cerr << "failed: " << report.failure;
    } else if (report.match_count == 0) {
        std::cerr << "no match";
    } else {
        std::cerr << report.match_count << (report.match_count == 1 ? " match" : " matches");
    }
    std::cerr << " in " << report.subject_size << " bytes of page\n";
}

void report_conversion(const std::string& failure) {
    std::cerr << "conversion: " << failure << "\n";
}

void report_on_standard_error() {
    set_fetch_reporter(report_fetch);
    set_gunzip_reporter(report_gunzip);
    set_run_reporter(report_run);
    set_conversion_reporter(report_conversion);
}

// --- what the flows produced -------------------------------------------------

int print_rows(const MemoryListView& list) {
    for (const auto& row : list.rows()) {
        for (int column = 0; column < columns; ++column) {
            std::cout << (column ? "\t" : "") << utf8(row[static_cast<std::size_t>(column)]);
        }
        std::cout << "\n";
    }
    return list.rows().empty() ? 1 : 0;
}

int print_addresses(const AddressLog& addresses) {
    for (const Text& address : addresses.browser_addresses())
        std::cout << utf8(address) << "\n";
    for (const Bytes& wide : addresses.prompt_addresses()) {
        std::cout << printable(utf16_to_text(wide, cp_utf8).view()) << "\n";
    }
    const bool none = addresses.browser_addresses().empty() && addresses.prompt_addresses().empty();
    return none ? 1 : 0;
}

// One result row holding the address, selected.
void put_result_row(Console& console, const Text& address) {
    const int row = console.results.insert_row();
    console.results.set_cell(row, 2, address);
    console.results.select(row);
}

void put_link_row(Console& console, const Text& address, const Text& label) {
    const int row = console.links.insert_row();
    console.links.set_cell(row, 1, label);
    console.links.set_cell(row, 2, address);
    console.links.select(row);
}

int search(Console& console, const Text& keyword) {
    console.keyword.set_text(keyword);
    search_books(console.main);
    return print_rows(console.results);
}

int stopped_at(const char* step) {
    std::cerr << "road: stopped at the " << step << "\n";
    return 1;
}

// Each step on what the one before produced, as a user clicks along.
int road(Console& console, const Text& keyword) {
    std::cout << "== search\n";
    if (search(console, keyword) != 0) return stopped_at("search");
    std::cout << "== links of result 1\n";
    console.results.select(0);
    open_result(console.main);
    if (print_rows(console.links) != 0) return stopped_at("links");
    std::cout << "== download of link 1\n";
    console.links.select(0);
    start_download(console.main, console.window);
    if (print_addresses(console.addresses) != 0) return stopped_at("download");
    return 0;
}

// --- the command line --------------------------------------------------------

struct Invocation {
    Endpoints endpoints = build_endpoints();
    std::optional<std::string> ca_file;
    std::vector<std::string> words;  // command, site, arguments
};

bool set_endpoint(Endpoints& endpoints, const std::string& assignment) {
    const std::map<std::string, Text Endpoints::*> names = {
        {"site1_host", &Endpoints::site1_host},
        {"site2_host", &Endpoints::site2_host},
        {"search_service_host", &Endpoints::search_service_host},
        {"site3_domain", &Endpoints::site3_domain},
        {"search_service_site_id", &Endpoints::search_service_site_id},
        {"site3_download_host", &Endpoints::site3_download_host},
    };
    const std::size_t equals = assignment.find('=');
    const auto found = names.find(assignment.substr(0, equals));
    if (equals == std::string::npos || found == names.end()) return false;
    endpoints.*(found->second) = utf8_to_gbk(Text(assignment.substr(equals + 1)));
    return true;
}

std::optional<Invocation> parse(const std::vector<std::string>& args) {
    Invocation invocation;
    std::size_t at = 0;
    for (; at + 1 < args.size() && args[at].starts_with("--"); at += 2) {
        if (args[at] == "--ca") {
            invocation.ca_file = args[at + 1];
        } else if (args[at] != "--set" || !set_endpoint(invocation.endpoints, args[at + 1])) {
            return std::nullopt;
        }
    }
    invocation.words.assign(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    const std::vector<std::string>& words = invocation.words;
    if (words.size() < 3 || words[1].size() != 1 || words[1][0] < '1' || words[1][0] > '3') {
        return std::nullopt;
    }
    const std::map<std::string, std::size_t> word_counts = {
        {"search", 3}, {"links", 3}, {"download", 4}, {"road", 3}};
    const auto count = word_counts.find(words[0]);
    if (count == word_counts.end() || count->second != words.size()) return std::nullopt;
    return invocation;
}

int usage() {
    std::cerr << "usage: sitecheck [OPTIONS] search SITE KEYWORD\n"
                 "       sitecheck [OPTIONS] links SITE ADDRESS\n"
                 "       sitecheck [OPTIONS] download SITE ADDRESS LABEL\n"
                 "       sitecheck [OPTIONS] road SITE KEYWORD\n"
                 "options: --set NAME=VALUE (an endpoint value), --ca FILE (empty for none)\n"
                 "SITE is 1, 2 or 3\n";
    return 2;
}

int run(const Invocation& invocation) {
    if (invocation.ca_file) set_extra_ca_file(*invocation.ca_file);
    report_on_standard_error();
    set_search_prefixes(invocation.endpoints);
    Console console(invocation.endpoints);
    const std::vector<std::string>& words = invocation.words;
    console.site.select(words[1][0] - '1');
    const Text argument = utf8_to_gbk(Text(words[2]));
    if (words[0] == "search") return search(console, argument);
    if (words[0] == "road") return road(console, argument);
    if (words[0] == "links") {
        put_result_row(console, argument);
        open_result(console.main);
        return print_rows(console.links);
    }
    put_link_row(console, argument, utf8_to_gbk(Text(words[3])));
    start_download(console.main, console.window);
    return print_addresses(console.addresses);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Invocation> invocation = parse({argv + 1, argv + argc});
    return invocation ? run(*invocation) : usage();
}
