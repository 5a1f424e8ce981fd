// Kelpra's window: connection control, sending, receiving and the state and error fields.
#pragma once

#include "link_phase.hpp"

#include <QHostAddress>
#include <QStringConverter>
#include <QWidget>
#include <array>
#include <memory>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace kelpra {

class Link;
class MessageService;
class ReceiveView;

class frmMain : public QWidget {
    Q_OBJECT
public:
    // bindAddress is where a server listens; every address for the program, one loopback address in tests.
    // The window's socket component is a SocketLink. Text goes to the wire and comes from it in
    // wireEncoding: the system's (on Windows its ANSI code page).
    explicit frmMain(MessageService& messages, const QHostAddress& bindAddress = QHostAddress(QHostAddress::Any),
                     QWidget* parent = nullptr, QStringConverter::Encoding wireEncoding = QStringConverter::System);
    // The same with a socket component of the caller's (none: a SocketLink), which the window then owns.
    frmMain(MessageService& messages, std::unique_ptr<Link> link,
            const QHostAddress& bindAddress = QHostAddress(QHostAddress::Any), QWidget* parent = nullptr,
            QStringConverter::Encoding wireEncoding = QStringConverter::System);

    short linkPhase() const { return linkPhase_; }
    short lastShownState() const { return LastShownState; }

private:
    void BuildControls(std::unique_ptr<Link> link);
    void Form_Load();

    Mode CurrentMode() const;
    void ApplyLinkPhase();
    void SetPhase(short phase);
    void StartConnect(qint32 port);
    void StartListen(qint32 port);
    void ShowImmediateFailure(int number);
    void TakeArrivedData();
    void FinishStream();

    void cmdStart_Click();
    void optType_Click(int index);
    void cmdTXSend_Click();
    void cmdTXClear_Click();
    void cmdRXClear_Click();
    void Timer1_Timer();

    void Winsock1_Connect();
    void Winsock1_ConnectionRequest(qint32 requestId);
    void Winsock1_Close();
    void Winsock1_DataArrival(qint32 bytesTotal);
    void Winsock1_SendComplete();
    void Winsock1_SendProgress(qint32 bytesSent, qint32 bytesRemaining);
    void Winsock1_Error(qint16 number, const QString& description);

    MessageService& messages_;
    QHostAddress bindAddress_;
    QStringConverter::Encoding wireEncoding_;
    short linkPhase_ = PhaseIdle;  // a LinkPhase value; the member cannot share the enum's name
    short LastShownState = -1;

    QLabel* Label1 = nullptr;
    QFrame* Label2 = nullptr;
    QGroupBox* fraType = nullptr;
    std::array<QRadioButton*, 2> optType{};
    QGroupBox* fraNwSet = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* txtHostName = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* txtPortNum = nullptr;
    QPushButton* cmdStart = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* txtSockStat = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* txtSockError = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* cmdTXSend = nullptr;
    QPushButton* cmdTXClear = nullptr;
    QPlainTextEdit* txtTXData = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* cmdRXClear = nullptr;
    ReceiveView* txtRXData = nullptr;
    QTimer* Timer1 = nullptr;
    Link* Winsock1 = nullptr;
};

}  // namespace kelpra
