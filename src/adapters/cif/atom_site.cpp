#include "adapters/cif/atom_site.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tavik::adapters::cif {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_special_word(std::string_view s) {
    auto eq = [](std::string_view a, std::string_view lower) {
        if (a.size() != lower.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char c = a[i];
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
            if (c != lower[i]) return false;
        }
        return true;
    };
    return eq(s, "inf") || eq(s, "infinity") || eq(s, "nan");
}

// Magnitude of a decimal that the converter reported out of range: the sign
// of its decimal exponent tells overflow from underflow.
bool overflows(std::string_view digits_and_exp) {
    std::size_t i = 0;
    long long int_digits = 0, lead_frac_zeros = 0;
    bool seen_nonzero = false, in_frac = false;
    for (; i < digits_and_exp.size(); ++i) {
        char c = digits_and_exp[i];
        if (c == '.') { in_frac = true; continue; }
        if (!is_digit(c)) break;
        if (!seen_nonzero && c == '0') {
            if (in_frac) ++lead_frac_zeros;
            continue;
        }
        seen_nonzero = true;
        if (!in_frac) ++int_digits;
    }
    long long exp = 0;
    bool neg = false;
    if (i < digits_and_exp.size()) {
        ++i;  // 'e' or 'E'
        if (digits_and_exp[i] == '+' || digits_and_exp[i] == '-') neg = digits_and_exp[i++] == '-';
        for (; i < digits_and_exp.size(); ++i) {
            exp = exp * 10 + (digits_and_exp[i] - '0');
            if (exp > 1'000'000'000LL) break;
        }
        if (neg) exp = -exp;
    }
    const long long scale = int_digits > 0 ? int_digits : -lead_frac_zeros;
    return exp + scale > 0;
}

}  // namespace

std::optional<double> parse_cif_float(std::string_view text) {
    if (auto cut = text.find('('); cut != std::string_view::npos) text = text.substr(0, cut);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = text;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    if (is_special_word(body)) {
        double v = (body[0] == 'n' || body[0] == 'N') ? std::numeric_limits<double>::quiet_NaN()
                                                       : std::numeric_limits<double>::infinity();
        return negative ? -v : v;
    }
    std::size_t i = 0, digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;

    double v = 0.0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        v = overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (r.ec != std::errc() || r.ptr != body.data() + body.size())
        return std::nullopt;
    return negative ? -v : v;
}

std::optional<std::int32_t> parse_cif_int(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        v = v * 10 + (text[i] - '0');
        if (v > std::int64_t(1) << 31) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return std::int32_t(v);
}

AtomName name_to_bytes(std::string_view text) { return AtomName::pad(text); }

ResName comp_to_bytes(std::string_view text) { return ResName::pad(text); }

Element resolve_element(std::optional<std::string_view> type_symbol, std::string_view atom_name) {
    if (type_symbol && utf8::is_valid(*type_symbol)) {
        std::string_view s = unicode::trim_white_space(*type_symbol);
        if (!s.empty() && s != "." && s != "?") {
            Element e = Element::from_symbol(s);
            if (e.code != Element::Unknown) return e;
        }
    }
    return Element::from_atom_name(atom_name);
}

}  // namespace tavik::adapters::cif
