// The dialog templates as built widgets, the message boxes, the address control and the address
// dialog on their own.
#include <QtTest>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "address_dialog.hpp"
#include "byte_cap.hpp"
#include "dialog_builder.hpp"
#include "dialog_tables.hpp"
#include "fonts.hpp"
#include "ip_address_edit.hpp"
#include "qt_message_box.hpp"
#include "qt_translation.hpp"
#include "small_dialogs.hpp"
#include "test_support.hpp"

using namespace zirkconf;
using namespace zirkconf::ui;

namespace {

// The templates the loop-over tests build. templatesAsDesigned looks up each design's id among
// these, so a design whose template is missing here fails.
const DialogTemplate* const ALL_TEMPLATES[] = {&ABOUT_BOX_TEMPLATE, &MAIN_WINDOW_TEMPLATE, &ADDRESS_DIALOG_TEMPLATE,
                                               &STATUS_HELP_TEMPLATE};

// The width a text control's text takes in the font it is drawn with, beside its check mark for a check box
// or radio; 0 for other controls. Each line counts alone.
int TextWidth(QWidget* widget) {
    const QFontMetrics metrics(widget->font());
    QString text;
    int extra = 0;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        text = label->text();
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        text = box->title();
        // A group box title gets a fixed 12 px added to its text width.
        extra = 12;
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        text = button->text();
        extra = 6;  // frame and a little air on each side
    } else if (auto* check = qobject_cast<QAbstractButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(check);
        const bool radio = qobject_cast<QRadioButton*>(check) != nullptr;
        // Measured with the widget's own style, so the indicator and spacing match the platform's
        // drawing.
        const int indicator = check->style()->pixelMetric(
            radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, &option, check);
        text = check->text();
        extra = indicator +
                check->style()->pixelMetric(
                    radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, &option, check);
    } else {
        return 0;
    }
    int widest = 0;
    // For "ab\ncdef", "cdef" sets the width.
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest + extra;
}

// A control keeps the place and size it was drawn with; only a text control too narrow as drawn for its text
// in the font really used may be wider (the builder grows it into the room beside it).
bool PlacedAsDrawn(QWidget* widget, const QRect& drawn) {
    // Example: a control drawn 40×12 at (10,20) and shown 52×12 at (10,20) passes only if its text
    // needs more than 40 px. A moved or taller control always fails.
    const QRect shown = widget->geometry();
    if (shown == drawn) return true;
    return shown.topLeft() == drawn.topLeft() && shown.height() == drawn.height() && shown.width() > drawn.width() &&
           TextWidth(widget) > drawn.width();
}

// Texts that do not fit the control they are drawn in, as "objectName: text", with the metrics of the font
// the platform really draws with.
QStringList ClippedTexts(const QDialog& dialog, const BuiltDialog& built) {
    // Problems are collected as messages, so one run reports every clipped control at once.
    QStringList clipped;
    for (QWidget* widget : built.Widgets()) {
        const QFontMetrics metrics(widget->font());
        QString text;
        int lines = 1;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            // Labels without text, such as the icon, are not checked.
            if (text.isEmpty()) continue;
            if (label->wordWrap()) {
                // A wrapping label is judged by the height its text needs at its width. The width
                // check is skipped, since wrapped lines take no more than the label's width.
                if (label->heightForWidth(label->width()) > label->height())
                    clipped << widget->objectName() + ": " + text +
                                   QStringLiteral(" (%1 of %2 px high; one line %3 of %4 px wide, font %5)")
                                       .arg(label->heightForWidth(label->width()))
                                       .arg(label->height())
                                       .arg(metrics.horizontalAdvance(text))
                                       .arg(label->width())
                                       .arg(QFontInfo(label->font()).family());
                continue;
            }
            // A non-wrapping label counts its explicit lines for the height check; group boxes and
            // buttons count as one line.
            lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            text = box->title();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else {
            continue;
        }
        const int needed = TextWidth(widget);
        if (needed > widget->width())
            clipped << widget->objectName() + ": " + text +
                           QStringLiteral(" (%1 of %2 px)").arg(needed).arg(widget->width());
        // Allows 2 px of slack. Example: two lines of a 14 px font need 28 px, so a 25 px label is
        // reported (28 > 27) and a 26 px one is not.
        if (lines * metrics.height() > widget->height() + 2) clipped << widget->objectName() + " (height): " + text;
    }
    // A control grown for its text stays clear of the others, bar the frame around it.
    for (QWidget* widget : built.Widgets()) {
        for (QWidget* other : built.Widgets()) {
            // Group boxes frame other controls, so they are left out on both sides of the
            // comparison.
            if (other == widget || qobject_cast<QGroupBox*>(other) != nullptr) continue;
            if (qobject_cast<QGroupBox*>(widget) != nullptr) continue;
            if (widget->x() < other->x() && widget->geometry().intersects(other->geometry()))
                clipped << widget->objectName() + " overlaps " + other->objectName();
        }
    }
    // The dialog is not used; only the built widgets are examined.
    Q_UNUSED(dialog);
    return clipped;
}

// The four dialogs as designed, written out here and not read from dialog_tables.cpp, so that a
// wrong entry there cannot pass by being compared with itself.
enum class Kind {
    Edit,
    Button,
    // A push button whose isDefault is set.
    DefaultButton,
    Radio,
    Check,
    // A label aligned top-left that wraps its words.
    Static,
    // A label aligned left and centred vertically, without the wrap test.
    StaticVCenter,
    // A label centred both ways.
    StaticCenter,
    Group,
    IpAddress,
    // A label that holds a pixmap, whatever its alignment.
    Icon,
    // Anything else, including a label with another alignment or a top-left label that does not
    // wrap.
    Other
};
// Rows with this id are matched by position only, not by object name.
constexpr int STATIC = -1;           // a static without an id
// Bits of Row::notes; they can be combined.
constexpr unsigned STARTS = 1;       // starts a group
// Compared with isEnabled right after the dialog is built.
constexpr unsigned OFF_AT_OPEN = 2;  // disabled when the dialog opens

struct Row {
    int id;
    Kind kind;
    // Otherwise compared with the widget's shown text, with "\r" read as "\n".
    const char* caption;  // nullptr: the text is free
    // Mapped to pixels with the dialog's base units before comparison.
    int x, y, w, h;       // dialog units
    // A combination of STARTS and OFF_AT_OPEN.
    unsigned notes;
};

// One dialog as designed. The id is matched to a DialogTemplate's id; w and h are the client size
// in dialog units.
struct Design {
    int id;
    const char* caption;
    int w, h;
    // Compared with the family the dialog's font asks for, not the one it resolves to after
    // substitution.
    const char* font;
    int points;
    // Row i is compared with built.Widgets()[i], so the order must match exactly.
    std::vector<Row> rows;  // template order
};

