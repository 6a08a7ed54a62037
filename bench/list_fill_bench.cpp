// The result list of the main window filled from a search page with 10 000
// results (site 1's pattern), then painted: the pause a user sees. Beside it,
// the same rows put into a bare QTableWidget in one go (one setRowCount, then
// the items), the least Qt itself needs.
//
// Usage: list_fill_bench [RUNS] [RESULTS]   (on the offscreen platform unless one is set)

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/qt_text.hpp"
#include "app/widgets.hpp"
#include "figures.hpp"
#include "sites/catalogue.hpp"
#include "sites/flows.hpp"
#include "sites/memory_controls.hpp"
#include "text/codepage.hpp"

namespace {

std::string search_page(int results) {
    std::string page = "<html><body><ul>\n";
    for (int i = 0; i < results; ++i) {
        const std::string n = std::to_string(i);
        page += "<li><a class=\"bookname\" href=\"/book/" + n + ".html\">第" + n +
                "号书名在此</a> 作者某某</li>\n";
    }
    return page + "</ul></body></html>\n";
}

double ms_of(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void paint_now(QWidget& window) {
    window.repaint();
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 10;
    const int results = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 10000;
    const orvu::Text page = orvu::utf8_to_gbk(orvu::Text(search_page(results)));
    const orvu::SiteProfile& site1 = *orvu::profile_for(0);

    QWidget window;
    window.resize(240, 575);
    orvu::app::ReportList list(&window, {{u8"序", 35}, {u8"书名/作者名", 180}, {u8"地址", 0}});
    list.setGeometry(8, 144, 216, 381);
    QTableWidget bare(&window);
    bare.setColumnCount(3);
    bare.setGeometry(8, 144, 216, 381);
    window.show();
    QCoreApplication::processEvents();

    // The rows as strings, made once, for the bare table.
    orvu::MemoryListView rows(3);
    orvu::MessageLog messages;
    orvu::fill_result_list(page, site1, rows, messages);

    orvu::bench::Series ours, floor;
    int filled = 0;
    for (int run = 0; run < runs; ++run) {
        bare.hide();
        list.show();
        ours.add(ms_of([&] {
            filled = orvu::fill_result_list(page, site1, list, messages);
            paint_now(window);
        }));
        list.hide();
        bare.show();
        floor.add(ms_of([&] {
            bare.setRowCount(0);
            bare.setRowCount(static_cast<int>(rows.rows().size()));
            for (int row = 0; row < static_cast<int>(rows.rows().size()); ++row) {
                for (int column = 0; column < 3; ++column) {
                    bare.setItem(
                        row, column,
                        new QTableWidgetItem(orvu::app::to_qstring(rows.cell(row, column))));
                }
            }
            paint_now(window);
        }));
    }
    std::printf("%d results to a painted list, %d runs, median (range):\n", filled, runs);
    std::printf("ours (search rows into the window's list) %.1f ms (%.1f-%.1f)\n", ours.median(),
                ours.low(), ours.high());
    std::printf("bare QTableWidget, one setRowCount        %.1f ms (%.1f-%.1f)\n", floor.median(),
                floor.low(), floor.high());
    std::printf("ratio ours/bare %.2f\n", ours.median() / floor.median());
    return 0;
}
