#include "app/accessibility.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMetaClassInfo>
#include <QPointer>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "app/widgets.hpp"

namespace orvu::app {

namespace {

bool shows_only_seen_children(const QObject& object) {
    const int index = object.metaObject()->indexOfClassInfo("orvu readers");
    return index >= 0 &&
           object.metaObject()->classInfo(index).value() == std::string_view("shown children only");
}

bool seen_in(const QWidget& child, const QWidget& parent) {
    return !child.isWindow() && !child.isHidden() && child.geometry().intersects(parent.rect());
}

// A window or a group whose children the reader meets only as the user sees them.
class SeenChildren : public QAccessibleWidget {
  public:
    explicit SeenChildren(QWidget* widget)
        : QAccessibleWidget(widget,
                            widget->isWindow() ? QAccessible::Window : QAccessible::Grouping) {}

    int childCount() const override { return static_cast<int>(seen().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList shown = seen();
        if (index < 0 || index >= shown.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(shown.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return static_cast<int>(seen().indexOf(qobject_cast<QWidget*>(child->object())));
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        for (QWidget* shown : seen()) {
            QAccessibleInterface* found = QAccessible::queryAccessibleInterface(shown);
            if (found && found->rect().contains(x, y)) return found;
        }
        return nullptr;
    }

  private:
    QWidgetList seen() const {
        QWidgetList shown;
        for (QObject* child : widget()->children()) {
            auto* control = qobject_cast<QWidget*>(child);
            if (control && seen_in(*control, *widget())) shown << control;
        }
        return shown;
    }
};

// The site box by its own name, the site picked as its value: Qt's combo box
// gives a reader on Linux the picked item as its name too, and leaves the name
// to a label, which the window does not have.
class NamedSiteBox : public QAccessibleWidget {
  public:
    explicit NamedSiteBox(SiteBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        const auto& box = static_cast<const SiteBox&>(*widget());
        if (kind == QAccessible::Value) return box.currentText();
        return QAccessibleWidget::text(kind);
    }
    // Its list of sites, as Qt's combo box offers it: the reader reads the picked one there.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == view() ? 0 : -1;
    }

  private:
    QAbstractItemView* view() const { return static_cast<const SiteBox&>(*widget()).view(); }
};

// The list's columns that the user sees, by their logical index.
QList<int> shown_columns(const ReportList& list) {
    QList<int> shown;
    for (int column = 0; column < list.columnCount(); ++column) {
        if (!list.isColumnHidden(column)) shown << column;
    }
    return shown;
}

// One cell of a list, or one of its column headers (row -1), read live from
// the list: the same place keeps the same interface across refills.
class ListCell : public QAccessibleInterface {
  public:
    ListCell(ReportList& list, int row, int column) : list_(&list), row_(row), column_(column) {}

    bool isValid() const override {
        return list_ && row_ < list_->rowCount() && column_ < list_->columnCount() &&
               !list_->isColumnHidden(column_);
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(list_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !isValid()) return {};
        const QTableWidgetItem* item =
            row_ < 0 ? list_->horizontalHeaderItem(column_) : list_->item(row_, column_);
        return item ? item->text() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        if (row_ < 0) {
            const QHeaderView& header = *list_->horizontalHeader();
            const QRect section(header.sectionViewportPosition(column_), 0,
                                header.sectionSize(column_), header.height());
            return {header.viewport()->mapToGlobal(section.topLeft()), section.size()};
        }
        const QRect cell = list_->visualRect(list_->model()->index(row_, column_));
        return {list_->viewport()->mapToGlobal(cell.topLeft()), cell.size()};
    }

    QAccessible::Role role() const override {
        return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) return state;
        const QRect shown = rect();
        state.invisible = shown.isEmpty();
        if (row_ < 0) return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = list_->selectionModel()->isRowSelected(row_, {});
        state.focused = list_->hasFocus() && list_->currentRow() == row_;
        return state;
    }

    int row() const { return row_; }
    int column() const { return column_; }

  private:
    QPointer<ReportList> list_;
    int row_;
    int column_;
};

// A list as a table of its shown columns: their headers first, then each row's cells.
class ListWithoutHiddenColumns : public QAccessibleWidget {
  public:
    explicit ListWithoutHiddenColumns(ReportList* list)
        : QAccessibleWidget(list, QAccessible::Table), list_(*list) {}

    ~ListWithoutHiddenColumns() override {
        for (const auto& [place, id] : cells_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        return static_cast<int>((list_.rowCount() + 1) * shown_columns(list_).size());
    }

    QAccessibleInterface* child(int index) const override {
        const QList<int> columns = shown_columns(list_);
        if (columns.isEmpty() || index < 0 || index >= childCount()) return nullptr;
        const int row = static_cast<int>(index / columns.size()) - 1;
        return cell(row, columns.at(index % columns.size()));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* cell = dynamic_cast<const ListCell*>(child);
        if (!cell || cell->parent() != this) return -1;
        return index_of(cell->row(), cell->column());
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex index = list_.indexAt(list_.viewport()->mapFromGlobal(QPoint(x, y)));
        if (!index.isValid() || list_.isColumnHidden(index.column())) return nullptr;
        return cell(index.row(), index.column());
    }

    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = list_.currentIndex();
        if (!current.isValid() || list_.isColumnHidden(current.column())) return nullptr;
        return cell(current.row(), current.column());
    }

    int index_of(int row, int column) const {
        const QList<int> columns = shown_columns(list_);
        const auto at = columns.indexOf(column);
        if (at < 0) return -1;
        return static_cast<int>((row + 1) * columns.size() + at);
    }

  private:
    QAccessibleInterface* cell(int row, int column) const {
        const std::pair place{row, column};
        if (const auto known = cells_.find(place); known != cells_.end())
            return QAccessible::accessibleInterface(known->second);
        // Qt owns a registered interface; it is deleted here, with the list's.
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(
            std::make_unique<ListCell>(list_, row, column).release());
        cells_.emplace(place, id);
        return QAccessible::accessibleInterface(id);
    }

    ReportList& list_;
    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

// Qt asks for each class of the object in turn, the most derived first; these
// classes are the program's own, which Qt's factories do not know.
QAccessibleInterface* readable_interface(const QString& class_name, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || class_name != QLatin1String(object->metaObject()->className())) return nullptr;
    // Qt takes ownership of what a factory returns.
    if (shows_only_seen_children(*widget)) return std::make_unique<SeenChildren>(widget).release();
    if (auto* box = qobject_cast<SiteBox*>(widget))
        return std::make_unique<NamedSiteBox>(box).release();
    if (auto* list = qobject_cast<ReportList*>(widget))
        return std::make_unique<ListWithoutHiddenColumns>(list).release();
    return nullptr;
}

// Before any window exists: an interface once made stays for its widget.
void install_factory() {
    QAccessible::installFactory(&readable_interface);
}
Q_COREAPP_STARTUP_FUNCTION(install_factory)

}  // namespace

void name_for_readers(QWidget& widget, std::u8string_view name, std::u8string_view description) {
    widget.setAccessibleName(window_text(name));
    if (!description.empty()) widget.setAccessibleDescription(window_text(description));
}

int reader_child_index(const ReportList& list, const QModelIndex& index) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(
        const_cast<ReportList*>(&list));  // Qt's lookup takes no const object
    const auto* table = dynamic_cast<const ListWithoutHiddenColumns*>(read);
    if (!table || !index.isValid()) return -1;
    return table->index_of(index.row(), index.column());
}

}  // namespace orvu::app
