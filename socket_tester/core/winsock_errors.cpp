#include "winsock_errors.h"

#include <array>

namespace kelpra {

namespace {

struct Row {
    QAbstractSocket::SocketError error;
    const char *description; // nullptr: any description
    int number;
};

// The one place where Qt's failures meet the numbers the window shows. Rows with a
// description come first so they win over the plain row of the same error.
constexpr std::array<Row, 20> kRows = {{
    {QAbstractSocket::NetworkError, "Network unreachable", WSAENETUNREACH},
    {QAbstractSocket::NetworkError, "Host unreachable", WSAEHOSTUNREACH},
    {QAbstractSocket::NetworkError, "Connection timed out", WSAETIMEDOUT},
    {QAbstractSocket::NetworkError, "Address already in use", WSAEADDRINUSE},
    {QAbstractSocket::NetworkError, "The address is not available", WSAEADDRNOTAVAIL},
    {QAbstractSocket::NetworkError, "Connection refused", WSAECONNREFUSED},
    {QAbstractSocket::UnsupportedSocketOperationError, "The address is not available", WSAEADDRNOTAVAIL},
    {QAbstractSocket::ConnectionRefusedError, nullptr, WSAECONNREFUSED},
    {QAbstractSocket::RemoteHostClosedError, nullptr, WSAECONNRESET},
    {QAbstractSocket::HostNotFoundError, nullptr, WSAHOST_NOT_FOUND},
    {QAbstractSocket::SocketAccessError, nullptr, WSAEACCES},
    {QAbstractSocket::SocketResourceError, nullptr, WSAENOBUFS},
    {QAbstractSocket::SocketTimeoutError, nullptr, WSAETIMEDOUT},
    {QAbstractSocket::DatagramTooLargeError, nullptr, WSAEMSGSIZE},
    {QAbstractSocket::NetworkError, nullptr, WSAENETUNREACH},
    {QAbstractSocket::AddressInUseError, nullptr, WSAEADDRINUSE},
    {QAbstractSocket::SocketAddressNotAvailableError, nullptr, WSAEADDRNOTAVAIL},
    {QAbstractSocket::UnsupportedSocketOperationError, nullptr, WSAEOPNOTSUPP},
    {QAbstractSocket::OperationError, nullptr, WSAENOTCONN},
    {QAbstractSocket::TemporaryError, nullptr, WSATRY_AGAIN},
}};

} // namespace

int WinsockNumberFor(QAbstractSocket::SocketError error, QStringView description)
{
    for (const Row &row : kRows) {
        if (row.error != error)
            continue;
        if (row.description && description.compare(QLatin1StringView(row.description), Qt::CaseInsensitive) != 0)
            continue;
        return row.number;
    }
    return WSAEINTR;
}

int WinsockNumberForLookup(QHostInfo::HostInfoError error, bool hasAddress)
{
    switch (error) {
    case QHostInfo::HostNotFound:
        return WSAHOST_NOT_FOUND;
    case QHostInfo::UnknownError:
        return WSATRY_AGAIN; // what the resolver reports when it cannot answer now
    case QHostInfo::NoError:
        break;
    }
    return hasAddress ? 0 : WSANO_DATA;
}

} // namespace kelpra
