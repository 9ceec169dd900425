// SPDX-License-Identifier: GPL-3.0-or-later
// The station's access rules: token, origin and host.
#include "station_access.h"

#include <QHostAddress>
#include <QUrl>

namespace drova {

namespace {

const QByteArray kBearer = QByteArrayLiteral("bearer ");

// Compares in a time that does not tell how much of `given` was right.
bool sameSecret(const QByteArray &given, const QByteArray &secret)
{
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i % secret.size()]);
    return difference == 0;
}

} // namespace

StationAccess::StationAccess(QByteArray token)
    : m_token(std::move(token))
{}

std::optional<AccessRefusal> StationAccess::check(const AccessRequest &request) const
{
    // Without a token, only the loopback: a page of another site that its DNS turned to
    // 127.0.0.1 still names its own host.
    if (!hasToken() && !isLoopbackHost(request.host))
        return AccessRefusal{403, QStringLiteral("this station answers on the loopback only")};
    if (request.changesOrTalks && !request.origin.isEmpty()
        && request.origin.toLower() != "http://" + request.host.toLower()) {
        return AccessRefusal{403, QStringLiteral("the request comes from another site's page")};
    }
    if (hasToken() && !tokenGiven(request))
        return AccessRefusal{401, QStringLiteral("the station's token is missing or wrong")};
    return std::nullopt;
}

bool StationAccess::tokenGiven(const AccessRequest &request) const
{
    if (request.authorization.size() > kBearer.size()
        && request.authorization.left(kBearer.size()).toLower() == kBearer) {
        return sameSecret(request.authorization.mid(kBearer.size()).trimmed(), m_token);
    }
    if (!request.webSocket)
        return false;
    for (const QByteArray &protocol : request.protocols.split(',')) {
        const QByteArray trimmed = protocol.trimmed();
        if (trimmed.startsWith(kTokenProtocolPrefix)) {
            return sameSecret(
                QByteArray::fromHex(trimmed.mid(qsizetype(sizeof kTokenProtocolPrefix - 1))),
                m_token);
        }
    }
    return false;
}

bool isLoopbackHost(const QByteArray &host)
{
    const QUrl url(QStringLiteral("http://") + QString::fromLatin1(host));
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.path().size() > 0) {
        return false;
    }
    const QString name = url.host();
    if (name == QLatin1String("localhost"))
        return true;
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

} // namespace drova
