// SPDX-License-Identifier: GPL-3.0-or-later
// Where a share listens: the address of this computer on its local network (that
// of the interface the default route goes through), or the one the user names.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <optional>

namespace pelloran {

// What `--send web` asks for: "web" (the local network's address) or "web:ADDRESS"
// (that one: an IPv4 or IPv6 address; 0.0.0.0 is every interface).
struct ShareWish {
    QHostAddress address;  // null: the local network's
};
std::optional<ShareWish> parseShareWish(const QString& text);

// The interface of the default IPv4 route in the text of /proc/net/route (the one
// with the lowest metric when there are several); empty when there is none.
QString defaultRouteInterface(const QByteArray& procNetRoute);

// This computer's IPv4 address on the interface of the default route; none, and
// why in words for the user, when there is no local network.
std::optional<QHostAddress> localNetworkAddress(QString* why);
// Tests answer the question themselves; empty: localNetworkAddress.
using LocalNetworkLookup = std::function<std::optional<QHostAddress>(QString* why)>;
void setLocalNetworkLookup(LocalNetworkLookup lookup);

// Why a share cannot listen on `address`, from the system's `error`.
QString listenProblem(const QHostAddress& address, const QString& error);

struct ShareAddress {
    QHostAddress listen;  // where the server listens
    QHostAddress shown;   // the host in the link
    QString why;          // when set: there is nowhere to listen, and why
};
// The addresses for a wish: the local network's (through the lookup), or the one
// named; a link to every interface (0.0.0.0, ::) names the local network's address,
// or the loopback one without a local network. `why` is set when there is no local
// network or nothing can listen on the address (it is not this computer's).
ShareAddress shareAddress(const ShareWish& wish);

}  // namespace pelloran