// The four designs, 100, 102, 104 and 129; each becomes a test row named by its id.
const Design DESIGNS[] = {
    {100,
     "Zirkconfのﾊﾞｰｼﾞｮﾝ情報",
     235,
     55,
     "ＭＳ Ｐゴシック",
     9,
     {
         {128, Kind::Icon, nullptr, 11, 17, 20, 20, 0},
         {STATIC, Kind::Static, "Zirkconf Version 1.0", 40, 10, 119, 8, 0},
         // Wider than first drawn (119), up to the OK button's right edge, so that the image file's usual path fits.
         {STATIC, Kind::Static, nullptr, 40, 25, 188, 8, 0},
         {1, Kind::DefaultButton, "OK", 178, 7, 50, 14, 0},
     }},
    {102,
     "Zirkconf",
     283,
     297,
     "ＭＳ Ｐゴシック",
     9,
     {
         {1000, Kind::Edit, "", 43, 16, 40, 12, 0},
         {1001, Kind::Edit, "", 43, 30, 68, 12, 0},
         {1002, Kind::Radio, "ユニポーラ", 44, 58, 46, 12, STARTS},
         {1003, Kind::Radio, "バイポーラ", 94, 58, 46, 12, 0},
         {1005, Kind::Radio, "ユニポーラ", 44, 72, 46, 12, STARTS},
         {1006, Kind::Radio, "バイポーラ", 94, 72, 46, 12, 0},
         {1008, Kind::Radio, "ユニポーラ", 44, 86, 46, 12, STARTS},
         {1009, Kind::Radio, "バイポーラ", 94, 86, 46, 12, 0},
         {1011, Kind::Radio, "ユニポーラ", 44, 100, 46, 12, STARTS},
         {1012, Kind::Radio, "バイポーラ", 94, 100, 46, 12, 0},
         {1016, Kind::Edit, "", 42, 172, 104, 12, OFF_AT_OPEN},
         {1017, Kind::Edit, "", 42, 186, 40, 12, OFF_AT_OPEN},
         {1018, Kind::Edit, "", 42, 200, 68, 12, OFF_AT_OPEN},
         {1019, Kind::Edit, "", 42, 214, 40, 12, OFF_AT_OPEN},
         {4, Kind::Button, "ファームウェアダウンロード", 2, 248, 90, 14, 0},
         {3, Kind::Button, "設定書込み", 2, 264, 50, 14, 0},
         {5, Kind::Button, "接続設定", 226, 264, 50, 14, 0},
         {2, Kind::Button, "終了", 226, 280, 50, 14, 0},
         {STATIC, Kind::StaticVCenter, "ポート", 6, 16, 35, 12, 0},
         {STATIC, Kind::Static, "- 公開するポート番号", 86, 18, 80, 10, 0},
         {STATIC, Kind::StaticVCenter, "パスワード", 6, 30, 35, 12, 0},
         {STATIC, Kind::Static, "- 操作を許可するためのパスワード\n   (スペース以外の半角英数記号)", 113, 32, 109, 18,
          0},
         {STATIC, Kind::StaticCenter, "AD0", 6, 58, 35, 12, 0},
         {STATIC, Kind::StaticCenter, "AD1", 6, 72, 35, 12, 0},
         {STATIC, Kind::StaticCenter, "DA0", 6, 86, 35, 12, 0},
         {STATIC, Kind::StaticCenter, "DA1", 6, 100, 35, 12, 0},
         {1014, Kind::Check, "出力変更を許可しない", 8, 114, 80, 12, 0},
         {STATIC, Kind::StaticVCenter, "- アナログ入出力の電圧範囲設定", 142, 58, 106, 10, 0},
         {STATIC, Kind::StaticVCenter, "- 出力の変更ができなくなり、状態の読み取り専用になります", 88, 114, 179, 10, 0},
         {STATIC, Kind::Group, "サーバー設定 - Telnet サーバー機能の設定項目", 2, 4, 274, 126, 0},
         {1015, Kind::Check, "クライアント機能を有効にする", 8, 142, 102, 12, 0},
         {STATIC, Kind::Static, " - リモートサーバーの入力を出力端子に反映します\n   ( P1 -> P4 , P2 -> PA )", 110, 142,
          164, 18, 0},
         {STATIC, Kind::Group, "クライアント設定", 2, 160, 274, 84, 0},
         {STATIC, Kind::Static, "ポート", 8, 188, 20, 10, 0},
         {STATIC, Kind::Static, "サーバー", 8, 174, 30, 10, 0},
         {STATIC, Kind::Static, "- 接続するサーバー名またはIPアドレス", 148, 174, 122, 10, 0},
         {STATIC, Kind::Static, "- 接続するポート(サーバーで公開したポート番号)", 84, 188, 162, 10, 0},
         {STATIC, Kind::Static, "パスワード", 6, 202, 32, 10, 0},
         {STATIC, Kind::Static, "- サーバーで設定したパスワード", 112, 202, 110, 10, 0},
         {STATIC, Kind::Static, "監視間隔", 6, 216, 32, 10, 0},
         {STATIC, Kind::Static, "- サーバーの入力情報を読み取る間隔 100-65535(msec単位)", 84, 216, 184, 10, 0},
         {STATIC, Kind::Static, "- Telnet機能に必要なファームウェアを装置にダウンロード", 96, 250, 178, 10, 0},
         {STATIC, Kind::Static, "- ここで設定した内容を装置に書き込みます", 54, 266, 136, 10, 0},
         {1020, Kind::Check, "サーバーとの接続ステータスをPOUTに出力", 6, 230, 140, 12, OFF_AT_OPEN},
         {6, Kind::Button, "設定読出し", 2, 280, 50, 14, 0},
         {STATIC, Kind::Static, "- 現在の設定を読み出します", 54, 282, 136, 10, 0},
         {1021, Kind::Button, "ステータス", 150, 230, 38, 12, 0},
     }},
    {104,
     "ネットワーク設定",
     262,
     167,
     "ＭＳ ゴシック",
     9,
     {
         {1, Kind::DefaultButton, "OK", 158, 152, 50, 14, 0},
         {2, Kind::Button, "ｷｬﾝｾﾙ", 210, 152, 50, 14, 0},
         {STATIC, Kind::Group, "一時的にデバイスに割り当てるアドレス", 2, 4, 258, 146, 0},
         {STATIC, Kind::Static, "IPアドレス", 8, 114, 54, 12, 0},
         {1005, Kind::IpAddress, nullptr, 78, 110, 100, 15, 0},  // its window text "IPAddress1" is never shown
         {STATIC, Kind::Static, "サブネットマスク", 8, 132, 66, 12, 0},
         {1006, Kind::IpAddress, nullptr, 78, 130, 100, 15, 0},
         {STATIC, Kind::Static,
          "このプログラムではデバイスに一時的にIPアドレスを割り当てて通信を行います。"
          "一時的に使用するアドレスを設定してください。\r\r"
          "ブロードバンドルーター等によるDHCPサーバーが利用できる場合には「自動取得」をチェックしてください。\r\r"
          "ここで指定したアドレスは書き込みが終了した時点で開放されます。\r"
          "実際にデバイスをご使用の際に使用するアドレスとは異なります。",
          6, 16, 250, 72, 0},
         {1007, Kind::Check, "自動取得", 8, 96, 92, 10, 0},
     }},
    {129,
     "ステータスの意味",
     259,
     153,
     "ＭＳ Ｐゴシック",
     9,
     {
         {2, Kind::DefaultButton, "閉じる", 204, 134, 50, 14, 0},
         {STATIC, Kind::Static,
          "サーバーとの通信状態をPOUTに出力することができます。各ビットの意味は以下のようになります。\n\n"
          "POUT0,1 は正常動作を、POUT2-4 はエラーを示します。\n"
          "正常に動作している場合は POUT0 と POUT1 が\"ON\"になり、他は\"OFF\"となります。",
          4, 8, 246, 44, 0},
         {STATIC, Kind::Static, "POUT0 - サーバーに正常にリンクした場合\"ON\"になります。", 4, 60, 212, 10, 0},
         {STATIC, Kind::Static, "POUT1 - サーバーの入力端子と出力端子の同期に成功すると\"ON\"になります。", 4, 72, 240,
          10, 0},
         {STATIC, Kind::Static, "POUT2 - サーバー名を解決できない場合に\"ON\"になります。", 4, 84, 240, 10, 0},
         {STATIC, Kind::Static, "POUT3 - サーバーに接続できない場合に\"ON\"になります。", 4, 96, 240, 10, 0},
         {STATIC, Kind::Static, "POUT4 - サーバーへの要求がタイムアウトすると\"ON\"になります。", 4, 108, 240, 10, 0},
         {STATIC, Kind::Static, "POUT5 - パスワードなどの設定情報に誤りがある場合\"ON\"になります。", 4, 120, 240, 10,
          0},
     }},
};

