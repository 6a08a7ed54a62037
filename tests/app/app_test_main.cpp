// The window tests run on the offscreen platform with a real browser engine.

#include <gtest/gtest.h>
#include <QByteArray>

#include "window_test_run.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return orvu::app::test::run_window_tests(argc, argv);
}
