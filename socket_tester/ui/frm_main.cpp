#include "frm_main.hpp"

#include "message_service.hpp"
#include "port_number.hpp"
#include "receive_view.hpp"
#include "socket_link.hpp"
#include "status_texts.hpp"

#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringEncoder>
#include <QTextDocument>
#include <QTimer>

namespace kelpra {

namespace {

// Sizes are pixels at 96 dpi; fonts are given in pixels too so the layout holds on any screen.
QFont PGothic(int pixels) {
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

const QFont& LabelFont() {
    static const QFont f = PGothic(13);  // 9.75 pt
    return f;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1StringView(name));
    label->setFont(LabelFont());
    label->setGeometry(geometry);
    label->setAlignment(align);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1StringView(name));
    button->setFont(LabelFont());
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLineEdit* MakeLine(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* line = new QLineEdit(text, parent);
    line->setObjectName(QLatin1StringView(name));
    line->setGeometry(geometry);
    line->setTextMargins(0, 0, 0, 0);
    return line;
}

// The state and error fields: flat on the button face, written by the window only.
QLineEdit* MakeField(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    QLineEdit* line = MakeLine(parent, name, text, geometry);
    line->setFrame(false);
    line->setReadOnly(true);
    line->setContentsMargins(0, 0, 0, 0);
    // The system button-face colour, as the frame around it.
    QPalette pal = line->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    line->setPalette(pal);
    return line;
}

// The boxes were drawn for the design's font. Its substitute where that font is missing, or whole-pixel
// advances (Windows' GDI), can need a pixel or two more: a box too small for its text in the font really
// used grows away from the side its text is aligned to, so that the text keeps its place.
void GrowToText(QWidget* w, const QString& text, Qt::Alignment align) {
    const QFontMetrics metrics(w->font());
    QRect r = w->geometry();
    if (const int more = metrics.horizontalAdvance(text) - r.width(); more > 0) {
        if (align & Qt::AlignRight) {
            r.setLeft(r.left() - more);
        } else if (align & Qt::AlignHCenter) {
            r.adjust(-(more / 2), 0, more - more / 2, 0);
        } else {
            r.setRight(r.right() + more);
        }
    }
    if (const int more = metrics.height() - r.height(); more > 0) {
        if (align & Qt::AlignBottom) {
            r.setTop(r.top() - more);
        } else if (align & Qt::AlignVCenter) {
            r.adjust(0, -(more / 2), 0, more - more / 2);
        } else {
            r.setBottom(r.bottom() + more);
        }
    }
    w->setGeometry(r);
}

QPlainTextEdit* MakeDataBox(QWidget* parent, const char* name, QRect geometry) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QLatin1StringView(name));
    box->setGeometry(geometry);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setUndoRedoEnabled(false);  // an undo history would hold a second copy of everything
    box->setTabChangesFocus(true);
    return box;
}

}  // namespace

frmMain::frmMain(MessageService& messages, const QHostAddress& bindAddress, QWidget* parent,
                 QStringConverter::Encoding wireEncoding)
    : frmMain(messages, std::make_unique<SocketLink>(), bindAddress, parent, wireEncoding) {}

frmMain::frmMain(MessageService& messages, std::unique_ptr<Link> link, const QHostAddress& bindAddress, QWidget* parent,
                 QStringConverter::Encoding wireEncoding)
    : QWidget(parent), messages_(messages), bindAddress_(bindAddress), wireEncoding_(wireEncoding) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Kelpra"));
    setFont(PGothic(12));  // the window's default font: frames, option buttons, text boxes
    setFixedSize(473, 512);
    BuildControls(link ? std::move(link) : std::make_unique<SocketLink>());
    Form_Load();
}