// What a built widget is, told from the widget alone.
Kind KindOf(QWidget* widget) {
    // Checked first, so an address control is reported as IpAddress before any later test can
    // match it.
    if (qobject_cast<IpAddressEdit*>(widget) != nullptr) return Kind::IpAddress;
    if (qobject_cast<QLineEdit*>(widget) != nullptr) return Kind::Edit;
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // Two push buttons with the same drawing differ only in the default flag.
        return button->isDefault() ? Kind::DefaultButton : Kind::Button;
    }
    if (qobject_cast<QRadioButton*>(widget) != nullptr) return Kind::Radio;
    if (qobject_cast<QCheckBox*>(widget) != nullptr) return Kind::Check;
    if (qobject_cast<QGroupBox*>(widget) != nullptr) return Kind::Group;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // The pixmap test comes before the alignment tests.
        if (!label->pixmap().isNull()) return Kind::Icon;
        const Qt::Alignment alignment = label->alignment();
        // The About box turns word wrap off for its unit line at construction. Here the bare
        // template is built, so that line can still read as Static.
        if (alignment == (Qt::AlignLeft | Qt::AlignTop) && label->wordWrap()) return Kind::Static;
        if (alignment == (Qt::AlignLeft | Qt::AlignVCenter)) return Kind::StaticVCenter;
        if (alignment == Qt::AlignCenter) return Kind::StaticCenter;
    }
    return Kind::Other;
}

// QAbstractButton covers push, radio and check buttons. Edits give their text, which every design
// row expects to be empty.
QString ShownText(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    return {};
}

// Kinds that must accept Tab focus. Labels, group boxes and icons are not checked either way.
bool TakesTab(Kind kind) {
    return kind == Kind::Edit || kind == Kind::Button || kind == Kind::DefaultButton || kind == Kind::Radio ||
           kind == Kind::Check || kind == Kind::IpAddress;
}

}  // namespace

// QtTest runs these slots in declaration order, feeding each function that has a matching "_data"
// slot once per data row.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void templatesBuildAsDrawn();
    void templatesAsDesigned_data();
    void templatesAsDesigned();
    void textsFitTheirControls();
    void mainWindowControls();
    void fontsAreSubstituted();
    void messageBoxes_data();
    void messageBoxes();
    void messageBoxAnswers();
    void qtTextsInJapanese();
    void ipAddressControl();
    void addressFieldsTabAsOneStop_data();
    void addressFieldsTabAsOneStop();
    void byteCapWhileTyping();
    void addressDialogFirstRun();
    void addressDialogFixedAndBack();
    void addressDialogBlankFieldIsZero();
    void addressTypedAsPeopleType_data();
    void addressTypedAsPeopleType();
    void smallDialogsClose();
    void aboutUnitLine_data();
    void aboutUnitLine();
    void aboutBoxShowsTheImage();
};

// Runs before every other slot, so each dialog built below resolves its fonts through the
// substitutes that fontsAreSubstituted checks.
void DialogsTest::initTestCase() {
    // The texts are measured as the platform draws them: whole-pixel advances on Windows (GDI, or FreeType
    // hinted fully on the offscreen platform), fractional ones with light hinting on Linux.
    InstallFontSubstitutions();
}

// Checks every template against its own table: base units are positive and the client size
// matches. It also checks that the title is right, that there is one widget per control in order,
// that names are "ctl<id>", and that placement, enabled state and tab order hold.
void DialogsTest::templatesBuildAsDrawn() {
    for (const DialogTemplate* dialogTemplate : ALL_TEMPLATES) {
        QDialog dialog;
        const BuiltDialog built = BuildDialog(dialog, *dialogTemplate, AppIcon());
        const BaseUnits units = built.Units();
        QVERIFY(units.x > 0 && units.y > 0);
        // A rectangle from (0,0) of the template's size gives the dialog's client size in pixels.
        const PixelRect client = MapDialogRect(units, 0, 0, dialogTemplate->cx, dialogTemplate->cy);
        QCOMPARE(dialog.size(), QSize(client.width, client.height));
        QCOMPARE(dialog.windowTitle(), QString::fromUtf8(dialogTemplate->caption));
        QCOMPARE(built.Widgets().size(), dialogTemplate->controls.size());
        QWidget* previous = nullptr;
        for (std::size_t i = 0; i < dialogTemplate->controls.size(); ++i) {
            const ControlTemplate& control = dialogTemplate->controls[i];
            QWidget* widget = built.Widgets()[i];
            if (control.id != NO_ID) {
                QCOMPARE(widget->objectName(), QStringLiteral("ctl%1").arg(control.id));
                // findChild must reach the same widget, so the name is also unique among the
                // dialog's children.
                QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("ctl%1").arg(control.id)), widget);
            }
            // The icon is skipped because it takes its pixmap's size instead of the drawn one.
            if (control.kind != ControlKind::Icon) {
                const PixelRect r = MapDialogRect(units, control.x, control.y, control.cx, control.cy);
                QVERIFY2(PlacedAsDrawn(widget, QRect(r.x, r.y, r.width, r.height)), qPrintable(widget->objectName()));
            }
            // DISABLED in the template must leave the widget disabled, and only then.
            QCOMPARE(widget->isEnabled(), (control.flags & DISABLED) == 0);
            // Template order is the tab order.
            if ((control.flags & TAB_STOP) != 0) {
                if (previous != nullptr) {
                    // Walks the focus chain from the previous tab stop. It skips widgets that take
                    // no Tab focus and widgets that hand focus to a proxy, and stops on wrapping
                    // back to the dialog.
                    QWidget* next = previous->nextInFocusChain();
                    while (next != nullptr && next != &dialog &&
                           ((next->focusPolicy() & Qt::TabFocus) == 0 || next->focusProxy() != nullptr)) {
                        next = next->nextInFocusChain();
                    }
                    // The first stop found must be this control or the widget it delegates focus
                    // to.
                    QVERIFY2(next == widget || next == widget->focusProxy(), qPrintable(widget->objectName()));
                }
                // The walk for the next stop starts from the widget that actually takes the focus.
                previous = widget->focusProxy() != nullptr ? widget->focusProxy() : widget;
            }
        }
    }
}

// One row per design, named by its id, for example "102".
void DialogsTest::templatesAsDesigned_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < static_cast<int>(std::size(DESIGNS)); ++i) {
        QTest::newRow(QByteArray::number(DESIGNS[i].id).constData()) << i;
    }
}

