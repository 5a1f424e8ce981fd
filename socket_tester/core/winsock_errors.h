// Failure numbers the window shows, in the Windows Sockets numbering, from Qt's socket failures.
#pragma once

#include <QAbstractSocket>
#include <QHostInfo>
#include <QStringView>

namespace kelpra {

// Numbers of the Windows Sockets error set (named apart from the platform's own macros).
enum WinsockError : int {
    kErrAccess = 10013,
    kErrWouldBlock = 10035,
    kErrMessageSize = 10040,
    kErrNotSupported = 10045,
    kErrAddressInUse = 10048,
    kErrAddressNotAvailable = 10049,
    kErrNetworkUnreachable = 10051,
    kErrConnectionReset = 10054,
    kErrNoBuffers = 10055,
    kErrAlreadyConnected = 10056,
    kErrNotConnected = 10057,
    kErrTimedOut = 10060,
    kErrRefused = 10061,
    kErrHostUnreachable = 10065,
    kErrHostNotFound = 11001,
    kErrTryAgain = 11002,
    kErrNoAddress = 11004,
    kErrOther = 10004, // shown for failures Qt leaves unnamed
};

// A socket failure. Qt folds several system errors into NetworkError; the description that its
// socket engine gives tells them apart, whatever language Qt speaks.
int WinsockNumberFor(QAbstractSocket::SocketError error, QStringView description = {});

// A name lookup: not found, a temporary failure, or (NoError) a name without an IPv4 address.
int WinsockNumberForLookup(QHostInfo::HostInfoError error, bool hasIpv4Address);

} // namespace kelpra
