#pragma once

// What a screen reader gets of the windows: every control named in Chinese,
// and nothing that the user cannot see (the address box outside the window,
// the hidden browser, the lists' zero-width address column).

#include <QModelIndex>
#include <QString>
#include <QWidget>
#include <string_view>

namespace orvu::app {

class ReportList;

// The name a screen reader says for the control, and a longer description
// where the name alone leaves the user guessing.
void name_for_readers(QWidget& widget, std::u8string_view name,
                      std::u8string_view description = {});

// A widget class that declares Q_CLASSINFO("orvu readers", "shown children
// only") offers a screen reader only the children shown inside it: neither a
// hidden one nor one placed outside its area. Told by its class, not by a call,
// since its interface is made the first time anyone asks, during construction
// already.

// A list's cells are read without its hidden columns; its reader's index of a
// cell, -1 for one in a hidden column.
int reader_child_index(const ReportList& list, const QModelIndex& index);

}  // namespace orvu::app
