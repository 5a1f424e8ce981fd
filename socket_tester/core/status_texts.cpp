/*
 * Turns socket state numbers and failure numbers into the texts the state field and error field
 * show. ErrorFieldText joins the number, narrowed to 16 bits, with ErrorMessage's text, which
 * brings its own leading blank.
 */
#include "status_texts.hpp"

#include <array>

namespace kelpra {

QString SocketStateText(int state) {
    static const std::array<const char16_t*, 10> texts = {
        u"閉じた状態です",
        u"開いた状態です",
        u"接続要求を待っています",
        u"接続がペンディング状態です",
        u"ホストの解決処理中です",
        u"ホストの解決が完了しました",
        u"接続処理中です",
        u"接続が完了しました",
        u"接続先が閉じようとしています",
        u"エラーが発生しました",
    };
    // A state outside the table, such as -1 or 10, gets the unknown-state text.
    if (state < 0 || state >= int(texts.size())) return QStringLiteral("## 未知の状態 ##");
    return QString::fromUtf16(texts[std::size_t(state)]);
}

QString ErrorMessage(int number) {
    switch (number) {
        case 10049: return QStringLiteral(" アドレス、ポートの設定ができません。");
        case 10060: return QStringLiteral(" タイムアウトです");
        case 11001:
        case 11002: return QStringLiteral(" 接続先が見つかりません");
        case 11004: return QStringLiteral(" 接続できません");
        default: return QStringLiteral(" 未知のエラー。別途調べて下さい。");
    }
}

QString ErrorFieldText(int number) {
    // Narrowed before lookup, so 40000 wraps to -25536 and matches no case.
    const auto shown = static_cast<qint16>(number);
    return QString::number(shown) + ErrorMessage(shown);
}

}  // namespace kelpra
