/*
 * Builds the widgets the windows share and adapts them to the flows' interfaces. Texts cross
 * between GBK Text and QString through the qt_text functions. ReportList wraps a QTableWidget as a
 * list view and tells screen readers about its rows by its own index. Message boxes are built when
 * asked for, are modal for the whole application, and are skipped once the program is ending.
 */
#include "app/widgets.hpp"

#include <QAccessible>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <memory>

#include "app/accessibility.hpp"
#include "sites/freed_memory.hpp"
#include "app/busy_windows.hpp"
#include "app/qt_text.hpp"
#include "text/codepage.hpp"

namespace orvu::app {

QString window_text(std::u8string_view utf8) {
    return to_qstring(gbk_literal(utf8));
}

Qt::WindowFlags fixed_frame(Qt::WindowType kind, bool with_minimise_button) {
    // CustomizeWindowHint turns off the default decorations, so only the hints listed here appear;
    // no maximise hint is given, so no maximise button appears.
    Qt::WindowFlags flags = kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (with_minimise_button) flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

void place(QWidget& widget, const char8_t* name, int x, int y, int width, int height) {
    // Names are written as char8_t literals; the cast only changes the pointer type for fromUtf8.
    widget.setObjectName(QString::fromUtf8(reinterpret_cast<const char*>(name)));
    widget.setGeometry(x, y, width, height);
}

void make_label(QLabel& label, std::u8string_view text, QColor colour, Qt::Alignment alignment) {
    label.setText(window_text(text));
    // PlainText keeps a label's text from being read as rich text. The palette's WindowText role
    // is the colour a QLabel draws its text in.
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(false);
    label.setAlignment(alignment);
    label.setAutoFillBackground(false);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

void PressableLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    // The base class handles the press first as usual; only the left button emits the signal.
    if (event->button() == Qt::LeftButton) emit left_button_pressed();
}

SiteBox::SiteBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Button, Qt::white);
    setPalette(palette);
}

Text EditBoxOf::text() const {
    return to_text(edit_.text());
}

void EditBoxOf::set_text(const Text& text) {
    edit_.setText(to_qstring(text));
}

ReportList::ReportList(QWidget* parent, std::initializer_list<ReportColumn> columns)
    : QTableWidget(parent) {
    setColumnCount(static_cast<int>(columns.size()));
    QStringList headers;
    for (const ReportColumn& column : columns)
        headers << window_text(column.header);
    setHorizontalHeaderLabels(headers);

    QHeaderView& header = *horizontalHeader();
    header.setMinimumSectionSize(0);
    header.setStretchLastSection(false);
    header.setSectionsMovable(false);
    header.setSectionResizeMode(QHeaderView::Interactive);
    header.setHighlightSections(false);
    header.setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header.setSortIndicatorShown(false);
    int index = 0;
    for (const ReportColumn& column : columns) {
        setColumnWidth(index, column.width);
        // A width of 0 hides the column, but its items still exist, so set_cell and cell work on
        // it as on any other column.
        if (column.width == 0) setColumnHidden(index, true);
        ++index;
    }

    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    setSortingEnabled(false);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);  // rows, not cells: Tab goes on to the next control
    setDragEnabled(false);
    setMouseTracking(false);
    setWordWrap(false);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);

    // Black on white; without the keyboard focus the selection is not shown.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    setPalette(palette);
}

int ReportList::selected_row() const {
    // selectedRows gives the rows whose every column is selected. The lowest of them is returned,
    // or -1 when there is none.
    const QModelIndexList rows = selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& row : rows) {
        if (first == -1 || row.row() < first) first = row.row();
    }
    return first;
}

int ReportList::insert_row() {
    // New rows always go at the end. Each cell gets an item that can be selected but not edited,
    // so set_cell finds an item in every column.
    const int row = rowCount();
    insertRow(row);
    for (int column = 0; column < columnCount(); ++column) {
        auto item = std::make_unique<QTableWidgetItem>();
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, column, item.release());  // the table owns its items
    }
    return row;
}

