// The browser engine starts only once a download window is up: start-up and
// searching leave no engine process, and the window's downloads work all the
// same, through the hidden browser and through the download prompt.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "processes.hpp"
#include "program_fixture.hpp"

namespace orvu::app::test {
namespace {

// The engine's processes live as long as the test program that started them,
// so one started by an earlier test would be counted: each case runs again in
// a test program of its own, marked by this variable.
constexpr char alone_variable[] = "ORVU_ENGINE_TEST_ALONE";

bool running_alone() {
    return qEnvironmentVariableIsSet(alone_variable);
}

testing::AssertionResult passes_alone() {
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(alone_variable), QStringLiteral("1"));
    QProcess alone;
    alone.setProcessEnvironment(environment);
    alone.setProcessChannelMode(QProcess::MergedChannels);
    alone.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=%1.%2")
             .arg(QString::fromUtf8(test.test_suite_name()), QString::fromUtf8(test.name()))});
    if (!alone.waitForFinished(100000)) {
        alone.kill();
        alone.waitForFinished();
        return testing::AssertionFailure() << "the run of its own did not end";
    }
    const QByteArray output = alone.readAll();
    if (alone.exitStatus() == QProcess::NormalExit && alone.exitCode() == 0 &&
        output.contains("[  PASSED  ] 1 test")) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << output.toStdString();
}

// How long an engine process that should not come is watched for: longer than
// the engine takes to start its first one.
constexpr int watch_ms = 2000;

bool engine_process_comes(int within_ms = 30000) {
    return wait_until([] { return engine_process_count() > 0; }, within_ms);
}

struct Way {
    const char* label;
    int site;
    const char8_t* keyword;
    const char8_t* title;
};

void PrintTo(const Way& way, std::ostream* out) {
    *out << way.label;
}

class EngineStartTest : public ProgramTest, public testing::WithParamInterface<Way> {};

TEST_P(EngineStartTest, NoEngineProcessUntilADownloadWindowThenItsDownloadIsSaved) {
    if (!running_alone()) {
        EXPECT_TRUE(passes_alone());
        return;
    }
    const Way way = GetParam();
    start();
    EXPECT_FALSE(engine_process_comes(watch_ms)) << "after start-up";

    choose_site(way.site);
    search(utf8(way.keyword));
    const int row = row_with(results(), 1, utf8(way.title));
    ASSERT_GE(row, 0) << "rows: " << results().rowCount();
    EXPECT_FALSE(engine_process_comes(watch_ms)) << "after a search";

    double_click_row(results(), row);
    ASSERT_TRUE(wait_until([this] { return download_window() && download_window()->isVisible(); }));
    ASSERT_GE(links().rowCount(), 1);
    // While the user reads the links, the engine starts by itself.
    EXPECT_TRUE(engine_process_comes());

    const Transfer* ended = download_first_link();
    ASSERT_TRUE(ended) << "no download finished";
    const Transfer& transfer = *ended;
    EXPECT_TRUE(transfer.saved()) << transfer.final_path().toStdString();
    EXPECT_EQ(boxes_.boxes().size(), 1u) << "the disclaimer only";
}

INSTANTIATE_TEST_SUITE_P(EachWay, EngineStartTest,
                         testing::Values(Way{"HiddenBrowser", 0, u8"帝霸", u8"帝霸"},
                                         Way{"DownloadPrompt", 2, u8"三国", u8"三国演义"}),
                         [](const testing::TestParamInfo<Way>& info) { return info.param.label; });

}  // namespace
}  // namespace orvu::app::test
