// Signature tables: one per callable, listing its parameters (name, whether
// required, default text, keyword-only). The same table drives argument
// binding (`plan_binding`, CPython 3.11's check order: each keyword in call
// order, unknown or duplicate; then too many positionals; then missing ones)
// and writes the `__text_signature__` prefix of the docstring, so the two
// cannot drift. Plain C++: the Python front ends are in args.hpp.
//
// Messages are fixed templates: "takes {} positional arguments" stays plural
// even for 1, and a missing keyword-only argument is a "keyword" argument.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/fault.hpp"

namespace tavik::python {

struct Param {
    std::string_view name;
    bool required = true;
    std::string_view default_text = "...";  // shown in the text signature when optional
    bool keyword_only = false;
};

// Parameter-table helpers: {arg("text"), opt("completion")}.
constexpr Param arg(std::string_view name) { return {name, true, {}, false}; }
constexpr Param opt(std::string_view name, std::string_view shown = "...") { return {name, false, shown, false}; }
constexpr Param kw_only(std::string_view name, std::string_view shown = "...") { return {name, false, shown, true}; }

struct Signature {
    std::string_view owner;  // the Python class name; empty for a module function
    std::string_view name;   // method or function name; "__new__" for a constructor
    std::span<const Param> params;
    bool takes_self = false;  // an instance method: "$self" leads the text signature
};

// "Class.method()" or "func()", as argument errors name the callable.
inline std::string callable_name(const Signature& s) {
    std::string out;
    if (!s.owner.empty()) {
        out.append(s.owner);
        out.push_back('.');
    }
    out.append(s.name);
    out.append("()");
    return out;
}

// "($self, a, b=..., *, c=0.7)".
inline std::string text_signature(const Signature& s) {
    std::string out = "(";
    bool first = true;
    auto sep = [&] {
        if (!first) out.append(", ");
        first = false;
    };
    if (s.takes_self) {
        sep();
        out.append("$self");
    }
    bool star = false;
    for (const Param& p : s.params) {
        sep();
        if (p.keyword_only && !star) {
            out.append("*, ");
            star = true;
        }
        out.append(p.name);
        if (!p.required) {
            out.push_back('=');
            out.append(p.default_text);
        }
    }
    out.push_back(')');
    return out;
}

// The docstring CPython reads a text signature from: "shown(...)\n--\n\n" + doc.
// `shown` is the method name, or the class name for a constructor.
inline std::string signature_doc(std::string_view shown, const Signature& s, std::string_view doc) {
    std::string out(shown);
    out.append(text_signature(s));
    out.append("\n--\n\n");
    out.append(doc);
    return out;
}

inline constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

namespace detail {
inline void append_quoted_names(std::string& out, std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) {
            if (names.size() > 2) out.push_back(',');
            out.append(i + 1 == names.size() ? " and " : " ");
        }
        out.push_back('\'');
        out.append(names[i]);
        out.push_back('\'');
    }
}

inline std::optional<std::string> missing_text(const Signature& s, std::span<const std::size_t> slots, bool keyword_only) {
    std::string_view names[32];
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.params.size(); ++i) {
        const Param& p = s.params[i];
        if (p.keyword_only == keyword_only && p.required && slots[i] == kAbsent) names[n++] = p.name;
    }
    if (n == 0) return std::nullopt;
    std::string out = callable_name(s);
    out.append(" missing ");
    out.append(std::to_string(n));
    out.append(keyword_only ? " required keyword argument" : " required positional argument");
    out.append(n == 1 ? ": " : "s: ");
    append_quoted_names(out, std::span(names, n));
    return out;
}
}  // namespace detail

// Places a call's arguments into parameter slots. The call has `nargs`
// positional arguments followed by keyword arguments named `keywords` (call
// order). On success slot[i] is the index into the call's argument vector
// (positional j, or nargs + k for keyword k) or kAbsent; on failure the
// TypeError text is returned. Keyword-only parameters come last in a table.
inline std::optional<std::string> plan_binding(const Signature& s, std::size_t nargs,
                                               std::span<const std::string_view> keywords,
                                               std::span<std::size_t> slots) {
    TAVIK_REQUIRE(slots.size() == s.params.size() && s.params.size() <= 32, "signature table and slot count disagree");
    std::size_t positional = 0, required_positional = 0;
    for (const Param& p : s.params) {
        if (p.keyword_only) continue;
        ++positional;
        if (p.required) ++required_positional;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i < nargs && i < positional ? i : kAbsent;

    for (std::size_t k = 0; k < keywords.size(); ++k) {
        std::size_t found = kAbsent;
        for (std::size_t i = 0; i < s.params.size(); ++i)
            if (s.params[i].name == keywords[k]) {
                found = i;
                break;
            }
        if (found == kAbsent)
            return callable_name(s) + " got an unexpected keyword argument '" + std::string(keywords[k]) + "'";
        if (slots[found] != kAbsent)
            return callable_name(s) + " got multiple values for argument '" + std::string(keywords[k]) + "'";
        slots[found] = nargs + k;
    }

    if (nargs > positional) {
        std::string out = callable_name(s);
        if (required_positional != positional) {
            out += " takes from " + std::to_string(required_positional) + " to " + std::to_string(positional);
        } else {
            out += " takes " + std::to_string(positional);
        }
        out += " positional arguments but " + std::to_string(nargs) + (nargs == 1 ? " was given" : " were given");
        return out;
    }
    if (auto m = detail::missing_text(s, slots, false)) return m;
    return detail::missing_text(s, slots, true);
}

}  // namespace tavik::python
