#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <initializer_list>

#include "device/program_end.h"
#include "device/protocol.h"
#include "ui/configurator.h"
#include "ui/event_watch.h"
#include "ui/fonts.h"
#include "ui/network_list_box.h"
#include "ui/network_row_delegate.h"
#include "ui/texts.h"
#include "ui/window_size.h"

namespace tavelin {

namespace {
constexpr int kButtonsX = 290;
constexpr int kGap = 6;

void set_text_colour(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, colour);
    w->setPalette(palette);
}

// The design's black suits the light window it was chosen for; on a dark theme's window it
// would hardly show, and the theme's own text colour is taken instead.
QColor text_colour(const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    return palette.color(QPalette::Window).lightness() < text.lightness() ? text : QColor(black);
}

// Tab goes through `widgets` in this order.
void follow_screen_order(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

QLabel* make_caption(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAccessibleName(text);
    label->adjustSize();
    return label;
}
}  // namespace

Configurator::Configurator(PortSearch search, PortScanner::Probe probe,
                           DeviceSession::Timing timing)
    : root(std::make_unique<RootWindow>()),
      scanner_(std::move(search), std::move(probe)),
      timing_(timing) {
    root->setWindowTitle(TITLE);
    root->resize(700, 400);
    root->setAccessibleName(TITLE);

    font_label = make_label_font();
    font_list = make_list_font();

    labelInfo = new QLabel(root.get());
    labelInfo->setFont(font_label);
    labelInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    txtvar.bind(labelInfo);
    labelInfo->move(10, 10);

    // Below the status line, while no sensor answers: that there is no serial port at all, or
    // why a port that was found could not be tried. Port names come from the system, shown as
    // plain text all the same.
    labelHint = new QLabel(root.get());
    labelHint->setTextFormat(Qt::PlainText);
    labelHint->setWordWrap(true);
    labelHint->setFixedWidth(680);
    labelHint->move(10, 32);
    labelHint->hide();

    silentTimer_.setSingleShot(true);
    connect(&silentTimer_, &QTimer::timeout, this, &Configurator::sensorSilent);
    attemptTimer_.setSingleShot(true);
    attemptTimer_.setTimerType(Qt::PreciseTimer);
    attemptTimer_.setInterval(kAttemptDelayMs);
    connect(&attemptTimer_, &QTimer::timeout, this, [this] { waitForConnection(nextPt_); });
    connect(&scanner_, &PortScanner::portAppeared, this, &Configurator::portAppeared);
    apply_colours();
    connect(root.get(), &RootWindow::paletteChanged, this, &Configurator::apply_colours);
}

void Configurator::make_controls() {
    // Made when the sensor is first found rather than at start: while the window waits, only
    // the status line is shown, and the rest would only weigh on start-up and memory.
    listbox = new NetworkListBox(root.get());
    listbox->setFont(font_list);
    // The selected row in white on blue. The row with the keyboard focus gets a dotted outline
    // while the list has the focus, so that moving through the rows with the keyboard shows
    // where one is.
    listbox->setItemDelegate(new NetworkRowDelegate(QColor(white), QColor(blue), listbox));
    // 32 characters wide, with the margins the style leaves around a row's text and room for
    // the scrollbar of a long list beside them. The buttons stand at x = 290 where that leaves
    // room (the list fonts of the design), else just right of the list (a wide substitute).
    const QFontMetrics listMetrics(font_list);
    const int textMargin =
        listbox->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, listbox) + 1;
    const int listWidth = listMetrics.horizontalAdvance(QString(32, QLatin1Char('0'))) +
                          2 * textMargin + listbox->verticalScrollBar()->sizeHint().width() +
                          2 * listbox->frameWidth();
    listbox->resize(listWidth, listbox->sizeHint().height());
    buttonsX_ = std::max(kButtonsX, 10 + listWidth + kGap);
    listbox->setAccessibleName(TXT_SCAN_WIFI_NETWORKS);

    timerCombo = new QComboBox(root.get());
    timerCombo->setEditable(true);
    // What is typed is sent as typed: no completion from the values ("12" would become
    // "120 min"), and Enter adds nothing to them.
    timerCombo->setCompleter(nullptr);
    timerCombo->setInsertPolicy(QComboBox::NoInsert);
    timerCombo->setFont(font_list);
    timerCombo->addItems(UPDATE_PERIODS);
    timerCombo->setCurrentIndex(0);
    timerCombo->adjustSize();
    timerCombo->setAccessibleName(TXT_SELECT_DATA_UPDATE_PERIOD);

