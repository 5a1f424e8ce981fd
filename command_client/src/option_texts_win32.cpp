// What Morvik's options write on Windows: in Japanese, as the rest of its texts, and about what holds there
// (ERRORLEVEL takes the statuses whole; the command line has no shell history that keeps it, but Task Manager
// shows it while the program runs).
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
    "使います。コマンドラインの引数は実行中にタスク マネージャーなどで見える\n"
    "ため、環境変数をお勧めします。パスワードはシステムの ANSI コードページ\n"
    "(日本語版 Windows ではシフト JIS) で送ります。そのコードページにない文字が\n"
    "あれば、送らずに終了します。\n"
    "\n"
    "コンソールには Unicode で、ファイルやパイプにはシステムの ANSI コード\n"
    "ページで書き込みます。\n"
    "\n"
    "オプション (接続先アドレスの代わりに指定します):\n"
    "  /?, -h, --help   この説明を表示して終了します\n"
    "  --version        バージョンを表示して終了します\n"
    "\n"
    "終了コード (ERRORLEVEL): q、quit または入力の終わりで 0。接続先アドレスが\n"
    "ないとき -5、接続できないとき -3。装置とのやり取りに失敗したときはその\n"
    "状態: -1 ソケットエラー、-2 不正な引数、-4 タイムアウト、-5 予期しない\n"
    "応答、-7 拒否 (認証エラー)。標準出力に書き込めなかった (ディスクが\n"
    "いっぱいなど) だけのときは 1。\n";

bool IsHelpOption(std::string_view argument) {
    return argument == "--help" || argument == "-h" || argument == "/?";
}

std::string UnknownOption(std::string_view option) {
    return "Morvik: " + std::string(option) + " というオプションはありません。\n";
}

}  // namespace morvik
