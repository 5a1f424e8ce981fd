#include "socket_errors.hpp"

namespace morvik {
namespace {

struct WinsockError {
    int code;
    const char* text;
};

// The codes are Winsock's (its Berkeley range mirrors the BSD errno numbers), the texts glibc's.
constexpr WinsockError WINSOCK_ERRORS[] = {
    {10004, "Interrupted system call"},                        // WSAEINTR: EINTR
    {10009, "Bad file descriptor"},                            // WSAEBADF: EBADF
    {10013, "Permission denied"},                              // WSAEACCES: EACCES
    {10014, "Bad address"},                                    // WSAEFAULT: EFAULT
    {10022, "Invalid argument"},                               // WSAEINVAL: EINVAL
    {10024, "Too many open files"},                            // WSAEMFILE: EMFILE
    {10035, "Resource temporarily unavailable"},               // WSAEWOULDBLOCK: EWOULDBLOCK
    {10036, "Operation now in progress"},                      // WSAEINPROGRESS: EINPROGRESS
    {10037, "Operation already in progress"},                  // WSAEALREADY: EALREADY
    {10038, "Socket operation on non-socket"},                 // WSAENOTSOCK: ENOTSOCK
    {10039, "Destination address required"},                   // WSAEDESTADDRREQ: EDESTADDRREQ
    {10040, "Message too long"},                               // WSAEMSGSIZE: EMSGSIZE
    {10041, "Protocol wrong type for socket"},                 // WSAEPROTOTYPE: EPROTOTYPE
    {10042, "Protocol not available"},                         // WSAENOPROTOOPT: ENOPROTOOPT
    {10043, "Protocol not supported"},                         // WSAEPROTONOSUPPORT: EPROTONOSUPPORT
    {10044, "Socket type not supported"},                      // WSAESOCKTNOSUPPORT: ESOCKTNOSUPPORT
    {10045, "Operation not supported"},                        // WSAEOPNOTSUPP: EOPNOTSUPP
    {10046, "Protocol family not supported"},                  // WSAEPFNOSUPPORT: EPFNOSUPPORT
    {10047, "Address family not supported by protocol"},       // WSAEAFNOSUPPORT: EAFNOSUPPORT
    {10048, "Address already in use"},                         // WSAEADDRINUSE: EADDRINUSE
    {10049, "Cannot assign requested address"},                // WSAEADDRNOTAVAIL: EADDRNOTAVAIL
    {10050, "Network is down"},                                // WSAENETDOWN: ENETDOWN
    {10051, "Network is unreachable"},                         // WSAENETUNREACH: ENETUNREACH
    {10052, "Network dropped connection on reset"},            // WSAENETRESET: ENETRESET
    {10053, "Software caused connection abort"},               // WSAECONNABORTED: ECONNABORTED
    {10054, "Connection reset by peer"},                       // WSAECONNRESET: ECONNRESET
    {10055, "No buffer space available"},                      // WSAENOBUFS: ENOBUFS
    {10056, "Transport endpoint is already connected"},        // WSAEISCONN: EISCONN
    {10057, "Transport endpoint is not connected"},            // WSAENOTCONN: ENOTCONN
    {10058, "Cannot send after transport endpoint shutdown"},  // WSAESHUTDOWN: ESHUTDOWN
    {10059, "Too many references: cannot splice"},             // WSAETOOMANYREFS: ETOOMANYREFS
    {10060, "Connection timed out"},                           // WSAETIMEDOUT: ETIMEDOUT
    {10061, "Connection refused"},                             // WSAECONNREFUSED: ECONNREFUSED
    {10062, "Too many levels of symbolic links"},              // WSAELOOP: ELOOP
    {10063, "File name too long"},                             // WSAENAMETOOLONG: ENAMETOOLONG
    {10064, "Host is down"},                                   // WSAEHOSTDOWN: EHOSTDOWN
    {10065, "No route to host"},                               // WSAEHOSTUNREACH: EHOSTUNREACH
    {10066, "Directory not empty"},                            // WSAENOTEMPTY: ENOTEMPTY
    {10068, "Too many users"},                                 // WSAEUSERS: EUSERS
    {10069, "Disk quota exceeded"},                            // WSAEDQUOT: EDQUOT
    {10070, "Stale file handle"},                              // WSAESTALE: ESTALE
    {10071, "Object is remote"},                               // WSAEREMOTE: EREMOTE
};

}  // namespace

std::string_view WinsockErrorText(int code) {
    for (const WinsockError& error : WINSOCK_ERRORS) {
        if (error.code == code) return error.text;
    }
    return {};
}

}  // namespace morvik