void ReportList::set_cell(int row, int column, const Text& text) {
    // A row or column out of range has no item and the write is dropped; cell reads such a place
    // as an empty Text.
    if (QTableWidgetItem* cell = item(row, column)) cell->setText(to_qstring(text));
}

Text ReportList::cell(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? to_text(cell->text()) : Text();
}

void ReportList::delete_all_rows() {
    // The count is taken before setRowCount(0) empties the list. Only a list that had at least
    // large_list_rows rows hands its memory back.
    const bool large = rowCount() >= large_list_rows;
    clearSelection();
    setRowCount(0);
    if (large) hand_back_freed_memory();
}

void ReportList::mousePressEvent(QMouseEvent* event) {
    // The selection is cleared before the base handler runs, and the base handler then finds no
    // index to select.
    if (!indexAt(event->position().toPoint()).isValid()) clearSelection();
    QTableWidget::mousePressEvent(event);
}

void ReportList::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableWidget::mouseDoubleClickEvent(event);
    // The signal carries no row. Receivers read selected_row, which the press before the
    // double-click has already set or cleared.
    if (event->button() == Qt::LeftButton) emit double_clicked();
}

// Enter opens the selected row, as a double-click on it does; with no row
// selected it does nothing, as a double-click on an empty part does. Taken
// either way, so that it never reaches the window.
void ReportList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (selected_row() != -1) emit double_clicked();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

// Qt's table view tells a screen reader where the focus and the selection went
// by its own count of cells, hidden columns included; the reader is told by the
// list's count instead, which leaves them out.
void ReportList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // QAbstractItemView's version is called rather than QTableView's, so that only the event
    // counted by the list's own index reaches the reader.
    QAbstractItemView::currentChanged(current, previous);
    if (!QAccessible::isActive() || !current.isValid()) return;
    const int child = reader_child_index(*this, current);
    if (child < 0) return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

void ReportList::selectionChanged(const QItemSelection& selected,
                                  const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive()) return;
    // Each selected or deselected cell gets its own event, not each row, so selecting one row
    // sends one event for every cell that has a reader index.
    const auto tell = [this](const QModelIndexList& cells, QAccessible::Event kind) {
        for (const QModelIndex& cell : cells) {
            const int child = reader_child_index(*this, cell);
            if (child < 0) continue;
            QAccessibleEvent event(this, kind);
            event.setChild(child);
            QAccessible::updateAccessibility(&event);
        }
    };
    tell(selected.indexes(), QAccessible::SelectionAdd);
    tell(deselected.indexes(), QAccessible::SelectionRemove);
}

namespace {

// A box shows its text's line breaks; the texts carry them as CR LF.
QString box_text(const Text& text) {
    QString shown = to_qstring(text);
    // Only CR LF pairs are replaced; a lone CR or LF stays as it is.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

void run_box(const QString& text, MessageIcon icon, bool copyable) {
    if (program_ending()) return;  // no one is there to read it
    QMessageBox box;
    box.setObjectName(QStringLiteral("信息框"));
    box.setWindowTitle(window_text(u8"信息："));
    box.setTextFormat(Qt::PlainText);  // a page's text is never read as markup
    box.setText(text);
    // Only the copyable box lets the mouse select its text; the others keep QMessageBox's default.
    if (copyable) box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // MessageIcon::stop gives the critical icon; any other value shows no icon.
    box.setIcon(icon == MessageIcon::stop ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

void MessageBoxes::show(const Text& text, MessageIcon icon) {
    // A flow's Text is converted and its CR LF line breaks are turned into LF. show_copyable_box
    // takes its QString unchanged.
    run_box(box_text(text), icon, false);
}

void show_copyable_box(const QString& text, MessageIcon icon) {
    run_box(text, icon, true);
}

}  // namespace orvu::app
