#pragma once

#include "control/RT74Comm2Interface.h"

// Dispatch by identifier onto the typed members of _DRT74Comm2 (see _DRT74Comm2::Invoke).
namespace RT74Comm2Dispatch {

qint32 Invoke(_DRT74Comm2& target, qint32 dispid, const QVariantList& args, QVariant* result);

} // namespace RT74Comm2Dispatch
