#include "widgets/read_state.h"

#include <QCheckBox>

namespace widgets {

void set_read_state(QCheckBox* box, std::optional<bool> state) {
    if (!state) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
        box->setToolTip(QStringLiteral("unknown"));
        return;
    }
    box->setCheckState(*state ? Qt::Checked : Qt::Unchecked);
    box->setTristate(false);
    box->setToolTip(QString());
}

bool is_ticked(const QCheckBox* box) {
    return box->checkState() == Qt::Checked;
}

void follow_operator_clicks(QCheckBox* box) {
    // A click on a partially checked box has made it checked by now.
    QObject::connect(box, &QCheckBox::clicked, box, [box] {
        box->setTristate(false);
        box->setToolTip(QString());
    });
}

}  // namespace widgets