void frmMain::BuildControls(std::unique_ptr<Link> link) {
    // Label2 first: it is the transparent box drawn around the title, beneath it.
    Label2 = new QFrame(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(16, 8, 441, 57);
    Label2->setFrameShape(QFrame::Box);
    Label2->setFrameShadow(QFrame::Plain);
    Label2->setLineWidth(1);

    // The title's white band fills the inside of that box, not beyond its line.
    Label1 = MakeLabel(this, "Label1", QStringLiteral("ネットワーク通信プログラム"), QRect(17, 24, 439, 21),
                       Qt::AlignHCenter | Qt::AlignVCenter);
    Label1->setFont(PGothic(21));  // 15.75 pt
    Label1->setAutoFillBackground(true);
    {
        QPalette pal = Label1->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Base));
        pal.setColor(QPalette::WindowText, pal.color(QPalette::Text));
        Label1->setPalette(pal);
    }

    fraType = new QGroupBox(QStringLiteral("タイプ"), this);
    fraType->setObjectName(QStringLiteral("fraType"));
    fraType->setGeometry(16, 80, 121, 73);
    const std::array<QString, 2> typeTexts = {QStringLiteral("クライアント"), QStringLiteral("サーバー")};
    for (int i = 0; i < 2; ++i) {
        optType[std::size_t(i)] = new QRadioButton(typeTexts[std::size_t(i)], fraType);
        QRadioButton* opt = optType[std::size_t(i)];
        opt->setObjectName(QStringLiteral("optType_%1").arg(i));
        opt->setGeometry(24, 16 + 24 * i, 81, 25);
        connect(opt, &QRadioButton::clicked, this, [this, i] { optType_Click(i); });
    }
    optType[0]->setChecked(true);

    fraNwSet = new QGroupBox(this);
    fraNwSet->setObjectName(QStringLiteral("fraNwSet"));
    fraNwSet->setGeometry(144, 80, 225, 73);
    Label6 = MakeLabel(fraNwSet, "Label6", QStringLiteral("ホスト名"), QRect(16, 16, 49, 17),
                       Qt::AlignRight | Qt::AlignVCenter);
    txtHostName = MakeLine(fraNwSet, "txtHostName", QStringLiteral("192.168.0.101"), QRect(72, 16, 137, 18));
    Label7 = MakeLabel(fraNwSet, "Label7", QStringLiteral("ポート番号"), QRect(8, 40, 57, 17),
                       Qt::AlignRight | Qt::AlignVCenter);
    txtPortNum = MakeLine(fraNwSet, "txtPortNum", QStringLiteral("50000"), QRect(72, 40, 137, 18));

    cmdStart = MakeButton(this, "cmdStart", QString(), QRect(376, 88, 81, 57));
    cmdStart->setFont(PGothic(15));  // 11.25 pt

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(16, 152, 441, 57);
    Label3 = MakeLabel(Frame1, "Label3", QStringLiteral("ソケット状態："), QRect(16, 16, 73, 17),
                       Qt::AlignRight | Qt::AlignTop);
    txtSockStat = MakeField(Frame1, "txtSockStat", QStringLiteral("ソケット状態"), QRect(96, 16, 209, 12));
    Label8 = MakeLabel(Frame1, "Label8", QStringLiteral("エラー内容→"), QRect(16, 32, 73, 17),
                       Qt::AlignRight | Qt::AlignTop);
    txtSockError = MakeField(Frame1, "txtSockError", QStringLiteral("エラー内容"), QRect(96, 32, 249, 18));

    Label4 = MakeLabel(this, "Label4", QStringLiteral("<< 送信用データ >>"), QRect(16, 224, 129, 17));
    cmdTXSend = MakeButton(this, "cmdTXSend", QStringLiteral("送信"), QRect(288, 216, 81, 25));
    cmdTXClear = MakeButton(this, "cmdTXClear", QStringLiteral("クリア"), QRect(376, 216, 81, 25));
    txtTXData = MakeDataBox(this, "txtTXData", QRect(16, 240, 441, 113));

    Label5 = MakeLabel(this, "Label5", QStringLiteral("<< 受信用データ >>"), QRect(16, 368, 129, 17));
    cmdRXClear = MakeButton(this, "cmdRXClear", QStringLiteral("クリア"), QRect(376, 360, 81, 25));
    // Read-only and drawn by the window: it shows exactly what arrived, however much that is.
    txtRXData = new ReceiveView(this, wireEncoding_);
    txtRXData->setObjectName(QStringLiteral("txtRXData"));
    txtRXData->setGeometry(16, 384, 441, 113);

    for (QLabel* label : findChildren<QLabel*>()) GrowToText(label, label->text(), label->alignment());
    // The state field is as high as its font's line; its texts are short of its width.
    GrowToText(txtSockStat, QString(), Qt::AlignTop);

    // Screen readers and accessibility-driven tests find each box by the label beside it.
    txtHostName->setAccessibleName(Label6->text());
    txtPortNum->setAccessibleName(Label7->text());
    txtSockStat->setAccessibleName(Label3->text());
    txtSockError->setAccessibleName(Label8->text());
    txtTXData->setAccessibleName(Label4->text());
    txtRXData->setAccessibleName(Label5->text());
    Label6->setBuddy(txtHostName);
    Label7->setBuddy(txtPortNum);
    Label3->setBuddy(txtSockStat);
    Label8->setBuddy(txtSockError);
    Label4->setBuddy(txtTXData);
    Label5->setBuddy(txtRXData);

    // Labels take no focus; this is the keyboard order of the remaining controls.
    QWidget* const order[] = {optType[0], optType[1], txtHostName, txtPortNum, cmdStart,   txtSockStat,
                              txtTXData,  cmdTXClear, cmdTXSend,   txtRXData,  cmdRXClear, txtSockError};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Winsock1 = link.release();
    Winsock1->setParent(this);
    Winsock1->setObjectName(QStringLiteral("Winsock1"));

    connect(cmdStart, &QPushButton::clicked, this, &frmMain::cmdStart_Click);
    connect(cmdTXSend, &QPushButton::clicked, this, &frmMain::cmdTXSend_Click);
    connect(cmdTXClear, &QPushButton::clicked, this, &frmMain::cmdTXClear_Click);
    connect(cmdRXClear, &QPushButton::clicked, this, &frmMain::cmdRXClear_Click);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    connect(Winsock1, &Link::Connect, this, &frmMain::Winsock1_Connect);
    connect(Winsock1, &Link::ConnectionRequest, this, &frmMain::Winsock1_ConnectionRequest);
    connect(Winsock1, &Link::Close, this, &frmMain::Winsock1_Close);
    connect(Winsock1, &Link::DataArrival, this, &frmMain::Winsock1_DataArrival);
    connect(Winsock1, &Link::SendComplete, this, &frmMain::Winsock1_SendComplete);
    connect(Winsock1, &Link::SendProgress, this, &frmMain::Winsock1_SendProgress);
    connect(Winsock1, &Link::Error, this, &frmMain::Winsock1_Error);
}

