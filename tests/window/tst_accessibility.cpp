#include "PortSettingsDialog.h"
#include "UnitDlg.h"
#include "UnitJournal.h"
#include "UnitLine.h"
#include "UnitLog.h"
#include "UnitMain.h"
#include "UnitOverview.h"
#include "UnitSettings.h"
#include "UnitTrend.h"
#include "WindowBench.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

// What a screen reader or any other accessibility client finds in the windows: every
// control that takes input must carry the text of the label beside it (or a name of its
// own where it has none), so that a box is never announced by its section's caption; and
// Tab must move through the controls in the order they are read, row by row.
class TstAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void namesAreTheLabels_data();
    void namesAreTheLabels();
    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();
    void statusPanelsAreNamed();

private:
    void addWindows();
    QWidget* window(const QString& name) const;

    // The main window and its test-gas dialog.
    std::unique_ptr<WindowBench> bench;
    TFormMain* main = nullptr;
    TFormDlg* dlg = nullptr;
    std::unique_ptr<TFormLog> log;
    std::unique_ptr<PortSettingsDialog> port;
    std::unique_ptr<TFormTrend> trend;
    std::unique_ptr<TFormLine> line;
    std::unique_ptr<TFormJournal> journal;
    std::unique_ptr<TFormOverview> overview;
    std::unique_ptr<TFormSettings> settings;
};

namespace {

QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty()
               ? QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") +
                     w->property("text").toString() + QLatin1Char('"')
               : w->objectName();
}

bool isInputControl(const QWidget* w) {
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w);
}

// The parts of a control (a spin box's editor, a table's header and corner button) are
// the control's business, not the window's.
bool isPartOfControl(const QWidget* w, const QWidget* top) {
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (isInputControl(p))
            return true;
    return false;
}

// The controls the accessibility tree shows, in its order.
void collect(QAccessibleInterface* iface, const QWidget* top, QList<QWidget*>& out) {
    if (!iface)
        return;
    auto* w = qobject_cast<QWidget*>(iface->object());
    if (w && w != top && isInputControl(w) && !isPartOfControl(w, top) && !out.contains(w))
        out << w;
    for (int i = 0; i < iface->childCount(); ++i)
        collect(iface->child(i), top, out);
}

// Qt drops the mnemonic marks from a label's text when it names a field. A trailing colon
// is left out of the comparison: whether the name keeps it is Qt's business.
QString spoken(QString text) {
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text;
}

QLabel* tiedLabel(const QWidget* control, const QWidget* top) {
    for (QLabel* label : top->findChildren<QLabel*>())
        if (label->buddy() == control)
            return label;
    return nullptr;
}

// The name a client announces. On Linux a list box's name is its current entry and the
// label comes through the "labelled by" relation, which Qt fills with the tied label first
// (then the section's caption); elsewhere the label is the name, as for every other control.
QString announcedLabel(const QWidget* control) {
    QAccessibleInterface* iface =
        QAccessible::queryAccessibleInterface(const_cast<QWidget*>(control));
    if (!iface)
        return {};
#ifdef Q_OS_UNIX
    if (iface->role() == QAccessible::ComboBox) {
        const auto labels = iface->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
    }
#endif
    return iface->text(QAccessible::Name);
}

QString sectionOf(const QWidget* w, const QWidget* top) {
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            return p->objectName();
    return top->objectName();
}

// Reading order: rows from top to bottom, left to right within a row. Two widgets that
// belong to different sections are ordered as their sections are.
bool readBefore(const QWidget* a, const QWidget* b) {
    // Climb to the two children of the lowest common ancestor.
    QList<const QWidget*> chainA;
    for (const QWidget* p = a; p; p = p->parentWidget())
        chainA.prepend(p);
    QList<const QWidget*> chainB;
    for (const QWidget* p = b; p; p = p->parentWidget())
        chainB.prepend(p);
    int i = 0;
    while (i < chainA.size() && i < chainB.size() && chainA[i] == chainB[i])
        ++i;
    if (i == 0 || i >= chainA.size() || i >= chainB.size())
        return false;
    const QRect ra = chainA[i]->geometry();
    const QRect rb = chainB[i]->geometry();
    const int rowSlack = std::min(ra.height(), rb.height()) / 2;
    if (std::abs(ra.center().y() - rb.center().y()) > rowSlack)
        return ra.center().y() < rb.center().y();
    return ra.center().x() < rb.center().x();
}

} // namespace

void TstAccessibility::initTestCase() {
    bench = std::make_unique<WindowBench>(WindowBench::Line::None, WindowBench::Start::Hidden);
    main = bench->w;
    dlg = bench->dlg;
    log = std::make_unique<TFormLog>(&bench->prompts);
    port = std::make_unique<PortSettingsDialog>();
    trend = std::make_unique<TFormTrend>(&bench->prompts);
    line = std::make_unique<TFormLine>(&bench->prompts);
    journal = std::make_unique<TFormJournal>(&bench->prompts);
    overview = std::make_unique<TFormOverview>(&bench->prompts);
    settings = std::make_unique<TFormSettings>(&bench->prompts);
    // The reading order is a matter of geometry: the windows must be laid out.
    for (QWidget* w :
         {static_cast<QWidget*>(main), static_cast<QWidget*>(dlg), static_cast<QWidget*>(log.get()),
          static_cast<QWidget*>(port.get()), static_cast<QWidget*>(trend.get()),
          static_cast<QWidget*>(line.get()), static_cast<QWidget*>(journal.get()),
          static_cast<QWidget*>(overview.get()), static_cast<QWidget*>(settings.get())}) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
}

void TstAccessibility::cleanupTestCase() {
    line.reset();
    journal.reset();
    overview.reset();
    settings.reset();
    trend.reset();
    port.reset();
    log.reset();
    bench.reset();
}

