#include "app/program.hpp"

#include <QApplication>

#include "app/ending_signals.hpp"
#include "app/icon.hpp"

namespace orvu::app {

Program::Program(ProgramSettings settings)
    : endpoints_(std::move(settings.endpoints)),
      download_folder_(std::move(settings.download_folder)),
      save_location_(settings.save_location ? *settings.save_location : save_dialog_),
      main_window_(endpoints_, *this) {
    busy_.let_close(main_window_);
    QObject::connect(&main_window_, &MainWindow::closed, &main_window_, [this] { end(); });
}

// Downloads still running end before the windows and the engine go.
Program::~Program() {
    if (downloads_) downloads_->cancel_all();
}

void Program::start_engine() {
    if (!engine_) engine_.emplace();
    if (downloads_) return;
    downloads_.emplace(*engine_, save_location_, download_folder_);
    downloads_->place_beside(&main_window_);
}

BrowserEngine& Program::engine() {
    start_engine();
    return *engine_;
}

Downloads& Program::downloads() {
    start_engine();
    return *downloads_;
}

void Program::start() {
    main_window_.created();
    if (ending()) return;  // ended under the disclaimer
    main_window_.show_centred();
}

void Program::end() {
    if (ending()) return;
    busy_.end_program();
    main_window_.close();
    QCoreApplication::quit();
}

int run_program(ProgramSettings settings) {
    Program program(std::move(settings));
    return run_program(program);
}

int run_program(Program& program) {
    QApplication::setWindowIcon(program_icon());
    // The main window ends the program; the disclaimer, shown before any
    // window, or a download's window must not.
    QApplication::setQuitOnLastWindowClosed(false);
    const EndingSignals on_signals([&program] { program.end(); });
    program.start();
    if (program.ending()) return 0;
    return QApplication::exec();
}

}  // namespace orvu::app
