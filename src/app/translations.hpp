#pragma once

// Qt's own texts in Chinese, like every text of the program's own: the buttons
// of the message boxes ("确定"), the file dialog and its question before a file
// is replaced. Taken from the translations Qt is installed with; where they are
// missing, Qt's English stays and nothing else changes.

#include <QTranslator>

namespace orvu::app {

class ChineseTexts {
  public:
    ChineseTexts();  // installs them in the running application
    ~ChineseTexts();
    ChineseTexts(const ChineseTexts&) = delete;
    ChineseTexts& operator=(const ChineseTexts&) = delete;

    bool loaded() const { return loaded_; }

  private:
    QTranslator qtbase_;
    bool loaded_ = false;
};

}  // namespace orvu::app
