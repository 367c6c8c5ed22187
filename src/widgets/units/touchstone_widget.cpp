/*
 * A file chooser: the text field holds the path, and the browse button opens a dialog in the
 * current file's folder with a filter for the port count, or for a file type that was set. The
 * dialog is one function shared by every chooser, kept in a function-local static; while that
 * function is empty, the platform's QFileDialog is used. A cancel, which gives an empty path,
 * leaves the field as it was.
 */
#include "units/touchstone_widget.h"

#include "ui_touchstone_widget.h"

#include "errors.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

// Built on first use, so it exists before any chooser or test reaches it.
TouchstoneWidget::OpenFileDialog& open_file_dialog() {
    static TouchstoneWidget::OpenFileDialog dialog;
    return dialog;
}

}  // namespace

TouchstoneWidget::TouchstoneWidget(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TouchstoneWidget>()) {
    ui->setupUi(this);
    setFocusProxy(ui->filename);
    connect(ui->browse, &QToolButton::clicked, this, &TouchstoneWidget::choose_file);
    // The clear button shows only over text. Its icon is the style's, and fetching it loads the
    // icon theme and the image plug-ins, so it is enabled when the field first holds text, not
    // on the way to the window's first picture.
    connect(ui->filename, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty() && !ui->filename->isClearButtonEnabled())
            ui->filename->setClearButtonEnabled(true);
    });
}

TouchstoneWidget::~TouchstoneWidget() = default;

void TouchstoneWidget::set_ports(int ports) {
    // Checked before storing, so ports_ stays 1 or more.
    if (ports < 1) throw PreconditionError("a Touchstone file has at least one port");
    ports_ = ports;
}

std::optional<QString> TouchstoneWidget::filename() const {
    const QString text = ui->filename->text();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

void TouchstoneWidget::set_filename(const std::optional<QString>& filename) {
    ui->filename->setText(filename.value_or(QString()));
}

void TouchstoneWidget::set_file_type(const QString& caption, const QString& filter) {
    caption_ = caption;
    filter_ = filter;
}

QString TouchstoneWidget::file_filter() const {
    if (!filter_.isEmpty()) return filter_;
    // Example: 4 ports gives "Touchstone files (*.s4p *.S4P);;All files (*)".
    const QString ports = QString::number(ports_);
    return tr("Touchstone files") + QStringLiteral(" (*.s%1p *.S%1p);;").arg(ports) +
           tr("All files") + QStringLiteral(" (*)");
}

void TouchstoneWidget::choose_file() {
    const QString caption = caption_.isEmpty() ? tr("Open Touchstone File") : caption_;
    QString folder;
    // With no file yet, the folder stays empty and the dialog chooses where to open.
    if (const auto current = filename()) folder = QFileInfo(*current).absolutePath();
    const auto& dialog = open_file_dialog();
    const QString chosen = dialog
                               ? dialog(this, caption, folder, file_filter())
                               : QFileDialog::getOpenFileName(this, caption, folder, file_filter());
    if (!chosen.isEmpty()) ui->filename->setText(chosen);
}

void TouchstoneWidget::set_open_file_dialog(OpenFileDialog dialog) {
    open_file_dialog() = std::move(dialog);
}
