// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an HTTP request's head: the request line and its header fields.
#include "request_head.h"

#include <QUrlQuery>

#include <cctype>

namespace drova {

namespace {

// Both marks are CR LF, so a head whose lines end in a bare LF never shows its end; it stays
// Incomplete until it reaches its size limit and becomes TooLarge.
const QByteArray kHeadEnd = QByteArrayLiteral("\r\n\r\n");
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

// The characters of a method and a field name (RFC 9110's tchar).
bool isToken(const QByteArray &text)
{
    // Empty text is never a token, so an empty method or field name is refused.
    static const QByteArray kSymbols = QByteArrayLiteral("!#$%&'*+-.^_`|~");
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        // The cast comes first because std::isalnum takes only unsigned char values or EOF, and a
        // byte above 0x7f is negative as a char.
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || kSymbols.contains(c)))
            return false;
    }
    return true;
}

bool hasControl(const QByteArray &text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Tab is not counted, so a value may hold tabs; CR, LF, the other bytes below 0x20 and DEL
        // are.
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return true;
    }
    return false;
}

bool readRequestLine(const QByteArray &line, RequestHead &head)
{
    // The three parts must be split by single spaces: a doubled space yields an empty fourth part
    // and the line is refused. E.g. "GET /a?b=1 HTTP/1.1" gives method GET and target /a?b=1,
    // while a target of "*" or a full URL is refused for not starting with '/'.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/') || hasControl(parts[1])
        || !parts[2].startsWith("HTTP/1.")) {
        return false;
    }
    head.method = parts[0];
    head.target = parts[1];
    return true;
}

} // namespace

QByteArray RequestHead::field(const QByteArray &name) const
{
    for (const auto &[fieldName, value] : fields) {
        if (fieldName == name)
            return value;
    }
    return {};
}

bool RequestHead::hasField(const QByteArray &name) const
{
    for (const auto &entry : fields) {
        if (entry.first == name)
            return true;
    }
    return false;
}

QByteArray RequestHead::path() const
{
    const qsizetype query = target.indexOf('?');
    // E.g. /api/records?serial=4711 gives /api/records; a target without '?' is its own path.
    return query < 0 ? target : target.left(query);
}

QByteArray RequestHead::queryItem(const QByteArray &key) const
{
    const qsizetype query = target.indexOf('?');
    if (query < 0)
        return {};
    // The query is read as Latin-1 and fully decoded (%20 becomes a space); the value is returned
    // as UTF-8.
    const QUrlQuery items(QString::fromLatin1(target.mid(query + 1)));
    return items.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).toUtf8();
}

HeadReading readRequestHead(const QByteArray &bytes, qsizetype maxBytes)
{
    HeadReading reading;
    const qsizetype end = bytes.indexOf(kHeadEnd);
    // TooLarge when the end was found but lies past maxBytes, or when maxBytes bytes came with no
    // end yet; otherwise Incomplete. E.g. with maxBytes 16384, 100 bytes without the blank line
    // are Incomplete, and 16384 bytes without it are TooLarge.
    if (end < 0 || end + kHeadEnd.size() > maxBytes) {
        const bool whole = end >= 0 || bytes.size() >= maxBytes;
        reading.status = whole ? HeadReading::Status::TooLarge : HeadReading::Status::Incomplete;
        return reading;
    }
    // From here every early return reports Malformed; only the last step sets Complete.
    reading.status = HeadReading::Status::Malformed;
    // The lines up to the empty one, each without its CR LF.
    QList<QByteArray> lines;
    // `end` is where CR LF CR LF starts, so the last line taken ends at `end` and the empty line
    // is never added. A CR LF always lies at or before `end`, so lineEnd is never -1. E.g. "GET /
    // HTTP/1.1\r\n\r\n" gives the single line "GET / HTTP/1.1".
    for (qsizetype from = 0; from <= end;) {
        const qsizetype lineEnd = bytes.indexOf(kLineEnd, from);
        lines.append(bytes.mid(from, lineEnd - from));
        from = lineEnd + kLineEnd.size();
    }
    if (!readRequestLine(lines.first(), reading.head))
        return reading;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // A line without a colon gives -1, and one starting with a colon gives 0; colon <= 0
        // refuses both.
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).toLower();
        // A name with blanks, a bare CR or LF, or a line folded onto the last (obsolete) is
        // refused.
        if (colon <= 0 || !isToken(name) || hasControl(line))
            return reading;
        // Repeated fields are all kept in their order, and field() returns the first of them.
        reading.head.fields.append({name, line.mid(colon + 1).trimmed()});
    }
    reading.status = HeadReading::Status::Complete;
    return reading;
}

} // namespace drova