void DialogsTest::templatesAsDesigned() {
    QFETCH(int, index);
    const Design& design = DESIGNS[index];
    // Looks up the template with the design's id; a design without one fails on the next line.
    const DialogTemplate* const* found = std::find_if(std::begin(ALL_TEMPLATES), std::end(ALL_TEMPLATES),
                                                      [&](const DialogTemplate* t) { return t->id == design.id; });
    QVERIFY(found != std::end(ALL_TEMPLATES));
    QDialog dialog;
    const BuiltDialog built = BuildDialog(dialog, **found, AppIcon());
    const BaseUnits units = built.Units();
    QCOMPARE(dialog.windowTitle(), QString::fromUtf8(design.caption));
    const PixelRect client = MapDialogRect(units, 0, 0, design.w, design.h);
    QCOMPARE(dialog.size(), QSize(client.width, client.height));
    // The family is compared as named, for example the full-width Japanese name. The resolved
    // family is left to fontsAreSubstituted.
    QCOMPARE(dialog.font().family(), QString::fromUtf8(design.font));
    QCOMPARE(dialog.font().pointSize(), design.points);
    QCOMPARE(built.Widgets().size(), design.rows.size());

    QButtonGroup* lastGroup = nullptr;
    QSet<QButtonGroup*> groups;
    for (std::size_t i = 0; i < design.rows.size(); ++i) {
        const Row& row = design.rows[i];
        QWidget* widget = built.Widgets()[i];
        // The failure message names the design, the 1-based row and the object name, for example
        // "102 row 3 (ctl1002)".
        const QByteArray where = QByteArray::number(design.id) + " row " + QByteArray::number(i + 1) + " (" +
                                 widget->objectName().toUtf8() + ")";
        if (row.id != STATIC) {
            const QString name = QStringLiteral("ctl%1").arg(row.id);
            QVERIFY2(widget->objectName() == name, where.constData());
            // Control(id) must return the same widget as the index.
            QCOMPARE(built.Control(row.id), widget);
            QCOMPARE(dialog.findChildren<QWidget*>(name).size(), 1);  // ids are unique
        }
        QVERIFY2(KindOf(widget) == row.kind, where.constData());
        if (row.caption != nullptr) {
            // "\r" in a caption is a line break, like "\n".
            const QString caption = QString::fromUtf8(row.caption).replace(QLatin1Char('\r'), QLatin1Char('\n'));
            QVERIFY2(ShownText(widget) == caption, where.constData());
        }
        const PixelRect r = MapDialogRect(units, row.x, row.y, row.w, row.h);
        if (row.kind == Kind::Icon) {
            // Only the position is compared here.
            QVERIFY2(widget->pos() == QPoint(r.x, r.y), where.constData());  // an icon takes its own size
        } else {
            QVERIFY2(PlacedAsDrawn(widget, QRect(r.x, r.y, r.width, r.height)), where.constData());
        }
        // Even a control grown for its text must stay inside the client area.
        QVERIFY2(dialog.rect().contains(widget->geometry()), where.constData());
        QVERIFY2(widget->isEnabled() == ((row.notes & OFF_AT_OPEN) == 0), where.constData());
        // Only a missing Tab focus fails; widgets that take more focus than required pass.
        if (TakesTab(row.kind)) QVERIFY2((widget->focusPolicy() & Qt::TabFocus) != 0, where.constData());

        // A radio that starts a group opens a new one; the next one joins it.
        if (row.kind == Kind::Radio) {
            // Every radio must belong to a group. Example: 1002 starts group A and 1003 must join
            // A; 1005 then starts B, which must differ from A.
            QButtonGroup* group = built.GroupOf(row.id);
            QVERIFY2(group != nullptr, where.constData());
            if ((row.notes & STARTS) != 0) {
                QVERIFY2(!groups.contains(group), where.constData());
                groups.insert(group);
            } else {
                QVERIFY2(group == lastGroup, where.constData());
            }
            // Rows between radios do not reset this, so the next non-starting radio is compared
            // with the last radio seen.
            lastGroup = group;
        }
    }
    // The ids the main window skips.
    if (design.id == 102) {
        // The ids between the radio pairs must exist nowhere in the dialog.
        for (int id : {1004, 1007, 1010, 1013})
            QVERIFY(dialog.findChild<QWidget*>(QStringLiteral("ctl%1").arg(id)) == nullptr);
    }
}

// Builds each template with the icon and reports every clipped text at once, prefixed by the
// dialog's caption.
void DialogsTest::textsFitTheirControls() {
    for (const DialogTemplate* dialogTemplate : ALL_TEMPLATES) {
        QDialog dialog;
        const BuiltDialog built = BuildDialog(dialog, *dialogTemplate, AppIcon());
        const QStringList clipped = ClippedTexts(dialog, built);
        QVERIFY2(clipped.isEmpty(),
                 qPrintable(QString::fromUtf8(dialogTemplate->caption) + ": " + clipped.join(" | ")));
    }
}

void DialogsTest::mainWindowControls() {
    QDialog dialog;
    // Built without an icon; the checks below do not look at the icon.
    const BuiltDialog built = BuildDialog(dialog, MAIN_WINDOW_TEMPLATE);
    // Each radio pair is one exclusive group of its own.
    const std::pair<int, int> pairs[] = {{IDC_AD0_UNIPOLAR, IDC_AD0_BIPOLAR},
                                         {IDC_AD1_UNIPOLAR, IDC_AD1_BIPOLAR},
                                         {IDC_DA0_UNIPOLAR, IDC_DA0_BIPOLAR},
                                         {IDC_DA1_UNIPOLAR, IDC_DA1_BIPOLAR}};
    QSet<QButtonGroup*> groups;
    // Each pair must share an exclusive group of exactly two buttons. Four distinct groups prove
    // that the pairs do not share one.
    for (const auto& [left, right] : pairs) {
        QButtonGroup* group = built.GroupOf(left);
        QVERIFY(group != nullptr && group->exclusive());
        QCOMPARE(built.GroupOf(right), group);
        QCOMPARE(group->buttons().size(), 2);
        groups.insert(group);
    }
    QCOMPARE(groups.size(), 4);
    // Clicking AD0 bipolar unchecks AD0 unipolar but leaves AD1 unipolar checked: the groups are
    // independent.
    built.As<QRadioButton>(IDC_AD0_UNIPOLAR)->click();
    built.As<QRadioButton>(IDC_AD1_UNIPOLAR)->click();
    built.As<QRadioButton>(IDC_AD0_BIPOLAR)->click();
    QVERIFY(!built.As<QRadioButton>(IDC_AD0_UNIPOLAR)->isChecked());
    QVERIFY(built.As<QRadioButton>(IDC_AD1_UNIPOLAR)->isChecked());

    // Edits carry the label beside them as their accessible name.
    const std::pair<int, const char*> labels[] = {
        {IDC_SERVER_PORT, "ポート"}, {IDC_SERVER_PASSWORD, "パスワード"}, {IDC_REMOTE_SERVER, "サーバー"},
        {IDC_CLIENT_PORT, "ポート"}, {IDC_CLIENT_PASSWORD, "パスワード"}, {IDC_MONITOR_INTERVAL, "監視間隔"}};
    // Both port edits, and both password edits, carry the same label text. The descriptions
    // checked next tell them apart.
    for (const auto& [id, label] : labels) QCOMPARE(built.Control(id)->accessibleName(), QString::fromUtf8(label));
    // The notes beside them tell the two ports and the two passwords apart.
    QCOMPARE(built.Control(IDC_SERVER_PORT)->accessibleDescription(), QStringLiteral("- 公開するポート番号"));
    QCOMPARE(built.Control(IDC_CLIENT_PORT)->accessibleDescription(),
             QStringLiteral("- 接続するポート(サーバーで公開したポート番号)"));
    QCOMPARE(built.Control(IDC_CLIENT_PASSWORD)->accessibleDescription(),
             QStringLiteral("- サーバーで設定したパスワード"));

    QDialog address;
    const BuiltDialog addressBuilt = BuildDialog(address, ADDRESS_DIALOG_TEMPLATE);
    QCOMPARE(addressBuilt.Control(IDC_DEVICE_ADDRESS)->accessibleName(), QStringLiteral("IPアドレス"));
    QCOMPARE(addressBuilt.Control(IDC_SUBNET_MASK)->accessibleName(), QStringLiteral("サブネットマスク"));
    // Each field of an address control is named after its control with a 1-based number, so field
    // index 3 ends in " 4".
    QCOMPARE(addressBuilt.As<IpAddressEdit>(IDC_SUBNET_MASK)->Field(3)->accessibleName(),
             QStringLiteral("サブネットマスク 4"));
    // Enter in the address dialog therefore means OK.
    QVERIFY(addressBuilt.As<QPushButton>(IDOK)->isDefault());

    // Group boxes lie behind the controls they frame: a click on a control reaches the control.
    auto* client = built.As<QCheckBox>(IDC_CLIENT_ENABLED);
    // childAt at a control's centre must find the control itself, not the group box around it.
    QCOMPARE(dialog.childAt(client->geometry().center()), client);
    auto* port = built.Control(IDC_SERVER_PORT);
    QCOMPARE(dialog.childAt(port->geometry().center()), port);
}

