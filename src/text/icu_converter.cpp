#include "text/icu_converter.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>

#include <array>
#include <map>
#include <memory>

#include "text/guarded.hpp"

namespace orvu::icu {

namespace {

Guarded<std::function<void(const std::string&)>>& failure_reporter() {
    static Guarded<std::function<void(const std::string&)>> reporter;
    return reporter;
}

void report_failure(const char* call, UErrorCode status) {
    if (const auto reporter = failure_reporter().get()) {
        reporter(std::string(call) + " failed: " + u_errorName(status));
    }
}

struct ConverterCloser {
    void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU's own substitute callback drops the default-ignorable characters (U+200B
// and the like) that a code page lacks, so a text of them alone would convert
// to nothing; here they get the substitute like any other lacking character.
void substitute_every_lacking(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                              UChar32, UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(args, 0, status);
}

Converter open_converter(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (converter && U_SUCCESS(status))
        ucnv_setFromUCallBack(converter.get(), substitute_every_lacking, nullptr, nullptr, nullptr,
                              &status);
    if (U_FAILURE(status)) converter.reset();
    return converter;
}

// Counts the bytes the code page has no character for, and puts U+FFFD in their place.
void count_bad_bytes(const void* context, UConverterToUnicodeArgs* args, const char*,
                     int32_t length, UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *static_cast<std::size_t*>(const_cast<void*>(context)) += static_cast<std::size_t>(length);
    *status = U_ZERO_ERROR;
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

Converter open_code_page(int code_page) {
    switch (code_page) {
        case 0:  // the ANSI code page is taken to be GBK
        case 1:  // and so is the OEM code page
        case 936: return open_converter("windows-936");
        case 65001: return open_converter("UTF-8");
        default:
            if (code_page < 0) return nullptr;
            if (Converter c = open_converter("windows-" + std::to_string(code_page))) return c;
            return open_converter("ibm-" + std::to_string(code_page));
    }
}

// Opening a converter costs more than converting a short text, and the pattern
// matcher converts many short texts, so each thread keeps the ones it opened.
UConverter* converter_for(int code_page) {
    thread_local std::map<int, Converter> converters;
    auto found = converters.find(code_page);
    if (found == converters.end())
        found = converters.emplace(code_page, open_code_page(code_page)).first;
    if (found->second) ucnv_reset(found->second.get());
    return found->second.get();
}

// Output is gathered a chunk at a time and appended to room reserved beforehand,
// never zero-filled: memory a big page does not need is never touched.
constexpr std::size_t chunk_units = 16 * 1024;

// Runs one whole-input ICU conversion step function until everything has been
// converted and flushed; ICU keeps what did not fit for the next call. Nothing
// when ICU fails for another reason than a full chunk: it is reported, named
// by the ICU call.
template <typename Out, typename In, typename Step>
std::optional<Out> convert_all(const char* call, const In* source, const In* source_end,
                               std::size_t room, Step step, const KeepGoing& keep_going = {}) {
    Out out;
    out.reserve(room);
    std::array<typename Out::value_type, chunk_units> chunk;
    for (;;) {
        auto* target = chunk.data();
        UErrorCode status = U_ZERO_ERROR;
        step(&target, chunk.data() + chunk.size(), &source, source_end, &status);
        out.append(chunk.data(), static_cast<std::size_t>(target - chunk.data()));
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            if (keep_going && !keep_going()) return std::nullopt;
            continue;
        }
        if (U_FAILURE(status)) {
            report_failure(call, status);
            return std::nullopt;
        }
        return out;
    }
}

}  // namespace

std::optional<std::u16string> decode(std::string_view bytes, int code_page,
                                     const KeepGoing& keep_going) {
    UConverter* converter = converter_for(code_page);
    if (!converter) return std::nullopt;
    // No code page here makes more than one unit of a byte.
    return convert_all<std::u16string>(
        "ucnv_toUnicode", bytes.data(), bytes.data() + bytes.size(), bytes.size(),
        [converter](char16_t** target, char16_t* target_end, const char** source,
                    const char* source_end, UErrorCode* status) {
            ucnv_toUnicode(converter, target, target_end, source, source_end, nullptr, true,
                           status);
        },
        keep_going);
}

std::optional<Counted> decode_counting(std::string_view bytes, int code_page) {
    Converter converter = open_code_page(code_page);
    if (!converter) return std::nullopt;
    Counted counted;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), count_bad_bytes, &counted.bad_bytes, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) {
        report_failure("ucnv_setToUCallBack", status);
        return std::nullopt;
    }
    UConverter* raw = converter.get();
    std::optional<std::u16string> units = convert_all<std::u16string>(
        "ucnv_toUnicode", bytes.data(), bytes.data() + bytes.size(), bytes.size(),
        [raw](char16_t** target, char16_t* target_end, const char** source, const char* source_end,
              UErrorCode* step_status) {
            ucnv_toUnicode(raw, target, target_end, source, source_end, nullptr, true, step_status);
        });
    if (!units) return std::nullopt;
    counted.units = std::move(*units);
    return counted;
}

std::optional<std::string> encode(std::u16string_view units, int code_page) {
    UConverter* converter = converter_for(code_page);
    if (!converter) return std::nullopt;
    std::size_t per_unit = static_cast<std::size_t>(ucnv_getMaxCharSize(converter));
    return convert_all<std::string>(
        "ucnv_fromUnicode", units.data(), units.data() + units.size(), units.size() * per_unit,
        [converter](char** target, char* target_end, const char16_t** source,
                    const char16_t* source_end, UErrorCode* status) {
            ucnv_fromUnicode(converter, target, target_end, source, source_end, nullptr, true,
                             status);
        });
}

std::optional<std::string> transcode(std::string_view bytes, int from_code_page, int to_code_page,
                                     const KeepGoing& keep_going) {
    UConverter* from = converter_for(from_code_page);
    UConverter* to = converter_for(to_code_page);
    if (!from || !to || from == to) return std::nullopt;
    std::array<char16_t, chunk_units> pivot;
    char16_t* pivot_source = pivot.data();
    char16_t* pivot_target = pivot.data();
    bool reset = true;
    // Output of about the input's size, the usual case between GBK and UTF-8,
    // is taken in without growing.
    return convert_all<std::string>(
        "ucnv_convertEx", bytes.data(), bytes.data() + bytes.size(), bytes.size(),
        [&](char** target, char* target_end, const char** source, const char* source_end,
            UErrorCode* status) {
            ucnv_convertEx(to, from, target, target_end, source, source_end, pivot.data(),
                           &pivot_source, &pivot_target, pivot.data() + pivot.size(), reset, true,
                           status);
            reset = false;  // a later call goes on where this one stopped
        },
        keep_going);
}

std::u16string canonical_decomposition(std::u16string_view units) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);  // owned by ICU, never closed
    if (U_FAILURE(status)) {
        report_failure("unorm2_getNFDInstance", status);
        return std::u16string(units);
    }
    const auto length = static_cast<int32_t>(units.size());
    int32_t needed = unorm2_normalize(nfd, units.data(), length, nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        report_failure("unorm2_normalize", status);
        return std::u16string(units);
    }
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    unorm2_normalize(nfd, units.data(), length, out.data(), needed, &status);
    if (U_FAILURE(status)) {
        report_failure("unorm2_normalize", status);
        return std::u16string(units);
    }
    return out;
}

void set_failure_reporter(std::function<void(const std::string&)> reporter) {
    failure_reporter().set(std::move(reporter));
}

}  // namespace orvu::icu
