// Morvik on Windows describes a socket failure in the words Morvik on Linux uses for it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "socket_errors.hpp"

namespace morvik {
namespace {

TEST(SocketErrors, OnlyWinsocksBerkeleyCodesHaveWords) {
    for (int code : {0, 10000, 10003, 10005, 10067, 10072, 10093, 11001, ECONNRESET, -1}) {
        EXPECT_EQ(WinsockErrorText(code), "") << code;
    }
}

#ifndef _WIN32
TEST(SocketErrors, TheWordsAreThoseOfTheLinuxCLibraryForTheSameFailure) {
    // Winsock's codes, as the Windows headers number them, beside the errno of the same failure.
    const struct {
        int winsock;
        int posix;
    } pairs[] = {
        {10004, EINTR},         {10009, EBADF},        {10013, EACCES},          {10014, EFAULT},
        {10022, EINVAL},        {10024, EMFILE},       {10035, EWOULDBLOCK},     {10036, EINPROGRESS},
        {10037, EALREADY},      {10038, ENOTSOCK},     {10039, EDESTADDRREQ},    {10040, EMSGSIZE},
        {10041, EPROTOTYPE},    {10042, ENOPROTOOPT},  {10043, EPROTONOSUPPORT}, {10044, ESOCKTNOSUPPORT},
        {10045, EOPNOTSUPP},    {10046, EPFNOSUPPORT}, {10047, EAFNOSUPPORT},    {10048, EADDRINUSE},
        {10049, EADDRNOTAVAIL}, {10050, ENETDOWN},     {10051, ENETUNREACH},     {10052, ENETRESET},
        {10053, ECONNABORTED},  {10054, ECONNRESET},   {10055, ENOBUFS},         {10056, EISCONN},
        {10057, ENOTCONN},      {10058, ESHUTDOWN},    {10059, ETOOMANYREFS},    {10060, ETIMEDOUT},
        {10061, ECONNREFUSED},  {10062, ELOOP},        {10063, ENAMETOOLONG},    {10064, EHOSTDOWN},
        {10065, EHOSTUNREACH},  {10066, ENOTEMPTY},    {10068, EUSERS},          {10069, EDQUOT},
        {10070, ESTALE},        {10071, EREMOTE},
    };
    for (const auto& p : pairs) EXPECT_EQ(WinsockErrorText(p.winsock), std::strerror(p.posix)) << p.winsock;
}
#endif

}  // namespace
}  // namespace morvik