void DialogsTest::fontsAreSubstituted() {
    // Qt keeps substitutes in lower case.
    QCOMPARE(QFont::substitutes(QStringLiteral("ＭＳ Ｐゴシック")).value(0), QStringLiteral("ipapgothic"));
    QCOMPARE(QFont::substitutes(QStringLiteral("MS PGothic")).value(0), QStringLiteral("ipapgothic"));
    QCOMPARE(QFont::substitutes(QStringLiteral("ＭＳ ゴシック")).value(0), QStringLiteral("ipagothic"));
    QCOMPARE(QFont::substitutes(QStringLiteral("MS Gothic")).value(0), QStringLiteral("ipagothic"));
    QDialog dialog;
    BuildDialog(dialog, MAIN_WINDOW_TEMPLATE);
    // QFontInfo reports the family actually matched, so this holds only where the IPA fonts are
    // installed.
    QCOMPARE(QFontInfo(dialog.font()).family(), QStringLiteral("IPAPGothic"));
    QDialog address;
    BuildDialog(address, ADDRESS_DIALOG_TEMPLATE);
    QCOMPARE(QFontInfo(address.font()).family(), QStringLiteral("IPAGothic"));
}

// The enums travel as ints and are cast back in messageBoxes. The first three columns make the
// request; the last three are the expected Qt icon, button count and default button.
void DialogsTest::messageBoxes_data() {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("defaultAnswer");
    QTest::addColumn<int>("shownIcon");
    QTest::addColumn<int>("buttonCount");
    QTest::addColumn<int>("defaultButton");
    // The "no icon named" rows expect Warning, the result of the Exclamation substitute.
    QTest::newRow("ok, no icon named") << int(MessageButtons::Ok) << int(MessageIcon::None) << int(MessageAnswer::Ok)
                                       << int(QMessageBox::Warning) << 1 << int(QMessageBox::Ok);
    QTest::newRow("yes/no, no icon named")
        << int(MessageButtons::YesNo) << int(MessageIcon::None) << int(MessageAnswer::Yes) << int(QMessageBox::Warning)
        << 2 << int(QMessageBox::Yes);
    QTest::newRow("question, No default")
        << int(MessageButtons::YesNo) << int(MessageIcon::Question) << int(MessageAnswer::No)
        << int(QMessageBox::Question) << 2 << int(QMessageBox::No);
    QTest::newRow("information") << int(MessageButtons::Ok) << int(MessageIcon::Information) << int(MessageAnswer::Ok)
                                 << int(QMessageBox::Information) << 1 << int(QMessageBox::Ok);
    // Cancel is in the OK/Cancel set, so the requested default takes effect.
    QTest::newRow("ok/cancel, no icon named")
        << int(MessageButtons::OkCancel) << int(MessageIcon::None) << int(MessageAnswer::Cancel)
        << int(QMessageBox::Warning) << 2 << int(QMessageBox::Cancel);
}

void DialogsTest::messageBoxes() {
    QFETCH(int, buttons);
    QFETCH(int, icon);
    QFETCH(int, defaultAnswer);
    QFETCH(int, shownIcon);
    QFETCH(int, buttonCount);
    QFETCH(int, defaultButton);
    QDialog owner;
    // A line break in the text must come through unchanged as plain text.
    const MessageRequest request{"テキスト\n二行目", "Otherconf", static_cast<MessageButtons>(buttons),
                                 static_cast<MessageIcon>(icon), static_cast<MessageAnswer>(defaultAnswer)};
    const auto box = BuildMessageBox(request, &owner);
    QCOMPARE(box->windowTitle(), QStringLiteral("Otherconf"));
    QCOMPARE(box->text(), QStringLiteral("テキスト\n二行目"));
    QCOMPARE(int(box->icon()), shownIcon);
    QCOMPARE(box->buttons().size(), buttonCount);
    // The default button, mapped back to its standard button, must be the one the answer named.
    QCOMPARE(int(box->standardButton(box->defaultButton())), defaultButton);
    QCOMPARE(box->parentWidget(), &owner);
}