    labelComboTitle = make_caption(TXT_SELECT_DATA_UPDATE_PERIOD, font_label, root.get());
    labelScanWifi = make_caption(TXT_SCAN_WIFI_NETWORKS, font_label, root.get());
    apply_colours();
    // Each caption names the control under it, for screen readers.
    labelComboTitle->setBuddy(timerCombo);
    labelScanWifi->setBuddy(listbox);

    connect(listbox, &QListWidget::itemSelectionChanged, this, &Configurator::onselect);

    btnConnect = new QPushButton(TXT_CONNECT, root.get());
    btnConnect->setFont(font_label);
    btnConnect->setEnabled(false);
    btnConnect->adjustSize();
    btnConnect->setAccessibleName(TXT_CONNECT);
    connect(btnConnect, &QPushButton::clicked, this, &Configurator::open_password_popup);

    btnScan = new QPushButton(TXT_SCAN, root.get());
    btnScan->setFont(font_label);
    btnScan->adjustSize();
    btnScan->setAccessibleName(TXT_SCAN);
    connect(btnScan, &QPushButton::clicked, this, &Configurator::scanForWifiNetworks);
}

Configurator::~Configurator() { shutdown(); }

int Configurator::shutdown() {
    // The session goes first: it calls back into the windows.
    delete s;
    s = nullptr;
    attemptTimer_.stop();
    return finish_port_work(&scanner_, closer_);
}

void Configurator::start() {
    // No smaller than the waiting text with its dots.
    place_hint();
    root->show();
    waitingSince_.start();
    QTimer::singleShot(kAttemptDelayMs, this, [this] {
        waitForConnection();
        // Heard once, after the window's title, which screen readers say as the window becomes
        // active.
        const auto waiting = [this] {
            if (!s) announce(TXT_WAITING_FOR_DEVICE);
        };
        if (root->isActiveWindow())
            waiting();
        else
            new EventWatch(root.get(), {QEvent::WindowActivate}, waiting, true);
    });
}

void Configurator::display_text(const QString& txt) {
    // It no longer forces a redraw: nothing blocks after this any more (passes run on worker
    // threads), so the label is redrawn by the event loop right away.
    txtvar.set(txt);
}

void Configurator::waitForConnection(QString pt) {
    display_text(TXT_WAITING_FOR_DEVICE + pt);
    pt += QLatin1Char('.');
    if (pt == QLatin1String("....")) pt.clear();
    scanner_.scan_serial_ports(
        [this, pt](PortScanner::Pass pass) { passEnded(std::move(pass), pt); });
}

void Configurator::passEnded(PortScanner::Pass pass, const QString& pt) {
    if (!pass.link) {
        show_hint(pass);
        nextPt_ = pt;
        attemptTimer_.start();
        return;
    }
    s = new DeviceSession(std::move(pass.link), closer_, timing_, this);
    connect(s, &DeviceSession::lost, this, &Configurator::deviceLost);
    labelHint->hide();
    display_text(TXT_DEVICE_FOUND);
    apply_colours();
    deviceConnected();
    announce(TXT_DEVICE_FOUND);
}

void Configurator::portAppeared() {
    // Before the first attempt, during a pass (which probes it next) or with a sensor there,
    // nothing is done here. Else it is tried at once, in a pass between two attempts: the
    // waiting text keeps its pace, a step each attempt.
    if (!attemptTimer_.isActive() || scanner_.passRunning()) return;
    attemptTimer_.stop();
    scanner_.scan_serial_ports(
        [this, pt = nextPt_](PortScanner::Pass pass) { passEnded(std::move(pass), pt); });
}

void Configurator::deviceConnected() {
    if (!listbox) make_controls();
    labelComboTitle->move(10, 55);
    labelComboTitle->show();
    timerCombo->move(10, 80);
    timerCombo->show();
    labelScanWifi->move(10, 120);
    labelScanWifi->show();
    // A sensor found again may see other networks: the last one's list goes.
    listbox->clear();
    listbox->move(10, 150);
    listbox->show();

    btnScan->setEnabled(true);
    btnScan->move(buttonsX_, 150);
    btnScan->show();

    disable({btnConnect});
    btnConnect->move(buttonsX_, 190);
    btnConnect->show();
    follow_screen_order({timerCombo, listbox, btnScan, btnConnect});
    place_hint();
}

