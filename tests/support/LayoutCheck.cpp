/*
 * Measures the widgets of a shown window against the room their text and contents need, and
 * collects a line of text for a shortfall. Faults walks the window's widgets and hands the visible
 * ones to the general checks of place and room, then to at most one check picked by widget type;
 * the checks return nothing and append to one shared list. ShownFaults puts the window on screen
 * first, because sizes count only once the layout has run, and Check joins its lines into one
 * string. Contrast stands apart and works on two colours alone.
 */
#include "tests/support/LayoutCheck.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The class name comes from the meta object, so a class without Q_OBJECT appears under its nearest
// base that has one. A label with the object name wait reads QLabel "wait"; without an object name
// the class stands alone.
QString Name(const QWidget* w)
{
    const QString id = w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) +
           (id.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(id));
}

QString Size(const QSize& s)
{
    return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
}

// Measures the text as drawn with mnemonics: "&Open" is as wide as "Open". Line breaks count, so a
// text of several lines needs the width of its widest line and the height of all of them.
QSize TextSize(const QFontMetrics& fm, const QString& text)
{
    return fm.size(Qt::TextShowMnemonic, text);
}

void CheckLabel(const QLabel* label, QStringList& faults)
{
    // Plain font metrics would count the tags of rich text as visible characters, so a label set
    // to Qt::RichText is left out.
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
        return;
    // contentsRect() still includes the label's own margin, so it comes off on all four sides: 100
    // x 20 with a margin of 2 leaves 96 x 16 for the text.
    const int m = label->margin();
    const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
    const QFontMetrics fm = label->fontMetrics();
    // Wrapped text gets the room's width and an unlimited height, so extra lines show up as a
    // height that is too large. A single word wider than the room still shows up as width.
    const QSize need = label->wordWrap()
                           ? fm.boundingRect(QRect(0, 0, room.width(), INT_MAX),
                                             Qt::TextWordWrap | Qt::TextShowMnemonic, label->text())
                                 .size()
                           : TextSize(fm, label->text());
    if (need.width() > room.width() || need.height() > room.height())
        faults << QStringLiteral("%1 cuts \"%2\": %3 for %4")
                      .arg(Name(label), label->text(), Size(room.size()), Size(need));
}

void CheckButton(const QAbstractButton* button, QStringList& faults)
{
    if (button->text().isEmpty())
        return;
    // The style knows where it draws each kind of button's contents, beside the indicator of a
    // check box for example. A button of another kind, such as a tool button, has no rectangle
    // chosen here and goes unmeasured.
    QStyle::SubElement contents;
    if (qobject_cast<const QPushButton*>(button))
        contents = QStyle::SE_PushButtonContents;
    else if (qobject_cast<const QCheckBox*>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(button))
        contents = QStyle::SE_RadioButtonContents;
    else
        return;
    // The style reads the widget's rectangle, state and font from this option, not from the
    // button, so it has to be filled before the rectangle is asked for.
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    const QRect room = button->style()->subElementRect(contents, &opt, button);
    QSize need = TextSize(button->fontMetrics(), button->text());
    // The icon shares the contents rectangle with the text: a text 60 wide with an icon 16 wide
    // needs 60 + 16 + 4 = 80.
    if (!button->icon().isNull())
        need.rwidth() += button->iconSize().width() + 4;
    if (need.width() > room.width() || need.height() > room.height())
        faults << QStringLiteral("%1 cuts \"%2\": %3 for %4")
                      .arg(Name(button), button->text(), Size(room.size()), Size(need));
}

void CheckHeader(const QHeaderView* header, QStringList& faults)
{
    const QAbstractItemModel* model = header->model();
    // Without a model there are no titles to ask for, and a vertical header's sections are rows,
    // which CheckColumns measures through their heights.
    if (!model || header->orientation() != Qt::Horizontal)
        return;
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        QStyleOptionHeader opt;
        opt.initFrom(header);
        opt.section = section;
        opt.orientation = Qt::Horizontal;
        opt.text = model->headerData(section, Qt::Horizontal).toString();
        // The style adds its own margins to the text, so a section has to be wider than the bare
        // title. The section number is the logical index in all these calls, so moved columns
        // still match their titles.
        const QSize need =
            header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header);
        const QSize have(header->sectionSize(section), header->height());
        if (need.width() > have.width() || need.height() > have.height())
            faults << QStringLiteral("%1 cuts header \"%2\": %3 for %4")
                          .arg(Name(header->parentWidget()), opt.text, Size(have), Size(need));
    }
}

