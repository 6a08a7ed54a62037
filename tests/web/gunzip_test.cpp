/*
 * Checks gunzip_body against streams built by gzip_compress. Whole streams of many sizes must come
 * back unchanged, and only the first gzip member is decoded. Input that is not gzip gives empty
 * bytes. A stream that is cut short or damaged keeps the part decoded before the fault, and output
 * past max_gunzip_size gives nothing. A reporter set with set_gunzip_reporter is expected to get
 * exactly one report per decode.
 */
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/text_support.hpp"
#include "web/gunzip.hpp"
#include "web/zlib_codec.hpp"

namespace orvu {
namespace {

// Bytes that do not compress, so the gzip stream spans several input windows too.
std::string noise(std::size_t size, unsigned seed = 7) {
    // Seeded, so the same seed gives the same bytes on every run and a failure can be repeated.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// Repeats one markup line and cuts it to exactly size, possibly mid-line, giving text that
// compresses well, unlike noise.
std::string page(std::size_t size) {
    std::string text;
    while (text.size() < size)
        text += "<a href='/du/1/'>line</a>\r\n";
    text.resize(size);
    return text;
}

Bytes gunzip(const std::string& body) {
    return gunzip_body(Bytes(body));
}

TEST(GunzipBody, DecodesWholeStreams) {
    struct Case {
        const char* what;
        std::string plain;
    };
    // 8192 and 8193 bytes sit on either side of one output area; 3 << 20 is 3 MiB.
    const Case cases[] = {
        {"20000 bytes over several steps", noise(20000)},
        {"a page of 20000 bytes", page(20000)},
        {"exactly one output area", noise(8192)},
        {"one byte more than an output area", noise(8193)},
        {"zero bytes inside the content", std::string("a\0b\0\0c", 6)},
        {"an empty member", ""},
        {"several MiB", noise(3 << 20)},
    };
    for (const Case& c : cases) {
        const std::string body = gzip_compress(c.plain);
        // Even the empty member has a header and a trailer, so an empty body can only mean
        // compression failed.
        ASSERT_FALSE(body.empty()) << c.what;
        EXPECT_EQ(gunzip(body).view(), c.plain) << c.what;
    }
}

TEST(GunzipBody, IgnoresWhatFollowsTheFirstMember) {
    const std::string first = page(10000);
    const std::string member = gzip_compress(first);
    // A second member and bytes that are not gzip are both dropped after the first member ends.
    EXPECT_EQ(gunzip(member + gzip_compress("second member")).view(), first);
    EXPECT_EQ(gunzip(member + "trailing garbage").view(), first);
}

TEST(GunzipBody, GivesNothingForWhatIsNotGzip) {
    for (const std::string& body : {std::string("<html><body>plain</body></html>"), std::string(),
                                    std::string("\x1F\x8B"), noise(100)}) {
        // Bodies are binary, so a failure is labelled with the hex of their first 16 bytes. The
        // two gzip magic bytes alone, with no further header, still count as not gzip.
        EXPECT_TRUE(gunzip(body).empty()) << test::hex_of(body.substr(0, 16));
    }
}

TEST(GunzipBody, KeepsWhatWasDecodedBeforeAFault) {
    const std::string plain = noise(50000);
    const std::string whole = gzip_compress(plain);

    // Half of the compressed noise should still yield more than one 8192-byte area, and what comes
    // out must be a prefix of the plain text.
    const Bytes truncated = gunzip(whole.substr(0, whole.size() / 2));
    EXPECT_GT(truncated.size(), 8192u);
    EXPECT_LT(truncated.size(), plain.size());
    EXPECT_EQ(truncated.view(), std::string_view(plain).substr(0, truncated.size()));

    // A damaged trailer check: the step that meets it contributes nothing, the
    // steps before it keep their part.
    std::string corrupt = whole;
    // The gzip trailer is a 4-byte CRC followed by a 4-byte length, so size - 8 is where the CRC
    // starts.
    corrupt.replace(corrupt.size() - 8, 4, "\xDE\xAD\xBE\xEF");  // the trailer's CRC
    const Bytes decoded = gunzip(corrupt);
    EXPECT_LT(decoded.size(), plain.size());
    EXPECT_EQ(decoded.view(), std::string_view(plain).substr(0, decoded.size()));
}

TEST(GunzipBody, RefusesToDecodePastTheLimit) {
    // One byte over the limit of a repeated character compresses far below 2 MiB, so the limit is
    // reached on output, not input.
    const std::string bomb = gzip_compress(std::string(max_gunzip_size + 1, 'x'));
    ASSERT_FALSE(bomb.empty());
    EXPECT_LT(bomb.size(), 2u << 20);
    EXPECT_TRUE(gunzip(bomb).empty());
}

TEST(GunzipBody, ReportsHowEachDecodingEnded) {
    const std::string plain = noise(50000);
    const std::string whole = gzip_compress(plain);
    std::string corrupt = whole;
    corrupt.replace(corrupt.size() - 8, 4, "\xDE\xAD\xBE\xEF");
    using Outcome = GunzipReport::Outcome;
    struct Case {
        const char* what;
        std::string body;
        Outcome outcome;
        std::string zlib_failure;  // zlib's own words, when it stopped on an error
    };
    const Case cases[] = {
        {"a whole stream", whole, Outcome::whole, ""},
        {"plain HTML", "<html>plain</html>", Outcome::not_gzip,
         "incorrect header check (zlib error -3)"},
        {"an empty body", "", Outcome::not_gzip, ""},
        {"a stream cut in half", whole.substr(0, whole.size() / 2), Outcome::truncated, ""},
        {"a damaged trailer", corrupt, Outcome::corrupt, "incorrect data check (zlib error -3)"},
        {"past the limit", gzip_compress(std::string(max_gunzip_size + 1, 'x')),
         Outcome::too_large, ""},
    };
    for (const Case& c : cases) {
        std::vector<GunzipReport> reports;
        // The lambda captures reports by reference, so the reporter is cleared right after the
        // decode, before reports goes out of scope.
        set_gunzip_reporter([&reports](const GunzipReport& report) { reports.push_back(report); });
        const Bytes decoded = gunzip(c.body);
        set_gunzip_reporter({});
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_EQ(reports[0].outcome, c.outcome) << c.what << ": " << describe(reports[0].outcome);
        // produced must match the bytes actually returned, even when decoding stopped on a fault.
        EXPECT_EQ(reports[0].produced, decoded.size()) << c.what;
        EXPECT_EQ(reports[0].zlib_failure, c.zlib_failure) << c.what;
    }
}

}  // namespace
}  // namespace orvu
