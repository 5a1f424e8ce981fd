// What Morvik's options write on Linux and the other POSIX systems: in Japanese, as the rest of its texts, and
// about what holds there (ps and the shell's history show arguments; a status is seen modulo 256).
#include "app.hpp"

namespace morvik {

const char* const HELP_OPTION_TEXT =
    "morvik ADDRESS [PASSWORD]\n"
    "\n"
    "ZIRK-Q7 のコマンドサービス (TCP ポート 49154) に接続し、パスワードが\n"
    "あれば認証して、装置のバージョンを表示し、パルスカウンタを初期化してから\n"
    "プロンプト \"ZIRK-Q7> \" を表示します。接続先アドレスは IPv4 アドレス\n"
    "(例: 192.168.0.10) かホスト名です。プロンプトで \"help\" と入力すると\n"
    "コマンドの一覧を表示し、\"q\" で終了します。Enter だけを押すと直前の行を\n"
    "繰り返します。255 バイトを超える行は全体が無効になります。\n"
    "\n"
    "パスワードを省略すると、環境変数 MORVIK_PASSWORD が空でなければその値を\n"
    "使います。引数のパスワードは読み取った後にプログラムの引数領域から消しますが、\n"
    "それまでは他のユーザーにも見え (ps)、シェルの履歴にも残るため、環境変数を\n"
    "お勧めします。\n"
    "\n"
    "オプション (接続先アドレスの代わりに指定します):\n"
    "  -h, --help   この説明を表示して終了します\n"
    "  --version    バージョンを表示して終了します\n"
    "\n"
    "終了ステータス: q、quit または入力の終わりで 0。接続先アドレスがないとき\n"
    "-5 (251)、接続できないとき -3 (253)。装置とのやり取りに失敗したときはその\n"
    "状態: -1 (255) ソケットエラー、-2 (254) 不正な引数、-4 (252) タイムアウト、\n"
    "-5 (251) 予期しない応答、-7 (249) 拒否 (認証エラー)。標準出力に書き込めな\n"
    "かった (ディスクがいっぱいなど) だけのときは 1。\n";

bool IsHelpOption(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

std::string UnknownOption(std::string_view option) {
    return "morvik: " + std::string(option) + " というオプションはありません。\n";
}

}  // namespace morvik
