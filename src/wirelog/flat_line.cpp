// SPDX-License-Identifier: GPL-3.0-or-later
// The wire log writer's own lines of bytes and of exchanges, read without a JSON document.
#include "wire_log_fields.h"

#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drova::wirelog {

namespace {

// The writer's own lines of bytes and of exchanges are flat objects of texts and numbers with
// nothing beyond ASCII in their texts: a log of a million lines is read without building a
// document for each. Anything else, and anything wrong, goes to Qt's reader, which decides.
class FlatLine
{
public:
    // The reader keeps only two pointers into the line's bytes, so the line must outlive read();
    // keys are copied into m_fields as strings, so the fields stay valid after that.
    explicit FlatLine(QByteArrayView line)
        : m_at(line.data())
        , m_end(line.data() + line.size())
    {}

    // The fields, or false where Qt's reader must look.
    bool read()
    {
        skipBlanks();
        if (!take('{'))
            return false;
        skipBlanks();
        // An empty object "{}" is read as no fields; readFlatLine then finds neither a direction
        // nor an exchange event and hands the line to Qt's reader.
        if (take('}'))
            return atEnd();
        // Each pass reads one "key": value pair; the loop ends only at a closing brace followed by
        // nothing but blanks, or at the first thing it cannot read, which returns false.
        for (;;) {
            std::string_view key;
            skipBlanks();
            if (!readKey(key))
                return false;
            skipBlanks();
            if (!take(':'))
                return false;
            skipBlanks();
            Field field;
            // Only texts and numbers are taken: true, false, null, arrays and nested objects all
            // fail readNumber, so such a line goes to Qt's reader.
            if (m_at < m_end && *m_at == '"') {
                if (!readString(field.text))
                    return false;
                field.isText = true;
            } else if (!readNumber(field.number)) {
                return false;
            }
            // Which of two fields of one name counts is Qt's reader's to say.
            if (this->field(key))
                return false;
            m_fields.emplace_back(key, std::move(field));
            skipBlanks();
            // After a value comes either the closing brace, which must end the line, or a comma; a
            // trailing comma as in {"a":1,} then fails readKey on the brace.
            if (take('}'))
                return atEnd();
            if (!take(','))
                return false;
        }
    }

