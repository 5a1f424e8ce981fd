// Failure numbers the window shows, in the Windows Sockets numbering, from Qt's socket failures.
#pragma once

#include <QAbstractSocket>
#include <QHostInfo>
#include <QStringView>

namespace kelpra {

enum WinsockError : int {
    WSAEACCES = 10013,
    WSAEMSGSIZE = 10040,
    WSAEOPNOTSUPP = 10045,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETUNREACH = 10051,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_DATA = 11004,
    WSAEINTR = 10004, // shown for failures Qt leaves unnamed
};

// Qt folds several system errors into NetworkError and a few others; the engine's
// (untranslated) description tells them apart, so it refines the row when given.
int WinsockNumberFor(QAbstractSocket::SocketError error, QStringView description = {});

// Name lookups: not found, a temporary failure, or a name with no usable address.
int WinsockNumberForLookup(QHostInfo::HostInfoError error, bool hasAddress);

} // namespace kelpra
