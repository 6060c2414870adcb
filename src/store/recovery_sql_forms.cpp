/*
 * Decides by form alone whether a statement may run, without asking SQLite. Tokens splits the
 * whole statement first; FormReader then walks the tokens once, front to back, moving on only over
 * a token that matches what the form wants next. Anything unknown ends in a refusal, since the
 * splitting stops at a Bad token that no form takes. Statements and stored table definitions share
 * TableDefinition, so a table let in by the one check is judged by the same rules in the other.
 */
#include "store/recovery_sql_forms.h"

#include <cctype>
#include <vector>

namespace {

enum class Token { Word, Text, QuotedName, Blob, Number, Symbol, End, Bad };

struct Lexeme {
    Token kind = Token::End;
    // A word or a symbol as written (lower case); of a quoted run, its first characters without
    // the quotes (enough to tell a name of SQLite's own); empty for the others.
    QByteArray text;
};

// How much of a quoted run is kept: more than "sqlite_".
constexpr qsizetype kQuotedPrefix = 16;

// The cast is needed here and in the helpers below: a byte above 0x7f can be a negative char,
// which the <cctype> functions do not accept.
bool IsWordStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsWordPart(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The statement's tokens, or a last one of kind Bad where it holds something no form has.
std::vector<Lexeme> Tokens(const QByteArray& line)
{
    std::vector<Lexeme> tokens;
    const char* s = line.constData();
    const qsizetype n = line.size();
    qsizetype i = 0;
    // A quoted run ('...' or "..."), its quote doubled inside; i at the opening quote.
    auto quoted = [&](char quote, QByteArray& prefix) {
        // For 'it''s' the first quote of the pair is skipped and the second kept, so the prefix is
        // it's and i ends just past the closing quote. The prefix is lower case because SQLite
        // matches names without regard to case.
        for (++i; i < n; ++i) {
            if (s[i] == quote) {
                if (i + 1 >= n || s[i + 1] != quote) {
                    ++i;
                    return true;
                }
                ++i;  // a doubled quote stands for one
            }
            if (prefix.size() < kQuotedPrefix)
                prefix.append(static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))));
        }
        return false;
    };
    while (i < n) {
        const char c = s[i];
        // A line end is not among the blanks: outside a quoted run it makes the statement Bad,
        // inside one it passes.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if ((c == 'x' || c == 'X') && i + 1 < n && s[i + 1] == '\'') {
            // Tried before words, since x could also start one. The digits must come in pairs:
            // x'0a' and x'' pass, x'0a1' has three and is Bad.
            qsizetype at = i + 2;
            while (at < n && std::isxdigit(static_cast<unsigned char>(s[at])))
                ++at;
            if (at >= n || s[at] != '\'' || (at - i - 2) % 2 != 0) {
                tokens.push_back({Token::Bad, {}});
                return tokens;
            }
            i = at + 1;
            tokens.push_back({Token::Blob, {}});
        } else if (IsWordStart(c)) {
            const qsizetype start = i;
            while (i < n && IsWordPart(s[i]))
                ++i;
            tokens.push_back({Token::Word, line.mid(start, i - start).toLower()});
        } else if (c == '\'' || c == '"') {
            QByteArray prefix;
            if (!quoted(c, prefix)) {
                tokens.push_back({Token::Bad, {}});
                return tokens;
            }
            tokens.push_back({c == '\'' ? Token::Text : Token::QuotedName, prefix});
        } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(s[i + 1]))) {
            while (i < n && (IsDigit(s[i]) || s[i] == '.'))
                ++i;
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                ++i;
                if (i < n && (s[i] == '+' || s[i] == '-'))
                    ++i;
                if (i >= n || !IsDigit(s[i])) {
                    tokens.push_back({Token::Bad, {}});
                    return tokens;
                }
                while (i < n && IsDigit(s[i]))
                    ++i;
            }
            // A number may not run into a word: 12ab is Bad, and so is 0x1f, where the digits stop
            // after the 0.
            if (i < n && IsWordPart(s[i])) {
                tokens.push_back({Token::Bad, {}});
                return tokens;
            }
            tokens.push_back({Token::Number, {}});
        } else if (c == '(' || c == ')' || c == ',' || c == ';' || c == '=' || c == '-' || c == '+') {
            // A sign is a token of its own, which Value joins to a number. A "--" comment
            // therefore becomes two signs in a row, which no form takes.
            tokens.push_back({Token::Symbol, QByteArray(1, c)});
            ++i;
        } else {
            tokens.push_back({Token::Bad, {}});
            return tokens;
        }
    }
    tokens.push_back({Token::End, {}});
    return tokens;
}

// Reads the tokens of one statement against the forms, front to back.
class FormReader {
public:
    explicit FormReader(const QByteArray& line) : tokens_(Tokens(line)) {}

    // There is no way back: once the first word has matched, a failure further on is final. AtEnd
    // after the ';' matters because sqlite3_exec runs every statement in its string, and Take cuts
    // only at line ends: "BEGIN; DROP TABLE t;" arrives as one piece and is refused here.
    bool Statement()
    {
        if (Word("begin") || Word("commit"))
            return Symbol(";") && AtEnd();
        if (Word("pragma"))
            return Pragma();
        if (Word("create"))
            return TableDefinition() && Symbol(";") && AtEnd();
        if (Word("insert"))
            return Insert();
        return false;
    }

