#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh, empty data folder for one test: XDG_DATA_HOME (and HOME) point into it while the
// object lives, so settings and logs of the test never touch the operator's own.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    // The folder that user_data_dir() gives while this object lives.
    QString data_dir() const;

  private:
    QTemporaryDir dir_;
    QByteArray old_xdg_;
    QByteArray old_home_;
};