void frmMain::Form_Load() {
    linkPhase_ = PhaseIdle;
    LastShownState = -1;
    Winsock1->SetProtocolTcp();
    Timer1->setInterval(500);
    Timer1->start();
    ApplyLinkPhase();
}

Mode frmMain::CurrentMode() const {
    return optType[1]->isChecked() ? Mode::Server : Mode::Client;
}

void frmMain::ApplyLinkPhase() {
    const LinkControls c = LinkControlsFor(linkPhase_, CurrentMode());
    if (c.optTypeEnabled) {
        optType[0]->setEnabled(*c.optTypeEnabled);
        optType[1]->setEnabled(*c.optTypeEnabled);
    }
    if (c.portEnabled) txtPortNum->setEnabled(*c.portEnabled);
    if (c.hostEnabled) txtHostName->setEnabled(*c.hostEnabled);
    if (c.startEnabled) cmdStart->setEnabled(*c.startEnabled);
    if (c.startCaption) cmdStart->setText(*c.startCaption);
    if (c.sendEnabled) cmdTXSend->setEnabled(*c.sendEnabled);
    if (c.frameCaption) fraNwSet->setTitle(*c.frameCaption);
    if (c.emptyDataBoxes) {
        txtTXData->clear();
        txtRXData->clear();
    }
}

void frmMain::SetPhase(short phase) {
    linkPhase_ = phase;
    ApplyLinkPhase();
}

void frmMain::optType_Click(int) {
    ApplyLinkPhase();
}

void frmMain::cmdStart_Click() {
    if (Winsock1->State() != Link::sckClosed) {
        FinishStream();
        Winsock1->CloseSocket();
    }

    const PortReading port = ReadPort(txtPortNum->text());
    txtPortNum->setText(port.boxText);
    if (port.outcome != PortReading::Valid) {
        messages_.Warning(this, QStringLiteral("ポート番号エラー"), QStringLiteral("ポート番号が不正です。"));
        return;
    }

    if (linkPhase_ != PhaseIdle) {
        Winsock1->CloseSocket();
        SetPhase(PhaseIdle);
        return;
    }
    if (CurrentMode() == Mode::Client) {
        SetPhase(PhaseConnecting);
        StartConnect(port.value);
    } else {
        SetPhase(PhaseOpen);
        StartListen(port.value);
    }
}

