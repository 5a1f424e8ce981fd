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
    {QAbstractSocket::NetworkError, "Network unreachable", kErrNetworkUnreachable},
    {QAbstractSocket::NetworkError, "Host unreachable", kErrHostUnreachable},
    {QAbstractSocket::NetworkError, "Connection timed out", kErrTimedOut},
    {QAbstractSocket::NetworkError, "Address already in use", kErrAddressInUse},
    {QAbstractSocket::NetworkError, "The address is not available", kErrAddressNotAvailable},
    {QAbstractSocket::NetworkError, "Connection refused", kErrRefused},
    {QAbstractSocket::UnsupportedSocketOperationError, "The address is not available", kErrAddressNotAvailable},
    {QAbstractSocket::ConnectionRefusedError, nullptr, kErrRefused},
    {QAbstractSocket::RemoteHostClosedError, nullptr, kErrConnectionReset},
    {QAbstractSocket::HostNotFoundError, nullptr, kErrHostNotFound},
    {QAbstractSocket::SocketAccessError, nullptr, kErrAccess},
    {QAbstractSocket::SocketResourceError, nullptr, kErrNoBuffers},
    {QAbstractSocket::SocketTimeoutError, nullptr, kErrTimedOut},
    {QAbstractSocket::DatagramTooLargeError, nullptr, kErrMessageSize},
    {QAbstractSocket::NetworkError, nullptr, kErrNetworkUnreachable},
    {QAbstractSocket::AddressInUseError, nullptr, kErrAddressInUse},
    {QAbstractSocket::SocketAddressNotAvailableError, nullptr, kErrAddressNotAvailable},
    {QAbstractSocket::UnsupportedSocketOperationError, nullptr, kErrNotSupported},
    {QAbstractSocket::OperationError, nullptr, kErrNotConnected},
    {QAbstractSocket::TemporaryError, nullptr, kErrTryAgain},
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
    return kErrOther;
}

int WinsockNumberForLookup(QHostInfo::HostInfoError error, bool hasAddress)
{
    switch (error) {
    case QHostInfo::HostNotFound:
        return kErrHostNotFound;
    case QHostInfo::UnknownError:
        return kErrTryAgain; // what the resolver reports when it cannot answer now
    case QHostInfo::NoError:
        break;
    }
    return hasAddress ? 0 : kErrNoAddress;
}

} // namespace kelpra