void DialogsTest::messageBoxAnswers() {
    // The real service runs the box modally; a timer inside its loop answers as a user would.
    QtMessageBoxService service;
    QDialog owner;
    owner.show();
    // Bounded: a timer looks for the box every 20 ms, at most 100 times, and acts on it once.
    const auto answerWith = [](std::function<void(QMessageBox&)> act) {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(20);
        QTimer* raw = timer.get();
        // Shared, so every copy of the slot lambda counts the same tries: 100 ticks of 20 ms give
        // about two seconds.
        auto tries = std::make_shared<int>(0);
        QObject::connect(raw, &QTimer::timeout, raw, [raw, act, tries] {
            // Closing the modal widget ends its exec, so ShowMessage returns and the test goes on.
            if (++*tries > 100) {  // never found: close whatever is modal so the test ends and fails
                raw->stop();
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
                return;
            }
            // The timer stops before act runs, so each box is acted on once.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (box->isVisible()) {
                    raw->stop();
                    act(*box);
                }
            }
        });
        timer->start();
        return timer;
    };
    const MessageRequest question{"消去しますか?", "Zirkconf", MessageButtons::YesNo, MessageIcon::Question,
                                  MessageAnswer::No};
    auto answer = answerWith([](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
    QVERIFY(service.ShowMessage(question) == MessageAnswer::Yes);
    answer = answerWith([](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
    QVERIFY(service.ShowMessage(question) == MessageAnswer::No);
    // Escape on a Yes/No box is No; on an OK box it is OK.
    answer = answerWith([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    QVERIFY(service.ShowMessage(question) == MessageAnswer::No);
    answer = answerWith([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    QVERIFY(service.ShowMessage(MessageRequest{"了解", "Zirkconf", MessageButtons::Ok, MessageIcon::None,
                                               MessageAnswer::Ok}) == MessageAnswer::Ok);
    // Enter takes the default button: No for the erase question.
    answer = answerWith([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
    QVERIFY(service.ShowMessage(question) == MessageAnswer::No);
}

// Qt's own texts (standard buttons, the edit boxes' menu) are Japanese like the rest, from the first
// folder that holds the translation; without it they stay English and nothing is said.
void DialogsTest::qtTextsInJapanese() {
    const MessageRequest question{"消去しますか?", "Zirkconf", MessageButtons::YesNo, MessageIcon::Question,
                                  MessageAnswer::No};
    QTemporaryDir empty;
    // A folder without the files yields nullptr, and Qt's buttons keep their English text with its
    // "&" mnemonic.
    QVERIFY(InstallQtTranslation(*qApp, {empty.path()}) == nullptr);
    QCOMPARE(BuildMessageBox(question, nullptr)->button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));

    const QStringList folders = QtTranslationFolders();
    // The first folder, in search order, that holds the catalog under its own name.
    const auto system = std::find_if(folders.begin(), folders.end(), [](const QString& folder) {
        return QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(QT_TRANSLATION_FILE)));
    });
#ifdef _WIN32
    // The Windows build carries its own copy, found before any file: Zirkconf.exe copied alone keeps these.
    QVERIFY2(system != folders.end() && *system == QString::fromLatin1(QT_BUILT_IN_TRANSLATIONS),
             qPrintable(folders.join(QStringLiteral(", "))));
#endif
    // Without the catalog anywhere, the rest of the test is skipped with the folders listed.
    if (system == folders.end()) {
        QSKIP(qPrintable(QStringLiteral("%1 is in none of %2 (package qt6-translations-l10n)")
                             .arg(QString::fromLatin1(QT_TRANSLATION_FILE), folders.join(QStringLiteral(", ")))));
    }
    // The first folder that holds it wins, also under the name of the combined catalog.
    QTemporaryDir first;
    // The copy sits under the deployed name in the second folder, after the empty one and before
    // the real one. The folder order must beat the real file, and the second name must be tried as
    // well.
    const QString copy = QDir(first.path()).filePath(QString::fromLatin1(QT_DEPLOYED_TRANSLATION_FILE));
    QVERIFY(QFile::copy(QDir(*system).filePath(QString::fromLatin1(QT_TRANSLATION_FILE)), copy));
    const std::unique_ptr<QTranslator> translator(InstallQtTranslation(*qApp, {empty.path(), first.path(), *system}));
    QVERIFY(translator);
    // The translator in use must be the copy, not the original found later.
    QCOMPARE(translator->filePath(), copy);
    // InstallQtTranslation hands ownership to the application.
    QCOMPARE(translator->parent(), qApp);

    const auto box = BuildMessageBox(question, nullptr);
    QVERIFY2(box->button(QMessageBox::Yes)->text().startsWith(QStringLiteral("はい")),
             qPrintable(box->button(QMessageBox::Yes)->text()));
    QVERIFY2(box->button(QMessageBox::No)->text().startsWith(QStringLiteral("いいえ")),
             qPrintable(box->button(QMessageBox::No)->text()));

    QDialog dialog;
    const BuiltDialog built = BuildDialog(dialog, MAIN_WINDOW_TEMPLATE);
    // The caller owns the menu that createStandardContextMenu returns, so the unique_ptr deletes
    // it.
    const std::unique_ptr<QMenu> menu(built.As<QLineEdit>(IDC_SERVER_PORT)->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        // Only the part before a tab is kept, dropping the shortcut. startsWith below tolerates
        // anything after the expected word.
        if (!action->isSeparator()) texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
    }
    for (const QString& expected : {QStringLiteral("元に戻す"), QStringLiteral("切り取り"), QStringLiteral("コピー"),
                                    QStringLiteral("貼り付け"), QStringLiteral("すべてを選択")}) {
        QVERIFY2(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(expected); }),
                 qPrintable(expected + QStringLiteral(" not in: ") + texts.join(QStringLiteral(" | "))));
    }
}

void DialogsTest::ipAddressControl() {
    IpAddressEdit edit;
    QVERIFY(edit.IsBlank());
    QCOMPARE(edit.GetAddress(), 0u);  // blank fields count as 0
    edit.SetAddress(0xC0A8000Au);
    QCOMPARE(edit.FieldsText(), QStringLiteral("192.168.0.10"));
    QCOMPARE(edit.GetAddress(), 0xC0A8000Au);
    edit.ClearAddress();
    QVERIFY(edit.IsBlank());
    // Four empty fields joined by dots.
    QCOMPARE(edit.FieldsText(), QStringLiteral("..."));

    // Typing: digits only, three per field then on to the next, "." moves on, above 255 becomes 255.
    edit.show();
    edit.activateWindow();
    edit.Field(0)->setFocus();
    // "10" then "." moves the focus on while the first field holds only two digits.
    QTest::keyClicks(edit.Field(0), QStringLiteral("10"));
    QTest::keyClick(edit.Field(0), Qt::Key_Period);
    QCOMPARE(edit.focusWidget(), edit.Field(1));
    // The "x" is dropped, and "300" is held as 255 in the second field.
    QTest::keyClicks(edit.Field(1), QStringLiteral("x300"));
    QCOMPARE(edit.Field(1)->text(), QStringLiteral("255"));
    QCOMPARE(edit.focusWidget(), edit.Field(2));  // three digits: on to the next field
    QTest::keyClicks(edit.Field(2), QStringLiteral("7"));
    QCOMPARE(edit.FieldsText(), QStringLiteral("10.255.7."));
    // The blank fourth field counts as 0.
    QCOMPARE(edit.GetAddress(), (10u << 24) | (255u << 16) | (7u << 8));
}

void DialogsTest::addressFieldsTabAsOneStop_data() {
    QTest::addColumn<int>("fromId");
    QTest::addColumn<int>("fromField");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<int>("toId");
    // Rows: start control and field, direction, and the expected control or field.
    QTest::addColumn<int>("toField");  // -1: the control itself, not an address field
    // Tab order of dialog 104: OK, ｷｬﾝｾﾙ, address, mask, 自動取得. An address control is one tab stop,
    // left and entered as a whole from whichever of its fields holds the focus.
    QTest::newRow("back from address field 1") << IDC_DEVICE_ADDRESS << 0 << true << IDCANCEL << -1;
    QTest::newRow("back from address field 2") << IDC_DEVICE_ADDRESS << 1 << true << IDCANCEL << -1;
    QTest::newRow("back from address field 3") << IDC_DEVICE_ADDRESS << 2 << true << IDCANCEL << -1;
    QTest::newRow("back from address field 4") << IDC_DEVICE_ADDRESS << 3 << true << IDCANCEL << -1;
    // Backwards from the mask enters the address control at its first field, not its last.
    QTest::newRow("back from mask field 3") << IDC_SUBNET_MASK << 2 << true << IDC_DEVICE_ADDRESS << 0;
    QTest::newRow("back from mask field 4") << IDC_SUBNET_MASK << 3 << true << IDC_DEVICE_ADDRESS << 0;
    // Forwards from any address field enters the mask at its first field.
    QTest::newRow("on from address field 1") << IDC_DEVICE_ADDRESS << 0 << false << IDC_SUBNET_MASK << 0;
    QTest::newRow("on from address field 4") << IDC_DEVICE_ADDRESS << 3 << false << IDC_SUBNET_MASK << 0;
    // Forwards out of the mask goes to the check box.
    QTest::newRow("on from mask field 3") << IDC_SUBNET_MASK << 2 << false << IDC_AUTO_ADDRESS << -1;
}

void DialogsTest::addressFieldsTabAsOneStop() {
    QFETCH(int, fromId);
    QFETCH(int, fromField);
    QFETCH(bool, backwards);
    QFETCH(int, toId);
    QFETCH(int, toField);
    // Opened with automatic off, so both address controls are enabled.
    AddressDialog dialog{ConnectionOptions{0, NetworkAddress(10, 0, 0, 5), NetworkAddress(255, 0, 0, 0)}};
    dialog.show();
    dialog.activateWindow();
    // Waits for an active window, so the key events below move a real focus.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* from = dialog.Built().As<IpAddressEdit>(fromId)->Field(fromField);
    // A click puts the focus on the chosen field, whichever field it is.
    QTest::mouseClick(from, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), from);
    // Shift+Tab arrives as Backtab with Shift held.
    if (backwards) {
        QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
    } else {
        QTest::keyClick(from, Qt::Key_Tab);
    }
    // A field index of -1 means the control itself.
    QWidget* expected =
        toField < 0 ? dialog.Built().Control(toId) : dialog.Built().As<IpAddressEdit>(toId)->Field(toField);
    QCOMPARE(QApplication::focusWidget(), expected);
}

void DialogsTest::byteCapWhileTyping() {
    QLineEdit edit;
    // The cap counts bytes, not characters.
    SetByteCap(&edit, 16);
    edit.show();
    // One 'a' is one byte here, so the seventeenth is refused.
    QTest::keyClicks(&edit, QString(17, QLatin1Char('a')));
    QCOMPARE(edit.text(), QString(16, QLatin1Char('a')));
    edit.clear();
    // As many kana as fit in 16 bytes, and one more that does not.
    const QString kana = QStringLiteral("あいうえおかきくけこさしすせそたち");
    // If a kana took 2 bytes, 8 would fit and the ninth typed would be refused.
    const int fit = 16 / testing::KanaBytes();
    testing::TypeText(&edit, kana.left(fit + 1));
    QCOMPARE(edit.text(), kana.left(fit));
    // Pasting inserts what fits.
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("abc"));
    edit.setCursorPosition(1);
    // "abc" uses 3 of the 16 bytes, so only 13 of the 20 X fit, inserted at the cursor after "a".
    edit.insert(QString(20, QLatin1Char('X')));
    QCOMPARE(edit.text(), QStringLiteral("a") + QString(13, QLatin1Char('X')) + QStringLiteral("bc"));
    // Text set by the program is kept whole.
    SetTextUncapped(&edit, QString(20, QLatin1Char('z')));
    QCOMPARE(edit.text().size(), 20);
    QTest::keyClick(&edit, Qt::Key_End);
    // Typing on an over-cap text is still refused.
    QTest::keyClicks(&edit, QStringLiteral("y"));
    QCOMPARE(edit.text(), QString(20, QLatin1Char('z')));
    // Deleting still works, so the user can shorten the text back under the cap.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text().size(), 19);
}

void DialogsTest::addressDialogFirstRun() {
    // Default options: automatic is on, so both fields are blank and disabled, and the focus
    // starts on OK.
    AddressDialog dialog{ConnectionOptions{}};
    dialog.show();
    auto* automatic = dialog.Built().As<QCheckBox>(IDC_AUTO_ADDRESS);
    auto* address = dialog.Built().As<IpAddressEdit>(IDC_DEVICE_ADDRESS);
    auto* mask = dialog.Built().As<IpAddressEdit>(IDC_SUBNET_MASK);
    QVERIFY(automatic->isChecked());
    QVERIFY(!address->isEnabled() && address->IsBlank());
    QVERIFY(!mask->isEnabled() && mask->IsBlank());
    QCOMPARE(dialog.focusWidget(), dialog.Built().Control(IDOK));
    // Turning automatic off fills in the default address and mask, because nothing was stored.
    QTest::mouseClick(automatic, Qt::LeftButton);
    QVERIFY(address->isEnabled() && mask->isEnabled());
    QCOMPARE(address->FieldsText(), QStringLiteral("192.168.0.10"));
    QCOMPARE(mask->FieldsText(), QStringLiteral("255.255.255.0"));
}

void DialogsTest::addressDialogFixedAndBack() {
    const ConnectionOptions opened{0, NetworkAddress(10, 0, 0, 5), NetworkAddress(255, 0, 0, 0)};
    AddressDialog dialog{opened};
    dialog.show();
    auto* automatic = dialog.Built().As<QCheckBox>(IDC_AUTO_ADDRESS);
    auto* address = dialog.Built().As<IpAddressEdit>(IDC_DEVICE_ADDRESS);
    QVERIFY(!automatic->isChecked());
    QCOMPARE(address->FieldsText(), QStringLiteral("10.0.0.5"));
    // Typed, then automatic on and off again: the opened values come back, not the typed ones.
    address->SetAddress(0x01020304u);
    QTest::mouseClick(automatic, Qt::LeftButton);
    // Automatic on blanks the fields.
    QVERIFY(address->IsBlank());
    QTest::mouseClick(automatic, Qt::LeftButton);
    // Automatic off again restores the opened address, not the typed 1.2.3.4.
    QCOMPARE(address->FieldsText(), QStringLiteral("10.0.0.5"));
    // OK with automatic on: the address members keep the opened values.
    QTest::mouseClick(automatic, Qt::LeftButton);
    QTest::mouseClick(dialog.Built().As<QPushButton>(IDOK), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // With automatic on, OK keeps the opened address and mask beside the flag 1.
    QCOMPARE(dialog.Options(), (ConnectionOptions{1, opened.deviceAddress, opened.subnetMask}));
}

void DialogsTest::addressTypedAsPeopleType_data() {
    // Each row is also run on both address controls.
    QTest::addColumn<QString>("stored");  // empty: the control's fields are blank
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("over a stored address") << "192.168.0.10"
                                           << "192.168.10.50"
                                           << "192.168.10.50";
    QTest::newRow("over a stored mask") << "255.255.255.0"
                                        << "255.255.255.128"
                                        << "255.255.255.128";
    QTest::newRow("three digits in every part") << "10.0.0.5"
                                                << "172.100.200.254"
                                                << "172.100.200.254";
    QTest::newRow("short parts, each ended by its dot") << "192.168.0.10"
                                                        << "10.1.2.3"
                                                        << "10.1.2.3";
    QTest::newRow("into blank parts") << ""
                                      << "192.168.10.50"
                                      << "192.168.10.50";
    // The second dot lands on a blank part and is ignored, so no part is skipped.
    QTest::newRow("into blank parts, dots doubled") << ""
                                                    << "1..2.3.4"
                                                    << "1.2.3.4";
    // The first part is held as 255.
    QTest::newRow("above 255 in a part") << "192.168.0.10"
                                         << "300.1.1.1"
                                         << "255.1.1.1";
}

// Typed fluently with real keys, dots included, into each address control of the dialog: after three
// digits the focus is on the next part already, with its old text selected, and the dot typed next must
// not skip that part. OK then keeps exactly what was typed.
void DialogsTest::addressTypedAsPeopleType() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // A new dialog for each control, so neither run sees the other's typing.
    for (const int id : {IDC_DEVICE_ADDRESS, IDC_SUBNET_MASK}) {
        AddressDialog dialog{ConnectionOptions{0, NetworkAddress(10, 0, 0, 5), NetworkAddress(255, 0, 0, 0)}};
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* control = dialog.Built().As<IpAddressEdit>(id);
        if (stored.isEmpty()) {
            control->ClearAddress();
        } else {
            // The stored text is parsed and converted into the control's packed form.
            control->SetAddress(PackedFromNetwork(ParseDottedAddress(stored.toStdString())));
        }
        // Entered as a user enters it, with Tab: the first part's text is selected.
        control->Field(0)->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), control->Field(0));
        for (const QChar c : typed) {
            // Each key goes to whatever holds the focus now, because the fields move the focus on
            // by themselves.
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus != nullptr);
            // Every typed character is a digit or a dot, so toLatin1 gives its key.
            QTest::keyClick(focus, c.toLatin1());
        }
        QCOMPARE(control->FieldsText(), expected);
        // Return presses OK, the default button.
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const ConnectionOptions options = dialog.Options();
        // The member that belongs to the control under test.
        const std::uint32_t kept = id == IDC_DEVICE_ADDRESS ? options.deviceAddress : options.subnetMask;
        QCOMPARE(QString::fromStdString(FormatDottedAddress(kept)), expected);
    }
}

