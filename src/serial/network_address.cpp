// SPDX-License-Identifier: GPL-3.0-or-later
// A line on the network as a device path names it: "rfc2217://HOST:PORT" or "tcp://HOST:PORT".
#include "network_address.h"

#include <QUrl>

#include <array>

namespace drova {

namespace {

struct Scheme
{
    std::string_view name;
    NetworkAddress::Protocol protocol;
};

constexpr std::array kSchemes{
    Scheme{"rfc2217", NetworkAddress::Protocol::Rfc2217},
    Scheme{"tcp", NetworkAddress::Protocol::Raw},
};
constexpr std::string_view kSeparator = "://";

const Scheme *schemeOf(std::string_view path)
{
    for (const Scheme &scheme : kSchemes) {
        if (path.size() > scheme.name.size() && path.starts_with(scheme.name)
            && path.substr(scheme.name.size()).starts_with(kSeparator)) {
            return &scheme;
        }
    }
    return nullptr;
}

} // namespace

std::string NetworkAddress::url() const
{
    for (const Scheme &scheme : kSchemes) {
        if (scheme.protocol != protocol)
            continue;
        const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
        return std::string(scheme.name) + std::string(kSeparator) + shownHost.toStdString() + ':'
               + std::to_string(port);
    }
    return {};
}

bool NetworkAddress::isNetworkPath(std::string_view path)
{
    return schemeOf(path) != nullptr;
}

std::optional<NetworkAddress>
NetworkAddress::parse(std::string_view path, std::string &error, bool anyPort)
{
    const Scheme *scheme = schemeOf(path);
    const std::string text(path);
    const auto wrong = [&](std::string_view why) {
        error = text + ": " + std::string(why) + " (the form is " + std::string(kSchemes[0].name)
                + "://HOST:PORT or " + std::string(kSchemes[1].name) + "://HOST:PORT)";
        return std::nullopt;
    };
    if (!scheme)
        return wrong("not a network line");
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return wrong("no host");
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || !(url.path().isEmpty() || url.path() == u"/")) {
        return wrong("only a host and a port may follow the scheme");
    }
    constexpr int kHighestPort = 65535;
    const int lowestPort = anyPort ? 0 : 1;
    if (url.port() < lowestPort || url.port() > kHighestPort)
        return wrong(anyPort ? "no port from 0 to 65535" : "no port from 1 to 65535");
    NetworkAddress address;
    address.protocol = scheme->protocol;
    address.host = url.host();
    address.port = static_cast<uint16_t>(url.port());
    return address;
}

} // namespace drova