void Configurator::deviceLost() {
    // Every exchange with it has ended already: its waits show "ERROR", a list under way left
    // the list as it was.
    s->deleteLater();
    s = nullptr;
    // A password window sends to the sensor it was opened for: that one is gone. The next
    // sensor found may see other networks.
    for (const QPointer<QWidget>& w : std::exchange(passwordWindows_, {}))
        if (w) w->close();
    // Its networks go with it, the selection too.
    listbox->clear();
    root->unsetCursor();
    disable({btnScan, btnConnect});
    apply_colours();
    display_text(TXT_WAITING_FOR_DEVICE);
    announce(TXT_WAITING_FOR_DEVICE);
    waitingSince_.start();
    nextPt_.clear();
    attemptTimer_.start();
}

void Configurator::apply_colours() {
    // Blue while a sensor is there; the blue reads on a dark grey as well as on the light one.
    const QColor text = text_colour(root->palette());
    set_text_colour(labelInfo, s ? QColor(blue) : text);
    if (labelComboTitle) {
        set_text_colour(labelComboTitle, text);
        set_text_colour(labelScanWifi, text);
    }
}

void Configurator::disable(std::initializer_list<QWidget*> controls) {
    // Qt would hand the focus of a control it disables to the next one in the Tab order, the
    // period field, whose text it selects: the next arrow key or letter typed would change the
    // period unseen. The list is harmless: arrow keys there only choose a network.
    for (QWidget* control : controls)
        if (control->hasFocus()) listbox->setFocus(Qt::OtherFocusReason);
    for (QWidget* control : controls) control->setEnabled(false);
}

void Configurator::announce(const QString& text) {
    // Without a screen reader listening there is no one to tell, and nothing to make.
    if (!QAccessible::isActive()) return;
    if (!notice_) notice_ = new Notice(root.get());
    notice_->announce(text);
}

void Configurator::show_hint(const PortScanner::Pass& pass) {
    const bool known = pass.problem || pass.candidates == 0;
    if (!known || waitingSince_.elapsed() < kHintAfterMs) {
        if (!labelHint->isHidden()) {
            labelHint->hide();
            place_hint();
        }
        return;
    }
    QString hint;
    if (!pass.problem) {
        // A charge-only cable or a missing driver: the sensor's port never appears.
        hint = TXT_HINT_NO_PORT;
    } else {
        const OpenFailure& why = pass.problem->failure;
        const QString& location = pass.problem->location;
        if (why.cause == OpenFailure::Cause::InUse)
            hint = TXT_HINT_IN_USE.arg(location);
        else if (why.cause == OpenFailure::Cause::StaleLock)
            hint = TXT_HINT_STALE_LOCK.arg(location, why.lockFile);
        else if (why.group.isEmpty())
            hint = TXT_HINT_PERMISSION.arg(location);
        else
            hint = TXT_HINT_PERMISSION_GROUP.arg(location, why.group);
    }
    // The same hint pass after pass: laid out and heard once.
    if (!labelHint->isHidden() && labelHint->text() == hint) return;
    labelHint->setText(hint);
    labelHint->show();
    place_hint();
    announce(hint);
}

void Configurator::place_hint() {
    // Below everything else shown: the status line alone at first, the controls too once a
    // sensor has been found (they stay, disabled, after it is unplugged). Wrapped to two lines,
    // a long hint would otherwise run over them.
    if (!labelHint->isHidden()) {
        labelHint->move(10, content_size(root.get(), 0, labelHint).height() + 4);
        labelHint->adjustSize();
    }
    // The window can be made no smaller than what it shows, the waiting text with its three
    // dots included.
    QSize needed = content_size(root.get());
    const QString widest = TXT_WAITING_FOR_DEVICE + QStringLiteral("...");
    needed.setWidth(std::max(
        needed.width(), labelInfo->x() + labelInfo->fontMetrics().horizontalAdvance(widest) + 10));
    keep_at_least(root.get(), needed);
}

}  // namespace tavelin
