// SPDX-License-Identifier: GPL-3.0-or-later
// Reading --record's value: a directory, sqlite:FILE, or a PostgreSQL URL without a password.
#include "record_location.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <array>

namespace drova {

namespace {

const QString kSqlitePrefix = QStringLiteral("sqlite:");
const QString kPostgresSchemes[] = {QStringLiteral("postgresql://"), QStringLiteral("postgres://")};
const QString kPostgresScheme = QStringLiteral("postgresql://");
constexpr char16_t kPercent = u'%';
constexpr int kHexBase = 16;
constexpr int kMaxPort = 65535;
const QString kNoPassword = QStringLiteral(
    "a password does not belong on the command line: give it by PGPASSWORD, ~/.pgpass or "
    "PGSERVICE");

// libpq's connection parameters (PostgreSQL 15) that a URL may pass on. Left out: the password
// and the key's password, which are secrets, and replication, which is no connection for
// queries.
constexpr std::array kLibpqParameters{
    u"host",
    u"hostaddr",
    u"port",
    u"dbname",
    u"user",
    u"passfile",
    u"channel_binding",
    u"connect_timeout",
    u"client_encoding",
    u"options",
    u"application_name",
    u"fallback_application_name",
    u"keepalives",
    u"keepalives_idle",
    u"keepalives_interval",
    u"keepalives_count",
    u"tcp_user_timeout",
    u"gssencmode",
    u"sslmode",
    u"requiressl",
    u"sslcompression",
    u"sslcert",
    u"sslkey",
    u"sslsni",
    u"sslrootcert",
    u"sslcrl",
    u"sslcrldir",
    u"requirepeer",
    u"ssl_min_protocol_version",
    u"ssl_max_protocol_version",
    u"krbsrvname",
    u"gsslib",
    u"service",
    u"target_session_attrs",
};
// These names are refused with the password message, not as unknown parameters, so the user learns
// where the secret should go instead.
constexpr std::array kSecretParameters{u"password", u"sslpassword"};

bool isLibpqParameter(const QString &name)
{
    // A linear, case-sensitive comparison: "sslmode" is known, "SSLMode" is not.
    return std::ranges::any_of(kLibpqParameters,
                               [&](const char16_t *known) { return name == QStringView(known); });
}

bool isSecretParameter(const QString &name)
{
    return std::ranges::any_of(kSecretParameters,
                               [&](const char16_t *secret) { return name == QStringView(secret); });
}

// %XX decoded as UTF-8; nullopt for a '%' without two hex digits after it.
std::optional<QString> percentDecoded(QStringView text)
{
    // Bytes are collected first and decoded as UTF-8 only at the end, so "%C3%A9" becomes one
    // character rather than two Latin-1 ones.
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != kPercent) {
            bytes += text.mid(i, 1).toUtf8();
            continue;
        }
        bool ok = false;
        // Two characters must follow the '%': for "%4" at the end, i + 2 equals the size, ok stays
        // false and nullopt comes back; "a%41" gives "aA".
        const int value = i + 2 < text.size() ? text.mid(i + 1, 2).toInt(&ok, kHexBase) : 0;
        if (!ok)
            return std::nullopt;
        bytes += static_cast<char>(value);
        // Skips the two hex digits just consumed.
        i += 2;
    }
    return QString::fromUtf8(bytes);
}

