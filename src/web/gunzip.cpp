#include "web/gunzip.hpp"

#include <algorithm>
#include <array>

#include "text/guarded.hpp"
#include "web/zlib_codec.hpp"

namespace orvu {

namespace {

constexpr std::size_t step_size = 8192;  // both the input window and the output area

// The last four bytes of a gzip member give its decoded size (modulo 2^32). Only
// a hint, since bytes may follow the member: it is capped, and at worst the
// result grows as it would have anyway.
std::size_t announced_size(std::string_view body) {
    if (body.size() < 18) return 0;
    std::size_t size = 0;
    for (int i = 1; i <= 4; ++i)
        size = size << 8 | static_cast<unsigned char>(body[body.size() - i]);
    return std::min({size, max_gunzip_size, body.size() * 32});
}

Guarded<std::function<void(const GunzipReport&)>>& reporter() {
    static Guarded<std::function<void(const GunzipReport&)>> installed;
    return installed;
}

// How the loop ended, from the last step and the body bytes consumed before it.
GunzipReport::Outcome outcome_of(GzipInflater::Status last, std::size_t consumed) {
    if (last == GzipInflater::Status::ended) return GunzipReport::Outcome::whole;
    if (last == GzipInflater::Status::not_started) return GunzipReport::Outcome::not_started;
    if (consumed == 0) return GunzipReport::Outcome::not_gzip;
    return last == GzipInflater::Status::corrupt ? GunzipReport::Outcome::corrupt
                                                 : GunzipReport::Outcome::truncated;
}

Bytes reported(std::string&& result, GunzipReport report) {
    report.produced = result.size();
    if (const auto report_to = reporter().get()) report_to(report);
    return Bytes(std::move(result));
}

}  // namespace

Bytes gunzip_body(const Bytes& body) {
    std::array<char, step_size> output{};
    GzipInflater inflater;
    std::string_view input = body.view();
    std::string result;
    result.reserve(announced_size(input));
    std::size_t position = 0;
    for (;;) {
        const std::size_t window = std::min(step_size, input.size() - position);
        const GzipInflater::Step step = inflater.step(input.substr(position, window), output);
        if (result.size() + step.produced > max_gunzip_size) {
            return reported({}, {GunzipReport::Outcome::too_large, position, 0, {}});
        }
        result.append(output.data(), step.produced);
        position += step.consumed;
        if (step.status != GzipInflater::Status::progress) {
            return reported(std::move(result),
                            {outcome_of(step.status, position), position, 0, inflater.failure()});
        }
    }
}

const char* describe(GunzipReport::Outcome outcome) {
    switch (outcome) {
        case GunzipReport::Outcome::whole: return "decoded whole";
        case GunzipReport::Outcome::not_gzip: return "not a gzip stream";
        case GunzipReport::Outcome::corrupt: return "gzip stream corrupt";
        case GunzipReport::Outcome::truncated: return "gzip stream cut short";
        case GunzipReport::Outcome::too_large: return "decodes to more than the size limit";
        case GunzipReport::Outcome::not_started: return "the gzip decoder could not start";
    }
    return "";
}

void set_gunzip_reporter(std::function<void(const GunzipReport&)> reporter_to_use) {
    reporter().set(std::move(reporter_to_use));
}

}  // namespace orvu