void CheckColumns(QAbstractItemView* view, QStringList& faults)
{
    const QHeaderView* header = nullptr;
    // Tables and trees keep their header under different names; other item views have none and are
    // left out. A tree with a hidden header is skipped as well, together with its column widths.
    if (auto* table = qobject_cast<QTableView*>(view))
        header = table->horizontalHeader();
    else if (auto* tree = qobject_cast<QTreeView*>(view))
        header = tree->isHeaderHidden() ? nullptr : tree->header();
    if (!header || !view->model())
        return;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        // Through the base: the views keep their overrides protected.
        const int need = view->sizeHintForColumn(column);
        // A list that elides in the middle keeps both ends of a long text in sight, by design.
        if (need > header->sectionSize(column) && view->textElideMode() != Qt::ElideMiddle)
            faults << QStringLiteral("%1 column %2 cuts its contents: %3 for %4")
                          .arg(Name(view))
                          .arg(column)
                          .arg(header->sectionSize(column))
                          .arg(need);
    }
    // length() adds up all sections and the viewport excludes a visible vertical scroll bar.
    // Sections of 120 and 200 in a viewport 300 wide are reported as 300 for 320.
    if (header->length() > view->viewport()->width())
        faults << QStringLiteral("%1 columns are wider than the list: %2 for %3")
                      .arg(Name(view))
                      .arg(view->viewport()->width())
                      .arg(header->length());
    if (auto* table = qobject_cast<QTableView*>(view)) {
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const int need = view->sizeHintForRow(row);
            if (need > table->rowHeight(row)) {
                faults << QStringLiteral("%1 row %2 is lower than its text: %3 for %4")
                              .arg(Name(view))
                              .arg(row)
                              .arg(table->rowHeight(row))
                              .arg(need);
                // One low row is enough to report: rows tend to share a height, and a long table
                // would otherwise repeat the same fault for each of them.
                break;
            }
        }
    }
}

void CheckTabBar(const QTabBar* bar, QStringList& faults)
{
    // QTabBar keeps its scroll arrows as child tool buttons and shows them when the tabs do not
    // fit. The loop stops at the first visible one, so the pair gives one line.
    for (const QToolButton* arrow : bar->findChildren<const QToolButton*>())
        if (arrow->isVisible()) {
            faults << QStringLiteral("%1 needs scroll arrows for its tabs").arg(Name(bar));
            break;
        }
    for (int i = 0; i < bar->count(); ++i) {
        const QSize need = TextSize(bar->fontMetrics(), bar->tabText(i));
        if (bar->tabRect(i).width() < need.width())
            faults << QStringLiteral("%1 cuts tab \"%2\"").arg(Name(bar), bar->tabText(i));
    }
}

void CheckCombo(const QComboBox* combo, QStringList& faults)
{
    // The option is filled by hand because the combo box's own initStyleOption is protected. Both
    // editable and frame can move the edit field, so they must match the widget.
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    opt.frame = combo->hasFrame();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                       QStyle::SC_ComboBoxEditField, combo);
    const QFontMetrics fm = combo->fontMetrics();
    for (int i = 0; i < combo->count(); ++i) {
        const int need = fm.horizontalAdvance(combo->itemText(i));
        if (need > field.width()) {
            faults << QStringLiteral("%1 cuts \"%2\": %3 for %4")
                          .arg(Name(combo), combo->itemText(i))
                          .arg(field.width())
                          .arg(need);
            // The first entry that is too wide ends the check, so a long list of wide entries
            // gives one line.
            return;
        }
    }
}

// Widgets that place parts of themselves outside their own rectangle on purpose.
bool PlacesItsOwnChildren(const QWidget* parent)
{
    return qobject_cast<const QTabBar*>(parent) || qobject_cast<const QComboBox*>(parent);
}