QString percentEncoded(const QString &text)
{
    // Letters, digits and "-._~" stay as they are and everything else is encoded, so an '@', ':'
    // or '/' in a name cannot change how the shown URL reads.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A character that would end or bend a libpq parameter: a control character, or ';', which
// Qt's driver turns into a blank between its options.
bool bendsAParameter(const QString &value)
{
    // Checks for characters below 0x20 and DEL (0x7F), besides ';'.
    return std::ranges::any_of(
        value, [](QChar c) { return c.unicode() < u' ' || c.unicode() == 0x7F || c == u';'; });
}

// Rebuilds the URL from the parsed fields rather than echoing the input, so the result holds no
// redundant encoding and no password.
QString shownLocation(const RecordLocation &location)
{
    QString text = kPostgresScheme;
    if (!location.user.isEmpty())
        text += percentEncoded(location.user) + u'@';
    // A host with ':' can only have come from brackets, as an IPv6 literal: "::1" is shown as
    // "[::1]", unencoded.
    text += location.host.contains(u':') ? u'[' + location.host + u']'
                                         : percentEncoded(location.host);
    // A port of -1 means none was given, so none is shown.
    if (location.port >= 0)
        text += u':' + QString::number(location.port);
    text += u'/' + percentEncoded(location.database);
    QStringList query;
    for (const auto &[name, value] : location.parameters)
        query << name + u'=' + percentEncoded(value);
    if (!query.isEmpty())
        text += u'?' + query.join(u'&');
    return text;
}

// "[USER@]HOST[:PORT]" into the location.
std::optional<QString> readAuthority(QStringView authority, RecordLocation &location)
{
    // The last '@' splits the user from the host, so an unencoded "a@b@db1" gives the user "a@b".
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QStringView userInfo = authority.left(at);
        // Any ':' before the '@' means "user:password"; the message never repeats what was given.
        if (userInfo.contains(u':'))
            return QStringLiteral("the URL holds a password; ") + kNoPassword;
        const auto user = percentDecoded(userInfo);
        if (!user)
            return QStringLiteral("the user name is not percent-encoded right");
        location.user = *user;
        authority = authority.mid(at + 1);
    }
    QStringView port;
    // A bracketed host is taken as it stands, without percent-decoding.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return QStringLiteral("an IPv6 address without its ']'");
        location.host = authority.mid(1, close - 1).toString();
        const QStringView rest = authority.mid(close + 1);
        // "[::1]x" is refused; "[::1]" and "[::1]:5432" pass.
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return QStringLiteral("something after the IPv6 address that is no port");
        port = rest.mid(1);
    } else {
        // The first colon ends the host: "db1:5432" gives host "db1" and port "5432".
        const qsizetype colon = authority.indexOf(u':');
        const auto host = percentDecoded(colon < 0 ? authority : authority.left(colon));
        if (!host)
            return QStringLiteral("the host name is not percent-encoded right");
        location.host = *host;
        port = colon < 0 ? QStringView() : authority.mid(colon + 1);
    }
    // Checked after decoding, so an encoded "%2C" is caught as well.
    if (location.host.contains(u',')) {
        return QStringLiteral(
            "several hosts: name them in the query (?host=HOST1,HOST2&port=PORT1,PORT2)");
    }
    if (!port.isEmpty()) {
        bool ok = false;
        location.port = port.toInt(&ok);
        // The pattern refuses a sign, blanks and more than five digits, which toInt alone would
        // let through; the range check then refuses "0" and "65536".
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        if (!ok || !digits.match(port).hasMatch() || location.port < 1 || location.port > kMaxPort)
            return QStringLiteral("the port is not a number from 1 to 65535");
    }
    return std::nullopt;
}

std::optional<QString> readQuery(QStringView query, RecordLocation &location)
{
    // Empty pairs, as in "a=1&&b=2" or a trailing '&', are skipped.
    for (const QStringView pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype assign = pair.indexOf(u'=');
        const auto name = percentDecoded(assign < 0 ? pair : pair.left(assign));
        const auto value = percentDecoded(assign < 0 ? QStringView() : pair.mid(assign + 1));
        if (!name || !value)
            return QStringLiteral("a parameter is not percent-encoded right");
        // The secret check comes before the known-name check, so "password=..." gets the password
        // message.
        if (isSecretParameter(*name))
            return QStringLiteral("the URL holds a password; ") + kNoPassword;
        if (!isLibpqParameter(*name)) {
            // The name is outside input that cannot be trusted to be printable.
            return QStringLiteral("'%1' is no connection parameter that can be passed on")
                .arg(bendsAParameter(*name) ? QStringLiteral("?") : *name);
        }
        // "sslmode" alone is refused, but "sslmode=" passes with an empty value.
        if (assign < 0)
            return QStringLiteral("the parameter '%1' has no value").arg(*name);
        if (bendsAParameter(*value))
            return QStringLiteral("the value of '%1' holds a control character or ';'").arg(*name);
        // Duplicates are kept in order; postgresConnectOptions relies on libpq taking the last
        // one.
        location.parameters.append({*name, *value});
    }
    return std::nullopt;
}

