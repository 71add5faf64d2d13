#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/xdg/autostart_login_item.h"

namespace deskling::platform::xdg {

bool openWithDesktopOpener(const std::filesystem::path& target) {
    // An argument list, never a shell: the path is passed as one argument whatever it holds.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QFile::decodeName(target.c_str())});
}

}  // namespace deskling::platform::xdg
