#pragma once

namespace orvu::app::test {

// Runs the window tests on the Qt platform already chosen (QT_QPA_PLATFORM):
// a QApplication as the program makes it, Chinese texts, a real browser engine
// that trusts the test CA; gives RUN_ALL_TESTS()'s result.
int run_window_tests(int argc, char** argv);

}  // namespace orvu::app::test