std::variant<RecordLocation, QString> readPostgresUrl(QStringView url)
{
    RecordLocation location;
    location.kind = RecordLocation::Kind::PostgreSql;
    // The query is split off at the first '?' before the path is searched, so a '/' inside the
    // query never counts as the database's slash.
    const qsizetype queryAt = url.indexOf(u'?');
    const QStringView query = queryAt < 0 ? QStringView() : url.mid(queryAt + 1);
    const QStringView beforeQuery = queryAt < 0 ? url : url.left(queryAt);
    // Everything after the first '/' is the database name, including further slashes: "db1/a/b"
    // names the database "a/b".
    const qsizetype slash = beforeQuery.indexOf(u'/');
    const QStringView authority = slash < 0 ? beforeQuery : beforeQuery.left(slash);
    // A '#' anywhere is refused before anything else is read.
    if (url.contains(u'#'))
        return QStringLiteral("a URL with a '#'");
    if (auto problem = readAuthority(authority, location))
        return *problem;
    if (slash >= 0) {
        const auto database = percentDecoded(beforeQuery.mid(slash + 1));
        if (!database)
            return QStringLiteral("the database name is not percent-encoded right");
        location.database = *database;
    }
    // Checked on the decoded names, so an encoded "%3B" or "%0A" is caught too.
    if (bendsAParameter(location.user) || bendsAParameter(location.host)
        || bendsAParameter(location.database)) {
        return QStringLiteral("the user, host or database name holds a control character or ';'");
    }
    if (auto problem = readQuery(query, location))
        return *problem;
    location.text = shownLocation(location);
    return location;
}

} // namespace

std::variant<RecordLocation, QString> parseRecordLocation(const QString &text)
{
    for (const QString &scheme : kPostgresSchemes) {
        if (text.startsWith(scheme, Qt::CaseInsensitive))
            return readPostgresUrl(QStringView(text).mid(scheme.size()));
    }
    RecordLocation location;
    if (text.startsWith(kSqlitePrefix, Qt::CaseInsensitive)) {
        const QString file = text.mid(kSqlitePrefix.size());
        // "sqlite:" with nothing after it is refused, not made into the current directory.
        if (file.isEmpty())
            return QStringLiteral("sqlite: names no file (sqlite:FILE)");
        location.kind = RecordLocation::Kind::Sqlite;
        // Absolute, so that ":memory:" is a file too (not Qt's resource either), and the spool
        // knows the same file again.
        location.path
            = QDir::cleanPath(file.startsWith(u'/') ? file : QDir::currentPath() + u'/' + file);
        // The shown text uses the cleaned absolute path, so "sqlite:a/../r.db" and "sqlite:r.db"
        // in one directory give one text.
        location.text = kSqlitePrefix + location.path;
        return location;
    }
    static const QRegularExpression otherScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (otherScheme.match(text).hasMatch()) {
        return QStringLiteral("'%1' is no place for records: a directory, sqlite:FILE or "
                              "postgresql://USER@HOST[:PORT]/DB")
            .arg(text.section(u':', 0, 0));
    }
    // A directory is taken as given, neither cleaned nor made absolute here.
    location.path = text;
    location.text = text;
    return location;
}

RecordLocation defaultStationRecords()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The text always starts with "sqlite:" and names a file, so the parse returns a location and
    // std::get does not throw.
    return std::get<RecordLocation>(parseRecordLocation(
        kSqlitePrefix + QDir(data).filePath(QStringLiteral("drova/records.sqlite"))));
}

QString defaultSpoolDirectory()
{
    // As the XDG base directories have it: a relative XDG_STATE_HOME is to be ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // Both an unset and a relative XDG_STATE_HOME fall back to ~/.local/state.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("drova/spool"));
}

} // namespace drova
