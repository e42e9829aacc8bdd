/*
 * Builds a document from lexer pieces with one token of lookahead. parse() passes over tokens
 * until a data_ header, then parse_block() consumes what follows and hands the next header, or the
 * end mark, back through pushed_, where parse() picks it up. Loops that read one token too far use
 * the same slot; it holds a single token, so push_back may follow only a next() that has just
 * emptied it.
 */
#include "adapters/cif/parse.hpp"

#include <vector>

#include "util/expected.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"

namespace tavik::adapters::cif::parse {

std::string CifParseError::display() const {
    if (kind == Kind::TextField) return fmt("unterminated semicolon text field at byte offset {}", offset);
    return fmt("unterminated quoted string at byte offset {}", offset);
}

dom::Value Token::to_value() const {
    switch (value_kind) {
        case dom::Value::Kind::Inapplicable: return dom::Value::inapplicable();
        case dom::Value::Kind::Unknown: return dom::Value::unknown();
        case dom::Value::Kind::Text: break;
    }
    return dom::Value::make_text(text);
}

namespace {

// Needs a non-empty token, since t[0] is read; read_bare takes at least one byte. Keywords match
// in any case: "data_" alone gives a block with an empty name, "loop_x" is a plain value, and
// "save_a" opens frame "a" while "save_" closes one.
Token classify_bare(std::string_view t) {
    using K = Token::Kind;
    if (t.size() >= 5 && lex::starts_with_folded(t, "data_")) return {K::DataBlock, t.substr(5)};
    if (t.size() == 5 && lex::starts_with_folded(t, "loop_")) return {K::Loop, t};
    if (lex::starts_with_folded(t, "save_")) {
        if (t.size() == 5) return {K::SaveEnd, t};
        return {K::Save, t.substr(5)};
    }
    if (t[0] == '_') return {K::Tag, t};
    if (t == ".") return {K::Value, t, dom::Value::Kind::Inapplicable};
    if (t == "?") return {K::Value, t, dom::Value::Kind::Unknown};
    return {K::Value, t, dom::Value::Kind::Text};
}

}  // namespace

std::expected<std::optional<Token>, CifParseError> Parser::next() {
    if (pushed_) {
        std::optional<Token> t = *pushed_;
        pushed_.reset();
        return t;
    }
    util::poll(32);
    lex::skip_blank(cursor_);
    if (cursor_.at_end()) return std::optional<Token>{};
    const lex::Piece piece = lex::read_piece(cursor_);
    switch (piece.kind) {
        case lex::PieceKind::Unterminated: {
            // A piece can be unterminated only if it opened with ';' or a quote, so its first byte
            // tells the two errors apart.
            const bool field = cursor_.begin[piece.start] == ';';
            return std::unexpected(
                CifParseError{field ? CifParseError::Kind::TextField : CifParseError::Kind::QuotedString, piece.start});
        }
        case lex::PieceKind::TextField:
        case lex::PieceKind::Quoted:
            // Delimited text bypasses classify_bare, so a quoted '.' stays text and a quoted
            // 'data_x' starts no block.
            return Token{Token::Kind::Value, piece.text, dom::Value::Kind::Text};
        case lex::PieceKind::Bare:
            break;
    }
    return classify_bare(piece.text);
}

std::expected<dom::Block, CifParseError> Parser::parse_block(std::string_view name) {
    // stack[0] is the block itself, deeper entries the open save frames.
    std::vector<dom::Block> stack;
    stack.emplace_back(std::string(name));
    // Needs an open frame above stack[0]; after the pop, stack.back() is the parent.
    auto close_frame = [&stack] {
        dom::Block frame = std::move(stack.back());
        stack.pop_back();
        stack.back().frames.push_back(std::move(frame));
    };
    for (;;) {
        TAVIK_TRY(std::optional<Token> tok, next());
        if (!tok) {
            push_back(std::nullopt);
            break;
        }
        if (tok->kind == Token::Kind::DataBlock) {
            push_back(tok);
            break;
        }
        // Fetched anew for each token, because opening a frame may reallocate the stack and
        // closing one removes the top.
        dom::Block& top = stack.back();
        switch (tok->kind) {
            case Token::Kind::Tag: {
                TAVIK_TRY(std::optional<Token> value, next());
                if (value && value->kind == Token::Kind::Value)
                    top.items.emplace_back(std::string(tok->text), value->to_value());
                else
                    push_back(value);
                break;
            }
            case Token::Kind::Loop: {
                dom::Loop loop;
                for (;;) {
                    TAVIK_TRY(std::optional<Token> t, next());
                    if (!t || t->kind != Token::Kind::Tag) {
                        push_back(t);
                        break;
                    }
                    loop.tags.emplace_back(t->text);
                }
                // Values stay one flat list in reading order; two tags and the values 1 2 3 give
                // three entries.
                for (;;) {
                    TAVIK_TRY(std::optional<Token> t, next());
                    if (!t || t->kind != Token::Kind::Value) {
                        push_back(t);
                        break;
                    }
                    loop.values.push_back(t->to_value());
                }
                top.loops.push_back(std::move(loop));
                break;
            }
            case Token::Kind::Save:
                stack.emplace_back(std::string(tok->text));
                break;
            case Token::Kind::SaveEnd:
                // With no frame open, "save_" ends the block, and parse() skips to the next
                // header.
                if (stack.size() == 1) return std::move(stack.back());
                close_frame();
                break;
            case Token::Kind::Value:
            case Token::Kind::DataBlock:
                break;
        }
    }
    while (stack.size() > 1) close_frame();
    // Unclosed frames have been attached innermost first, leaving the block alone.
    return std::move(stack.back());
}

// Input without a header gives an empty document; an error discards the blocks already read.
std::expected<dom::Document, CifParseError> parse(std::string_view text) {
    Parser parser(text);
    dom::Document doc;
    for (;;) {
        TAVIK_TRY(std::optional<Token> tok, parser.next());
        if (!tok) return doc;
        if (tok->kind != Token::Kind::DataBlock) continue;
        TAVIK_TRY(dom::Block block, parser.parse_block(tok->text));
        doc.blocks.push_back(std::move(block));
    }
}

}  // namespace tavik::adapters::cif::parse
