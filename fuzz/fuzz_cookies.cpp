// Cookies from arbitrary header blocks and cookie texts. A block without a
// "Set-Cookie" line captures nothing; a merge leaves both texts without
// blanks, hands back what submitted now holds, keeps every item the response
// set and every submitted item whose name came up nowhere before it (empty
// items aside), drops deleted items and repeats, and changes nothing when done
// again.
//
// Input: the header block, the submitted and the returned cookies, separated
// by zero bytes.

#include <algorithm>

#include "fuzz_support.hpp"
#include "text/text_ops.hpp"
#include "web/cookies.hpp"

namespace {

using namespace orvu;
using fuzz::well_formed;

void check_capture(const Text& block) {
    const Text cookies = capture_cookies(block);
    FUZZ_CHECK(well_formed(cookies));
    bool any_line = false;
    for (const Text& line : text_split(block, "\r\n"_t))
        any_line = any_line || text_search(line, "Set-Cookie"_t) != -1;
    if (!any_line) FUZZ_CHECK(cookies.empty());
}

bool listed(const TextArray& items, const Text& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

bool is_deleted(const Text& item) {
    return text_right(item, 8) == "=deleted"_t;
}

// An item that ends in a lone GBK lead byte takes the ";" of the separator
// after it into one character, so the merged text no longer shows where that
// item ends. Only bytes that are no GBK do that; such items are left out of
// the item-wise checks.
bool any_ends_in_lead_byte(const TextArray& items) {
    for (const Text& item : items) {
        const std::string_view bytes = item.view();
        std::size_t last = 0;
        for (std::size_t i = 0; i < bytes.size(); i += gbk_char_length(bytes, i))
            last = i;
        if (!bytes.empty() && last == bytes.size() - 1 &&
            static_cast<unsigned char>(bytes[last]) >= 0x80)
            return true;
    }
    return false;
}

void check_merge(const Text& submitted_before, const Text& returned_before) {
    Text submitted = submitted_before;
    Text returned = returned_before;
    const Text merged = merge_cookies(submitted, returned);
    FUZZ_CHECK(well_formed(merged));
    FUZZ_CHECK(submitted == merged);
    FUZZ_CHECK(returned == text_remove_blanks(returned_before));

    const TextArray returned_items = text_split(returned, ";"_t);
    const TextArray submitted_items = text_split(text_remove_blanks(submitted_before), ";"_t);
    if (any_ends_in_lead_byte(returned_items) || any_ends_in_lead_byte(submitted_items)) return;

    const TextArray items = text_split(merged, "; "_t);
    for (std::size_t i = 0; i < items.size(); ++i) {
        FUZZ_CHECK(!is_deleted(items[i]));
        FUZZ_CHECK(std::find(items.begin(), items.begin() + static_cast<long>(i), items[i]) ==
                   items.begin() + static_cast<long>(i));
    }
    for (const Text& item : returned_items) {
        if (!is_deleted(item) && !item.empty()) FUZZ_CHECK(listed(items, item));
    }
    // A submitted item stays unless its name came before it, from the response
    // or from an earlier submitted item.
    TextArray named = returned_items;
    for (const Text& item : submitted_items) {
        if (cookie_name_listed(named, cookie_name(item))) continue;
        named.push_back(item);
        if (!is_deleted(item) && !item.empty()) FUZZ_CHECK(listed(items, item));
    }

    Text again = merged;
    Text returned_again = returned_before;
    FUZZ_CHECK(merge_cookies(again, returned_again) == merged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const Text block(input.field());
    const Text submitted(input.field());
    const Text returned(input.field());
    check_capture(block);
    check_merge(submitted, returned);
    return 0;
}