void DialogsTest::addressDialogBlankFieldIsZero() {
    AddressDialog dialog{ConnectionOptions{0, NetworkAddress(10, 0, 0, 5), NetworkAddress(255, 0, 0, 0)}};
    dialog.show();
    // The blank device address must come back as 0.0.0.0.
    dialog.Built().As<IpAddressEdit>(IDC_DEVICE_ADDRESS)->ClearAddress();
    dialog.Built().As<IpAddressEdit>(IDC_SUBNET_MASK)->Field(3)->setText(QStringLiteral("128"));
    // Enter is OK (the default button).
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Automatic stays off as opened.
    QCOMPARE(dialog.Options().autoAddress, 0);
    QCOMPARE(FormatDottedAddress(dialog.Options().deviceAddress), std::string("0.0.0.0"));
    QCOMPARE(FormatDottedAddress(dialog.Options().subnetMask), std::string("255.0.0.128"));
}

void DialogsTest::smallDialogsClose() {
    // With this path the icon label shows a 32-pixel-wide pixmap.
    AboutBox about(std::filesystem::path("/var/tmp/unit-flash.bin"));
    about.show();
    QVERIFY(qobject_cast<QLabel*>(about.Built().Control(IDC_ABOUT_ICON))->pixmap().width() == 32);
    // OK accepts and hides the box.
    QTest::mouseClick(about.Built().As<QPushButton>(IDOK), Qt::LeftButton);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));

    StatusHelpDialog help;
    help.show();
    QCOMPARE(help.windowTitle(), QStringLiteral("ステータスの意味"));
    // The status help's close button is IDCANCEL, so the result is Rejected.
    QTest::mouseClick(help.Built().As<QPushButton>(IDCANCEL), Qt::LeftButton);
    QVERIFY(!help.isVisible());
    QCOMPARE(help.result(), int(QDialog::Rejected));
}

