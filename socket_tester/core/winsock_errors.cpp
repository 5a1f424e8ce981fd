#include "winsock_errors.h"

#include <QCoreApplication>

#include <array>

namespace kelpra {

namespace {

enum class Source { Socket, Lookup };

struct Row {
    Source source;
    int error;               // QAbstractSocket::SocketError or QHostInfo::HostInfoError
    const char *description; // the socket engine's own text, untranslated; nullptr: any
    int number;
};

// The one place where Qt's failures meet the numbers the window shows. A row with a
// description comes before the plain row of the same error.
constexpr std::array kRows = {
    Row{Source::Socket, QAbstractSocket::NetworkError, "Host unreachable", kErrHostUnreachable},
    // The engine's text for EADDRINUSE, at bind and at connect alike.
    Row{Source::Socket, QAbstractSocket::NetworkError, "The bound address is already in use", kErrAddressInUse},
    Row{Source::Socket, QAbstractSocket::NetworkError, nullptr, kErrNetworkUnreachable},
    Row{Source::Socket, QAbstractSocket::ConnectionRefusedError, nullptr, kErrRefused},
    Row{Source::Socket, QAbstractSocket::RemoteHostClosedError, nullptr, kErrConnectionReset},
    Row{Source::Socket, QAbstractSocket::HostNotFoundError, nullptr, kErrHostNotFound},
    Row{Source::Socket, QAbstractSocket::SocketAccessError, nullptr, kErrAccess},
    Row{Source::Socket, QAbstractSocket::SocketResourceError, nullptr, kErrNoBuffers},
    Row{Source::Socket, QAbstractSocket::SocketTimeoutError, nullptr, kErrTimedOut},
    Row{Source::Socket, QAbstractSocket::DatagramTooLargeError, nullptr, kErrMessageSize},
    Row{Source::Socket, QAbstractSocket::AddressInUseError, nullptr, kErrAddressInUse},
    Row{Source::Socket, QAbstractSocket::SocketAddressNotAvailableError, nullptr, kErrAddressNotAvailable},
    Row{Source::Socket, QAbstractSocket::UnsupportedSocketOperationError, nullptr, kErrNotSupported},
    Row{Source::Socket, QAbstractSocket::OperationError, nullptr, kErrNotConnected},
    Row{Source::Socket, QAbstractSocket::TemporaryError, nullptr, kErrWouldBlock},
    Row{Source::Lookup, QHostInfo::HostNotFound, nullptr, kErrHostNotFound},
    Row{Source::Lookup, QHostInfo::UnknownError, nullptr, kErrTryAgain}, // the resolver cannot answer now
    Row{Source::Lookup, QHostInfo::NoError, nullptr, kErrNoAddress},
};

int Find(Source source, int error, QStringView description)
{
    for (const Row &row : kRows) {
        if (row.source != source || row.error != error)
            continue;
        // Compared as Qt would show it, so that a translation of Qt changes nothing.
        if (row.description
            && description != QCoreApplication::translate("QNativeSocketEngine", row.description))
            continue;
        return row.number;
    }
    return kErrOther;
}

} // namespace

int WinsockNumberFor(QAbstractSocket::SocketError error, QStringView description)
{
    return Find(Source::Socket, error, description);
}

int WinsockNumberForLookup(QHostInfo::HostInfoError error, bool hasIpv4Address)
{
    if (error == QHostInfo::NoError && hasIpv4Address)
        return 0;
    return Find(Source::Lookup, error, {});
}

} // namespace kelpra