void CheckPlace(const QWidget* w, QStringList& faults)
{
    const QWidget* parent = w->parentWidget();
    // A widget of no width or height shows nothing, so its position does not matter.
    if (!parent || PlacesItsOwnChildren(parent) || w->size().isEmpty())
        return;
    // The contents of a scrolled area may be larger than what it shows.
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        area && area->viewport() == parent)
        return;
    // geometry() is in the parent's coordinates, where the parent's rectangle starts at (0, 0). In
    // a parent 200 wide, a child 60 wide at x = 150 would end at 210 and is reported; one that
    // fills its parent exactly passes.
    if (!parent->rect().contains(w->geometry()))
        faults << QStringLiteral("%1 lies outside %2: %3 at (%4, %5) in %6")
                      .arg(Name(w), Name(parent), Size(w->size()))
                      .arg(w->x())
                      .arg(w->y())
                      .arg(Size(parent->size()));
}

void CheckRoom(const QWidget* w, QStringList& faults)
{
    // The program's own widgets say in their minimum size what their drawing needs.
    if (!QByteArray(w->metaObject()->className()).startsWith('Q')) {
        // QWidget's own hint is invalid when there is no layout, so a class that does not state a
        // size is not judged here.
        const QSize need = w->minimumSizeHint();
        if (need.isValid() && (w->width() < need.width() || w->height() < need.height()))
            faults << QStringLiteral("%1 is smaller than its drawing: %2 for %3")
                          .arg(Name(w), Size(w->size()), Size(need));
    }
    const QLayout* layout = w->layout();
    if (!layout)
        return;
    const QSize need = layout->totalMinimumSize();
    if (w->width() < need.width() || w->height() < need.height())
        faults << QStringLiteral("%1 squeezes its contents: %2 for %3")
                      .arg(Name(w), Size(w->size()), Size(need));
}

} // namespace

namespace LayoutCheck {

QStringList Faults(QWidget* window)
{
    QStringList faults;
    CheckRoom(window, faults);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Child windows such as menus have their own frame and are not part of this one. Widgets
        // on a page that is not current are skipped too, so a caller has to turn the pages and
        // check each in turn.
        if (w->isWindow() || !w->isVisibleTo(window) || w->window() != window)
            continue;
        CheckPlace(w, faults);
        CheckRoom(w, faults);
        // The header test must precede the item view test: QHeaderView is itself a
        // QAbstractItemView and would otherwise go to CheckColumns, which finds no header in it.
        if (auto* label = qobject_cast<QLabel*>(w))
            CheckLabel(label, faults);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            CheckButton(button, faults);
        else if (auto* header = qobject_cast<QHeaderView*>(w))
            CheckHeader(header, faults);
        else if (auto* view = qobject_cast<QAbstractItemView*>(w))
            CheckColumns(view, faults);
        else if (auto* bar = qobject_cast<QTabBar*>(w))
            CheckTabBar(bar, faults);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            CheckCombo(combo, faults);
        // Stands outside the chain above because it asks the group box itself for the width its
        // title needs.
        if (auto* group = qobject_cast<QGroupBox*>(w); group && !group->title().isEmpty()) {
            const QSize need = group->minimumSizeHint();
            if (group->width() < need.width())
                faults
                    << QStringLiteral("%1 cuts its title \"%2\"").arg(Name(group), group->title());
        }
    }
    return faults;
}

QStringList ShownFaults(QWidget* window, const QString& name)
{
    window->show();
    // A window that was not exposed may not have its final sizes, so this one line replaces the
    // measurements, and a caller expecting no faults still fails.
    if (!QTest::qWaitForWindowExposed(window))
        return {QStringLiteral("%1 was never shown").arg(name)};
    // Layout requests posted while the window was being shown are handled here, before anything is
    // measured or grabbed.
    QApplication::processEvents();
    const QString folder = qEnvironmentVariable("TALLYX_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        // The name becomes the file name, so two checks with the same name leave one picture.
        window->grab().save(folder + '/' + name + QStringLiteral(".png"));
    }
    return Faults(window);
}

std::string Check(QWidget* window, const QString& name)
{
    return ShownFaults(window, name).join('\n').toStdString();
}

} // namespace LayoutCheck

double LayoutCheck::Contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so white has luminance 1 and black 0. Alpha is not looked at.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger luminance on top makes the order of the colours irrelevant, and 0.05 keeps
    // the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
