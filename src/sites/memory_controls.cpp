#include "sites/memory_controls.hpp"

namespace orvu {

int MemoryListView::insert_row() {
    rows_.emplace_back(static_cast<std::size_t>(columns_));
    return static_cast<int>(rows_.size()) - 1;
}

void MemoryListView::expect_rows(int count) {
    if (count > 0) rows_.reserve(rows_.size() + static_cast<std::size_t>(count));
}

Text* MemoryListView::cell_at(int row, int column) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= columns_) {
        return nullptr;
    }
    return &rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void MemoryListView::set_cell(int row, int column, const Text& text) {
    if (Text* cell = cell_at(row, column)) *cell = text;
}

void MemoryListView::put_cell(int row, int column, Text&& text) {
    if (Text* cell = cell_at(row, column)) *cell = std::move(text);
}

Text MemoryListView::cell(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= columns_) {
        return {};
    }
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void MemoryListView::delete_all_rows() {
    rows_.clear();
    selected_ = -1;
}

}  // namespace orvu
