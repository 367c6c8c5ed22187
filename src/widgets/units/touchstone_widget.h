#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TouchstoneWidget;
}

// Chooser of a Touchstone file: the file-name field `ui->filename` and a browse button
// `ui->browse` that opens a file dialog for files of the chooser's number of ports
// (".s2p" for 2). The field may also be typed into or emptied by hand.
class TouchstoneWidget : public QWidget {
    Q_OBJECT
  public:
    // The dialog that asks for a file to open: (parent, caption, folder, filter) -> the chosen
    // path, or an empty text when the operator cancels.
    using OpenFileDialog =
        std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

    explicit TouchstoneWidget(QWidget* parent = nullptr);
    ~TouchstoneWidget() override;

    int ports() const { return ports_; }
    // Precondition: 1 or more (PreconditionError otherwise).
    void set_ports(int ports);

    // The file-name text, or no value while it is empty.
    std::optional<QString> filename() const;
    // No value (or an empty text) empties the field.
    void set_filename(const std::optional<QString>& filename);

    // Opens the file dialog; a chosen file replaces the field's text, a cancel keeps it.
    void choose_file();

    // The dialog filter for the present number of ports, e.g.
    // "Touchstone files (*.s2p *.S2P);;All files (*)".
    QString file_filter() const;
    // A chooser of another kind of file: its dialog's caption and filter instead.
    void set_file_type(const QString& caption, const QString& filter);

    // Replaces the file dialog of every chooser (tests answer it this way); an empty
    // function restores the platform's dialog.
    static void set_open_file_dialog(OpenFileDialog dialog);

    std::unique_ptr<Ui::TouchstoneWidget> ui;

  private:
    int ports_ = 2;
    QString caption_;  // empty: a Touchstone file's
    QString filter_;
};
