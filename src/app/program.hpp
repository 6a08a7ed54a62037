#pragma once

// The whole program: the main window, and the browser engine with the download
// prompt behind it. The engine starts only when a download window or the
// download prompt needs it: most of a run is searching, which needs none of it.

#include <optional>

#include "app/browser_engine.hpp"
#include "app/busy_windows.hpp"
#include "app/downloads.hpp"
#include "app/main_window.hpp"
#include "sites/catalogue.hpp"

namespace orvu::app {

struct ProgramSettings {
    Endpoints endpoints = build_endpoints();
    SaveLocation* save_location = nullptr;  // the save dialog when not given
    QString download_folder = {};           // the user's download folder when empty
};

class Program : public BrowserAccess {
  public:
    explicit Program(ProgramSettings settings = {});
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Start-up: the main window's creation handler (prefixes, disclaimer),
    // then the window, centred. Closing it ends the program.
    void start();

    // The program's end, as closing the main window asks for it: a fetch under
    // way is given up, boxes that are up close, the windows go, and the main
    // loop ends once the flow on the stack has unwound.
    void end();
    bool ending() const { return busy_.ending(); }

    MainWindow& main_window() { return main_window_; }
    BrowserEngine& engine() override;
    Downloads& downloads() override;

  private:
    void start_engine();

    BusyWindows busy_;  // outlives the windows that wait with it
    Endpoints endpoints_;
    QString download_folder_;
    SaveDialog save_dialog_;
    SaveLocation& save_location_;
    // Made on first use, ended after the windows that use them.
    std::optional<BrowserEngine> engine_;
    std::optional<Downloads> downloads_;
    MainWindow main_window_;
};

// Runs the program in an existing QApplication until its main window closes,
// or until SIGTERM or SIGINT ends it the same way.
int run_program(ProgramSettings settings = {});
int run_program(Program& program);  // start-up included

}  // namespace orvu::app