void DialogsTest::aboutUnitLine_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("line");
    // The path is shown with the system's own separators.
    const auto shown = [](const char* path) {
        // Expected lines take the prefix and native separators, so the same rows hold on each
        // platform.
        return QString::fromUtf8(ABOUT_UNIT_PREFIX) + QDir::toNativeSeparators(QString::fromUtf8(path));
    };
    QTest::newRow("inside home") << "/home/ann/.local/share/zirkconf/unit-flash.bin"
                                 << "/home/ann" << shown("~/.local/share/zirkconf/unit-flash.bin");
    // A trailing slash on home still shortens.
    QTest::newRow("home with slash") << "/home/ann/u.bin"
                                     << "/home/ann/" << shown("~/u.bin");
    QTest::newRow("outside home") << "/var/tmp/u.bin"
                                  << "/home/ann" << shown("/var/tmp/u.bin");
    // Home is only a prefix of the folder name here, so no "~" is used.
    QTest::newRow("home as a name's start") << "/home/anna/u.bin"
                                            << "/home/ann" << shown("/home/anna/u.bin");
    // An empty home leaves the path whole.
    QTest::newRow("no home") << "/home/ann/u.bin"
                             << "" << shown("/home/ann/u.bin");
    // A relative path never starts with the home prefix.
    QTest::newRow("relative") << "unit.bin"
                              << "/home/ann" << shown("unit.bin");
    // An empty image shows the no-image text; the kind defaults to Simulated.
    QTest::newRow("no image") << ""
                              << "/home/ann" << QString::fromUtf8(ABOUT_UNIT_NO_IMAGE);
}

void DialogsTest::aboutUnitLine() {
    QFETCH(QString, image);
    QFETCH(QString, home);
    QFETCH(QString, line);
    // Calls with the default kind, Simulated.
    QCOMPARE(AboutUnitLine(image.toStdString(), home), line);
}

void DialogsTest::aboutBoxShowsTheImage() {
    const QString prefix = QString::fromUtf8(ABOUT_UNIT_PREFIX);
#ifndef _WIN32
    const QString usual = QDir::homePath() + QStringLiteral("/.local/share/zirkconf/unit-flash.bin");
#endif
    // About 175 characters of path, long enough to be elided in the box.
    const QString deep = QStringLiteral("/srv/") + QStringLiteral("a-rather-long-folder-name/").repeated(6) +
                         QStringLiteral("unit-flash.bin");
    const struct {
        QString image;
        QString shown;  // empty: shortened
    } cases[] = {
#ifdef _WIN32
        // No "~" on Windows: a path that fits is shown whole, with the system's separators.
        {QStringLiteral("C:/q/zirkconf/unit-flash.bin"), prefix + QStringLiteral("C:\\q\\zirkconf\\unit-flash.bin")},
#else
        {usual, prefix + QStringLiteral("~/.local/share/zirkconf/unit-flash.bin")},
#endif
        {deep, QString()},
        {QString(), QString::fromUtf8(ABOUT_UNIT_NO_IMAGE)},
    };
    for (const auto& c : cases) {
        AboutBox about(c.image.toStdString());
        about.show();
        auto* line = qobject_cast<QLabel*>(about.Built().Widgets().at(ABOUT_UNIT_LINE));
        QVERIFY(line != nullptr);
        // Whatever the path, the line stays one line within its box, and the whole path is at hand.
        QVERIFY2(QFontMetrics(line->font()).horizontalAdvance(line->text()) <= line->width(), qPrintable(line->text()));
        QVERIFY(!line->wordWrap());
        // The tool tip shows the whole path from the root, without "~". For no image it repeats
        // the no-image text.
        QCOMPARE(line->toolTip(), c.image.isEmpty() ? c.shown : prefix + QDir::toNativeSeparators(c.image));
        if (!c.shown.isEmpty()) {
            QCOMPARE(line->text(), c.shown);
        } else {
            // Eliding keeps both ends and puts an ellipsis, U+2026, in the middle.
            QVERIFY(line->text().startsWith(prefix + QDir::toNativeSeparators(QStringLiteral("/srv/"))));
            QVERIFY(line->text().endsWith(QDir::toNativeSeparators(QStringLiteral("/unit-flash.bin"))));
            QVERIFY(line->text().contains(QChar(0x2026)));  // shortened in the middle
        }
        // The real box, with word wrap off and elided text, must leave nothing clipped.
        QVERIFY(ClippedTexts(about, about.Built()).isEmpty());
    }
}

// Creates the application and runs every slot. The moc include is needed because the test's
// Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