    // One value: isText tells whether text or number holds it, and the other stays at its default.
    struct Field
    {
        bool isText = false;
        std::string text;
        double number = 0;
    };
    // Linear search in read order; read() also calls it to find a repeated key before a second one
    // is stored.
    const Field *field(std::string_view key) const
    {
        for (const auto &[name, field] : m_fields) {
            if (name == key)
                return &field;
        }
        return nullptr;
    }
    const Field *field(QLatin1StringView key) const
    {
        return field(std::string_view(key.data(), std::size_t(key.size())));
    }
    // Null both when the key is missing and when it holds a number, so a caller cannot tell those
    // two apart through this method.
    const std::string *text(QLatin1StringView key) const
    {
        const Field *found = field(key);
        return found && found->isText ? &found->text : nullptr;
    }

private:
    bool take(char c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    // Newlines are not blanks here: a line comes without its line end, so a '\n' inside it ends
    // the fast path, while a '\r' left at the line's end is skipped.
    void skipBlanks()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\r'))
            ++m_at;
    }
    // Called after the closing brace: anything but blanks after it, such as a second object, sends
    // the line to Qt's reader.
    bool atEnd()
    {
        skipBlanks();
        return m_at == m_end;
    }
    // A key of plain ASCII, without escapes; it points into the line.
    bool readKey(std::string_view &key)
    {
        // A key with an escape or a byte beyond ASCII stops the run before the closing quote, and
        // false is returned.
        if (!take('"'))
            return false;
        const char *start = m_at;
        while (m_at < m_end && isPlain(*m_at))
            ++m_at;
        if (m_at == m_end || *m_at != '"')
            return false;
        key = std::string_view(start, std::size_t(m_at - start));
        ++m_at;
        return true;
    }
    // Bytes from the space up to 0x7F, without the quote and the backslash; a control byte below
    // the space ends a run just as a quote does, and the callers then reject it.
    static bool isPlain(char c)
    {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= ' ' && byte < kFirstBeyondAscii && c != '"' && c != '\\';
    }
    // A text of ASCII, its escapes undone; the runs between them taken whole.
    bool readString(std::string &out)
    {
        if (!take('"'))
            return false;
        for (;;) {
            // The plain run is appended in one step; the byte after it decides: a quote ends the
            // text, a backslash starts an escape, anything else, a control byte or a byte of 0x80
            // or more, fails.
            const char *run = m_at;
            while (m_at < m_end && isPlain(*m_at))
                ++m_at;
            out.append(run, std::size_t(m_at - run));
            if (m_at == m_end)
                return false;
            const char c = *m_at++;
            if (c == '"')
                return true;
            if (c != '\\')
                return false;
            if (m_at == m_end)
                return false;
            const char escaped = *m_at++;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                out += escaped;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                constexpr int kUnicodeDigits = 4;
                if (m_end - m_at < kUnicodeDigits)
                    return false;
                int code = 0;
                for (int i = 0; i < kUnicodeDigits; ++i) {
                    const int digit = hexDigit(*m_at++);
                    if (digit < 0)
                        return false;
                    code = (code << kHexDigitBits) | digit;
                }
                if (code >= kFirstBeyondAscii)
                    return false;
                out += char(code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    // True when at least one digit was taken.
    bool takeDigits()
    {
        const char *start = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        return m_at > start;
    }
    // JSON's number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool readNumber(double &value)
    {
        const char *start = m_at;
        take('-');
        // A leading 0 takes no more digits: for "01" only "0" is read, and read() then fails on
        // the '1', which is neither '}' nor ','.
        if (m_at < m_end && *m_at == '0')
            ++m_at;
        else if (!takeDigits())
            return false;
        // A dot or an exponent marker must be followed by digits: "1." and "1e" fail, "1.5e-3"
        // passes.
        if (take('.') && !takeDigits())
            return false;
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (!takeDigits())
                return false;
        }
        // The scan has fixed the number's span and shape; from_chars converts exactly that span,
        // and an out-of-range value such as "1e400" gives a non-zero status and sends the line to
        // Qt's reader.
        const auto [stop, status] = std::from_chars(start, m_at, value);
        return status == std::errc() && stop == m_at;
    }

    const char *m_at;
    const char *m_end;
    std::vector<std::pair<std::string, Field>> m_fields;
};

} // namespace

// A line of bytes or an exchange read the fast way; nullopt where Qt's reader must decide.
std::optional<WireLogRecord> readFlatLine(QByteArrayView line)
{
    FlatLine flat(line);
    if (!flat.read())
        return std::nullopt;
    WireLogRecord record;
    // The checks follow readWireLogLineByDocument in the same order; wherever the fast path will
    // not judge a value, nullopt hands the whole line over, and the document reader builds the
    // record or names the fault.
    if (const FlatLine::Field *time = flat.field(wirelog::kTime)) {
        if (!time->isText)
            return std::nullopt;
        // The text is pure ASCII, so Latin-1 keeps it unchanged; only the writer's exact
        // 24-character form passes here, and any other time, even a valid ISO one, is left to the
        // document reader.
        record.wallMs = writersTime(QString::fromLatin1(time->text));
        if (!record.wallMs)
            return std::nullopt;
    }
    if (const FlatLine::Field *direction = flat.field(wirelog::kDirection)) {
        // A bytes line needs its hex as text; missing hex also gives nullopt, so that the document
        // reader reports BadHex.
        const std::string *hex = flat.text(wirelog::kHex);
        if (!direction->isText || !hex)
            return std::nullopt;
        if (direction->text == "out")
            record.kind = WireLogRecord::Kind::Written;
        else if (direction->text == "in")
            record.kind = WireLogRecord::Kind::Read;
        else
            return std::nullopt;
        const auto bytes = bytesOfHex(QString::fromLatin1(*hex));
        if (!bytes)
            return std::nullopt;
        record.bytes = *bytes;
        return record;
    }
    const std::string *event = flat.text(wirelog::kEvent);
    // Only exchange events are read here; any other event keeps its remaining fields as a
    // QJsonObject, which only the document reader builds.
    if (!event || *event != "exchange")
        return std::nullopt;
    record.kind = WireLogRecord::Kind::Event;
    record.event = *event;
    // The five texts are copied as they are: their bytes are ASCII, which bytesOfText would give
    // back unchanged. Missing ones stay empty.
    for (const auto &[key, out] : {std::pair{wirelog::kCommand, &record.command},
                                   std::pair{wirelog::kReply, &record.reply},
                                   std::pair{wirelog::kLateFor, &record.lateFor},
                                   std::pair{wirelog::kEndedBy, &record.endedBy},
                                   std::pair{wirelog::kOutcome, &record.outcome}}) {
        const FlatLine::Field *field = flat.field(key);
        if (!field)
            continue;
        if (!field->isText)
            return std::nullopt;
        *out = field->text;
    }
    if (const FlatLine::Field *wait = flat.field(wirelog::kWaitMs)) {
        // The same range as the document reader, 0 to kMaxLoggedWaitMs inclusive; a fraction is
        // cut off, so 12.9 gives 12.
        if (wait->isText || !(wait->number >= 0 && wait->number <= double(kMaxLoggedWaitMs)))
            return std::nullopt;
        record.waitMs = static_cast<int64_t>(wait->number);
    }
    return record;
}

} // namespace drova::wirelog
