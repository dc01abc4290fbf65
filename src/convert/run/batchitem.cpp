// SPDX-License-Identifier: GPL-3.0-or-later
// A run's item refused before it could be planned.
#include "convert/run/batchitem.h"

namespace pelloran {

BatchItem BatchItem::failed(const QString& shown, const QString& input, const QString& reason) {
    BatchItem item;
    item.shown = shown;
    item.input = input;
    item.reason = reason;
    item.state = ItemState::Failed;
    return item;
}

}  // namespace pelloran