QWidget* TstAccessibility::window(const QString& name) const {
    if (name == QLatin1String("main"))
        return main;
    if (name == QLatin1String("dlg"))
        return dlg;
    if (name == QLatin1String("log"))
        return log.get();
    if (name == QLatin1String("trend"))
        return trend.get();
    if (name == QLatin1String("line"))
        return line.get();
    if (name == QLatin1String("journal"))
        return journal.get();
    if (name == QLatin1String("overview"))
        return overview.get();
    if (name == QLatin1String("settings"))
        return settings.get();
    return port.get();
}

void TstAccessibility::addWindows() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("leastControls");
    QTest::newRow("main window") << "main" << 35;
    QTest::newRow("test-gas dialog") << "dlg" << 3;
    QTest::newRow("event-log window") << "log" << 3;
    QTest::newRow("port settings") << "port" << 5;
    QTest::newRow("trend window") << "trend" << 4;
    QTest::newRow("line window") << "line" << 7;
    QTest::newRow("journal window") << "journal" << 8;
    QTest::newRow("overview window") << "overview" << 4;
    QTest::newRow("settings window") << "settings" << 6;
}

void TstAccessibility::namesAreTheLabels_data() {
    addWindows();
}

void TstAccessibility::namesAreTheLabels() {
    QFETCH(QString, window);
    QFETCH(int, leastControls);
    QWidget* top = this->window(window);

    QList<QWidget*> controls;
    collect(QAccessible::queryAccessibleInterface(top), top, controls);
    QVERIFY2(
        controls.size() >= leastControls,
        qPrintable(
            QStringLiteral("the accessibility tree shows only %1 controls").arg(controls.size())));

    QStringList faults;
    // A label that introduces a field ends with a colon; each one must be tied to it.
    for (const QLabel* label : top->findChildren<QLabel*>())
        if (label->text().trimmed().endsWith(QLatin1Char(':')) && !label->buddy())
            faults << QStringLiteral("label %1 \"%2\" is tied to no field")
                          .arg(label->objectName(), label->text());

    for (const QWidget* control : std::as_const(controls)) {
        QString expected;
        if (const QLabel* label = tiedLabel(control, top)) {
            expected = label->text();
            // The label stands beside its field (left of it, on its row) or above it.
            const QRect l(label->mapTo(top, QPoint()), label->size());
            const QRect f(control->mapTo(top, QPoint()), control->size());
            const bool beside =
                l.right() <= f.left() && l.center().y() >= f.top() && l.center().y() <= f.bottom();
            const bool above =
                l.bottom() <= f.top() && l.left() <= f.right() && l.right() >= f.left();
            if (!beside && !above)
                faults << QStringLiteral("%1 is tied to label %2, which is not beside it")
                              .arg(nameOf(control), label->objectName());
        } else if (!control->accessibleName().isEmpty()) {
            expected = control->accessibleName();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(control);
                   button &&
                   button->text().contains(QRegularExpression(
                       QStringLiteral("\\w"), QRegularExpression::UseUnicodePropertiesOption))) {
            expected = button->text();
        } else {
            faults << QStringLiteral("%1 has no label tied to it and no name of its own")
                          .arg(nameOf(control));
            continue;
        }
        const QString announced = announcedLabel(control);
#ifdef Q_OS_UNIX
        // Linux offers a list box's own name to no client: an unlabelled list is announced
        // by its section's caption, so it must have one.
        if (qobject_cast<const QComboBox*>(control) && !tiedLabel(control, top)) {
            if (announced.isEmpty())
                faults << QStringLiteral("%1 has no label and no captioned section")
                              .arg(nameOf(control));
            continue;
        }
#endif
        if (spoken(announced) != spoken(expected) || spoken(announced).isEmpty())
            faults << QStringLiteral("%1 is announced as \"%2\", not \"%3\"")
                          .arg(nameOf(control), announced, spoken(expected));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QLatin1Char('\n') + faults.join(QLatin1Char('\n'))));
}

void TstAccessibility::tabFollowsReadingOrder_data() {
    addWindows();
}

void TstAccessibility::tabFollowsReadingOrder() {
    QFETCH(QString, window);
    QFETCH(int, leastControls);
    QWidget* top = this->window(window);

    QList<QWidget*> chain;
    for (QWidget* w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain()) {
        if (chain.contains(w))
            break;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(top) && isInputControl(w) &&
            !isPartOfControl(w, top))
            chain << w;
    }
    QVERIFY2(chain.size() >= leastControls,
             qPrintable(QStringLiteral("Tab reaches only %1 controls").arg(chain.size())));

    QStringList faults;
    for (int i = 1; i < chain.size(); ++i)
        if (readBefore(chain[i], chain[i - 1]))
            faults << QStringLiteral("Tab goes from %1 (%2) to %3 (%4), which is read before it")
                          .arg(nameOf(chain[i - 1]), sectionOf(chain[i - 1], top), nameOf(chain[i]),
                               sectionOf(chain[i], top));
    QVERIFY2(faults.isEmpty(), qPrintable(QLatin1Char('\n') + faults.join(QLatin1Char('\n'))));
}

void TstAccessibility::statusPanelsAreNamed() {
    main->SetStatusText(3, QStringLiteral("Поиск окончен"));
    const auto panels = main->statusBar()->findChildren<QLabel*>();
    QCOMPARE(panels.size(), 4);
    for (QLabel* panel : panels) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(panel);
        QVERIFY(iface);
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), qPrintable(panel->objectName()));
        // The text shown is read too, as the description, and follows the panel.
        QCOMPARE(iface->text(QAccessible::Description), panel->text());
    }
}

QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
