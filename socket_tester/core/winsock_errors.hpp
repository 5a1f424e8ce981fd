// Failure numbers the window shows, in the Windows Sockets numbering, from Qt's socket failures.
#pragma once

#include <QAbstractSocket>
#include <QHostInfo>
#include <QStringView>

namespace kelpra {

// Numbers of the Windows Sockets error set (named apart from the platform's own macros).
enum WinsockError : int {
    ERR_ACCESS = 10013,
    ERR_WOULD_BLOCK = 10035,
    ERR_MESSAGE_SIZE = 10040,
    ERR_NOT_SUPPORTED = 10045,
    ERR_ADDRESS_IN_USE = 10048,
    ERR_ADDRESS_NOT_AVAILABLE = 10049,
    ERR_NETWORK_UNREACHABLE = 10051,
    ERR_CONNECTION_RESET = 10054,
    ERR_NO_BUFFERS = 10055,
    ERR_ALREADY_CONNECTED = 10056,
    ERR_NOT_CONNECTED = 10057,
    ERR_TIMED_OUT = 10060,
    ERR_REFUSED = 10061,
    ERR_HOST_UNREACHABLE = 10065,
    ERR_HOST_NOT_FOUND = 11001,
    ERR_TRY_AGAIN = 11002,
    ERR_NO_ADDRESS = 11004,
    ERR_OTHER = 10004,  // shown for failures Qt leaves unnamed
};

// A socket failure. Qt folds several system errors into NetworkError; the description that its
// socket engine gives tells them apart, whatever language Qt speaks.
int WinsockNumberFor(QAbstractSocket::SocketError error, QStringView description = {});

// A name lookup: not found, a temporary failure, or (NoError) a name without an IPv4 address.
int WinsockNumberForLookup(QHostInfo::HostInfoError error, bool hasIpv4Address);

}  // namespace kelpra
