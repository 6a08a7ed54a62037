/*
 * Builds the pages declared in the header by repeating one fixed row of markup, then stopping at a
 * count or, for the result and link pages, padding with "x" (or cutting) to an exact byte size.
 */
#include "support/hostile_pages.hpp"

namespace orvu::test {

std::string costly_site2_lines(int segments, int lines, std::size_t size) {
    std::string pair = "<li><i class=\"tag-blue\">t</i><a href=\"";
    for (int i = 0; i < segments; ++i)
        pair += "\">x</a>";
    pair +=
        "\n<li><i class=\"tag-blue\">t</i><a href=\"/b\">n</a>a<span class=\"time\">1</span>"
        "</li>\n";
    std::string page;
    // With lines at 0 the loop stops before a pair would pass size, so the page never exceeds it:
    // a 100-byte pair and size 250 give two pairs, 200 bytes; with lines above 0, size is ignored.
    for (int i = 0; lines > 0 ? i < lines : page.size() + pair.size() <= size; ++i)
        page += pair;
    return page;
}

std::string many_site1_results(int results, std::size_t size) {
    std::string page;
    for (int i = 0; i < results; ++i)
        page += "<a class=\"bookname\" href=\"/book/" + std::to_string(i) + ".html\">B</a>\n";
    page.resize(size, 'x');
    return page;
}

std::string many_site3_links(int links, std::size_t size) {
    std::string page;
    for (int i = 0; i < links; ++i) {
        page += "<a class=\"downButton\" href='/du/" + std::to_string(i) +
                "/' title=\"《书》在线阅读\">在线阅读</a>\r\n";
    }
    page.resize(size, 'x');
    return page;
}

}  // namespace orvu::test