void frmMain::StartConnect(qint32 port) {
    Winsock1->SetRemoteHost(txtHostName->text());
    Winsock1->SetRemotePort(port);
    Winsock1->SetLocalPort(0);
    if (const int failure = Winsock1->ConnectRemote()) ShowImmediateFailure(failure);
}

void frmMain::StartListen(qint32 port) {
    Winsock1->SetBindAddress(bindAddress_);
    Winsock1->SetLocalPort(port);
    if (const int failure = Winsock1->Listen()) ShowImmediateFailure(failure);
}

void frmMain::ShowImmediateFailure(int number) {
    Winsock1_Error(static_cast<qint16>(number), QString());
}

void frmMain::Winsock1_Connect() {
    txtRXData->restartStream();
    SetPhase(PhaseOpen);
}

void frmMain::Winsock1_ConnectionRequest(qint32 requestId) {
    if (Winsock1->State() != Link::sckClosed) Winsock1->CloseSocket();
    txtRXData->restartStream();
    if (const int failure = Winsock1->Accept(requestId)) ShowImmediateFailure(failure);
}

void frmMain::Winsock1_Close() {
    FinishStream();
    // The window listens again whichever end made the connection. A client is not opened to the
    // network by that: it listens only on the address its connection had here, on the port
    // (0 since the connect) the system chooses.
    if (CurrentMode() == Mode::Client) {
        const QHostAddress here = Winsock1->LocalAddress();
        Winsock1->SetBindAddress(here.isNull() ? QHostAddress(QHostAddress::LocalHost) : here);
    }
    Winsock1->CloseSocket();
    if (const int failure = Winsock1->Listen()) ShowImmediateFailure(failure);
}

void frmMain::cmdTXSend_Click() {
    // The raw text, so that a no-break space stays one; the box separates lines with
    // U+2029 (Enter) or U+2028 (Shift+Enter), and a typed line break is CR LF.
    QString wire = txtTXData->document()->toRawText();
    if (wire.isEmpty()) return;
    wire.replace(QChar::ParagraphSeparator, QLatin1StringView("\r\n"));
    wire.replace(QChar::LineSeparator, QLatin1StringView("\r\n"));
    QStringEncoder encoder(wireEncoding_);
    const QByteArray bytes = encoder.encode(wire);
    if (const int failure = Winsock1->SendData(bytes)) {
        // The send never started, so there is nothing to wait for. Without a peer yet the socket
        // is untouched: the failure is shown and the window keeps listening for the next peer.
        if (Winsock1->State() == Link::sckError)
            ShowImmediateFailure(failure);
        else
            txtSockError->setText(ErrorFieldText(failure));
        return;
    }
    SetPhase(PhaseSending);
}

void frmMain::Winsock1_SendComplete() {
    SetPhase(PhaseSendDone);
}

void frmMain::Winsock1_SendProgress(qint32, qint32) {}

void frmMain::Winsock1_DataArrival(qint32) {
    TakeArrivedData();
}

void frmMain::TakeArrivedData() {
    // Read straight into the box: appending costs what arrived, and what it holds stays where it is.
    txtRXData->appendReceived([this](char* into, qint64 max) { return Winsock1->GetData(into, max); });
}

void frmMain::FinishStream() {
    txtRXData->finishStream();
}

void frmMain::cmdTXClear_Click() {
    txtTXData->clear();
}

void frmMain::cmdRXClear_Click() {
    txtRXData->clear();
}

void frmMain::Timer1_Timer() {
    const int state = Winsock1->State();
    if (state == LastShownState) return;
    LastShownState = static_cast<short>(state);
    txtSockStat->setText(SocketStateText(state));
    if (state != Link::sckError) txtSockError->clear();
}

void frmMain::Winsock1_Error(qint16 number, const QString&) {
    txtSockError->setText(ErrorFieldText(number));
    SetPhase(PhaseIdle);
}

}  // namespace kelpra
