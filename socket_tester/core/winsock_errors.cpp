#include "winsock_errors.hpp"

#include <QCoreApplication>

#include <array>

namespace kelpra {

namespace {

enum class Source { Socket, Lookup };

struct Row {
    Source source;
    int error;                // QAbstractSocket::SocketError or QHostInfo::HostInfoError
    const char* description;  // the socket engine's own text, untranslated; nullptr: any
    int number;
};

// The one place where Qt's failures meet the numbers the window shows. A row with a
// description comes before the plain row of the same error.
constexpr std::array ROWS = {
    Row{Source::Socket, QAbstractSocket::NetworkError, "Host unreachable", ERR_HOST_UNREACHABLE},
    // The engine's text for EADDRINUSE, at bind and at connect alike.
    Row{Source::Socket, QAbstractSocket::NetworkError, "The bound address is already in use", ERR_ADDRESS_IN_USE},
    Row{Source::Socket, QAbstractSocket::NetworkError, nullptr, ERR_NETWORK_UNREACHABLE},
    Row{Source::Socket, QAbstractSocket::ConnectionRefusedError, nullptr, ERR_REFUSED},
    Row{Source::Socket, QAbstractSocket::RemoteHostClosedError, nullptr, ERR_CONNECTION_RESET},
    Row{Source::Socket, QAbstractSocket::HostNotFoundError, nullptr, ERR_HOST_NOT_FOUND},
    Row{Source::Socket, QAbstractSocket::SocketAccessError, nullptr, ERR_ACCESS},
    Row{Source::Socket, QAbstractSocket::SocketResourceError, nullptr, ERR_NO_BUFFERS},
    Row{Source::Socket, QAbstractSocket::SocketTimeoutError, nullptr, ERR_TIMED_OUT},
    Row{Source::Socket, QAbstractSocket::DatagramTooLargeError, nullptr, ERR_MESSAGE_SIZE},
    Row{Source::Socket, QAbstractSocket::AddressInUseError, nullptr, ERR_ADDRESS_IN_USE},
    Row{Source::Socket, QAbstractSocket::SocketAddressNotAvailableError, nullptr, ERR_ADDRESS_NOT_AVAILABLE},
    Row{Source::Socket, QAbstractSocket::UnsupportedSocketOperationError, nullptr, ERR_NOT_SUPPORTED},
    Row{Source::Socket, QAbstractSocket::OperationError, nullptr, ERR_NOT_CONNECTED},
    Row{Source::Socket, QAbstractSocket::TemporaryError, nullptr, ERR_WOULD_BLOCK},
    Row{Source::Lookup, QHostInfo::HostNotFound, nullptr, ERR_HOST_NOT_FOUND},
    Row{Source::Lookup, QHostInfo::UnknownError, nullptr, ERR_TRY_AGAIN},  // the resolver cannot answer now
    Row{Source::Lookup, QHostInfo::NoError, nullptr, ERR_NO_ADDRESS},
};

int Find(Source source, int error, QStringView description) {
    for (const Row& row : ROWS) {
        if (row.source != source || row.error != error) continue;
        // Compared as Qt would show it, so that a translation of Qt changes nothing.
        if (row.description && description != QCoreApplication::translate("QNativeSocketEngine", row.description))
            continue;
        return row.number;
    }
    return ERR_OTHER;
}

}  // namespace

int WinsockNumberFor(QAbstractSocket::SocketError error, QStringView description) {
    return Find(Source::Socket, error, description);
}

int WinsockNumberForLookup(QHostInfo::HostInfoError error, bool hasIpv4Address) {
    if (error == QHostInfo::NoError && hasIpv4Address) return 0;
    return Find(Source::Lookup, error, {});
}

}  // namespace kelpra
