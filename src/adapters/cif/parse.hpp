// CIF tokenizer and document parser. Tokens are views into the parsed text and
// live as long as it does; the document copies every text it keeps. The only
// errors are unterminated quoted values and text fields; stray tags and
// values, empty loops and ragged loops are accepted. Save frames nest through
// an explicit stack, so any depth parses in constant stack space.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/cif/dom.hpp"
#include "adapters/cif/lex.hpp"

namespace tavik::adapters::cif::parse {

struct CifParseError {
    enum class Kind : std::uint8_t { QuotedString, TextField };
    Kind kind = Kind::QuotedString;
    std::size_t offset = 0;  // byte offset of the opening quote or ';'

    std::string display() const;
    friend bool operator==(const CifParseError&, const CifParseError&) = default;
};

struct Token {
    enum class Kind : std::uint8_t { DataBlock, Loop, Save, SaveEnd, Tag, Value };
    Kind kind = Kind::Value;
    std::string_view text;  // block or frame name, whole tag, or value text
    dom::Value::Kind value_kind = dom::Value::Kind::Text;

    dom::Value to_value() const;
};

class Parser {
public:
    explicit Parser(std::string_view text) : cursor_(text) {}

    // The next token, nothing at the end of the input, or an error.
    std::expected<std::optional<Token>, CifParseError> next();
    // Reads the contents of a block whose header was just read.
    std::expected<dom::Block, CifParseError> parse_block(std::string_view name);

private:
    void push_back(std::optional<Token> t) { pushed_ = t; }

    lex::Cursor cursor_;
    std::optional<std::optional<Token>> pushed_;  // outer: slot full; inner: token or end mark
};

std::expected<dom::Document, CifParseError> parse(std::string_view text);

}  // namespace tavik::adapters::cif::parse
