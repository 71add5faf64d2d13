#pragma once

#include <QString>
#include <QStringList>

namespace deskling::testing {

// Installs a message handler that keeps every warning, critical and fatal message.
void collectQtWarnings();
// The messages kept since the last call, which forgets them.
QStringList takeQtWarnings();

}  // namespace deskling::testing
