// The windows as a screen reader reads them on a desktop: over AT-SPI, from
// the accessibility bus that at-spi-bus-launcher offers on the tests' session
// bus, dumped by a client of the bus (reader_dump.py) while the program runs.

#include <gtest/gtest.h>
#include <QAccessible>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <vector>

#include "app/download_progress.hpp"
#include "program_fixture.hpp"

namespace orvu::app::test {
namespace {

const QString bus_launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString debian_python = QStringLiteral("/usr/bin/python3");  // where python3-gi is

// at-spi-bus-launcher on the session bus while it lives; Qt's bridge finds it
// there and, told to be always on, joins it with no screen reader running.
class AccessibilityBus {
  public:
    AccessibilityBus() {
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        launcher_.setStandardOutputFile(QProcess::nullDevice());
        launcher_.setStandardErrorFile(QProcess::nullDevice());
        launcher_.start(bus_launcher, {});
    }
    ~AccessibilityBus() {
        launcher_.terminate();
        launcher_.waitForFinished(10000);  // a bound on a process that is ending
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  private:
    QProcess launcher_;
};

struct ReadNode {
    int depth;
    QString role;
    QString name;
};

std::vector<ReadNode> read_nodes(const QString& dump) {
    std::vector<ReadNode> nodes;
    for (const QString& line : dump.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype indent = line.size() - line.trimmed().size();
        const QString role = line.trimmed().section(u'\t', 0, 0);
        nodes.push_back({static_cast<int>(indent / 2), role, line.section(u'\t', 1)});
    }
    return nodes;
}

// The program's tree as the reader gets it; empty when it is not on the bus.
std::vector<ReadNode> dump_of_this_program() {
    QProcess dumper;
    dumper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dumper.start(debian_python, {QStringLiteral(READER_DUMP),
                                 QString::number(QCoreApplication::applicationPid())});
    // The program answers the dumper's questions meanwhile.
    if (!wait_until([&] { return dumper.state() == QProcess::NotRunning; }, 60000)) {
        dumper.kill();
        dumper.waitForFinished(10000);
        return {};
    }
    if (dumper.exitCode() != 0) return {};
    return read_nodes(QString::fromUtf8(dumper.readAllStandardOutput()));
}

// The nodes right below the window with the caption, as "role: name".
QStringList children_of_window(const std::vector<ReadNode>& nodes, const QString& caption) {
    QStringList children;
    const auto window = std::find_if(nodes.begin(), nodes.end(), [&](const ReadNode& node) {
        return node.depth == 1 && node.name == caption;
    });
    if (window == nodes.end()) return {QStringLiteral("no window ") + caption};
    for (auto node = window + 1; node != nodes.end() && node->depth > 1; ++node) {
        if (node->depth == 2) children << node->role + QStringLiteral(": ") + node->name;
    }
    children.sort();
    return children;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

bool is_control(const QString& role) {
    static const QStringList controls{
        QStringLiteral("push button"), QStringLiteral("combo box"), QStringLiteral("text"),
        QStringLiteral("entry"),       QStringLiteral("table"),     QStringLiteral("progress bar"),
        QStringLiteral("label"),       QStringLiteral("frame"),     QStringLiteral("dialog")};
    return controls.contains(role);
}

using ReadersOnADesktop = ProgramTest;

TEST_F(ReadersOnADesktop, EveryShownControlIsNamedAndNothingHiddenIsRead) {
    if (!QFileInfo(bus_launcher).isExecutable() || !QFileInfo(debian_python).isExecutable()) {
        GTEST_SKIP() << "no AT-SPI: at-spi2-core, gir1.2-atspi-2.0 and python3-gi are missing "
                        "(scripts/install-deps.sh installs them)";
    }
    const AccessibilityBus bus;
    ASSERT_TRUE(wait_until([] { return QAccessible::isActive(); }, 30000))
        << "Qt did not join the accessibility bus";

    ASSERT_TRUE(open_book(0, u8"西游记", u8"西游记"));
    DownloadProgressWindow progress(utf8(u8"帝霸.txt"));
    progress.show_running(1000, 4000, 0);
    progress.show();

    const std::vector<ReadNode> nodes = dump_of_this_program();
    ASSERT_FALSE(nodes.empty()) << "the program is not on the accessibility bus";

    struct Case {
        const char* window;
        QString caption;
        QStringList children;
    };
    const Case cases[] = {
        {"main",
         main().windowTitle(),
         {utf8(u8"label: 点击打开在线小说网"), utf8(u8"combo box: 资源站"),
          utf8(u8"label: By:Marel"), utf8(u8"table: 搜索结果"), utf8(u8"push button: 搜索"),
          utf8(u8"text: 关键词（书名或作者名）")}},
        {"download",
         download_window()->windowTitle(),
         {utf8(u8"label: 一直不下载，换下载地址"), utf8(u8"table: 下载链接")}},
        {"progress",
         progress.windowTitle(),
         {utf8(u8"label: 帝霸.txt"), utf8(u8"progress bar: 下载进度"),
          QStringLiteral("label: ") + progress.status(), utf8(u8"panel: 操作")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(children_of_window(nodes, c.caption), sorted(c.children)) << c.window;
    }

    QStringList addresses;
    for (ReportList* list : {&results(), &links()}) {
        for (int row = 0; row < list->rowCount(); ++row)
            addresses << list->item(row, 2)->text();
    }
    for (const ReadNode& node : nodes) {
        if (is_control(node.role)) {
            EXPECT_FALSE(node.name.isEmpty()) << node.role.toStdString();
        }
        EXPECT_NE(node.name, utf8(u8"地址")) << "the zero-width column's header";
        EXPECT_FALSE(addresses.contains(node.name)) << node.name.toStdString();
    }
}

}  // namespace
}  // namespace orvu::app::test
