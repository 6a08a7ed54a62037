/*
 * Stores the list as rows of columns_ Texts and sends every cell access through cell_at, which
 * gives nullptr outside the rows and columns, so the setters then do nothing and cell() gives an
 * empty Text. Emptying, which the destructor also does, clears the selection and hands freed
 * memory back once a list reaches large_list_rows rows.
 */
#include "sites/memory_controls.hpp"

#include <utility>

#include "sites/freed_memory.hpp"

namespace orvu {

int MemoryListView::insert_row() {
    rows_.emplace_back(static_cast<std::size_t>(columns_));
    return static_cast<int>(rows_.size()) - 1;
}

void MemoryListView::expect_rows(int count) {
    // Adds room to the rows already held; a count of zero or less is ignored.
    if (count > 0) rows_.reserve(rows_.size() + static_cast<std::size_t>(count));
}

const Text* MemoryListView::cell_at(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= columns_) {
        return nullptr;
    }
    return &rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

Text* MemoryListView::cell_at(int row, int column) {
    return const_cast<Text*>(std::as_const(*this).cell_at(row, column));
}

void MemoryListView::set_cell(int row, int column, const Text& text) {
    if (Text* cell = cell_at(row, column)) *cell = text;
}

void MemoryListView::put_cell(int row, int column, Text&& text) {
    if (Text* cell = cell_at(row, column)) *cell = std::move(text);
}

Text MemoryListView::cell(int row, int column) const {
    const Text* cell = cell_at(row, column);
    return cell ? *cell : Text();
}

MemoryListView::~MemoryListView() {
    delete_all_rows();
}

void MemoryListView::delete_all_rows() {
    const bool large = rows_.size() >= static_cast<std::size_t>(large_list_rows);
    // An empty vector is assigned, releasing the storage that clear() would keep.
    rows_ = {};
    selected_ = -1;
    if (large) hand_back_freed_memory();
}

}  // namespace orvu