    // CREATE already read. A column has no more than a type of those the definitions use: no
    // constraint, default, collation or generated value.
    bool TableDefinition()
    {
        static const char* const kTypes[] = {"smallint", "int", "integer", "text", "varchar"};
        if (!Word("table") || !TableName() || !Symbol("("))
            return false;
        do {
            // The key must come last, so two parentheses follow its names: the list's and the
            // table's. Only the bare word starts it; a quoted "primary" is read as a column's
            // name.
            if (Word("primary"))
                return Word("key") && Symbol("(") && NameList() && Symbol(")") && Symbol(")");
            if (!Name())
                return false;
            // The type is optional. After `a text not null` the loop stops at `not`, which is
            // neither ',' nor ')', and the definition is refused.
            for (const char* type : kTypes) {
                if (Word(type)) {
                    if (Symbol("(") && !(Take(Token::Number) && Symbol(")")))
                        return false;
                    break;
                }
            }
        } while (Symbol(","));
        return Symbol(")");
    }

    bool Create() { return Word("create") && TableDefinition(); }
    bool AtEnd() const { return Is(Token::End); }

private:
    bool Pragma()
    {
        // ScratchAuthorizer holds the same five names; a setting added to only one of the two
        // lists still does not get through.
        static const char* const kSettings[] = {"encoding", "page_size", "auto_vacuum", "user_version",
                                                "application_id"};
        if (!Is(Token::Word))
            return false;
        const QByteArray name = tokens_[at_++].text;
        bool known = false;
        for (const char* setting : kSettings)
            known = known || name == setting;
        if (!known || !Symbol("="))
            return false;
        // The value has to be a quoted text: page_size = '4096' passes, page_size = 4096 does not.
        return Take(Token::Text) && Symbol(";") && AtEnd();
    }

    bool Insert()
    {
        // OR may be absent, but when present only IGNORE may follow, so OR REPLACE is refused.
        if (Word("or") && !Word("ignore"))
            return false;
        if (!Word("into") || !TableName())
            return false;
        if (Symbol("(") && !(NameList() && Symbol(")")))
            return false;
        if (!Word("values") || !Symbol("("))
            return false;
        do {
            if (!Value(0))
                return false;
        } while (Symbol(","));
        // One row per statement: in `values(1),(2);` the comma after the first ')' is refused.
        return Symbol(")") && Symbol(";") && AtEnd();
    }

    // replace() nests once in what the shell writes (a text with both kinds of line end).
    bool Value(int depth)
    {
        if (Word("null") || Take(Token::Text) || Take(Token::Blob))
            return true;
        if (Symbol("-") || Symbol("+"))
            return Take(Token::Number);
        if (Take(Token::Number))
            return true;
        // The outer replace() is read at depth 0, one inside it at depth 1, and its own text at
        // depth 2, where a third replace() is refused. This also bounds the recursion, whatever
        // the input.
        if (depth < 2 && Word("replace")) {
            return Symbol("(") && Value(depth + 1) && Symbol(",") && Take(Token::Text) && Symbol(",") &&
                   Word("char") && Symbol("(") && Take(Token::Number) && Symbol(")") && Symbol(")");
        }
        return false;
    }

    // A table the statement makes or fills: none of SQLite's own (the schema table above all).
    bool TableName()
    {
        // Checked before Name moves on, and for bare and quoted names alike, as both are kept in
        // lower case: "SQLITE_Master" is refused too. Column names go straight to Name, without
        // this check.
        if (tokens_[at_].text.startsWith("sqlite_"))
            return false;
        return Name();
    }

    // A name may stand in single quotes as well, as in INSERT INTO '<name>'.
    bool Name() { return Take(Token::Word) || Take(Token::Text) || Take(Token::QuotedName); }

    bool NameList()
    {
        do {
            if (!Name())
                return false;
        } while (Symbol(","));
        return true;
    }

    bool Is(Token kind, const char* text = nullptr) const
    {
        return tokens_[at_].kind == kind && (text == nullptr || tokens_[at_].text == text);
    }
    bool Take(Token kind)
    {
        if (!Is(kind))
            return false;
        ++at_;
        return true;
    }
    // `word` must be given in lower case, as Tokens stores it. A quoted 'begin' is a Text, so it
    // never passes for the keyword.
    bool Word(const char* word)
    {
        if (!Is(Token::Word, word))
            return false;
        ++at_;
        return true;
    }
    bool Symbol(const char* symbol)
    {
        if (!Is(Token::Symbol, symbol))
            return false;
        ++at_;
        return true;
    }

    std::vector<Lexeme> tokens_;
    // Needs no bounds check: the last token is End or Bad, and nothing here moves past either.
    size_t at_ = 0;
};

}  // namespace

bool IsRecoveryToolStatement(const QByteArray& statement)
{
    return FormReader(statement).Statement();
}

bool IsRecoveryToolTableDefinition(const QByteArray& sql)
{
    FormReader reader(sql);
    // With no ';' to read, the end must follow the closing parenthesis directly; a trailing
    // WITHOUT ROWID, for one, is refused.
    return reader.Create() && reader.AtEnd();
}
